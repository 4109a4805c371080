// A drive with two vaults and one AI app, "scout", allowed /work/projects with
// /work/projects/private denied below it, for the tests of the listing and reading tools.
#pragma once

#include "drive_fixture.hpp"
#include "pemrik_core/access.hpp"
#include "pemrik_core/live/cache.hpp"
#include "pemrik_core/live/mounts.hpp"

#include <chrono>
#include <filesystem>

namespace pemrik_core::testing {

inline VPath vp(std::string_view text) { return *vpath::parse(text); }

class AppDriveTest : public DriveTest {
protected:
  void SetUp() override {
    DriveTest::SetUp();
    ASSERT_TRUE(drive().add_vault("work"));
    file("work/projects/Plan.md", "# Plan\nship it\n");
    file("work/projects/report.pdf", "%PDF-1.4 not extracted");
    file("work/projects/private/secret.md", "hidden");
    file("work/projects/notes/a.md", "a");
    file("work/other/x.md", "x");
    file("personal/diary.md", "dear diary");
    access::AppRights rights{"scout", "Scout", {vp("/work/projects")}, {vp("/work/projects/private")}};
    scout_ = Access::of_app(rights);
    live::clear_cache();
  }
  void TearDown() override {
    live::install_global(nullptr);
    live::clear_cache();
  }
  // Writes a file dated 2026-05-12 12:00 UTC.
  void file(const std::string& relative, std::string_view text) {
    write_file(root() / relative, text);
    using namespace std::chrono;
    const sys_seconds when = sys_days{year{2026} / 5 / 12} + hours{12};
    std::filesystem::last_write_time(root() / relative, std::chrono::file_clock::from_sys(when));
  }
  const Access& scout() const { return scout_; }

  Access scout_ = Access::owner();
};

}  // namespace pemrik_core::testing
