// A drive holding the recall fixture, and files written with a fixed time, for the tests of
// recall's stages.
#pragma once

#include "drive_fixture.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace pemrik_core::recall::testing {

class RecallStageTest : public pemrik_core::testing::DriveTest {
protected:
  static VPath path(std::string_view text) { return *vpath::parse(text); }
  void SetUp() override {
    DriveTest::SetUp();
    std::filesystem::copy(std::filesystem::path(PEMRIK_TEST_DATA) / "recall" / "personal", root() / "personal",
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  }
  // Writes a file below the drive, modified 2024-03-09 10:00 UTC.
  void write(const std::string& drive_path, const std::string& text) {
    const std::filesystem::path file = root() / drive_path.substr(1);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
    std::filesystem::last_write_time(
        file, std::chrono::file_clock::from_sys(std::chrono::sys_seconds{std::chrono::seconds{1'709'978'400}}));
  }
};

}  // namespace pemrik_core::recall::testing
