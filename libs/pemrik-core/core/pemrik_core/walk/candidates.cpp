#include "pemrik_core/walk/candidates.hpp"

#include "pemrik_core/extract/kind.hpp"
#include "pemrik_core/files.hpp"
#include "pemrik_core/frontmatter.hpp"
#include "pemrik_core/in_place/linked_files.hpp"
#include "pemrik_core/live/mounts.hpp"
#include "pemrik_core/unicode.hpp"
#include "pemrik_core/walk/text_source.hpp"

#include <nlohmann/json.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>

namespace pemrik_core::walk {
namespace {

using namespace std::chrono;
namespace fs = std::filesystem;

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\n\r\f\v");
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(" \t\n\r\f\v") + 1 - first));
}

// The first and last day a month or year document covers, by its name.
std::optional<std::pair<year_month_day, year_month_day>> period_of(std::string_view name) {
  if (!name.ends_with(".md")) return std::nullopt;
  if (name.size() != 7 && !(name.size() == 10 && name[4] == '-')) return std::nullopt;
  const std::string_view digits = name.substr(0, 4);
  const bool sign = digits[0] == '+' || digits[0] == '-';
  if (digits.substr(sign ? 1 : 0).find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  const int y = std::stoi(std::string(digits));
  if (name.size() == 7) return std::pair{year{y} / January / 1, year{y} / December / 31};
  const std::string_view mm = name.substr(5, 2);
  if (mm.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  const unsigned m = static_cast<unsigned>(std::stoi(std::string(mm)));
  if (m < 1 || m > 12) return std::nullopt;
  const auto first = year{y} / month{m} / 1;
  return std::pair{first, year_month_day(year{y} / month{m} / last)};
}

std::optional<year_month_day> local_day(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (!localtime_r(&t, &local)) return std::nullopt;
  return year{local.tm_year + 1900} / month{static_cast<unsigned>(local.tm_mon + 1)} /
         day{static_cast<unsigned>(local.tm_mday)};
}

// How much of a text file's start its front matter is read from.
constexpr std::size_t kHeadersRead = 4 + 0x40000;

bool text_kind(const std::filesystem::path& file) { return extract::classify(file) == extract::FileKind::PlainText; }

// A path that is not on disk as the live mount holding it (or the way down to mounts) spells
// it, and whether it names a file; `NotFound` where the access may not see it.
struct Place {
  VPath path;
  bool file = false;
};
Result<Place> place_not_on_disk(const Drive& drive, const Access& access, const VPath& requested) {
  const auto inside = live::live_path(drive, requested);
  const auto listing = inside ? std::optional<VPath>(inside->path) : live::way_to_live(drive, requested);
  if (!listing || !access.can_see_in(drive, *listing)) return fail(disk::not_found(requested));
  if (!inside) return Place{*listing, false};
  const auto entry = live::stat_live(*inside->mount.source, inside->names);
  if (!entry) return fail(entry.error());
  return Place{*listing, entry->is_file};
}

}  // namespace

bool span_ok(const FileFilter& filter, const VPath& path, const Metadata& metadata) {
  if (!filter.has_span()) return true;
  if (const auto period = period_of(path.name()))
    return (!filter.after || period->second >= *filter.after) && (!filter.before || *filter.before >= period->first);
  const auto day = local_day(metadata.modified_seconds);
  return day && filter.day_ok(*day);
}

std::vector<std::string> header_values(const nlohmann::json& value) {
  std::vector<std::string> out;
  if (value.is_string()) {
    if (auto text = trimmed(value.get_ref<const std::string&>()); !text.empty()) out.push_back(std::move(text));
  } else if (value.is_number()) {
    out.push_back(value.dump());
  } else if (value.is_boolean()) {
    out.push_back(value.get<bool>() ? "true" : "false");
  } else if (value.is_array()) {
    for (const auto& element : value)
      if (!element.is_array() && !element.is_object() && !element.is_null())
        for (auto& text : header_values(element)) out.push_back(std::move(text));
  }
  return out;
}

bool headers_ok(const std::vector<std::pair<std::string, std::string>>& conditions,
                const std::map<std::string, nlohmann::json>* headers) {
  if (conditions.empty()) return true;
  if (!headers) return false;
  for (const auto& [key, value] : conditions) {
    const auto it = headers->find(unicode::ascii_lower(key));
    if (it == headers->end()) return false;
    const std::string wanted = unicode::ascii_lower(value);
    if (wanted.empty()) continue;
    bool found = false;
    for (const auto& text : header_values(it->second))
      if (unicode::ascii_lower(text).find(wanted) != std::string::npos) found = true;
    if (!found) return false;
  }
  return true;
}

std::optional<std::map<std::string, nlohmann::json>> file_headers(const disk::Root& root, const std::filesystem::path& file) {
  if (!text_kind(file)) return std::nullopt;
  auto head = disk::read_start(root, file, kHeadersRead);
  if (!head) return std::nullopt;
  return headers_of_start(*head);
}

std::optional<std::map<std::string, nlohmann::json>> headers_of_start(std::string_view start) {
  start = start.substr(0, kHeadersRead);
  if (start.size() < 3 || !start.starts_with("---")) return std::nullopt;
  auto document = frontmatter::parse(unicode::valid_utf8(start));
  if (!document) return std::nullopt;
  return std::move(document->fields);
}

Result<CandidateWalk> candidate_walk(const Drive& drive, const Access& access, const VPath& path, const glob::Glob* glob,
                                     const FileFilter& filter, bool include_archive) {
  CandidateWalk candidates(drive, access, glob, filter, include_archive);
  if (const auto resolved = disk::resolve(drive.disk(), path)) {
    if (!access.can_see_in(drive, *resolved)) return std::unexpected(disk::not_found(path));
    const auto real = vpath::to_os(*resolved, drive.root());
    const auto metadata = disk::metadata(drive.disk(), real);
    if (metadata && metadata->is_folder()) {
      candidates.walk_.emplace(walk(drive, access, *resolved));
      candidates.folder_ = *resolved;
    } else if (metadata && metadata->is_file() && access.can_read_in(drive, *resolved)) {
      // A file named directly is searched whatever its storage mode, archive included.
      candidates.single_ = WalkItem{*resolved, real, *metadata};
    } else {
      return std::unexpected(disk::not_found(path));
    }
    return candidates;
  }
  auto details = place_not_on_disk(drive, access, path);
  if (!details) return std::unexpected(details.error());
  if (details->file) {
    // One file read in place: the file on this computer behind the path.
    if (!access.can_read_in(drive, details->path)) return std::unexpected(disk::not_found(path));
    auto local = in_place::local_file(drive, path);
    const auto metadata = local ? Metadata::of(*local) : std::nullopt;
    if (!metadata || (!metadata->is_file() && !metadata->is_folder())) return std::unexpected(disk::not_found(path));
    candidates.single_ = WalkItem{details->path, std::move(*local), *metadata};
    return candidates;
  }
  candidates.walk_.emplace(walk(drive, access, details->path));
  candidates.folder_ = details->path;
  return candidates;
}

bool CandidateWalk::keep(const WalkItem& item) const {
  if (!item.metadata.is_file()) return false;
  if (!access_->can_search_in(*drive_, item.path, include_archive_)) return false;
  if (glob_ && !glob_->matches(item.path.name())) return false;
  if (!span_ok(*filter_, item.path, item.metadata)) return false;
  if (!filter_->headers.empty()) {
    const auto headers = file_headers(drive_->disk(), item.real);
    if (!headers_ok(filter_->headers, headers ? &*headers : nullptr)) return false;
  }
  return true;
}

std::optional<WalkItem> CandidateWalk::next() {
  if (single_) {
    auto item = std::move(single_);
    single_.reset();
    return item;
  }
  if (walk_) {
    while (auto item = walk_->next())
      if (keep(*item)) return item;
    walk_.reset();
  }
  if (!folder_) return std::nullopt;
  if (!indexed_) indexed_ = in_place::indexed_files(*drive_, *access_, *folder_);
  while (next_indexed_ < indexed_->size()) {
    auto& item = (*indexed_)[next_indexed_++];
    if (keep(item)) return std::move(item);
  }
  folder_.reset();
  indexed_.reset();
  return std::nullopt;
}

Result<CandidateTree> candidate_tree(const Drive& drive, const Access& access, const VPath& path, const glob::Glob* glob,
                                     const FileFilter& filter, bool include_archive, bool metadata, bool texts) {
  CandidateTree tree(drive, access, glob, filter, include_archive, metadata || filter.has_span(), texts);
  VPath start;
  if (const auto resolved = disk::resolve(drive.disk(), path)) {
    if (!access.can_see_in(drive, *resolved)) return std::unexpected(disk::not_found(path));
    const auto real = vpath::to_os(*resolved, drive.root());
    const auto found = disk::metadata(drive.disk(), real);
    if (found && found->is_file() && access.can_read_in(drive, *resolved)) {
      // A file named directly is searched whatever its storage mode, archive included.
      tree.single = WalkItem{*resolved, real, *found};
      return tree;
    }
    if (!found || !found->is_folder()) return std::unexpected(disk::not_found(path));
    start = *resolved;
  } else {
    auto details = place_not_on_disk(drive, access, path);
    if (!details) return std::unexpected(details.error());
    if (details->file) {
      // One file read in place: the file on this computer behind the path.
      if (!access.can_read_in(drive, details->path)) return std::unexpected(disk::not_found(path));
      auto local = in_place::local_file(drive, path);
      const auto found = local ? Metadata::of(*local) : std::nullopt;
      if (!found || (!found->is_file() && !found->is_folder())) return std::unexpected(disk::not_found(path));
      tree.single = WalkItem{details->path, std::move(*local), *found};
      return tree;
    }
    start = details->path;
  }
  Metadata folder;
  folder.type = Metadata::Type::Folder;
  fs::path real = drive.os_path(start);
  tree.top = CandidateTree::Entry{WalkItem{std::move(start), std::move(real), folder}, true, {}};
  tree.top->standing = standing_at(drive, access, tree.top->item.path);
  return tree;
}

std::vector<WalkItem> CandidateTree::after_walk() const {
  std::vector<WalkItem> out;
  if (!top) return out;
  for (auto& item : in_place::indexed_files(*drive_, *access_, top->item.path)) {
    if (!item.metadata.is_file()) continue;
    if (!access_->can_search_in(*drive_, item.path, include_archive_)) continue;
    if (glob_ && !glob_->matches(item.path.name())) continue;
    if (!span_ok(*filter_, item.path, item.metadata)) continue;
    if (!filter_->headers.empty()) {
      const auto headers = file_headers(drive_->disk(), item.real);
      if (!headers_ok(filter_->headers, headers ? &*headers : nullptr)) continue;
    }
    out.push_back(std::move(item));
  }
  return out;
}

namespace {

// How many listed folders' descriptors their files may hold at once: the traversal keeps
// thousands of files in hand, one folder each at worst, and must not run out of descriptors.
constexpr int kMostHeldFolders = 256;
std::atomic<int> held_folders{0};

struct ReleaseHeld {
  void operator()(const files::Descriptor* descriptor) const {
    delete descriptor;
    held_folders.fetch_sub(1, std::memory_order_relaxed);
  }
};

std::shared_ptr<const files::Descriptor> shared_folder(files::Descriptor&& descriptor) {
  if (held_folders.fetch_add(1, std::memory_order_relaxed) >= kMostHeldFolders) {
    held_folders.fetch_sub(1, std::memory_order_relaxed);
    return nullptr;
  }
  return std::shared_ptr<const files::Descriptor>(new files::Descriptor(std::move(descriptor)), ReleaseHeld{});
}

// `folder / name` for a name without slashes, made from one string: `operator/` copies the
// folder's path with all its parts and then splits the whole again, for each of a folder's
// thousands of files.
fs::path child_of(const fs::path& folder, std::string_view name) {
  const std::string& base = folder.native();
  std::string joined;
  joined.reserve(base.size() + 1 + name.size());
  joined += base;
  if (!joined.empty() && joined.back() != '/') joined += '/';
  joined += name;
  return fs::path(std::move(joined));
}

// Whether a listed name is a drive name, as `disk::entry_path` decides it.
bool drive_name(std::string_view name) { return unicode::is_valid_utf8(name) && vpath::valid_name(name); }

// Whether this thread holds an entry's folder, whose path is kept in `folder_of`'s string.
thread_local bool entry_folder_held = false;

// The folder of an entry's file, kept on the thread for the scope that holds it.
std::string_view folder_of(const CandidateTree::Entry& entry) {
  thread_local std::string folder;
  const std::string_view real = entry.item.real.native();
  folder.assign(real.substr(0, real.rfind('/')));
  return folder;
}

}  // namespace

CandidateTree::HeldFolder::HeldFolder(const fs::path& root, const Entry& entry)
    : inner_(entry_folder_held), held_(root, inner_ ? std::string_view{} : folder_of(entry),
                                       inner_ ? nullptr : entry.folder_descriptor.get(), !inner_ && entry.short_reads_end) {
  entry_folder_held = true;
}

CandidateTree::HeldFolder::~HeldFolder() { entry_folder_held = inner_; }

void CandidateTree::Entry::resolve() {
  if (!listed || name.empty() || by_name) return;
  item.path = *disk::entry_path(listed->path, name);
  if (listed->by_name && text_in_place && folder_descriptor && *folder_descriptor) {
    by_name = true;
    return;
  }
  item.real = child_of(listed->real, name);
  // The folder's note is let go with the entry, on the calling thread: dropping it here
  // would have every working thread write the one count that a folder's files share.
  name.clear();
}

void CandidateTree::Entry::resolve_real() {
  if (!by_name) return;
  item.real = child_of(listed->real, name);
  by_name = false;
  name.clear();
}

std::vector<CandidateTree::Entry> CandidateTree::read(const Entry& folder, const std::atomic<bool>* stop,
                                                      Paths paths) const {
  std::vector<Entry> out;
  std::vector<std::pair<std::string, unsigned char>> names;
  const auto stopped = [&] { return stop && stop->load(std::memory_order_relaxed); };
  // The folder is opened from the drive's root without following links, and its entries'
  // metadata read from that descriptor, so a folder swapped for a link is not listed.
  auto opened = disk::open(drive_->disk(), folder.item.real, O_RDONLY | O_DIRECTORY);
  if (!opened) return out;
  if (const auto dir = files::open_folder_at(opened->get())) {
    while (const dirent* entry = ::readdir(dir.get())) {
      if (stopped()) return out;
      const std::string_view name = entry->d_name;
      // Hidden names (with "." and "..") are never drive names.
      if (name.front() == '.') continue;
      names.emplace_back(name, entry->d_type);
    }
  }
  std::sort(names.begin(), names.end());
  const int listed = opened->get();
  const bool short_reads_end = !names.empty() && files::short_reads_end_files(listed);
  std::shared_ptr<const files::Descriptor> held;
  // The files are opened later below the descriptor the folder was listed through.
  if (!names.empty()) held = shared_folder(std::move(*opened));
  // The names of the extracted texts kept for this folder's files ("{name}.txt").
  std::vector<std::string> kept;
  if (texts_) {
    if (const auto child = vpath::join(folder.item.path, "x")) {
      if (const auto dir = files::open_folder(drive_->text_path(*child).parent_path()))
        while (const dirent* entry = ::readdir(dir.get())) kept.emplace_back(entry->d_name);
    }
    std::sort(kept.begin(), kept.end());
  }
  // A file's paths are left to the thread that reads it where no filter here needs them: a
  // search that ends after a few files of a large folder then never makes the others'.
  std::shared_ptr<const Listed> later;
  if (paths == Paths::Later && !filter_->has_span() && filter_->headers.empty() && !names.empty())
    later = std::make_shared<const Listed>(Listed{folder.item.path, folder.item.real, in_place_by_name});
  std::shared_ptr<const Listed> here;  // the same for files left by name with their paths made
  out.reserve(names.size());
  for (auto& [name, type] : names) {
    if (stopped()) return out;
    std::optional<VPath> path;
    std::optional<Standing> standing;
    if (later) {
      if (!drive_name(name)) continue;
      standing = inherited_standing(folder.standing, name);
    }
    if (!standing) {
      path = disk::entry_path(folder.item.path, name);
      if (!path) continue;
      standing = entry_standing(*drive_, *access_, folder.standing, *path);
    }
    if (!standing->entered()) continue;
    Metadata metadata;
    if (metadata_ || type == DT_UNKNOWN) {
      auto found = Metadata::in(listed, name.c_str());
      if (!found) continue;
      metadata = *found;
    } else if (type == DT_DIR) {
      metadata.type = Metadata::Type::Folder;
    } else if (type == DT_REG) {
      metadata.type = Metadata::Type::File;
    }
    if (metadata.is_folder()) {
      if (!path) path = disk::entry_path(folder.item.path, name);
      out.push_back(Entry{WalkItem{std::move(*path), child_of(folder.item.real, name), metadata}, true,
                          std::move(*standing)});
      continue;
    }
    if (!metadata.is_file() || !standing->can_search(include_archive_)) continue;
    if (glob_ && !glob_->matches(name)) continue;
    const bool in_place = texts_ && extract::classify_name(name) == extract::FileKind::PlainText && !is_album_name(name) &&
                          (kept.empty() || !std::binary_search(kept.begin(), kept.end(), name + ".txt"));
    // A text file kept as it is, made now, is left by name too where the tree is asked to.
    const bool by_name = path && in_place_by_name && in_place && held && filter_->headers.empty();
    fs::path real = path && !by_name ? child_of(folder.item.real, name) : fs::path{};
    if (!later) {
      if (!span_ok(*filter_, *path, metadata)) continue;
      if (!filter_->headers.empty()) {
        const auto headers = file_headers(drive_->disk(), real);
        if (!headers_ok(filter_->headers, headers ? &*headers : nullptr)) continue;
      }
    }
    Entry entry{WalkItem{path ? std::move(*path) : VPath{}, std::move(real), metadata}, false, {}, in_place, held,
                short_reads_end};
    if (!path) {
      entry.name = std::move(name);
      entry.listed = later;
    } else if (by_name) {
      if (!here) here = std::make_shared<const Listed>(Listed{folder.item.path, folder.item.real, true});
      entry.name = std::move(name);
      entry.listed = here;
      entry.by_name = true;
    }
    out.push_back(std::move(entry));
  }
  return out;
}

Result<std::vector<WalkItem>> candidate_files(const Drive& drive, const Access& access, const VPath& path,
                                              const glob::Glob* glob, const FileFilter& filter, Sort sort,
                                              bool include_archive) {
  auto candidates = candidate_walk(drive, access, path, glob, filter, include_archive);
  if (!candidates) return std::unexpected(candidates.error());
  std::vector<WalkItem> items;
  while (auto item = candidates->next()) items.push_back(std::move(*item));
  const auto time_of = [](const WalkItem& item) {
    return std::pair{item.metadata.modified_seconds, item.metadata.modified_nanos};
  };
  if (sort == Sort::Newest)
    std::stable_sort(items.begin(), items.end(), [&](const WalkItem& a, const WalkItem& b) { return time_of(a) > time_of(b); });
  else if (sort == Sort::Oldest)
    std::stable_sort(items.begin(), items.end(), [&](const WalkItem& a, const WalkItem& b) { return time_of(a) < time_of(b); });
  return items;
}

}  // namespace pemrik_core::walk
