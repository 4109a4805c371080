/*
 * Condenses a file's kind, size and modification time into one line of text, the time written as a
 * duration since the epoch. A regular file of 1200 bytes modified 5.25 seconds after it gives
 * "f:1200:5.25s".
 */
#include "pemrik_core/in_place/stamp.hpp"

#include <fmt/format.h>

#include <sys/stat.h>

#include <cstdint>

namespace pemrik_core::in_place {
namespace {

// The whole units, then the remainder as `digits` digits without trailing zeros.
std::string with_fraction(std::uint64_t whole, std::uint64_t rest, int digits, std::string_view unit) {
  std::string out = fmt::format("{}", whole);
  if (rest != 0) {
    // Padding to full width keeps the leading zeros: a rest of 50,000,000 ns becomes "050000000",
    // then "05", so the result reads 1.05s and not 1.5s.
    std::string fraction = fmt::format("{:0{}}", rest, digits);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    out += '.';
    out += fraction;
  }
  out += unit;
  return out;
}

}  // namespace

std::string duration_text(std::chrono::nanoseconds duration) {
  const auto total = static_cast<std::uint64_t>(duration.count() < 0 ? 0 : duration.count());
  if (total >= 1'000'000'000) return with_fraction(total / 1'000'000'000, total % 1'000'000'000, 9, "s");
  if (total >= 1'000'000) return with_fraction(total / 1'000'000, total % 1'000'000, 6, "ms");
  if (total >= 1'000) return with_fraction(total / 1'000, total % 1'000, 3, "µs");
  return fmt::format("{}ns", total);
}

std::optional<std::string> stamp(const std::filesystem::path& path) {
  struct stat info {};
  // `lstat` does not follow a symbolic link, so a link gets no stamp, being neither folder nor
  // regular file.
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return stamp(info);
}

std::optional<std::string> stamp(const struct stat& info) {
  char kind = 0;
  if (S_ISDIR(info.st_mode)) kind = 'd';
  else if (S_ISREG(info.st_mode)) kind = 'f';
  else return std::nullopt;
  // duration_text turns negative durations into "0ns", which would make all times before the epoch
  // look alike.
  if (info.st_mtim.tv_sec < 0) return std::nullopt;
  const auto since = std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
  return fmt::format("{}:{}:{}", kind, static_cast<std::uint64_t>(info.st_size), duration_text(since));
}

}  // namespace pemrik_core::in_place
