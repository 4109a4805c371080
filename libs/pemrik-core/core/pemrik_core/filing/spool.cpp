/*
 * Appends texts to one unlinked temporary file and reads them back by offset and size. Each
 * `Parked` shares ownership of its spool, so the descriptor stays open until the last handle goes,
 * and closing it frees the file's space.
 */
#include "pemrik_core/filing/spool.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace pemrik_core::filing::spool {

namespace fs = std::filesystem;

Result<std::shared_ptr<Spool>> Spool::make() {
  std::error_code failed;
  const fs::path folder = fs::temp_directory_path(failed);
  if (failed) return fail(Error::io(failed));
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    // A file system without nameless files: a named one, unlinked at once.
    std::string pattern = (folder / "pemrik-spool-XXXXXX").string();
    fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return fail(Error::from_errno(errno));
    ::unlink(pattern.c_str());
  }
  // The constructor is private, so `make_shared` can't reach it; `shared_from_this` in `park`
  // needs this shared owner.
  return std::shared_ptr<Spool>(new Spool(fd));
}

Spool::~Spool() { ::close(fd_); }

Result<Parked> Spool::park(std::string_view text) {
  // Held for the whole write, so two threads can't take the same offset.
  const std::lock_guard hold(lock_);
  const std::uint64_t at = end_;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::pwrite(fd_, text.data() + done, text.size() - done, static_cast<off_t>(at + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // What was written of it is passed over: the next text starts where this one did.
      return fail(Error::from_errno(n < 0 ? errno : ENOSPC));
    }
    done += static_cast<std::size_t>(n);
  }
  // Moves only after a full write: with `end_` at 100, a text of 50 bytes gives offset 100 and
  // leaves `end_` at 150.
  end_ = at + text.size();
  return Parked{shared_from_this(), at, text.size()};
}

// Takes no lock: `pread` leaves the file position alone, and a parked range is never written
// again.
Result<std::string> Spool::fetch(std::uint64_t offset, std::uint64_t size) const {
  std::string out(static_cast<std::size_t>(size), '\0');
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(Error::from_errno(errno));
    if (n == 0) return fail(Error::io(std::string("a text kept aside during the import was cut short")));
    done += static_cast<std::size_t>(n);
  }
  return out;
}

Result<std::string> Parked::fetch() const { return spool->fetch(offset, size); }

}  // namespace pemrik_core::filing::spool
