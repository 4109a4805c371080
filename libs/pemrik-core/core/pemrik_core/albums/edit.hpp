// Making and changing albums: the album lock, writing album files, collecting picked files,
// create, add, remove, downloading an album's originals, and keeping albums true when the
// files they name are moved, renamed or trashed. The desktop's album commands, the drive
// tools' trash and move, and the test driver call these.
#pragma once

#include "pemrik_core/album_file.hpp"
#include "pemrik_core/cloud_store/manifest.hpp"
#include "pemrik_core/files.hpp"

#include <functional>
#include <optional>

namespace pemrik_core::albums {

// The exclusive lock on `.pemrik/albums.lock`, honoured by every process that opens the drive.
class Guard {
private:
  friend Result<Guard> lock(const Drive&);
  explicit Guard(int fd) : fd_(fd) {}
  files::Descriptor fd_;
};
// Waits until the lock is free. Every writer of album files holds it for its whole run.
Result<Guard> lock(const Drive& drive);

// The refusal carrying one of the album sentences.
Error problem(std::string_view message);

// The SHA-256 of the file's bytes, or the recorded one of a stand-in.
Result<std::string> content_id(const Drive& drive, const VPath& path);

// The compact JSON of the album; refuses one over the size limit.
Result<std::string> bytes(const album_file::Album& album);
// Writes an existing album file whole; callers hold the album lock.
Status save(const Drive& drive, const VPath& path, const album_file::Album& album);

// The items a set of picked files, folders and albums stands for, each path once.
Result<std::vector<album_file::Item>> collect(const Drive& drive, const std::vector<VPath>& paths);

// A new album named `name` in the folder; answers its path.
Result<VPath> create(const Drive& drive, const VPath& folder, std::string_view name, const std::vector<VPath>& paths);
Status add(const Drive& drive, const VPath& album, const std::vector<VPath>& paths);
// Drops the entries at or below each path, names compared without case.
Status remove(const Drive& drive, const VPath& album, const std::vector<VPath>& paths);
// Keeps the originals of the album's files on this computer, reporting progress.
Status download(const Drive& drive, const VPath& album, const cloud_store::ProgressSink& progress);

// Moves (to set) or trashes (no to) the item at `from` through `step`, correcting every album
// that names files at or below it; albums are written only when the step succeeded. Callers
// hold the originals lock.
Status change(const Drive& drive, const VPath& from, const std::optional<VPath>& to,
              const std::function<Status()>& step);

}  // namespace pemrik_core::albums
