/*
 * Describes single paths of the drive: full details for one path, a listing row for one item, the
 * folder to start from, and file links. A path is first resolved on disk, and only when that fails
 * is it looked up among the live mounts and the folders leading to them. Folder details carry a
 * count of the rows the caller would see, put together from disk and mounts. Visibility is checked
 * before details are given, and files also need the right to read; both refusals look like a
 * missing path.
 */
#include "pemrik_core/tools/stat.hpp"

#include "pemrik_core/album_file.hpp"
#include "pemrik_core/calendar.hpp"
#include "pemrik_core/files.hpp"
#include "pemrik_core/extract/kind.hpp"
#include "pemrik_core/frontmatter.hpp"
#include "pemrik_core/live/cache.hpp"
#include "pemrik_core/live/mounts.hpp"
#include "pemrik_core/standins.hpp"
#include "pemrik_core/tools/ls.hpp"
#include "pemrik_core/unicode.hpp"
#include "pemrik_core/walk/text_source.hpp"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>
#include <dirent.h>

namespace pemrik_core::tools {
namespace fs = std::filesystem;
namespace {

// Compares whole path components, so /drive2 is not under /drive, while a path equal to the root
// is. The comparison is on the text alone and resolves no links.
bool under(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p)
    if (p == path.end() || *p != *r) return false;
  return true;
}

// The rows a listing of the folder shows the caller: the drive folders it can see, and the
// files it can see when it may read the folder.
std::uint64_t visible_rows(const Drive& drive, const Access& access, const VPath& folder) {
  std::uint64_t rows = 0;
  const bool readable = access.can_read_in(drive, folder);
  // Opened from the drive's root without following links; entries read from its descriptor.
  const auto opened = disk::open(drive.disk(), drive.os_path(folder), O_RDONLY | O_DIRECTORY);
  // A folder that cannot be opened counts as empty instead of failing the whole request.
  if (!opened) return 0;
  const auto dir = files::open_folder_at(opened->get());
  if (!dir) return 0;
  while (const dirent* item = ::readdir(dir.get())) {
    std::string_view name = item->d_name;
    // This also drops the "." and ".." entries that readdir returns.
    if (name.empty() || name.front() == '.') continue;
    auto path = vpath::join(folder, name);
    if (!path || !unicode::is_valid_utf8(name)) continue;
    auto metadata = disk::Metadata::in(opened->get(), item->d_name);
    if (!metadata || (!metadata->is_folder() && !metadata->is_file())) continue;
    // Files count only where the folder may be read; subfolders still count if they can be seen.
    if (metadata->is_file() && !readable) continue;
    if (access.can_see_in(drive, *path)) ++rows;
  }
  return rows;
}

// The rows of a folder: what is on disk, the live mounts and the folders on the way down to
// them that are not on disk, and for a folder inside a mount what its source lists.
Result<std::uint64_t> listing_rows(const Drive& drive, const Access& access, const VPath& folder) {
  // Inside a mount the source's listing is the whole answer, and the disk is not counted.
  if (auto inside = live::live_path(drive, folder)) {
    auto entries = live::list_cached(*inside->mount.source, inside->names);
    if (!entries) return fail(entries.error());
    const bool readable = access.can_read_in(drive, folder);
    std::uint64_t rows = 0;
    for (const auto& entry : *entries) {
      auto path = vpath::join(folder, entry.name);
      if (!path || (entry.is_file && !readable)) continue;
      if (access.can_see_in(drive, *path)) ++rows;
    }
    return rows;
  }
  std::uint64_t rows = visible_rows(drive, access, folder);
  const fs::path real = drive.os_path(folder);
  std::vector<std::string> seen;
  for (const auto& mount : live::mounts_below(drive, folder)) {
    // The name just below the folder on the way to the mount: for the folder Work and a mount at
    // Work/Mail/Inbox, the depth is 1 and the name is Mail.
    const std::string& name = mount.at.names()[folder.depth()];
    // Several mounts can share that name, as Work/Mail/Inbox and Work/Mail/Sent do, yet they make
    // one row. Folded names are compared, so spellings that fold alike count once.
    if (std::find(seen.begin(), seen.end(), vpath::fold(name)) != seen.end()) continue;
    seen.push_back(vpath::fold(name));
    // A name that is on disk was already dealt with by visible_rows and would be counted twice.
    if (disk::listed_name(real, name)) continue;
    auto path = vpath::join(folder, name);
    if (path && access.can_see_in(drive, *path)) ++rows;
  }
  return rows;
}

// Vault, service and account from the first three names of a path.
Status describe_place(const Drive& drive, const VPath& path, walk::Stat& out) {
  const auto& names = path.names();
  // The root belongs to no vault, so all three fields stay unset.
  if (names.empty()) return {};
  auto settings = drive.config();
  if (!settings) return fail(settings.error());
  const auto* vault = settings->vault_for(names[0]);
  // A first name that the settings do not know as a vault is shown as it stands.
  out.vault = vault ? vault->name : names[0];
  if (names.size() > 1) out.service = names[1];
  if (names.size() > 2) out.account = names[2];
  return {};
}

// Details of a path that is not on disk: an item of a live mount, or a folder on the way
// down to mounts.
Result<walk::Stat> stat_not_on_disk(const Drive& drive, const Access& access, const VPath& requested) {
  auto inside = live::live_path(drive, requested);
  std::optional<VPath> listing = inside ? std::optional<VPath>(inside->path) : live::way_to_live(drive, requested);
  if (!listing) return fail(disk::not_found(requested));
  // Checked before the source is asked for anything, and answered like a missing path.
  if (!access.can_see_in(drive, *listing)) return fail(disk::not_found(requested));
  walk::Stat out;
  out.path = *listing;
  out.kind = walk::Kind::Folder;
  if (auto placed = describe_place(drive, *listing, out); !placed) return fail(placed.error());
  // A folder on the way to a mount has no entry in any source, so it gets a row count but no
  // modified time.
  if (!inside) {
    auto rows = listing_rows(drive, access, *listing);
    if (!rows) return fail(rows.error());
    out.items = *rows;
    return out;
  }
  const auto& source = *inside->mount.source;
  auto entry = live::stat_live(source, inside->names);
  if (!entry) return fail(entry.error());
  out.modified = entry->modified;
  if (!entry->is_file) {
    auto rows = listing_rows(drive, access, *listing);
    if (!rows) return fail(rows.error());
    out.items = *rows;
    return out;
  }
  // Needed for files only; a folder that can be seen has been answered above without the right to
  // read.
  if (!access.can_read_in(drive, *listing)) return fail(disk::not_found(requested));
  if (auto local = source.local_file(inside->names)) {
    const auto kind = extract::classify(*local);
    // A local file of another known kind, such as a PDF, is described from the file itself. Plain
    // text and unknown kinds go on to the source's document, which brings its own fields and link.
    if (kind != extract::FileKind::PlainText && kind != extract::FileKind::Unknown) {
      out.kind = walk::Kind::File;
      out.size = entry->size;
      out.file_type = walk::mime_type(*local);
      out.text = walk::text_source(drive, *listing, *local);
      out.link = file_uri(*local);
      return out;
    }
  }
  auto document = live::read_cached(source, inside->names);
  if (!document) return fail(document.error());
  out.kind = walk::Kind::File;
  // The listing's size comes first, then the document's, and last the byte length of its text.
  out.size = entry->size ? entry->size : document->size ? document->size : std::optional<std::uint64_t>(document->text.size());
  out.file_type = document->media_type ? *document->media_type : std::string("text/markdown");
  out.text = walk::TextSource::Live;
  for (const auto& [key, value] : document->fields) out.headers.emplace_back(key, value);
  out.link = document->link;
  return out;
}

// The first 256 KiB of a file, where a front-matter block would be.
Result<std::string> read_head(const Drive& drive, const fs::path& real) {
  return disk::read_start(drive.disk(), real, 262'144);
}

}  // namespace

walk::Entry entry_at(const Drive& drive, const VPath& path, const fs::path& real, const disk::Metadata& metadata) {
  walk::Entry out;
  out.path = path;
  // An album is a file on disk but is shown as a folder, so it gets neither a size nor the
  // searchable mark below.
  out.kind = metadata.is_file() && !walk::is_album_name(path.name()) ? walk::Kind::File : walk::Kind::Folder;
  // A drive item whose link leads nowhere is live only when a live mount holds its path.
  out.live = !under(real, drive.root()) || (!disk::Metadata::of(real, true) && live::mount_of(drive, path).has_value());
  out.name = path.is_root() ? std::string("/") : std::string(path.name());
  if (out.kind == walk::Kind::File) {
    // A zero-byte stand-in shows the size of its original kept in the cloud.
    out.size = standins::size(drive, path, metadata.size);
    out.searchable = walk::text_source(drive, path, real).has_value();
  }
  out.modified = calendar::local_time_text(metadata.modified_seconds);
  return out;
}

walk::Entry entry(const Drive& drive, const VPath& path, const disk::Metadata& metadata) {
  return entry_at(drive, path, drive.os_path(path), metadata);
}

// Resolves the path, checks that it can be seen, and then branches into folder, album and plain
// file. Errors name the path as requested, not as resolved, so a refusal does not give away the
// resolved path.
Result<walk::Stat> stat(const Drive& drive, const Access& access, const VPath& requested) {
  auto resolved = disk::resolve(drive.disk(), requested);
  if (!resolved) return stat_not_on_disk(drive, access, requested);
  if (!access.can_see_in(drive, *resolved)) return fail(disk::not_found(requested));
  const fs::path real = drive.os_path(*resolved);
  auto metadata = disk::metadata(drive.disk(), real);
  // Anything that is neither a folder nor a file, such as a socket, is reported as missing.
  if (!metadata || (!metadata->is_folder() && !metadata->is_file())) return fail(disk::not_found(requested));

  walk::Stat out;
  out.path = *resolved;
  out.kind = walk::Kind::Folder;
  out.modified = calendar::local_time_text(metadata->modified_seconds);
  if (auto placed = describe_place(drive, *resolved, out); !placed) return fail(placed.error());
  if (metadata->is_folder()) {
    auto rows = listing_rows(drive, access, *resolved);
    if (!rows) return fail(rows.error());
    out.items = *rows;
    return out;
  }
  if (!access.can_read_in(drive, *resolved)) return fail(disk::not_found(requested));
  // Tested after the right to read, because an album's title and date come from the file's
  // content.
  if (walk::is_album_name(resolved->name())) {
    // An album reads like a folder of the files it names, with its own title and date.
    auto album = album_file::load(drive, access, *resolved);
    if (!album) return fail(album.error());
    // The listing is made with the caller's own access, and its rows give the item count.
    auto rows = ls(drive, access, *resolved);
    if (!rows) return fail(rows.error());
    out.file_type = "application/x-pemrik-album";
    // Header values are JSON text, so a title arrives with quotes around it. The replace handler
    // matters: by default dump throws on invalid UTF-8.
    out.headers.emplace_back("title", nlohmann::json(album->title).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    out.headers.emplace_back("created", nlohmann::json(album->created).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    out.items = rows->size();
    return out;
  }
  out.kind = walk::Kind::File;
  out.size = standins::size(drive, *resolved, metadata->size);
  out.file_type = walk::mime_type(real);
  out.text = walk::text_source(drive, *resolved, real);
  // Front matter is looked for only when the file's own text is the source. A failed read fails
  // the request, while a file without front matter just has no headers.
  if (out.text == walk::TextSource::Original) {
    auto head = read_head(drive, real);
    if (!head) return fail(head.error());
    // The head is cut at a fixed byte count, which can split a multi-byte character, so it is made
    // valid UTF-8 before parsing.
    if (auto document = frontmatter::parse(unicode::valid_utf8(*head))) {
      for (const auto& [key, value] : document->fields)
        out.headers.emplace_back(key, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
  }
  return out;
}

Result<VPath> start_folder(const Drive& drive, const Access& access, const VPath& folder) {
  auto resolved = disk::resolve(drive.disk(), folder);
  if (!resolved) {
    // Going through stat lets a listing start inside a live mount or in a folder on the way to
    // one, with the same access checks.
    auto details = stat(drive, access, folder);
    if (!details) return fail(details.error());
    if (details->kind == walk::Kind::File) return fail(error::NotAFolder{folder.str()});
    return details->path;
  }
  // This comes before the kind is looked at; otherwise the not-a-folder error would reveal a
  // hidden file.
  if (!access.can_see_in(drive, *resolved)) return fail(disk::not_found(folder));
  auto metadata = disk::metadata(drive.disk(), drive.os_path(*resolved));
  if (metadata && metadata->is_folder()) return *resolved;
  // An album ends here too, since the test is on the disk file and not on the kind that stat
  // reports.
  if (metadata && metadata->is_file()) return fail(error::NotAFolder{folder.str()});
  return fail(disk::not_found(folder));
}

std::string file_uri(const fs::path& real) {
  std::string text = unicode::valid_utf8(real.native());
  for (auto& c : text)
    if (c == '\\') c = '/';
  if (text.empty() || text.front() != '/') text.insert(text.begin(), '/');
  std::string out = "file://";
  // The bytes are taken as unsigned because a negative char would be formatted with a minus sign.
  for (unsigned char c : text) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '/' || c == ':' || c == '@' || c == '_' || c == '~';
    if (plain) out += static_cast<char>(c);
    else out += fmt::format("%{:02X}", c);
  }
  return out;
}

}  // namespace pemrik_core::tools
