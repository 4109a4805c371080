#include "pemrik_core/config/cache.hpp"

#include "pemrik_core/files.hpp"
#include "pemrik_core/unicode.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <chrono>
#include <string>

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

// The last settings text parsed for each settings file, with its value, kept with the file's
// stamp when it was read.
struct Parsed {
  std::string text;
  std::shared_ptr<const Config> settings;
};
files::StampedCache<Parsed>& parsed() {
  static files::StampedCache<Parsed> kept(16);
  return kept;
}

struct Read {
  std::string text;
  files::Stamp stamp;
};

// The file's text and the stamp of the same open file.
Result<std::optional<Read>> read_with_stamp(const std::filesystem::path& file) {
  auto fd = files::open(file, O_RDONLY);
  if (!fd) {
    if (const auto* io = fd.error().get_if<error::Io>(); io && io->code.value() == ENOENT) return std::optional<Read>{};
    return fail(fd.error());
  }
  const files::Stamp stamp = files::stamp_of(fd->get());
  auto text = files::read_up_to(fd->get(), UINT64_MAX);
  if (!text) return fail(text.error());
  return std::optional<Read>(Read{std::move(*text), stamp});
}

}  // namespace

std::optional<files::Stamp> settings_stamp(const std::filesystem::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return stamp_of(info);
}

bool settled(const files::Stamp& stamp) { return stamp.modified_ns + kQuietNs < now_ns(); }

Result<SettingsReading> read_settings(const std::filesystem::path& file, const files::Stamp* seen) {
  {
    // The settings are saved by writing a new file and renaming it over the old one, so an
    // unchanged stamp that had settled means an unchanged text.
    const std::optional<files::Stamp> now = seen ? std::optional<files::Stamp>(*seen) : settings_stamp(file);
    if (now) {
      if (auto known = parsed().find(file, *now)) return SettingsReading{known->settings, *now};
    }
  }
  auto read = read_with_stamp(file);
  if (!read) return fail(read.error());
  if (!*read) return fail(Error::from_errno(ENOENT));
  std::string& text = (*read)->text;
  const files::Stamp stamp = (*read)->stamp;
  const bool quiet = settled(stamp);
  if (auto known = parsed().latest(file); known && known->text == text) {
    parsed().keep(file, stamp, known, quiet);
    return SettingsReading{known->settings, stamp};
  }
  if (!unicode::is_valid_utf8(text)) return fail(Error::io("the settings file is not valid UTF-8"));
  auto value = Config::parse(text);
  if (!value) return fail(value.error());  // a refused text is parsed again next time
  auto settings = std::make_shared<const Config>(std::move(*value));
  parsed().keep(file, stamp, std::make_shared<const Parsed>(Parsed{std::move(text), settings}), quiet);
  return SettingsReading{std::move(settings), stamp};
}

}  // namespace pemrik_core::config
