// A drive with folders of a home outside it linked in place, for the tests of the folder
// index, its scan, the on-demand text, the folder source, switching and the status: the link
// hooks installed, and every process-wide stand-in (clock, extractors, speech) put back after.
#pragma once

#include "drive_fixture.hpp"
#include "pemrik_core/computer/index.hpp"
#include "pemrik_core/computer/scan.hpp"
#include "pemrik_core/computer/text.hpp"
#include "pemrik_core/in_place/linked_files.hpp"
#include "pemrik_core/in_place/stamp.hpp"
#include "pemrik_core/links/install.hpp"
#include "pemrik_core/live/mounts.hpp"
#include "pemrik_core/sqlite.hpp"
#include "pemrik_core/uptime.hpp"

#include <sys/stat.h>
#include <fcntl.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

namespace pemrik_core::computer::testing {

using pemrik_core::testing::TempFolder;
using pemrik_core::testing::write_file;

inline VPath at(std::string_view text) { return *vpath::parse(text); }

// A clock the test moves by hand. Each one starts an hour after the last, so windows and
// lists timed by an earlier clock in the same process are long past.
inline std::int64_t next_clock_start() {
  static std::atomic<std::int64_t> start{1'000'000'000'000};
  return start += 3'600'000'000'000;
}
struct ManualClock {
  std::atomic<std::int64_t> now{next_clock_start()};
  void install() {
    uptime::set_clock([this] { return std::chrono::nanoseconds(now.load()); });
  }
  void advance(std::chrono::nanoseconds by) { now += by.count(); }
};

inline void set_mtime(const std::filesystem::path& file, std::int64_t seconds, long nanos = 0) {
  const timespec times[2] = {{seconds, nanos}, {seconds, nanos}};
  ::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// One row of `files`.
struct Row {
  std::string path, mount, stamp;
  std::int64_t size = 0, state = 0;
  bool operator==(const Row&) const = default;
};

class ComputerTest : public pemrik_core::testing::DriveTest {
protected:
  void SetUp() override {
    DriveTest::SetUp();
    links::install();
    home_ = std::filesystem::canonical(home_folder_.path());
  }
  void TearDown() override {
    set_extractors({});
    set_speech_check({});
    uptime::set_clock({});
    live::forget_mounts();
    DriveTest::TearDown();
  }

  // Links a folder of the home into a vault and gives its mount path.
  VPath link(const std::string& vault, const std::string& name, const std::filesystem::path& folder,
             bool whole_computer = false) {
    std::filesystem::create_directories(folder);
    edit([&](config::Config& settings) {
      if (!settings.vault_for(vault)) {
        config::VaultDef def;
        def.id = vault;
        def.name = vault;
        settings.vault.push_back(def);
        std::filesystem::create_directories(root() / vault);
      }
      settings.link.push_back(config::Link{config::LinkKind::Folder, vault, name, folder.string(), {}});
      if (whole_computer) settings.reading.whole_computer = settings.reading.owns_vault = true;
    });
    return at("/" + vault + "/local/" + name);
  }

  std::vector<Row> rows() {
    auto db = open(drive());
    EXPECT_TRUE(db) << db.error().message();
    std::vector<Row> out;
    auto query = db->prepare("SELECT path, mount, stamp, size, text_state FROM files ORDER BY path");
    while (*query->step())
      out.push_back(Row{*query->text(0), *query->text(1), *query->text(2), *query->integer(3), *query->integer(4)});
    return out;
  }
  std::optional<Row> row(std::string_view path) {
    for (auto& found : rows())
      if (found.path == path) return found;
    return std::nullopt;
  }

  TempFolder home_folder_;
  std::filesystem::path home_;
};

}  // namespace pemrik_core::computer::testing
