// A temporary drive for the Ask library's tests: the vaults personal, work and persona, an
// archived folder and an excluded folder in personal, and helpers to read the activity log.
#pragma once

#include "pemrik_core/tools/storage.hpp"
#include "pemrik_core/activity.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/modes.hpp"
#include "pemrik_core_testing/temp_drive.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace pemrik_ask::testing {

using pemrik_core::testing::read_file;

class AskDriveTest : public ::testing::Test {
protected:
  void SetUp() override {
    root_ = base_.path() / "Pemrik";
    put(".pemrik/config.toml",
        "version = 1\n\n[[vault]]\nid = \"personal\"\nname = \"Personal\"\n\n[[vault]]\nid = \"work\"\nname = "
        "\"Work\"\n\n[[vault]]\nid = \"persona\"\nname = \"Persona\"\n");
    put("personal/trips/lisbon.md", "---\nfrom: Ana\n---\nBooked the flight to Lisbon on 2026-05-12.\n");
    put("personal/old/2019 flight.md", "An old flight to Rome.\n");
    put("personal/hidden/diary.md", "flight diary\n");
    put("work/plan.md", "Quarterly plan: no flight.\n");
    put("persona/about-me.md", "I live in Porto.\n");
    auto opened = pemrik_core::Drive::open(root_);
    ASSERT_TRUE(opened) << opened.error().message();
    drive_.emplace(*opened);
    ASSERT_TRUE(pemrik_core::tools::set_mode(drive(), "/personal/old", pemrik_core::modes::Mode::Archive));
    ASSERT_TRUE(pemrik_core::tools::set_mode(drive(), "/personal/hidden", pemrik_core::modes::Mode::Excluded));
  }
  void put(const std::string& path, std::string_view text) const { pemrik_core::testing::write_file(root_ / path, text); }
  const pemrik_core::Drive& drive() const { return *drive_; }
  // The entries of the activity log so far.
  std::vector<pemrik_core::activity::Event> log() const {
    auto events = pemrik_core::activity::read(drive());
    EXPECT_TRUE(events) << events.error().message();
    return events ? *events : std::vector<pemrik_core::activity::Event>{};
  }

  pemrik_core::testing::TempFolder base_{"pemrik-ask"};
  std::filesystem::path root_;
  std::optional<pemrik_core::Drive> drive_;
};

}  // namespace pemrik_ask::testing
