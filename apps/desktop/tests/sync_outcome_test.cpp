// The last-sync records: one file per account whatever the key's letter case, written whole
// as compact JSON, and the problem read back only from a failed record that is complete.
#include "pemrik_desktop/sync_outcome.hpp"

#include "pemrik_core_testing/temp_drive.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace pemrik_desktop {
namespace {

namespace fs = std::filesystem;
using pemrik_core::testing::read_file;
using pemrik_core::testing::write_file;

// Checks the last-sync record from both sides: what remember() writes, and what problem() makes of
// a file. Each test gets a new drive, and path() links the two sides, since the tests use it to
// read or plant the file directly. A success and an unreadable record look alike to the caller:
// both give no problem.
class LastSync : public ::testing::Test {
protected:
  void SetUp() override {
    auto made = pemrik_core::testing::make_drive(temp_.path());
    ASSERT_TRUE(made) << made.error().message();
    drive_ = std::make_unique<pemrik_core::Drive>(std::move(*made));
    fs::create_directories(drive_->state_dir());
  }
  pemrik_core::testing::TempFolder temp_{"pemrik-last-sync"};
  std::unique_ptr<pemrik_core::Drive> drive_;
};

TEST_F(LastSync, KeysOfEitherCaseShareOneCompactRecord) {
  const auto path = SyncOutcome::path(*drive_, "GitHub:Example-User");
  // The key is lower-cased and its colon becomes a space.
  EXPECT_EQ(path, drive_->state_dir() / "last sync github example-user.json");
  EXPECT_EQ(SyncOutcome::path(*drive_, "github:example-user"), path);

  SyncOutcome::remember(*drive_, "GitHub:Example-User", false, "github:example-user — the token was refused");
  const std::string text = read_file(path);
  EXPECT_TRUE(std::regex_match(
      text, std::regex(R"(\{"at":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d","ok":false,"line":"github:example-user — the token was refused"\})")))
      << text;
  EXPECT_EQ(SyncOutcome::problem(*drive_, "github:example-user"), "github:example-user — the token was refused");
  // No temporary file may stay beside the finished record.
  EXPECT_FALSE(fs::exists(drive_->state_dir() / "last sync github example-user.json.tmp"));

  // A later success replaces the failure, and the other spelling of the key sees that.
  SyncOutcome::remember(*drive_, "github:example-user", true, "github:example-user — 2 new");
  EXPECT_EQ(SyncOutcome::problem(*drive_, "GitHub:Example-User"), std::nullopt);
}

TEST_F(LastSync, OnlyACompleteFailedRecordIsAProblem) {
  // An unknown extra key is accepted, but a missing time, a missing closing brace or an empty file
  // means no problem is reported.
  const struct {
    const char* text;
    std::optional<std::string> problem;
  } cases[] = {
      {R"({"at":"2026-01-01T10:00:00+01:00","ok":false,"line":"it failed","extra":1})", "it failed"},
      {R"({"at":"2026-01-01T10:00:00+01:00","ok":true,"line":"all good"})", std::nullopt},
      {R"({"ok":false,"line":"no time"})", std::nullopt},
      {R"({"at":"2026-01-01T10:00:00+01:00","ok":false)", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& one : cases) {
    write_file(SyncOutcome::path(*drive_, "spotify:ann"), one.text);
    EXPECT_EQ(SyncOutcome::problem(*drive_, "spotify:ann"), one.problem) << one.text;
  }
  // An account without any record has no problem either.
  EXPECT_EQ(SyncOutcome::problem(*drive_, "github:never"), std::nullopt);
}

TEST_F(LastSync, TheFirstRecordOfADriveMakesItsStateFolder) {
  // Undoes the folder made in SetUp; remember() returns nothing to check, so reading the record
  // back is the proof that it was written.
  fs::remove_all(drive_->state_dir());
  SyncOutcome::remember(*drive_, "github:ann", false, "github:ann — refused");
  EXPECT_EQ(SyncOutcome::problem(*drive_, "github:ann"), "github:ann — refused");
}

}  // namespace
}  // namespace pemrik_desktop
