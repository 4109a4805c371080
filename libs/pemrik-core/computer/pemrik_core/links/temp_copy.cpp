#include "pemrik_core/links/temp_copy.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace pemrik_core::links::browser {
namespace {

constexpr int kAttempts = 3;
constexpr std::array<const char*, 3> kEndings = {"", "-wal", "-journal"};

// What tells whether a source file changed while it was copied: absent when it cannot be read.
struct Seen {
  off_t size = 0;
  std::int64_t modified_ns = 0;
  bool operator==(const Seen&) const = default;
};
using Stamp = std::array<std::optional<Seen>, 3>;

fs::path with_ending(const fs::path& file, const char* ending) { return fs::path(file.native() + ending); }

Stamp stamp_of(const fs::path& source) {
  Stamp out;
  for (std::size_t i = 0; i < kEndings.size(); ++i) {
    struct stat info {};
    if (::stat(with_ending(source, kEndings[i]).c_str(), &info) == 0)
      out[i] = Seen{info.st_size, info.st_mtim.tv_sec * 1'000'000'000ll + info.st_mtim.tv_nsec};
  }
  return out;
}

class Descriptor {
public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

private:
  int fd_;
};

Status copy_one(const fs::path& from, const fs::path& to) {
  ::unlink(to.c_str());
  struct stat info {};
  if (::stat(from.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
  Descriptor in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (in.get() < 0) return fail(Error::from_errno(errno));
  Descriptor out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (out.get() < 0) return fail(Error::from_errno(errno));
  std::array<char, 256 * 1024> buffer;
  for (;;) {
    const ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(Error::from_errno(errno));
    }
    if (got == 0) break;
    for (ssize_t done = 0; done < got;) {
      const ssize_t wrote = ::write(out.get(), buffer.data() + done, static_cast<std::size_t>(got - done));
      if (wrote < 0) {
        if (errno == EINTR) continue;
        return fail(Error::from_errno(errno));
      }
      done += wrote;
    }
  }
  if (::close(out.release()) != 0) return fail(Error::from_errno(errno));
  return {};
}

}  // namespace

TempCopy::TempCopy(fs::path dir) : dir_(std::move(dir)), path_(dir_ / "History.sqlite") {}

TempCopy::TempCopy(TempCopy&& other) noexcept
    : dir_(std::exchange(other.dir_, {})), path_(std::exchange(other.path_, {})) {}

TempCopy& TempCopy::operator=(TempCopy&& other) noexcept {
  if (this != &other) {
    remove();
    dir_ = std::exchange(other.dir_, {});
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

TempCopy::~TempCopy() { remove(); }

void TempCopy::remove() {
  if (dir_.empty()) return;
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
  dir_.clear();
}

Result<TempCopy> TempCopy::of(const fs::path& source, std::string_view label) {
  std::error_code error;
  fs::path base = fs::temp_directory_path(error);
  if (error) base = "/tmp";
  std::string pattern = (base / ("pemrik-" + std::string(label) + "-history-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return fail(Error::from_errno(errno));
  TempCopy copy{fs::path(pattern)};  // removes the folder on every failure below
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const auto before = stamp_of(source);
    for (const char* ending : kEndings)
      if (auto copied = copy_one(with_ending(source, ending), with_ending(copy.path_, ending)); !copied)
        return fail(copied.error());
    if (stamp_of(source) == before) break;
  }
  return copy;
}

}  // namespace pemrik_core::links::browser
