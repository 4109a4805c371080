/*
 * Creates, extends, trims and downloads albums by working on whole album files: a change loads the
 * album, edits its item list in memory and writes the complete JSON back. Picked paths go through
 * collect, which expands folders and albums into files and attaches a content hash to each.
 * Create, add and remove run under the exclusive album lock, so two processes cannot overwrite
 * each other's changes. Create and add take the originals lock before the album lock, and that
 * order must be kept to avoid two callers waiting on each other. Download takes neither lock here
 * and pins the files one after another.
 */
#include "pemrik_core/albums/edit.hpp"

#include "pemrik_core/activity.hpp"
#include "pemrik_core/cloud_store/keys.hpp"
#include "pemrik_core/cloud_store/links.hpp"
#include "pemrik_core/disk.hpp"
#include "pemrik_core/files.hpp"
#include "pemrik_core/filing/places.hpp"
#include "pemrik_core/hash.hpp"
#include "pemrik_core/live/mounts.hpp"
#include "pemrik_core/manage.hpp"
#include "pemrik_core/naming.hpp"
#include "pemrik_core/removed.hpp"
#include "pemrik_core/standins.hpp"
#include "pemrik_core/walk/walk.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <set>
#include <sys/file.h>
#include <unistd.h>

namespace pemrik_core::albums {
namespace {

using album_file::Album;
using album_file::Item;
using album_file::is_album;
using album_file::kLargestAlbum;
using album_file::load;

constexpr std::string_view kName = "Give the album a name.";
constexpr std::string_view kFolder = "Choose a folder in a vault.";

// Text made only of ASCII whitespace comes back empty, which create then refuses as a name.
std::string trimmed(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// Create appends the extension itself, so typed ones come off first, repeatedly and in exact case:
// "Trip.album.album" becomes "Trip", while "Trip.ALBUM" stays.
std::string without_extension(std::string text) {
  while (text.ends_with(".album")) text.resize(text.size() - 6);
  return text;
}

// Now in UTC, "+00:00", with a fraction of 3, 6 or 9 digits only when it is not zero.
std::string now_text() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::tm utc{};
  ::gmtime_r(&now.tv_sec, &utc);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                                utc.tm_hour, utc.tm_min, utc.tm_sec);
  const long nanos = now.tv_nsec;
  // The shortest exact fraction is chosen: 250,000,000 ns gives ".250", 250,500,000 gives
  // ".250500" and 250,500,001 gives ".250500001".
  if (nanos % 1'000'000 == 0 && nanos != 0) out += fmt::format(".{:03}", nanos / 1'000'000);
  else if (nanos % 1'000 == 0 && nanos != 0) out += fmt::format(".{:06}", nanos / 1'000);
  else if (nanos != 0) out += fmt::format(".{:09}", nanos);
  return out + "+00:00";
}

// A single write may accept fewer bytes than asked, so the rest is offered again until nothing is
// left.
Status write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(Error::from_errno(errno));
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Writes a new file, never replacing one, and flushes it.
Status create_new(const std::filesystem::path& file, std::string_view data) {
  // O_EXCL makes the open fail when the name exists, which covers a file appearing between
  // create's choice of a free name and this call.
  files::Descriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!fd) return fail(Error::from_errno(errno));
  auto wrote = write_all(fd.get(), data);
  if (wrote && ::fsync(fd.get()) != 0) wrote = fail(Error::from_errno(errno));
  (void)fd.close();
  // After a failed write or flush the name is unlinked, so a partial album does not stay behind;
  // the file is this call's own because the exclusive open succeeded.
  if (!wrote) ::unlink(file.c_str());
  return wrote;
}

// The album's entries whose files still exist as regular files that are not albums, each
// once, in album order, with their sizes.
struct Present {
  VPath path;
  std::uint64_t size = 0;
};
Result<std::vector<Present>> present(const Drive& drive, const VPath& album) {
  auto loaded = load(drive, Access::owner(), album);
  if (!loaded) return fail(loaded.error());
  std::vector<Present> out;
  std::set<std::string> seen;
  for (const auto& item : loaded->items) {
    const auto resolved = disk::resolve(drive.disk(), item.path);
    // Entries that no longer resolve are skipped without an error, and an album named inside an
    // album is not expanded.
    if (!resolved || is_album(*resolved)) continue;
    const auto metadata = disk::Metadata::of(drive.os_path(*resolved), true);
    // The insert comes last, so only a path that passed the other checks is remembered; two
    // entries that resolve to the same path give one result.
    if (!metadata || !metadata->is_file() || !seen.insert(resolved->str()).second) continue;
    out.push_back({*resolved, standins::size(drive, *resolved, metadata->size)});
  }
  return out;
}

}  // namespace

Error problem(std::string_view message) { return error::NotAllowed{std::string(message)}; }

// A caller that already holds the guard must not lock again: each call opens the file anew, and
// flock makes the second open file wait for the first, even within one process.
Result<Guard> lock(const Drive& drive) {
  if (!drive.is_open()) return fail(error::Closed{});
  const auto file = drive.program_folder() / "albums.lock";
  if (auto ok = cloud_store::no_links(drive.root(), file); !ok) return fail(ok.error());
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail(Error::from_errno(errno));
  // The guard owns the descriptor before the wait begins, so the error return below does not leave
  // it without an owner.
  Guard guard(fd);
  while (::flock(fd, LOCK_EX) != 0)
    if (errno != EINTR) return fail(Error::from_errno(errno));
  return guard;
}

Result<std::string> content_id(const Drive& drive, const VPath& path) {
  auto record = standins::record(drive, path);
  if (!record) return fail(record.error());
  if (*record) return (*record)->hash;
  return hash::file_sha256(drive.os_path(path));
}

Result<std::string> bytes(const Album& album) {
  nlohmann::ordered_json items = nlohmann::ordered_json::array();
  for (const auto& item : album.items) items.push_back({{"path", item.path.str()}, {"content_id", item.content_id}});
  const nlohmann::ordered_json whole = {{"title", album.title}, {"created", album.created}, {"items", std::move(items)}};
  std::string out;
  try {
    // The strict handler throws on text that is not valid UTF-8, so such an album is refused
    // instead of being saved with altered names.
    out = whole.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::strict);
  } catch (const std::exception&) {
    return fail(problem("This album could not be saved."));
  }
  // The limit applies to the encoded bytes: exactly 16,777,216 still passes.
  if (out.size() > kLargestAlbum) return fail(problem("This album is too large. Save fewer files in each album."));
  return out;
}

// The path must already resolve and not be marked removed, so saving cannot bring back a removed
// album. Encoding comes before the write, which leaves the old file as it was when the album is
// refused.
Status save(const Drive& drive, const VPath& path, const Album& album) {
  const auto resolved = disk::resolve(drive.disk(), path);
  if (!resolved || removed::is_removed(drive, *resolved)) return fail(disk::not_found(path));
  auto data = bytes(album);
  if (!data) return fail(data.error());
  return files::write_atomic(drive.os_path(*resolved), *data, files::Privacy::Shared);
}

Result<std::vector<Item>> collect(const Drive& drive, const std::vector<VPath>& paths) {
  std::vector<Item> out;
  std::set<std::string> taken;
  const auto take = [&](const VPath& path) -> Status {
    // The path is marked before hashing, so a file reached twice, say directly and through its
    // folder, is hashed once and keeps its first position.
    if (!taken.insert(path.str()).second) return {};
    auto id = content_id(drive, path);
    if (!id) return fail(id.error());
    out.push_back(Item{path, std::move(*id)});
    return {};
  };
  for (const auto& picked : paths) {
    const auto resolved = disk::resolve(drive.disk(), picked);
    if (!resolved) return fail(disk::not_found(picked));
    // A pick that is neither folder nor album, including one without readable metadata, goes
    // straight to take, where the hash lookup decides whether it fails.
    const auto metadata = disk::Metadata::of(drive.os_path(*resolved), true);
    if (metadata && metadata->is_folder()) {
      for (const auto& item : walk::walk(drive, Access::owner(), *resolved)) {
        // Albums found while walking a folder are left out; only an album picked directly stands
        // for its files.
        if (!item.metadata.is_file() || is_album(item.path)) continue;
        if (auto ok = take(item.path); !ok) return fail(ok.error());
      }
    } else if (is_album(*resolved)) {
      auto entries = present(drive, *resolved);
      if (!entries) return fail(entries.error());
      for (const auto& entry : *entries)
        if (auto ok = take(entry.path); !ok) return fail(ok.error());
    } else if (auto ok = take(*resolved); !ok) {
      return fail(ok.error());
    }
  }
  return out;
}

Result<VPath> create(const Drive& drive, const VPath& folder, std::string_view name, const std::vector<VPath>& paths) {
  auto originals = standins::lock(drive);
  if (!originals) return fail(originals.error());
  auto guard = lock(drive);
  if (!guard) return fail(guard.error());

  // " Trip.album " is trimmed to "Trip.album" and then cut to "Trip".
  const std::string wanted = without_extension(trimmed(name));
  const std::string safe = naming::sanitize(wanted, 140);
  // The safe form drops leading dots, so a name that was only dots is refused here.
  if (wanted.empty() || wanted.front() == '.' || safe.empty() || safe.front() == '.') return fail(problem(kName));
  Album album{safe, now_text(), {}};
  // Picks are collected before any folder is made, so a pick that fails leaves nothing new on the
  // drive.
  auto items = collect(drive, paths);
  if (!items) return fail(items.error());
  album.items = std::move(*items);

  // The people folder is made on first use.
  if (folder.str() == "/personal/people" && !disk::resolve(drive.disk(), folder)) {
    // Something is on disk under this name although it does not resolve, so no folder is made over
    // it.
    if (disk::Metadata::of(drive.os_path(folder))) return fail(disk::not_found(folder));
    if (auto made = manage::new_folder(drive, *vpath::parent(folder), "people"); !made) return fail(made.error());
  }
  const auto place = disk::resolve(drive.disk(), folder);
  if (!place) return fail(disk::not_found(folder));
  const auto metadata = disk::Metadata::of(drive.os_path(*place));
  // The root has to be refused before names().front() below, because its path has no first name to
  // take as the vault.
  if (place->is_root() || !metadata || !metadata->is_folder() || live::mount_of(drive, *place))
    return fail(problem(kFolder));
  auto settings = drive.config();
  if (!settings) return fail(settings.error());
  const std::string vault(place->names().front());
  if (!settings->vault_for(vault)) return fail(error::UnknownVault{vault});

  // Encoding first means an album refused for its text or size never gets a file.
  auto data = bytes(album);
  if (!data) return fail(data.error());
  auto target = filing::unique_child(drive, *place, fmt::format("{}.album", safe));
  if (!target) return fail(target.error());
  if (auto wrote = create_new(drive.os_path(*target), *data); !wrote) return fail(wrote.error());
  // A removal mark left on this name would make save treat the new album as missing, so it is
  // cleared.
  if (auto ok = removed::unmark(drive, *target); !ok) return fail(ok.error());
  (void)activity::record(
      drive, activity::Event::owner("create_album", fmt::format("Created album {}", target->str()), {*target}));
  // The album exists by now; a failure to record the activity is ignored and does not turn the
  // creation into an error.
  return *target;
}

Status add(const Drive& drive, const VPath& album, const std::vector<VPath>& paths) {
  auto originals = standins::lock(drive);
  if (!originals) return fail(originals.error());
  auto guard = lock(drive);
  if (!guard) return fail(guard.error());
  auto loaded = load(drive, Access::owner(), album);
  if (!loaded) return fail(loaded.error());
  auto items = collect(drive, paths);
  if (!items) return fail(items.error());
  // Entries already in the album keep their place and stored hash; new ones are appended in the
  // order collected.
  std::set<std::string> there;
  for (const auto& item : loaded->items) there.insert(item.path.str());
  for (auto& item : *items)
    if (there.insert(item.path.str()).second) loaded->items.push_back(std::move(item));
  return save(drive, album, *loaded);
}

Status remove(const Drive& drive, const VPath& album, const std::vector<VPath>& paths) {
  auto guard = lock(drive);
  if (!guard) return fail(guard.error());
  auto loaded = load(drive, Access::owner(), album);
  if (!loaded) return fail(loaded.error());
  // The given paths are not resolved, so entries whose files are gone can be dropped too.
  // "/a/trip" drops "/a/Trip/1.jpg" but not "/a/trip2/1.jpg", and a path that matches nothing is
  // no error.
  std::erase_if(loaded->items, [&](const Item& item) {
    return std::any_of(paths.begin(), paths.end(),
                       [&](const VPath& gone) { return vpath::starts_with_folded(item.path, gone); });
  });
  return save(drive, album, *loaded);
}

Status download(const Drive& drive, const VPath& album, const cloud_store::ProgressSink& progress) {
  auto settings = drive.config();
  if (!settings) return fail(settings.error());
  if (settings->storage.location != config::StorageLocation::Cloud)
    return fail(problem("Download originals is available when your drive is in Cloud."));
  auto entries = present(drive, album);
  if (!entries) return fail(entries.error());
  cloud_store::Progress sent{0, entries->size(), 0, 0};
  for (const auto& entry : *entries) sent.bytes_total += entry.size;
  const auto send = [&](const cloud_store::Progress& record) {
    if (progress) progress(record);
  };
  // This first record gives the totals before any work; for an empty album it is the only one.
  send(sent);
  for (const auto& entry : *entries) {
    const std::uint64_t before = sent.bytes_done;
    auto pinned = standins::pin(drive, entry.path, true, [&](const cloud_store::Progress& part) {
      cloud_store::Progress passed = sent;
      // The part is capped at the entry's size so progress cannot run past it: with 300 bytes done
      // before and an entry of 100, a part of 120 reports 400.
      passed.bytes_done = before + std::min(entry.size, part.bytes_done);
      send(passed);
    });
    // The first failure ends the run; files pinned before it are not undone.
    if (!pinned) return pinned;
    sent.files_done += 1;
    // The full size is counted whatever the callback last reported, so the sum ends exactly at
    // bytes_total.
    sent.bytes_done = before + entry.size;
    send(sent);
  }
  return {};
}

}  // namespace pemrik_core::albums
