// How cloud code puts files in place: a hidden temporary file or folder (".tmp" and six
// random characters) beside the target, written and flushed, given its recorded time and
// renamed over the target, or removed when the work fails. Also the one reader of files
// in pieces of at most 4 MiB. Push, pull, sync, the originals fetch and the export use them.
#pragma once

#include "pemrik_core/cloud_store/keys.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/files.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_core::cloud_store {

// Whether a real path under a root lies in the program's folder: its files are 0600 and its
// folders 0700 wherever cloud code makes them.
bool is_private(const std::filesystem::path& path);

// A file opened for writing that is removed again unless it was put in place.
class TemporaryFile {
public:
  // A new hidden file in the folder; private when the folder is.
  static Result<TemporaryFile> beside(const std::filesystem::path& folder);
  // Opens a new file at exactly this path (never one that exists); removed unless kept.
  static Result<TemporaryFile> create_new(const std::filesystem::path& file);

  TemporaryFile(TemporaryFile&& other) noexcept;
  TemporaryFile& operator=(TemporaryFile&& other) noexcept;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile();

  int fd() const { return fd_.get(); }
  const std::filesystem::path& path() const { return path_; }
  Status write(std::string_view bytes);
  // Flushes to stable storage, retrying when interrupted.
  Status flush();
  // Sets the modification (and access) time.
  Status set_time(std::int64_t seconds, long nanoseconds = 0);
  // The time, then the flush: what every file put in place by cloud code gets.
  Status finish(std::int64_t seconds, long nanoseconds = 0);
  // Closes and renames over the target: the target holds the old or the new file, never a part.
  Status place(const std::filesystem::path& target);
  // Closes and gives the file the target's name only while nothing has that name; the
  // system's reason when that fails.
  Status place_new(const std::filesystem::path& target);
  // Closes and keeps the file where it is.
  Status keep();

private:
  TemporaryFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  void discard();
  files::Descriptor fd_;
  std::filesystem::path path_;
};

// A folder removed with everything in it when dropped, unless released.
class TemporaryFolder {
public:
  // A new hidden folder inside the parent; private when the parent is.
  static Result<TemporaryFolder> inside(const std::filesystem::path& parent);

  TemporaryFolder(TemporaryFolder&& other) noexcept;
  TemporaryFolder& operator=(TemporaryFolder&& other) noexcept;
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  ~TemporaryFolder();

  const std::filesystem::path& path() const { return path_; }
  // Leaves the folder where it is (it was renamed into place).
  void release() { path_.clear(); }

private:
  explicit TemporaryFolder(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

// The names in a folder as it lists them, "." and ".." left out.
Result<std::vector<std::string>> folder_names(const std::filesystem::path& folder);

// Whether a name is one of those temporary names.
bool is_temporary_name(std::string_view name);

// Fills `into` with the next piece of the file, at most `limit` bytes; fewer only at the end,
// none at the end.
Status read_chunk(int fd, Bytes& into, std::size_t limit = kPieceSize);

}  // namespace pemrik_core::cloud_store
