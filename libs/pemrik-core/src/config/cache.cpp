#include "pemrik_core/config/cache.hpp"

#include "pemrik_core/files.hpp"
#include "pemrik_core/unicode.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

namespace pemrik_core::config {
namespace {

files::Stamp stamp_of(const struct stat& info) {
  return files::Stamp{static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
                      static_cast<std::uint64_t>(info.st_size), static_cast<std::uint64_t>(info.st_ino),
                      static_cast<std::uint64_t>(info.st_dev)};
}

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A file changed in place within the clock's granularity of the moment it was read may change
// again without its stamp changing; a stamp that old is taken as the text's only after a
// second of quiet.
constexpr std::int64_t kQuietNs = 1'000'000'000;

// The last settings text parsed for each settings file, with its value and the file's stamp
// when it was read.
struct Parsed {
  std::string text;
  std::shared_ptr<const Config> settings;
  files::Stamp stamp;
  bool stamp_settled = false;  // the file had been quiet a while when it was read
};
constexpr std::size_t kFilesKept = 16;
std::mutex parsed_lock;
std::unordered_map<std::string, Parsed>& parsed() {
  static std::unordered_map<std::string, Parsed> kept;
  return kept;
}

struct Read {
  std::string text;
  files::Stamp stamp;
};

// The file's text and the stamp of the same open file.
Result<std::optional<Read>> read_with_stamp(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<Read>{};
    return fail(Error::from_errno(errno));
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int number = errno;
    ::close(fd);
    return fail(Error::from_errno(number));
  }
  Read out{{}, stamp_of(info)};
  // A regular file is read to its size in one go; a longer read finds the end.
  out.text.resize(S_ISREG(info.st_mode) && info.st_size > 0 ? static_cast<std::size_t>(info.st_size) + 1 : 65536);
  std::size_t filled = 0;
  for (;;) {
    if (filled == out.text.size()) out.text.resize(out.text.size() * 2);
    const ssize_t got = ::read(fd, out.text.data() + filled, out.text.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int number = errno;
      ::close(fd);
      return fail(Error::from_errno(number));
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
    // Reading to the size it had is enough: a text under a rename-saved name never changes.
    if (S_ISREG(info.st_mode) && filled == static_cast<std::size_t>(info.st_size) && info.st_size > 0) break;
  }
  ::close(fd);
  out.text.resize(filled);
  return std::optional<Read>(std::move(out));
}

}  // namespace

Result<SettingsReading> read_settings(const std::filesystem::path& file, const files::Stamp* seen) {
  {
    // The settings are saved by writing a new file and renaming it over the old one, so an
    // unchanged stamp that had settled means an unchanged text.
    std::optional<files::Stamp> now;
    if (seen) {
      now = *seen;
    } else if (struct stat info {}; ::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      now = stamp_of(info);
    }
    if (now) {
      std::lock_guard guard(parsed_lock);
      if (auto known = parsed().find(file.native());
          known != parsed().end() && known->second.stamp_settled && known->second.stamp == *now)
        return SettingsReading{known->second.settings, *now};
    }
  }
  auto read = read_with_stamp(file);
  if (!read) return fail(read.error());
  if (!*read) return fail(Error::from_errno(ENOENT));
  std::string& text = (*read)->text;
  const files::Stamp stamp = (*read)->stamp;
  const bool settled = stamp.modified_ns + kQuietNs < now_ns();
  {
    std::lock_guard guard(parsed_lock);
    if (auto known = parsed().find(file.native()); known != parsed().end() && known->second.text == text) {
      known->second.stamp = stamp;
      known->second.stamp_settled = settled;
      return SettingsReading{known->second.settings, stamp};
    }
  }
  if (unicode::valid_utf8(text) != text) return fail(Error::io("the settings file is not valid UTF-8"));
  auto value = Config::parse(text);
  if (!value) return fail(value.error());  // a refused text is parsed again next time
  auto settings = std::make_shared<const Config>(std::move(*value));
  std::lock_guard guard(parsed_lock);
  auto& kept = parsed();
  if (kept.size() >= kFilesKept && !kept.contains(file.native())) kept.clear();
  kept.insert_or_assign(file.native(), Parsed{std::move(text), settings, stamp, settled});
  return SettingsReading{std::move(settings), stamp};
}

}  // namespace pemrik_core::config
