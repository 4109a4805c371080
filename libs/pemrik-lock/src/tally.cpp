/*
 * Counts a folder tree through descriptors: each subfolder is opened relative to its parent while
 * the parent is being listed, then waits on a stack for its turn. The stack owns the waiting
 * descriptors, and a listing owns its own once `fdopendir` succeeds. A failure is remembered
 * rather than returned at once, so that the descriptors still waiting are closed first.
 */
#include "pemrik_lock/tally.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>
#include <vector>

namespace pemrik_lock {
namespace {

constexpr std::array<std::string_view, 4> kSkippedAtTop = {".Trashes", ".Spotlight-V100", ".TemporaryItems",
                                                            ".fseventsd"};

bool skipped_at_top(std::string_view name) {
  for (auto skipped : kSkippedAtTop)
    if (name == skipped) return true;
  return false;
}

}  // namespace

Result<Tally> tally(const std::filesystem::path& folder) {
  Tally out;
  // Open folders, each read by its descriptor, so no path is built for the entries below.
  std::vector<int> stack;
  const int top = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (top < 0) return fail(Error::from_errno(errno));
  stack.push_back(top);
  bool at_top = true;
  int failure = 0;
  while (!stack.empty() && failure == 0) {
    const int fd = stack.back();
    stack.pop_back();
    DIR* listing = ::fdopendir(fd);
    // A failed `fdopendir` leaves the descriptor with the caller, and it is already off the stack,
    // so it is closed here.
    if (!listing) {
      failure = errno;
      ::close(fd);
      break;
    }
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == ".." || (at_top && skipped_at_top(name))) continue;
      struct stat info {};
      if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        failure = errno;
        break;
      }
      if (S_ISDIR(info.st_mode)) {
        // O_NOFOLLOW makes the open fail if the folder was replaced by a symbolic link since
        // `fstatat`.
        const int below = ::openat(fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (below < 0) {
          failure = errno;
          break;
        }
        stack.push_back(below);
      } else {
        ++out.files;
        out.bytes += static_cast<std::uint64_t>(info.st_size);
      }
      errno = 0;
    }
    // The loop also ends with null when `readdir` fails; a non-zero `errno` then marks the
    // failure.
    if (failure == 0 && errno != 0) failure = errno;
    ::closedir(listing);
    at_top = false;
  }
  for (int fd : stack) ::close(fd);
  if (failure != 0) return fail(Error::from_errno(failure));
  return out;
}

}  // namespace pemrik_lock
