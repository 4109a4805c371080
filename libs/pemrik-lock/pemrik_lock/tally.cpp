/*
 * Walks a folder tree without recursion, adding up entries and sizes from a stack of paths. Each
 * folder is opened, listed and closed before the next is taken, so one descriptor is open at a
 * time. The first failure ends the walk with an error, so a partial count is never returned.
 */
#include "pemrik_lock/tally.hpp"

#include "pemrik_core/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>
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
  // Folders still to read, opened only when their turn comes: a folder with thousands of
  // folders in it must not hold a descriptor for each of them.
  std::vector<std::string> stack{folder.string()};
  bool at_top = true;
  while (!stack.empty()) {
    const std::string path = std::move(stack.back());
    stack.pop_back();
    // The top folder may be reached through a symbolic link; below it a link is refused, so a
    // folder swapped for a link after it was listed can't lead the walk elsewhere.
    pemrik_core::files::Descriptor opened(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (at_top ? 0 : O_NOFOLLOW)));
    if (!opened) return fail(Error::from_errno(errno));
    DIR* listing = ::fdopendir(opened.get());
    if (!listing) return fail(Error::from_errno(errno));
    // From here `closedir` closes the descriptor; keeping it in `opened` too would close it twice.
    const int fd = opened.release();  // the listing's now
    int failure = 0;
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
        stack.push_back(path + "/" + entry->d_name);
      } else {
        ++out.files;
        out.bytes += static_cast<std::uint64_t>(info.st_size);
      }
      // `readdir` returns null both at the end and on failure, so `errno` must be zero before each
      // call to tell them apart.
      errno = 0;
    }
    if (failure == 0 && errno != 0) failure = errno;
    ::closedir(listing);
    if (failure != 0) return fail(Error::from_errno(failure));
    at_top = false;
  }
  return out;
}

}  // namespace pemrik_lock
