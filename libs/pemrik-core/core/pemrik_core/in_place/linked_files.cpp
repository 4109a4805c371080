/*
 * Answers questions about files read in place by asking the installed index, or by a default where
 * the index leaves that operation empty. The index is shared by all threads behind a mutex, and
 * each call that needs it works on its own snapshot. The link and symlink checks do not use it.
 */
#include "pemrik_core/in_place/linked_files.hpp"

#include "pemrik_core/in_place/reading.hpp"
#include "pemrik_core/live/mounts.hpp"

#include <sys/stat.h>

#include <memory>
#include <mutex>

namespace pemrik_core::in_place {
namespace fs = std::filesystem;
namespace {

std::mutex index_lock;
std::shared_ptr<const Index> installed = std::make_shared<const Index>();

// Copies the pointer under the lock and lets go before the caller runs an operation. A call under
// way thus keeps its index alive when `set_index` swaps it, and an operation may call back into
// these functions without deadlock.
std::shared_ptr<const Index> current() {
  std::lock_guard lock(index_lock);
  return installed;
}

// One path lies at or below the other, name by name.
bool overlaps(const VPath& a, const VPath& b) { return vpath::starts_with(a, b) || vpath::starts_with(b, a); }

}  // namespace

void set_index(Index index) {
  auto next = std::make_shared<const Index>(std::move(index));
  std::lock_guard lock(index_lock);
  installed = std::move(next);
}

bool folder_link(const config::Config& settings, const VPath& path) {
  for (const auto& link : settings.link) {
    if (link.kind != config::LinkKind::Folder) continue;
    const auto at = link.mount_path();
    if (at && *at == path) return true;
  }
  return false;
}

// Climbs from the path to its root: for /a/b it tests /a/b, /a and /. `lstat` looks at the link
// itself, where `stat` would follow it and never report one.
bool still_in_place(const fs::path& real) {
  fs::path at = real;
  while (true) {
    struct stat info {};
    if (::lstat(at.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) return false;
    // The root is its own parent, so without this test the loop would not end.
    if (!at.has_relative_path()) return true;
    at = at.parent_path();
  }
}

std::vector<disk::WalkItem> indexed_files(const Drive& drive, const Access& access, const VPath& folder) {
  const auto index = current();
  if (!index->indexed_files) return {};
  return index->indexed_files(drive, access, folder);
}

std::optional<fs::path> local_file(const Drive& drive, const VPath& path) {
  const auto index = current();
  if (index->local_file) return index->local_file(drive, path);
  // Asked before the mounts, so a path found on the drive's disk gives nothing even if a live
  // mount covers it.
  if (disk::resolve(drive.disk(), path)) return std::nullopt;  // a drive file is not read in place
  const auto live = live::live_path(drive, path);
  if (!live || !live->mount.source) return std::nullopt;
  return live->mount.source->local_file(live->names);
}

std::vector<VPath> folders_around(const Drive& drive, const Access& access, const VPath& path, bool include_archive) {
  const auto index = current();
  if (index->folders_around) return index->folders_around(drive, access, path, include_archive);
  const auto settings = drive.config();
  if (!settings) return {};
  std::vector<VPath> out;
  for (const auto& link : settings->link) {
    if (link.kind != config::LinkKind::Folder) continue;
    const auto at = link.mount_path();
    // Both directions count: for the path Docs/a, links at Docs and at Docs/a/b are both kept,
    // while one at Docs/c is passed over.
    if (!at || !overlaps(*at, path)) continue;
    if (access.can_search_below(drive, *at, include_archive)) out.push_back(*at);
  }
  return out;
}

std::optional<fs::path> extracted_text(const Drive& drive, const VPath& path, const fs::path& real, bool now) {
  const auto index = current();
  if (!index->extracted_text) return std::nullopt;
  ExtractedText found = index->extracted_text(drive, path, real, now);
  // The flag counts only when no file came back; the tally belongs to the calling thread.
  if (!found.file && found.not_read_yet) Reading::count_not_read_yet();
  return std::move(found.file);
}

void reading_done() {
  const auto index = current();
  if (index->reading_done) index->reading_done();
}

}  // namespace pemrik_core::in_place
