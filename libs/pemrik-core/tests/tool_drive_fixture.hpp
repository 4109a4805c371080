// A drive with two vaults for the drive tools' tests: "work" (named Work) and "personal"
// (named Personal, isolated), and an app allowed /work/projects with /work/projects/private
// denied below it. File times are fixed so that dates and orders are known.
#pragma once

#include "drive_fixture.hpp"
#include "pemrik_core/access.hpp"
#include "pemrik_core/config/config.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

namespace pemrik_core::testing {

inline VPath drive_path(std::string_view text) { return *vpath::parse(text); }

// Seconds of a UTC day at noon.
inline std::int64_t noon(int y, unsigned m, unsigned d) {
  using namespace std::chrono;
  return sys_days(year{y} / month{m} / day{d}).time_since_epoch().count() * 86'400 + 12 * 3600;
}

class ToolDriveTest : public DriveTest {
protected:
  void SetUp() override {
    DriveTest::SetUp();
    edit([](config::Config& settings) {
      settings.vault = {config::VaultDef{{}, "", "work", "Work", false},
                        config::VaultDef{{}, "", "personal", "Personal", true}};
    });
    add("/work/projects/plan.md", "---\ntitle: Plan\ntags: [\"Travel plans\", 3]\n---\nthe plan\n", noon(2024, 5, 10));
    add("/work/projects/notes.txt", "notes\n", noon(2024, 6, 2));
    add("/work/projects/private/secret.md", "---\ntitle: Secret\n---\nsecret\n", noon(2024, 5, 11));
    add("/work/gmail/alex/2024/a.md", "mail a\n", noon(2024, 1, 1));
    add("/work/gmail/alex/2024/b.md", "mail bb\n", noon(2024, 1, 2));
    add("/work/gmail/sam/c.md", "mail c\n", noon(2024, 1, 3));
    add("/work/drive/d.pdf", "%PDF-1.4 not really", noon(2023, 3, 3));
    add("/personal/journal/2024-05.md", "may\n", noon(2026, 1, 1));
    add("/personal/trip.album", "{}", noon(2024, 2, 2));
  }

  std::filesystem::path real(std::string_view path) const { return root() / std::string(path).substr(1); }

  void add(std::string_view path, std::string_view text, std::int64_t modified) {
    write_file(real(path), text);
    touch(path, modified);
  }
  void touch(std::string_view path, std::int64_t modified) {
    const struct timespec times[2] = {{modified, 0}, {modified, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, real(path).c_str(), times, 0), 0);
  }

  static Access app() {
    return Access::of_app(access::AppRights{
        "scout", "Scout", {drive_path("/work/projects")}, {drive_path("/work/projects/private")}});
  }
};

}  // namespace pemrik_core::testing
