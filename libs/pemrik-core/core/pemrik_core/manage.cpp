#include "pemrik_core/manage.hpp"

#include "pemrik_core/activity.hpp"
#include "pemrik_core/albums/edit.hpp"
#include "pemrik_core/disk.hpp"
#include "pemrik_core/faces/indexing.hpp"
#include "pemrik_core/faces/upkeep.hpp"
#include "pemrik_core/files.hpp"
#include "pemrik_core/filing/places.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/filing/services.hpp"
#include "pemrik_core/filing/texts.hpp"
#include "pemrik_core/live/mounts.hpp"
#include "pemrik_core/modes.hpp"
#include "pemrik_core/naming.hpp"
#include "pemrik_core/photos/index.hpp"
#include "pemrik_core/photos/indexing.hpp"
#include "pemrik_core/removed.hpp"
#include "pemrik_core/standins.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>
#include <gio/gio.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pemrik_core::manage {

namespace fs = std::filesystem;
using error::NotAFolder;
using error::NotAllowed;
using error::NotFound;

namespace {

// ---- Side records kept by other modules ----
// The albums and the photo and face indexes are reached from this module only through the
// functions of this section.

// Re-points (to set) or drops (no to) the album items at or below the item around `step`.
Status albums_change(const Drive& drive, const VPath& from, const std::optional<VPath>& to,
                     const std::function<Status()>& step) {
  return albums::change(drive, from, to, step);
}

// Rows of the photo and face indexes at and below a path; bookkeeping never fails a change.
void index_rows_forget(const Drive& drive, const VPath& path) {
  (void)photos::forget(drive, path);
  (void)faces::forget(drive, path);
}
void index_rows_moved(const Drive& drive, const VPath& from, const VPath& to) {
  (void)photos::moved(drive, from, to);
  (void)faces::moved(drive, from, to);
}
Status photo_rows_copied(const Drive& drive, const VPath& from, const VPath& to) { return photos::copied(drive, from, to); }
// Indexes one copied photo for photo and face search.
void index_photo(const Drive& drive, const VPath& path) {
  (void)photos::index_photo(drive, path);
  (void)faces::index(drive, path, false);
}

// The folders of a vault where Pemrik keeps a source's items.
bool service_folder(std::string_view name) {
  const auto is_name = [&](std::string_view id) { return id == name; };
  return name == "notes" || std::any_of(filing::kServiceIds.begin(), filing::kServiceIds.end(), is_name) ||
         std::any_of(filing::kServiceFolders.begin(), filing::kServiceFolders.end(), is_name);
}

// Extracts the searchable text of a file just written; neither failures nor warnings stop a change.
void extract_text(const Drive& drive, const VPath& path, filing::Report& report) {
  (void)filing::index_text(drive, path, report);
}

// ---- Small helpers ----

Error io_error() { return Error::from_errno(errno); }

// Strips ASCII whitespace only; other Unicode spaces stay in the name.
std::string trimmed(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// Describes a link itself, not its target, which is what lets callers recognise links. Every
// failure gives an absent result, so a path that can't be examined looks the same as a missing
// one.
std::optional<struct stat> lstat_of(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return info;
}

// Activity entries never fail a change.
void note(const Drive& drive, std::string action, std::string detail, const std::vector<VPath>& paths) {
  (void)activity::record(drive, activity::Event::owner(std::move(action), std::move(detail), paths));
}

// A path whose first names are all those of `item` (the item itself included).
bool inside(const VPath& path, const VPath& item) { return vpath::starts_with(path, item); }

// Swaps the leading `from` of a path for `to`: with `from` a/b and `to` x/y, a/b/c/d.txt becomes
// x/y/c/d.txt. The path must lie at or below `from`, because only depths are compared here, not
// names. If a name can't be joined, the part built so far is returned.
VPath rebased(const VPath& path, const VPath& from, const VPath& to) {
  VPath out = to;
  for (std::size_t i = from.depth(); i < path.depth(); ++i) {
    auto next = vpath::join(out, path.names()[i]);
    if (!next) return out;
    out = *next;
  }
  return out;
}

// Renames a cached text (file or folder) along with its item; a missing one is skipped.
Status move_cached(const fs::path& from, const fs::path& to) {
  // Callers try both the file and the folder form of a cache without knowing which exists, so
  // absence counts as success.
  if (!lstat_of(from)) return {};
  if (auto made = files::create_folders(to.parent_path()); !made) return made;
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(io_error());
  return {};
}

// Depth-first walk over regular files. Links are neither regular files nor folders to `lstat`, so
// they are passed over and can't lead the walk in circles or out of the drive. What can't be read
// is skipped without an error.
void visit_files(const Drive& drive, const VPath& path, const std::function<void(const VPath&)>& visitor) {
  const fs::path real = vpath::to_os(path, drive.root());
  const auto info = lstat_of(real);
  if (!info) return;
  if (S_ISREG(info->st_mode)) {
    visitor(path);
    return;
  }
  if (!S_ISDIR(info->st_mode)) return;
  std::error_code ec;
  fs::directory_iterator entries(real, ec);
  if (ec) return;
  // The names are gathered before the first visit, so whatever a visitor does in this folder
  // doesn't disturb the iteration.
  std::vector<std::string> names;
  for (auto it = entries; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    names.push_back(unicode::valid_utf8(it->path().filename().string()));
  }
  for (const auto& name : names) {
    // Hidden entries are left out below the starting path; the starting path itself isn't tested
    // for a leading dot.
    if (name.empty() || name.front() == '.') continue;
    auto child = vpath::join(path, name);
    if (!child) continue;
    visit_files(drive, *child, visitor);
  }
}

}  // namespace

// ---- Checks ----

Result<fs::path> plain_path(const fs::path& root, const VPath& path) {
  // Examines the path one name at a time, because an `lstat` of the full path would follow links
  // in its middle. A hidden name is reported as not found even when it exists. The drive's root
  // has no names, so it comes back unchecked.
  fs::path real = root;
  for (const auto& name : path.names()) {
    if (!name.empty() && name.front() == '.') return fail(NotFound{path.str()});
    real /= name;
    const auto info = lstat_of(real);
    if (!info) return fail(NotFound{path.str()});
    if (S_ISLNK(info->st_mode))
      return fail(NotAllowed{fmt::format("{} is a link to somewhere else, so Pemrik leaves it alone", path.str())});
  }
  return real;
}

// Decides whether an item may be renamed, moved or trashed, and gives its real path. The tests on
// the path's shape come before the disk is looked at, so a vault or service folder gets its own
// explanation rather than a general error. The depth test also guards `names()[1]`.
Result<fs::path> changeable(const Drive& drive, const VPath& path) {
  if (!drive.is_open()) return fail(error::Closed{});
  if (path.is_root()) return fail(NotAllowed{"That's the whole drive."});
  if (path.depth() == 1) return fail(NotAllowed{"Vaults are renamed and deleted from their own page."});
  if (path.depth() == 2 && service_folder(path.names()[1]))
    return fail(NotAllowed{fmt::format(
        "{} is where Pemrik keeps that service. To remove it, disconnect it under Connections.", path.str())});
  if (live::mount_of(drive, path))
    return fail(NotAllowed{fmt::format("{} is read live from the service: change it there.", path.str())});
  return plain_path(drive.root(), path);
}

// Decides whether a folder may receive items. Unlike `changeable`, it accepts a vault itself and a
// service's folder, since putting something inside doesn't alter the folder's own place.
Result<fs::path> destination(const Drive& drive, const VPath& folder) {
  if (!drive.is_open()) return fail(error::Closed{});
  if (folder.is_root()) return fail(NotAllowed{"Things go inside a vault, not at the top of the drive."});
  auto settings = drive.config();
  if (!settings) return fail(settings.error());
  const auto& vault = folder.names().front();
  // The vault has to be listed in the configuration; a folder that merely exists at the top of the
  // drive isn't enough.
  const bool known = std::any_of(settings->vault.begin(), settings->vault.end(),
                                 [&](const config::VaultDef& def) { return def.id == vault; });
  if (!known) return fail(error::UnknownVault{vault});
  if (live::mount_of(drive, folder))
    return fail(NotAllowed{fmt::format("{} is read live from the service, so nothing can be put there.", folder.str())});
  auto real = plain_path(drive.root(), folder);
  if (!real) return real;
  // `plain_path` proves only that the path exists without links, so a regular file still has to be
  // turned away here.
  const auto info = lstat_of(*real);
  if (!info || !S_ISDIR(info->st_mode)) return fail(NotAFolder{folder.str()});
  return real;
}

Result<std::string> name_of(const VPath& path) {
  if (path.is_root()) return fail(NotAllowed{"That's the whole drive."});
  return std::string(path.name());
}

Error refuse() { return NotAllowed{"That's already in your drive."}; }

// Gives both places where text may be cached for a path: one for the path as a file, and one for
// it as a folder holding the texts of its contents. Neither is checked for existence.
TextCache text_of(const Drive& drive, const VPath& path) {
  fs::path folder = drive.program_folder() / "text";
  for (const auto& name : path.names()) folder /= name;
  return {drive.text_path(path), folder};
}


// ---- New folders and files ----

namespace {

// How many free names a new item tries when others take them meanwhile.
constexpr int kNameTries = 100;

// A folder that may receive a new item, opened from the drive's root without following links
// once it passed the checks: what is made goes through this descriptor, so it lands in the
// folder that was checked even when a link is swapped in meanwhile.
Result<files::Descriptor> opened_destination(const Drive& drive, const VPath& folder) {
  if (auto checked = destination(drive, folder); !checked) return fail(checked.error());
  auto opened = disk::open(drive.disk(), vpath::to_os(folder, drive.root()), O_RDONLY | O_DIRECTORY);
  if (!opened) return fail(NotAFolder{folder.str()});
  return opened;
}

// Makes a new item in the open folder under the first free name like `wanted`: `make` makes
// it under a name and fails with a taken name (EEXIST) when another item got there first.
Result<VPath> make_new(const Drive& drive, const VPath& folder, std::string_view wanted,
                       const std::function<Status(const std::string& name)>& make) {
  // Finding a free name and using it are two steps, so another process may take the name in
  // between. Only that failure is worth another round, which asks for a free name again; other
  // errors end the loop at once. After 100 lost rounds the result is `EEXIST`.
  for (int tries = 0; tries < kNameTries; ++tries) {
    auto path = filing::unique_child(drive, folder, wanted);
    if (!path) return path;
    auto made = make(std::string(path->name()));
    if (made) return path;
    if (!files::taken(made.error())) return fail(made.error());
  }
  return fail(Error::from_errno(EEXIST));
}

}  // namespace

Result<VPath> new_folder(const Drive& drive, const VPath& parent, std::string_view name) {
  auto at = opened_destination(drive, parent);
  if (!at) return fail(at.error());
  std::string wanted = trimmed(name);
  if (wanted.empty()) wanted = "untitled folder";
  auto path = make_new(drive, parent, wanted, [&](const std::string& free) -> Status {
    // The process's umask narrows these permissions.
    if (::mkdirat(at->get(), free.c_str(), 0777) != 0) return fail(io_error());
    return {};
  });
  if (!path) return path;
  // Trashing or moving an item away leaves a removal mark on its path. A new item at the same path
  // has to clear it, or it would still be recorded as removed.
  if (auto unmarked = removed::unmark(drive, *path); !unmarked) return fail(unmarked.error());
  note(drive, "new_folder", fmt::format("Created folder {}", path->str()), {*path});
  return path;
}

Result<VPath> create_file(const Drive& drive, const VPath& folder, std::string_view name, std::string_view content) {
  auto at = opened_destination(drive, folder);
  if (!at) return fail(at.error());
  const std::string wanted = trimmed(name);
  const std::string safe = naming::sanitize(wanted, naming::kNameLimit);
  // Blank names are refused here, whereas `new_folder` supplies one. A leading dot is refused
  // because hidden names count as not found in `plain_path`, so the file couldn't be managed
  // afterwards.
  if (wanted.empty() || (!safe.empty() && safe.front() == '.')) return fail(NotAllowed{"Give the file a name."});
  // The content is written once to a hidden file, which then takes the first free name.
  auto hidden = files::write_hidden_at(at->get(), content);
  if (!hidden) return fail(hidden.error());
  auto path = make_new(drive, folder, safe, [&](const std::string& free) {
    return files::put_in_place_at(at->get(), *hidden, free);
  });
  // No name was obtained, so the hidden file is deleted; otherwise it would stay behind in the
  // folder unseen.
  if (!path) {
    ::unlinkat(at->get(), hidden->c_str(), 0);
    return path;
  }
  if (auto unmarked = removed::unmark(drive, *path); !unmarked) return fail(unmarked.error());
  filing::Report report;
  extract_text(drive, *path, report);
  note(drive, "create_file", fmt::format("Created {}", path->str()), {*path});
  return path;
}

// ---- The Trash ----

Status to_trash(const fs::path& real) {
  GFile* file = g_file_new_for_path(real.c_str());
  GError* failure = nullptr;
  const gboolean moved = g_file_trash(file, nullptr, &failure);
  g_object_unref(file);
  if (moved) return {};
  // The message belongs to the `GError`, so it is copied into a string before the error is freed.
  std::string reason = failure && failure->message ? failure->message : "the Trash gave no reason";
  if (failure) g_error_free(failure);
  return fail(Error::io(std::move(reason)));
}

Status trash_with(const Drive& drive, const VPath& path, const fs::path& real, const Removal& removal) {
  return standins::change(drive, path, std::nullopt, false, [&]() -> Status {
    if (auto removed = removal(real); !removed)
      return fail(NotAllowed{"Couldn't move it to the Trash: " + removed.error().message()});
    return {};
  });
}

Status trash(const Drive& drive, const VPath& path) { return trash(drive, path, to_trash); }

Status trash(const Drive& drive, const VPath& path, const Removal& removal) {
  Result<fs::path> real = fs::path();
  const auto mount = live::mount_of(drive, path);
  // The path must be the mount itself: an empty remainder means no names follow the mount's
  // folder, and depth 3 means vault, folder, mount. `changeable` refuses everything mounted, so
  // this one case is checked with `plain_path` alone. Deeper paths fall through and are refused
  // there.
  if (mount && path.depth() == 3 && mount->second.empty()) {
    // The folder where a live source is mounted may go; anything inside it is the service's.
    if (!drive.is_open()) return fail(error::Closed{});
    real = plain_path(drive.root(), path);
  } else {
    real = changeable(drive, path);
  }
  if (!real) return fail(real.error());

  auto guard = standins::lock(drive);
  if (!guard) return fail(guard.error());
  // A failure here returns before the cached texts, index rows and marks are touched, so they
  // still describe an item that wasn't trashed.
  if (auto gone = albums_change(drive, path, std::nullopt, [&] { return trash_with(drive, path, *real, removal); });
      !gone)
    return gone;

  const TextCache cache = text_of(drive, path);
  // The item has already gone by now, so trouble in deleting its cached text doesn't fail the
  // operation.
  std::error_code ignored;
  fs::remove(cache.file, ignored);
  fs::remove_all(cache.folder, ignored);
  index_rows_forget(drive, path);
  if (auto marked = removed::mark(drive, path); !marked) return marked;
  if (auto forgot = modes::forget(drive, path); !forgot) return forgot;
  note(drive, "trash", fmt::format("Moved {} to the Trash", path.str()), {path});
  return {};
}

// ---- Renames, moves and copies ----

Status relocate(const Drive& drive, const VPath& from, const VPath& to) {
  auto guard = standins::lock(drive);
  if (!guard) return fail(guard.error());
  const fs::path real_from = vpath::to_os(from, drive.root());
  const fs::path real_to = vpath::to_os(to, drive.root());
  auto moved = albums_change(drive, from, to, [&]() -> Status {
    auto done = modes::relocate(drive, from, to, [&] {
      return standins::change(drive, from, to, false, [&] { return files::rename_no_replace(real_from, real_to); });
    });
    if (!done) return done;
    return removed::unmark(drive, to);
  });
  if (!moved) return moved;

  const TextCache old_cache = text_of(drive, from);
  const TextCache new_cache = text_of(drive, to);
  // A file normally has only the first of these and a folder only the second; `move_cached` skips
  // the one that is absent.
  if (auto ok = move_cached(old_cache.file, new_cache.file); !ok) return ok;
  if (auto ok = move_cached(old_cache.folder, new_cache.folder); !ok) return ok;
  if (auto ok = removed::mark(drive, from); !ok) return ok;
  if (auto ok = removed::unmark(drive, to); !ok) return ok;
  index_rows_moved(drive, from, to);
  return {};
}

Result<VPath> rename(const Drive& drive, const VPath& path, std::string_view new_name) {
  auto real = changeable(drive, path);
  if (!real) return fail(real.error());
  const std::string wanted = trimmed(new_name);
  std::string final_name = naming::sanitize(wanted, naming::kNameLimit);
  // An album keeps its ending when the owner types a name without it: "Summer.album" renamed to
  // "Trip" becomes "Trip.album", while "Trip.album" is left as typed.
  if (path.name().ends_with(".album") && (final_name.size() <= 5 || !final_name.ends_with(".album")))
    final_name = fmt::format("{}.album", final_name);
  if (wanted.empty() || final_name.front() == '.') return fail(NotAllowed{"Give it a name."});
  const auto parent = vpath::parent(path);
  if (!parent) return fail(NotAllowed{"That's the whole drive."});
  auto target = vpath::join(*parent, final_name);
  if (!target) return fail(target.error());
  // An unchanged name succeeds without touching the disk or adding an activity entry.
  if (*target == path) return path;

  const fs::path real_target = vpath::to_os(*target, drive.root());
  const auto there = lstat_of(real_target);
  bool taken = there.has_value();
  if (taken && vpath::fold(path.name()) == vpath::fold(final_name)) {
    // A change of letter case only: on a case-insensitive disk the target is the item itself.
    const auto self = lstat_of(*real);
    // Device and inode number together identify an item. If they match, "Photo.jpg" can become
    // "photo.jpg"; if either differs, another item holds the name and the rename is refused.
    taken = !(self && self->st_dev == there->st_dev && self->st_ino == there->st_ino);
  }
  if (taken)
    return fail(NotAllowed{fmt::format("There's already something called {} in {}.", error::quote(final_name),
                                       parent->str())});

  if (auto moved = relocate(drive, path, *target); !moved) return fail(moved.error());
  note(drive, "rename", fmt::format("Renamed {} to {}", path.str(), target->str()), {path, *target});
  return target;
}

Result<VPath> move_into(const Drive& drive, const VPath& item, const VPath& folder) {
  if (auto checked = changeable(drive, item); !checked) return fail(checked.error());
  if (auto checked = destination(drive, folder); !checked) return fail(checked.error());
  // Must come before the search for a free name: the item's own name is taken in this folder, so
  // it would otherwise be given a different one just for staying put.
  if (vpath::parent(item) == folder) return item;
  // `inside` also holds for the item itself, so this covers both moving a folder into itself and
  // moving it into something below it.
  if (inside(folder, item)) return fail(NotAllowed{fmt::format("{} can't go inside itself.", item.str())});
  auto target = filing::unique_child(drive, folder, item.name());
  if (!target) return target;
  if (auto moved = relocate(drive, item, *target); !moved) return fail(moved.error());
  note(drive, "move", fmt::format("Moved {} to {}", item.str(), target->str()), {item, *target});
  return target;
}

Result<VPath> copy_into(const Drive& drive, const VPath& item, const VPath& folder) {
  // Uses `plain_path` rather than `changeable` because copying leaves the original alone, so a
  // service's folder may be copied though it can't be moved. Whole vaults and mounted items are
  // refused separately below.
  auto real = plain_path(drive.root(), item);
  if (!real) return fail(real.error());
  if (item.depth() < 2) return fail(NotAllowed{"Vaults can't be copied; copy what's inside instead."});
  if (live::mount_of(drive, item))
    return fail(NotAllowed{fmt::format("{} is read live from the service; open it to save a copy.", item.str())});
  if (auto checked = destination(drive, folder); !checked) return fail(checked.error());
  if (inside(folder, item)) return fail(NotAllowed{fmt::format("{} can't be copied inside itself.", item.str())});
  auto name = name_of(item);
  if (!name) return fail(name.error());
  auto copy = filing::unique_child(drive, folder, *name);
  if (!copy) return copy;

  auto guard = standins::lock(drive);
  if (!guard) return fail(guard.error());
  const fs::path real_copy = vpath::to_os(*copy, drive.root());
  if (auto copied = standins::change(drive, item, *copy, true, [&] { return files::copy_tree(*real, real_copy); }); !copied)
    return fail(copied.error());
  if (auto unmarked = removed::unmark(drive, *copy); !unmarked) return fail(unmarked.error());

  // Reuses the text already extracted from each original instead of extracting it again. With
  // home/a copied to home/b, the file home/b/x/n.txt is traced back to home/a/x/n.txt to find its
  // cached text. A text that can't be copied is skipped, and the copy still succeeds.
  for_each_file(drive, *copy, [&](const VPath& file) {
    const VPath original = rebased(file, *copy, item);
    const fs::path cached = drive.text_path(original);
    if (lstat_of(cached)) {
      const fs::path target = drive.text_path(file);
      std::error_code ignored;
      if (files::create_folders(target.parent_path()))
        fs::copy_file(cached, target, fs::copy_options::overwrite_existing, ignored);
    }
    index_photo(drive, file);
  });
  if (auto rows = photo_rows_copied(drive, item, *copy); !rows) return fail(rows.error());
  note(drive, "copy", fmt::format("Copied {} to {}", item.str(), copy->str()), {item, *copy});
  return copy;
}

void for_each_file(const Drive& drive, const VPath& path, const std::function<void(const VPath&)>& visitor) {
  visit_files(drive, path, visitor);
}

// ---- Files from this computer ----

Result<VPath> add_from_computer(const Drive& drive, const fs::path& source, const VPath& folder) {
  if (auto checked = destination(drive, folder); !checked) return fail(checked.error());
  const auto info = lstat_of(source);
  if (!info) return fail(NotFound{source.string()});
  // Has to come before `canonical`, which resolves links and would hide that the source is one.
  if (S_ISLNK(info->st_mode))
    return fail(NotAllowed{fmt::format("{} is a link; add what it points to instead.", source.string())});
  std::error_code ec_source;
  std::error_code ec_root;
  // Both sides are resolved first, because the comparison below works on the text of the paths; a
  // linked parent folder could otherwise make a source in the drive look as if it were outside.
  const fs::path real_source = fs::canonical(source, ec_source);
  const fs::path real_root = fs::canonical(drive.root(), ec_root);
  if (!ec_source && !ec_root) {
    // A relative path that doesn't begin with ".." lies inside the root. For a root of
    // /data/drive, /data/drive/a gives "a" and is refused, while /data/pics gives "../pics" and
    // passes.
    const auto rel = real_source.lexically_relative(real_root);
    if (!rel.empty() && *rel.begin() != "..") return fail(refuse());
    // A folder that holds the drive would be copied into itself without end.
    const auto holder = real_root.lexically_relative(real_source);
    // The same test the other way round: a source of /data gives "drive" and is refused, while
    // /data/pics gives "../drive" and passes.
    if (!holder.empty() && *holder.begin() != "..")
      return fail(NotAllowed{fmt::format("{} holds your drive; add what's inside it instead.", source.string())});
  }
  const fs::path last = source.filename();
  const std::string name = unicode::valid_utf8(last.string());
  // A path ending in a slash has an empty last part, so it is refused here along with the dot
  // names.
  if (name.empty() || name == "." || name == "..")
    return fail(NotAllowed{fmt::format("{} can't be added.", source.string())});

  auto path = filing::unique_child(drive, folder, name);
  if (!path) return path;
  if (auto copied = files::copy_tree(source, vpath::to_os(*path, drive.root())); !copied) return fail(copied.error());
  if (auto unmarked = removed::unmark(drive, *path); !unmarked) return fail(unmarked.error());
  filing::Report report;
  // Text is extracted file by file, since nothing in the drive has a cached text for newly added
  // files, unlike in `copy_into`.
  for_each_file(drive, *path, [&](const VPath& file) { extract_text(drive, file, report); });
  note(drive, "add_file", fmt::format("Added {} from this computer", path->str()), {*path});
  return path;
}

// Turns a real path into a drive path, the reverse of `vpath::to_os`. Links are resolved first, so
// the answer names where the item really lies. The item has to exist, because `canonical` fails
// otherwise and the result is absent.
std::optional<VPath> in_drive(const Drive& drive, const fs::path& real) {
  std::error_code ec;
  const fs::path path = fs::canonical(real, ec);
  if (ec) return std::nullopt;
  const fs::path root = fs::canonical(drive.root(), ec);
  if (ec) return std::nullopt;
  const fs::path rel = path.lexically_relative(root);
  if (rel.empty() || *rel.begin() == "..") return std::nullopt;
  VPath out;
  // The drive's own root is an empty drive path; without this, the "." would be taken for a hidden
  // name below.
  if (rel == ".") return out;
  for (const auto& part : rel) {
    const std::string name = part.string();
    // A name that valid UTF-8 can't express unchanged has no exact drive path, and hidden names
    // are kept out as in `plain_path`. One such name anywhere along the way makes the whole result
    // absent.
    if (unicode::valid_utf8(name) != name || name.empty() || name.front() == '.') return std::nullopt;
    auto next = vpath::join(out, name);
    if (!next) return std::nullopt;
    out = *next;
  }
  return out;
}

}  // namespace pemrik_core::manage
