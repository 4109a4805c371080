/*
 * Creates hidden temporary files and folders and moves finished files to their targets. A
 * temporary object owns what it made for as long as its path is not empty: placing, keeping,
 * releasing or moving from it clears the path, and the destructor deletes whatever is still named.
 * Content, time and flush all go through the open descriptor, so they must come before placing,
 * which closes it. Folder listing and the chunk reader stand apart from this and share no state
 * with it.
 */
#include "pemrik_core/cloud_store/place.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>

namespace pemrik_core::cloud_store {

namespace fs = std::filesystem;

namespace {

// Creating and recognising names both use this set, so a change here also changes which leftovers
// are recognised.
constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr int kTries = 100;

// Each random byte picks a letter by its remainder: 64 % 62 is 2, which gives "c". The slight
// preference for the first letters does no harm, since a name already taken leads to another try.
Result<std::string> temporary_name() {
  auto bytes = random(6);
  if (!bytes) return fail(bytes.error());
  std::string name = ".tmp";
  for (unsigned char c : *bytes) name += kLetters[c % kLetters.size()];
  return name;
}

}  // namespace

// Whole path parts are compared: "/d/.pemrik/cloud.json" is private, "/d/a.pemrik/b" is not.
bool is_private(const fs::path& path) {
  for (const auto& part : path)
    if (part == ".pemrik") return true;
  return false;
}

Result<std::vector<std::string>> folder_names(const fs::path& folder) {
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return fail(Error::from_errno(errno));
  std::vector<std::string> names;
  for (;;) {
    // `readdir` returns null both at the end and on failure. Only an errno cleared before the call
    // tells the two apart.
    errno = 0;
    const dirent* entry = ::readdir(listing);
    if (entry == nullptr) {
      // Saved first, because `closedir` may change errno.
      const int number = errno;
      ::closedir(listing);
      if (number != 0) return fail(Error::from_errno(number));
      return names;
    }
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
}

bool is_temporary_name(std::string_view name) {
  if (name.size() != 10 || !name.starts_with(".tmp")) return false;
  for (char c : name.substr(4))
    if (kLetters.find(c) == std::string_view::npos) return false;
  return true;
}

Result<TemporaryFile> TemporaryFile::beside(const fs::path& folder) {
  for (int tries = 0; tries < kTries; ++tries) {
    auto name = temporary_name();
    if (!name) return fail(name.error());
    auto made = create_new(folder / *name);
    // Only a name that is already taken is worth another try. Success and every other error, such
    // as a folder that does not exist, return at once.
    if (made || !made.error().is<error::Io>() || made.error().get_if<error::Io>()->code != std::errc::file_exists)
      return made;
  }
  return fail(Error::from_errno(EEXIST));
}

Result<TemporaryFile> TemporaryFile::create_new(const fs::path& file) {
  // O_EXCL makes the creation fail when the name exists, even as a dangling link, so no other file
  // is opened or cut short. The process's umask can narrow the mode further.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, is_private(file) ? 0600 : 0666);
  if (fd < 0) return fail(Error::from_errno(errno));
  return TemporaryFile(fd, file);
}

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : fd_(std::move(other.fd_)), path_(std::move(other.path_)) {
  // A moved-from path need not be empty. Without this the old object's destructor would delete the
  // file that the new one now owns.
  other.path_.clear();
}

TemporaryFile& TemporaryFile::operator=(TemporaryFile&& other) noexcept {
  if (this != &other) {
    // The file held so far was never placed, so it is removed before the other is taken over.
    discard();
    fd_ = std::move(other.fd_);
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

TemporaryFile::~TemporaryFile() { discard(); }

void TemporaryFile::discard() {
  (void)fd_.close();
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
}

Status TemporaryFile::write(std::string_view bytes) {
  // The system may accept fewer bytes than offered: if 4 of 10 are written, the next round offers
  // the remaining 6.
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd_.get(), bytes.data(), bytes.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return fail(Error::from_errno(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return {};
}

Status TemporaryFile::flush() {
  while (::fsync(fd_.get()) != 0) {
    if (errno != EINTR) return fail(Error::from_errno(errno));
  }
  return {};
}

Status TemporaryFile::set_time(std::int64_t seconds, long nanoseconds) {
  const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  if (::futimens(fd_.get(), times) != 0) return fail(Error::from_errno(errno));
  return {};
}

Status TemporaryFile::finish(std::int64_t seconds, long nanoseconds) {
  // The time goes first so that the flush makes it durable too: a stand-in is known by it.
  if (auto ok = set_time(seconds, nanoseconds); !ok) return ok;
  return flush();
}

Status TemporaryFile::place(const fs::path& target) {
  // A delayed write error can surface at the close, so it is checked before the target is touched.
  // On failure here or in the rename the path stays set, and the destructor removes the file.
  if (!fd_.close()) return fail(Error::from_errno(errno));
  if (::rename(path_.c_str(), target.c_str()) != 0) return fail(Error::from_errno(errno));
  path_.clear();
  return {};
}

Status TemporaryFile::place_new(const fs::path& target) {
  if (!fd_.close()) return fail(Error::from_errno(errno));
  // The system tests for the name and renames in one step. A separate test beforehand would leave
  // a gap in which another program could create the target and lose it.
  if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0)
    return fail(Error::from_errno(errno));
  path_.clear();
  return {};
}

Status TemporaryFile::keep() {
  if (!fd_.close()) return fail(Error::from_errno(errno));
  path_.clear();
  return {};
}

Result<TemporaryFolder> TemporaryFolder::inside(const fs::path& parent) {
  for (int tries = 0; tries < kTries; ++tries) {
    auto name = temporary_name();
    if (!name) return fail(name.error());
    const fs::path folder = parent / *name;
    if (::mkdir(folder.c_str(), is_private(folder) ? 0700 : 0777) == 0) return TemporaryFolder(folder);
    if (errno != EEXIST) return fail(Error::from_errno(errno));
  }
  return fail(Error::from_errno(EEXIST));
}

TemporaryFolder::TemporaryFolder(TemporaryFolder&& other) noexcept : path_(std::move(other.path_)) {
  other.path_.clear();
}

TemporaryFolder& TemporaryFolder::operator=(TemporaryFolder&& other) noexcept {
  if (this != &other) {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

TemporaryFolder::~TemporaryFolder() {
  std::error_code ignored;
  if (!path_.empty()) fs::remove_all(path_, ignored);
}

Status read_chunk(int fd, Bytes& into, std::size_t limit) {
  int failure = 0;
  // The buffer is kept between calls and never cleared first: only what is read counts.
  into.resize_and_overwrite(limit, [&](char* data, std::size_t offered) {
    // The standard library of g++ 12 offers the new capacity, which may be more than asked.
    const std::size_t room = std::min(offered, limit);
    std::size_t got = 0;
    // One read may return less than asked, so reading goes on until the room is full or the file
    // ends. That makes a short chunk a sure sign of the end.
    while (got < room) {
      const ssize_t n = ::read(fd, data + got, room - got);
      if (n < 0) {
        if (errno == EINTR) continue;
        failure = errno;
        // The callback can only return a length, so the error travels out through `failure` and
        // the buffer is left empty.
        return std::size_t{0};
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    return got;
  });
  if (failure != 0) return fail(Error::from_errno(failure));
  return {};
}

}  // namespace pemrik_core::cloud_store
