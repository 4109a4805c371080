// Shared pieces of the import writer tests: a drive in a temporary folder, a fixed local
// time zone, and a snapshot of every file's bytes and modification time to prove that a
// repeated run changes nothing.
#pragma once

#include "drive_fixture.hpp"

#include "pemrik_core/cloud_store/keys.hpp"
#include "pemrik_core/hash.hpp"
#include "pemrik_core/standins.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>

namespace pemrik_core::testing {

// Sets TZ for one test and puts the old value back after it.
class ScopedZone {
public:
  explicit ScopedZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ScopedZone() {
    if (old_.empty()) ::unsetenv("TZ");
    else ::setenv("TZ", old_.c_str(), 1);
    ::tzset();
  }

private:
  std::string old_;
};

struct FileState {
  std::string bytes;
  std::int64_t modified_ns = 0;
  bool operator==(const FileState&) const = default;
};

// Every regular file under the folder (the program's own folder included) by relative path.
inline std::map<std::string, FileState> snapshot(const std::filesystem::path& folder) {
  std::map<std::string, FileState> out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    struct stat info {};
    ::stat(entry.path().c_str(), &info);
    out[entry.path().lexically_relative(folder).string()] =
        FileState{read_file(entry.path()), info.st_mtim.tv_sec * 1'000'000'000ll + info.st_mtim.tv_nsec};
  }
  return out;
}

inline std::int64_t mtime_of(const std::filesystem::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return -1;
  return info.st_mtim.tv_sec;
}

// A UTC moment from its calendar parts.
inline std::chrono::sys_seconds utc(int y, unsigned m, unsigned d, unsigned hh = 0, unsigned mm = 0, unsigned ss = 0) {
  using namespace std::chrono;
  return sys_days(year_month_day{year(y), month(m), day(d)}) + hours(hh) + minutes(mm) + seconds(ss);
}

inline VPath path_of(std::string_view text) { return *vpath::parse(text); }

// Turns the drive path into a stand-in: an empty file whose original, `original`, is kept
// only in the cloud copy, recorded in the stand-in index.
inline void make_stand_in(const Drive& drive, std::string_view path, std::string_view original) {
  constexpr std::int64_t kTime = 1'700'000'000;
  const auto real = drive.root() / std::string(path).substr(1);
  write_file(real, "");
  const struct timespec times[2] = {{kTime, 0}, {kTime, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, real.c_str(), times, 0), 0);
  auto index = standins::load(drive);
  ASSERT_TRUE(index);
  index->evicted[path_of(path)] = cloud_store::SavedFile{std::string(path).substr(1), original.size(), kTime,
                                                         hash::sha256_hex(original), false, {}, false};
  ASSERT_TRUE(standins::save(drive, *index));
  ASSERT_TRUE(standins::is_evicted(drive, path_of(path)));
}

}  // namespace pemrik_core::testing
