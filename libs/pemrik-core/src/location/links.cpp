/*
 * Compares the path with the root name by name, so /d/drive2 is not inside /d/drive, then examines
 * each further component on disk, from the root down.
 */
#include "pemrik_core/location/links.hpp"

#include "pemrik_core/location/keys.hpp"

#include <sys/stat.h>

#include <cerrno>

namespace pemrik_core::location {

Status no_links(const std::filesystem::path& root, const std::filesystem::path& path) {
  auto part = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r) {
    // A trailing separator of the root adds an empty last component; it matches anything.
    if (r->empty() && std::next(r) == root.end()) break;
    if (part == path.end() || *part != *r) return fail(problem(kOutsideDrive));
    ++part;
  }
  std::filesystem::path current = root;
  for (; part != path.end(); ++part) {
    if (part->empty()) continue;
    current /= *part;
    struct stat info {};
    // lstat describes the link itself, where stat would follow it and report its target.
    if (::lstat(current.c_str(), &info) == 0) {
      if (S_ISLNK(info.st_mode)) return fail(problem(kThroughLinks));
      continue;
    }
    if (errno == ENOENT || errno == ENOTDIR) continue;
    return fail(Error::from_errno(errno));
  }
  return {};
}

}  // namespace pemrik_core::location
