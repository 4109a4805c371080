#include "pemrik_core/tools/ls.hpp"

#include "pemrik_core/album_file.hpp"
#include "pemrik_core/extract/kind.hpp"
#include "pemrik_core/files.hpp"
#include "pemrik_core/render/listing.hpp"
#include "pemrik_core/unicode.hpp"
#include "pemrik_core/live/cache.hpp"
#include "pemrik_core/live/mounts.hpp"
#include "pemrik_core/standins.hpp"
#include "pemrik_core/tools/stat.hpp"
#include "pemrik_core/walk/text_source.hpp"
#include "pemrik_core/walk/walk.hpp"
#include "pemrik_core/walk/watched_folders.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <span>
#include <unordered_set>

namespace pemrik_core::tools {
namespace fs = std::filesystem;
namespace {

static_assert(std::endian::native == std::endian::little, "names are read eight bytes at a time");
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

// Eight bytes of a text as one number, the first in the lowest byte.
std::uint64_t eight_bytes(const char* bytes) {
  std::uint64_t out;
  std::memcpy(&out, bytes, sizeof out);
  return out;
}

bool plain_ascii(std::string_view text) {
  // Eight bytes at a time: any byte of 0x80 or more has its high bit set.
  std::uint64_t seen = 0;
  std::size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) seen |= eight_bytes(text.data() + at);
  for (; at < text.size(); ++at) seen |= static_cast<unsigned char>(text[at]);
  return (seen & kHighBits) == 0;
}

// Byte order of two texts after ASCII lower-casing. A fully lower-cased text has no capital
// ASCII letters, so this compares ASCII names lowered on the fly with full lower cases.
bool lower_ascii_less(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x == y) continue;  // names mostly share their first bytes: only differing ones are lowered
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

// `vpath::fold` of a name, without Unicode tables for an ASCII name (whose fold is its lower case).
std::string folded(std::string_view name) {
  if (!plain_ascii(name)) return vpath::fold(name);
  std::string out(name);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The folded names of a listing's rows so far, for `has_entry` over many live rows: each row
// is folded once, when it is first asked about.
class RowNames {
public:
  explicit RowNames(const std::vector<walk::Entry>& rows) : rows_(rows) {}
  bool has(std::string_view name) {
    for (; seen_ < rows_.size(); ++seen_) names_.insert(folded(rows_[seen_].name));
    return names_.contains(folded(name));
  }

private:
  const std::vector<walk::Entry>& rows_;
  std::size_t seen_ = 0;
  std::unordered_set<std::string> names_;
};

// The first bytes of a key, ASCII lower-cased, as one number that orders as they do; a short
// key's missing bytes count as zeros.
constexpr std::size_t kHeadBytes = 8;
std::uint64_t lowered_head(std::string_view key) {
  char bytes[kHeadBytes] = {};
  std::memcpy(bytes, key.data(), std::min(key.size(), kHeadBytes));
  const std::uint64_t x = eight_bytes(bytes);
  // All eight bytes lowered at once: a byte below 0x80 gets its high bit from these sums
  // when it is at least 'A', and when it is above 'Z'; a capital is the one, not the other.
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  const std::uint64_t low7 = x & ~kHighBits;
  const std::uint64_t from_a = low7 + kOnes * (0x80 - 'A');
  const std::uint64_t above_z = low7 + kOnes * (0x7F - 'Z');
  const std::uint64_t capital = (from_a ^ above_z) & ~x & kHighBits;
  // The first byte weighs most.
  return std::byteswap(x | capital >> 2);
}

// Up to this many rows are put in order by insertion.
constexpr std::size_t kFewRows = 32;

// Puts `count` rows in folder order: `order` (room for `count`) gets the row that goes at
// each place. False, with `order` untouched, when they are in order already.
template <typename NameOf, typename FolderOf>
bool folder_order(std::size_t count, NameOf name_of, FolderOf is_folder, std::size_t* order) {
  if (count < 2) return false;
  // Only names that are not plain ASCII are lower-cased into new texts; the lowered name of
  // an ASCII name is the name itself compared with ASCII letter case ignored. The few rows of
  // most folders have their keys on the stack.
  std::vector<std::string> lowered;
  std::array<std::string_view, kFewRows> few_keys;
  std::array<std::uint64_t, kFewRows> few_heads;
  std::array<bool, kFewRows> few_folders;
  std::vector<std::string_view> many_keys;
  std::vector<std::uint64_t> many_heads;
  std::vector<char> many_folders;
  if (count > kFewRows) {
    many_keys.resize(count);
    many_heads.resize(count);
    many_folders.resize(count);
  }
  std::string_view* const keys = count > kFewRows ? many_keys.data() : few_keys.data();
  std::uint64_t* const heads = count > kFewRows ? many_heads.data() : few_heads.data();
  bool* const folders = count > kFewRows ? reinterpret_cast<bool*>(many_folders.data()) : few_folders.data();
  std::size_t unusual = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view name = name_of(i);
    folders[i] = is_folder(i);
    if (plain_ascii(name)) {
      keys[i] = name;
    } else {
      keys[i] = {};
      ++unusual;
    }
  }
  if (unusual > 0) {
    lowered.reserve(unusual);
    for (std::size_t i = 0; i < count; ++i)
      if (keys[i].data() == nullptr) keys[i] = lowered.emplace_back(unicode::lower(name_of(i)));
  }
  for (std::size_t i = 0; i < count; ++i) heads[i] = lowered_head(keys[i]);
  const auto before = [&](std::size_t a, std::size_t b) {
    if (folders[a] != folders[b]) return folders[a];
    if (heads[a] != heads[b]) return heads[a] < heads[b];
    const std::string_view ka = keys[a], kb = keys[b];
    // The shorter key's bytes are all in its head, and the same as the other's.
    if (ka.size() < kHeadBytes || kb.size() < kHeadBytes) return ka.size() < kb.size();
    return lower_ascii_less(ka.substr(kHeadBytes), kb.substr(kHeadBytes));
  };
  bool in_order = true;
  for (std::size_t i = 1; i < count && in_order; ++i) in_order = !before(i, i - 1);
  if (in_order) return false;
  for (std::size_t i = 0; i < count; ++i) order[i] = i;
  if (count <= kFewRows) {
    // Insertion (stable, like the merge sort below) needs no buffer and fewer comparisons
    // for the few rows of most folders.
    for (std::size_t i = 1; i < count; ++i) {
      const std::size_t moving = order[i];
      std::size_t at = i;
      for (; at > 0 && before(moving, order[at - 1]); --at) order[at] = order[at - 1];
      order[at] = moving;
    }
  } else {
    std::stable_sort(order, order + count, before);
  }
  return true;
}

// Moves the items of `items` into the places `order` gives them (as `folder_order` fills
// it), in place along each cycle of the order; `order` is spent.
template <typename Item>
void put_in_order(Item* items, std::size_t count, std::size_t* order) {
  // A place whose item is in it is marked by its order pointing at itself.
  for (std::size_t start = 0; start < count; ++start) {
    if (order[start] == start) continue;
    Item held = std::move(items[start]);
    std::size_t at = start;
    while (order[at] != start) {
      const std::size_t from = order[at];
      items[at] = std::move(items[from]);
      order[at] = at;
      at = from;
    }
    items[at] = std::move(held);
    order[at] = at;
  }
}

}  // namespace

void sort_folder_order(std::vector<walk::Entry>& rows) {
  const std::size_t count = rows.size();
  std::array<std::size_t, kFewRows> few_order;
  std::vector<std::size_t> many_order;
  if (count > kFewRows) many_order.resize(count);
  std::size_t* const order = count > kFewRows ? many_order.data() : few_order.data();
  const auto name_of = [&](std::size_t i) -> std::string_view { return rows[i].name; };
  const auto is_folder = [&](std::size_t i) { return rows[i].kind == walk::Kind::Folder; };
  if (folder_order(count, name_of, is_folder, order)) put_in_order(rows.data(), count, order);
}

namespace {

// True when nothing is at `file` (no such entry, or something on the way that is no folder),
// looked at without following a final link. A file below the drive's root is looked up from
// the root held for the call, the same file its whole path names, with fewer names to walk.
bool nothing_at(const Drive& drive, const std::string& file) {
  struct stat seen {};
  const std::string_view root = std::string_view(drive.root().native()).substr(0, drive.root().native().find_last_not_of('/') + 1);
  const int held = root.empty() ? -1 : files::HeldRoot::descriptor_of(drive.root());
  const bool below = held >= 0 && file.size() > root.size() + 1 && file.starts_with(root) && file[root.size()] == '/';
  const int result = below ? ::fstatat(held, file.c_str() + root.size() + 1, &seen, AT_SYMLINK_NOFOLLOW)
                           : ::lstat(file.c_str(), &seen);
  return result != 0 && (errno == ENOENT || errno == ENOTDIR);
}

// The names of the regular files among a drive folder's kept texts (in its twin under the
// program folder's text/), each without its ".txt", sorted; empty when it has none. The twin
// is opened from the drive's root and its entries looked at through that descriptor,
// following no link.
std::vector<std::string> kept_texts(const Drive& drive, const VPath& listed) {
  std::vector<std::string> names;
  // The twin's path is written as one text and made a path only when something is there
  // (most folders have no kept texts).
  constexpr std::string_view kTexts = "/text";
  std::size_t size = drive.program_folder().native().size() + kTexts.size();
  for (const auto& name : listed.names()) size += 1 + name.size();
  std::string twin;
  twin.reserve(size);
  twin += drive.program_folder().native();
  twin += kTexts;
  for (const auto& name : listed.names()) {
    twin += '/';
    twin += name;
  }
  if (nothing_at(drive, twin)) return names;
  const fs::path folder(std::move(twin));
  auto opened = files::open_beneath(drive.root(), folder, O_RDONLY | O_DIRECTORY);
  if (!opened) return names;
  auto listing = files::open_folder_at(opened->get());
  if (!listing) return names;
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string_view name = entry->d_name;
    if (!name.ends_with(".txt")) continue;
    bool regular = entry->d_type == DT_REG;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat info {};
      regular = ::fstatat(opened->get(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
    }
    if (regular) names.emplace_back(name.substr(0, name.size() - 4));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// `extract::classify_name` for the files of one listing, which mostly share an extension: a
// name with the extension of the one before is not looked up again. The kind goes by the
// extension alone (a name whose only dot is its first has none, and is looked up).
class KindsByExtension {
public:
  extract::FileKind of(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name.size() - dot > sizeof last_) return extract::classify_name(name);
    const std::string_view extension = name.substr(dot);
    if (extension.size() == size_ && std::memcmp(extension.data(), last_, size_) == 0) return kind_;
    kind_ = extract::classify_name(name);
    size_ = extension.size();
    std::memcpy(last_, extension.data(), size_);
    return kind_;
  }

private:
  char last_[24];
  std::size_t size_ = 0;  // none yet: an extension has at least its dot
  extract::FileKind kind_ = extract::FileKind::Unknown;
};

// An entry of a drive folder that is shown: its name, its path once one was needed, where the
// folder lists it and whether it is shown as a folder.
struct Shown {
  std::string_view name;
  std::optional<VPath> path;
  std::size_t at = 0;
  bool folder = false;
};

// The disk rows of a folder that the caller may see, in folder order; files only when it may
// read the folder. What the access allows is decided once for the folder and handed to each
// entry. The entries shown are put in order before their rows are made, so each row is made
// once, in its place. An entry's path is made only where it is needed: for its row, or where
// the folder's standing does not pass to it, or to look up a stand-in.
Status disk_rows(const Drive& drive, const Access& access, const VPath& folder, const disk::Metadata& seen,
                 const walk::Standing& standing, bool readable, Rows taken, std::vector<walk::Entry>& rows) {
  // The folder's path on disk as text: nothing below needs it split into a path.
  std::string real = vpath::to_os_text(folder, drive.root());
  // The kept text of an entry is `{name}.txt` in the folder's twin under the kept texts.
  const std::vector<std::string> kept_stems = kept_texts(drive, folder);
  const auto entries = disk::folder_entries(real, seen);
  if (!entries) return fail(Error::from_errno(errno));
  const std::size_t count = entries->size();
  // Room for the rows first, before the small texts of each row are made.
  rows.reserve(rows.size() + count);
  // Files known unchanged since they were last read are not read again; the others are read
  // in the open folder rather than down the whole path again. The few entries of most
  // folders have their metadata on the stack.
  std::array<std::optional<disk::Metadata>, kFewRows> few_known;
  std::vector<std::optional<disk::Metadata>> many_known;
  if (count > kFewRows) many_known.resize(count);
  const std::span<std::optional<disk::Metadata>> known(count > kFewRows ? many_known.data() : few_known.data(), count);
  if (auto read = walk::watched_folders::entry_metadata(real, seen, *entries, known); !read) return fail(read.error());
  std::array<Shown, kFewRows> few_shown;
  std::vector<Shown> many_shown;
  if (count > kFewRows) many_shown.resize(count);
  Shown* const shown = count > kFewRows ? many_shown.data() : few_shown.data();
  std::size_t showing = 0;
  for (std::size_t at = 0; at < count; ++at) {
    // A regular file or folder, read without following links (so it is there following them
    // too, and not live).
    const auto& metadata = known[at];
    if (!metadata || (!metadata->is_folder() && !metadata->is_file())) continue;
    if (metadata->is_file() && !readable) continue;
    const std::string& name = (*entries)[at].name;
    if (!vpath::valid_listed_name(name)) continue;
    // As `walk::entry_standing`, with the path made only when the folder's standing does not pass.
    std::optional<VPath> child;
    std::optional<walk::Standing> entry_standing = walk::inherited_standing(standing, name);
    if (!entry_standing) {
      child = vpath::join_listed(folder, name);
      entry_standing = walk::standing_at(drive, access, *child);
    }
    if (!entry_standing->can_see()) continue;
    Shown& item = shown[showing++];
    item.name = name;
    item.path = std::move(child);
    item.at = at;
    // An album file is shown as a folder.
    item.folder = !metadata->is_file() || walk::is_album_name(name);
  }
  std::array<std::size_t, kFewRows> few_order;
  std::vector<std::size_t> many_order;
  if (showing > kFewRows) many_order.resize(showing);
  std::size_t* const order = showing > kFewRows ? many_order.data() : few_order.data();
  const bool moved = folder_order(
      showing, [&](std::size_t i) { return shown[i].name; }, [&](std::size_t i) { return shown[i].folder; }, order);

  // The folder's path, no longer needed as it is, becomes each file's.
  std::string child_real = std::move(real);
  if (!child_real.ends_with('/')) child_real += '/';
  const std::size_t base = child_real.size();
  walk::LocalTimes times;
  KindsByExtension kinds;
  const auto path_of = [&](Shown& item) -> VPath& {
    if (!item.path) item.path = vpath::join_listed(folder, item.name);
    return *item.path;
  };
  for (std::size_t place = 0; place < showing; ++place) {
    Shown& item = shown[moved ? order[place] : place];
    const disk::Metadata& metadata = *known[item.at];
    walk::Entry& out = rows.emplace_back();
    out.name.assign(item.name);
    if (item.folder) {
      out.kind = walk::Kind::Folder;
    } else {
      out.kind = walk::Kind::File;
      // A zero-byte stand-in shows the size of its original kept in the cloud.
      out.size = metadata.size != 0 ? metadata.size : standins::size(drive, path_of(item), 0);
      child_real.resize(base);
      child_real += out.name;
      const bool kept_text =
          !kept_stems.empty() && std::binary_search(kept_stems.begin(), kept_stems.end(), out.name);
      out.searchable = walk::drive_file_text_source(out.name, child_real, kept_text, kinds.of(out.name)).has_value();
    }
    const std::optional<std::string>& modified = times.text(metadata.modified_seconds);
    if (taken == Rows::Whole) {
      out.modified = modified;
      out.path = std::move(path_of(item));
    } else if (modified) {
      // The day alone fits in the text's own small buffer: nothing is allocated for it.
      out.modified.emplace(std::string_view(*modified).substr(0, render::kDayLength));
    }
  }
  return {};
}

// An album's files that the caller may read, each once, by lower-cased name, then path.
Result<std::vector<walk::Entry>> album_rows(const Drive& drive, const Access& access, const VPath& album) {
  auto loaded = album_file::load(drive, access, album);
  if (!loaded) return fail(loaded.error());
  std::vector<walk::Entry> rows;
  std::vector<VPath> seen;
  for (const auto& item : loaded->items) {
    auto resolved = disk::resolve(drive.disk(), item.path);
    if (!resolved || !access.can_read_in(drive, *resolved)) continue;
    if (std::find(seen.begin(), seen.end(), *resolved) != seen.end()) continue;
    seen.push_back(*resolved);
    auto metadata = disk::metadata(drive.disk(), drive.os_path(*resolved));
    if (!metadata || !metadata->is_file() || album_file::is_album(*resolved)) continue;
    rows.push_back(entry(drive, *resolved, *metadata));
  }
  std::vector<std::string> keys;
  for (const auto& row : rows) keys.push_back(unicode::lower(row.name));
  std::vector<std::size_t> order(rows.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (keys[a] != keys[b]) return keys[a] < keys[b];
    return rows[a].path < rows[b].path;
  });
  std::vector<walk::Entry> sorted;
  for (std::size_t i : order) sorted.push_back(std::move(rows[i]));
  return sorted;
}

}  // namespace

bool has_entry(const std::vector<walk::Entry>& rows, std::string_view name) {
  const std::string wanted = folded(name);
  return std::any_of(rows.begin(), rows.end(), [&](const walk::Entry& row) { return folded(row.name) == wanted; });
}

Result<std::vector<walk::Entry>> ls(const Drive& drive, const Access& access, const VPath& requested, Rows taken) {
  auto found = disk::resolve_with_metadata(drive.disk(), requested);
  const bool resolved = found.has_value();
  const auto live = live::live_path(drive, resolved ? found->path : requested);
  // The folder listed when the disk has none: a live one.
  std::optional<VPath> elsewhere;
  if (!resolved) {
    if (live) elsewhere = live->path;
    else elsewhere = live::way_to_live(drive, requested);
    if (!elsewhere) return fail(disk::not_found(requested));
  }
  const VPath& listing = resolved ? found->path : *elsewhere;
  const walk::Standing standing = walk::standing_at(drive, access, listing);
  if (!standing.can_see()) return fail(disk::not_found(requested));

  if (resolved && album_file::is_album(listing)) {
    const auto metadata = disk::metadata(drive.disk(), drive.os_path(listing), true);
    if (metadata && metadata->is_file()) {
      auto rows = album_rows(drive, access, listing);
      // Album rows are put in order by their paths too: theirs are made, then left out.
      if (rows && taken == Rows::Printed)
        for (auto& row : *rows) row.path = {};
      return rows;
    }
  }

  const bool readable = standing.can_read();
  std::vector<walk::Entry> rows;
  if (resolved) {
    // What the path names was read on the way down to it.
    const auto& metadata = found->metadata;
    if (!metadata || (!metadata->is_folder() && !metadata->is_file())) return fail(disk::not_found(requested));
    if (metadata->is_file()) return fail(error::NotAFolder{requested.str()});
    if (auto read = disk_rows(drive, access, listing, *metadata, standing, readable, taken, rows); !read) return fail(read.error());
  }
  // The disk rows come in folder order.
  const std::size_t disk_count = rows.size();

  bool live_listed = false;
  RowNames names(rows);
  if (auto held = live::mount_of(drive, listing)) {
    // The folder inside the source as the source spells it, when it says so.
    const bool same = live && live->path == listing;
    auto listed = live::list_cached(*held->first.source, same ? live->names : held->second);
    if (!listed) {
      if (!resolved) return fail(listed.error());
    } else {
      live_listed = true;
      for (const auto& item : *listed) {
        auto child = vpath::join(listing, item.name);
        if (!child || !access.can_see_in(drive, *child)) continue;
        if (item.is_file && !readable) continue;
        if (names.has(item.name)) continue;
        walk::Entry row;
        if (taken == Rows::Whole) row.path = std::move(*child);
        row.name = item.name;
        row.kind = item.is_file ? walk::Kind::File : walk::Kind::Folder;
        row.size = item.size;
        row.modified = item.modified;
        row.searchable = item.is_file;
        row.live = true;
        rows.push_back(std::move(row));
      }
    }
  }

  for (const auto& mount : live::mounts_below(drive, listing)) {
    const std::string& name = mount.at.names()[listing.depth()];
    auto child = vpath::join(listing, name);
    if (!child || !access.can_see_in(drive, *child) || names.has(name)) continue;
    walk::Entry row;
    if (taken == Rows::Whole) row.path = std::move(*child);
    row.name = name;
    row.kind = walk::Kind::Folder;
    row.live = true;
    rows.push_back(std::move(row));
    live_listed = true;
  }

  if (!resolved && !live_listed) return fail(disk::not_found(requested));
  if (rows.size() > disk_count) sort_folder_order(rows);
  return rows;
}

}  // namespace pemrik_core::tools
