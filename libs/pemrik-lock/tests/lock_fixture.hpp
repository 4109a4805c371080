// The drive lock's test fixtures: a temporary folder that nothing stays mounted in, a folder
// of stand-in programs put first on the program search path, and a plain drive with a few
// files, made into an encrypted one with a cheap key-stretching cost.
#pragma once

#include "pemrik_lock/lock.hpp"
#include "pemrik_lock/places.hpp"
#include "pemrik_lock_testing/lock_testing.hpp"
#include "pemrik_secrets_testing/memory_secrets.hpp"

#include "pemrik_core/drive.hpp"
#include "pemrik_core_testing/temp_drive.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace pemrik_lock::testing {

namespace fs = std::filesystem;

// The shared temporary folder; an image still mounted below it is unmounted before the folder
// is removed.
class TempFolder : public pemrik_core::testing::TempFolder {
public:
  TempFolder() : pemrik_core::testing::TempFolder("pemrik-lock") {}
  ~TempFolder() { unmount_below(path()); }
};

inline void write(const fs::path& file, std::string_view text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

inline std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline unsigned mode_of(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

// A plain drive "Pemrik" with a note in a vault, skipped where images can't be mounted.
class LockTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (auto why = why_no_fuse()) GTEST_SKIP() << "mounts encrypted images, but " << *why;
    auto made = pemrik_core::Drive::create(root_);
    ASSERT_TRUE(made) << made.error().message();
    write(root_ / "persona" / "plans.md", std::string(kSecretText));
  }

  Encrypted encrypt_now() {
    auto done = encrypt(root_, secrets_, options_);
    EXPECT_TRUE(done) << done.error().message();
    return done ? *done : Encrypted{};
  }
  Places at() const { return places(root_); }

  static constexpr std::string_view kSecretText = "Ann's plans for the spring, written in plain words";

  TempFolder folder_;
  fs::path root_ = folder_.path() / "Pemrik";
  pemrik_secrets::testing::MemorySecrets secrets_;
  ImageOptions options_{10};
};

}  // namespace pemrik_lock::testing
