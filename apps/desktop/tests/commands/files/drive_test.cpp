// `drive_status` and `create_drive`: the drive's place, whether it is there or locked, its
// vaults with their sizes, and making it on the first run.
#include "pemrik_desktop/mcp_mode.hpp"
#include "pemrik_desktop_testing/harness.hpp"

#include "pemrik_core/persona.hpp"
#include "pemrik_secrets_testing/memory_secrets.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace pemrik_desktop {
namespace {

namespace fs = std::filesystem;
using testing::Harness;

// The DriveStatus tests compare the whole JSON answer as text, so key order and spacing count as
// much as the values. This helper builds the answer for a drive that isn't there; `locked` goes in
// as raw JSON, so a caller passes `null` bare and a word with its own quotes. `write` puts files
// straight on the disk, which lets the tests check what the commands read from the folders
// themselves. The create tests look at the status before and after, and the last test leaves the
// harness aside and works on the process environment.
std::string missing(const fs::path& root, std::string_view locked = "null") {
  return R"({"root":")" + root.string() + R"(","exists":false,"locked":)" + std::string(locked) +
         R"(,"vaults":[],"total_bytes":0,"total_files":0})";
}

// The parent folders come first because a stream doesn't create them. The temporary stream closes
// at the end of its statement, so the bytes are on disk before the next command runs.
void write(const fs::path& file, std::string_view text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

TEST(DriveStatus, AMissingDriveIsNotAnError) {
  Harness harness(Harness::no_drive());
  EXPECT_EQ(harness.call("drive_status").answer, Answer::value(missing(harness.root())));
  // A folder without the settings file is no drive either.
  fs::create_directories(harness.root() / ".pemrik");
  EXPECT_EQ(harness.call("drive_status").answer, Answer::value(missing(harness.root())));
}

TEST(DriveStatus, ALockedDriveCountsNothingAndSaysWhyItStaysLocked) {
  auto options = Harness::no_drive();
  auto secrets = std::make_shared<pemrik_secrets::testing::MemorySecrets>();
  // The test keeps its own pointer to the store, so it can make it fail and count its writes after
  // the options have moved into the harness.
  options.secrets = secrets;
  Harness harness(std::move(options));
  fs::create_directories(harness.folder() / "Pemrik.encrypted");
  write(harness.folder() / ".Pemrik.locked", "locked by you\n");
  // The marker wins over the missing key: the store is empty here too, yet the answer is "you" and
  // not "no-key".
  EXPECT_EQ(harness.call("drive_status").answer, Answer::value(missing(harness.root(), "\"you\"")));
  // Without the marker: no key here, or a keychain that fails, leaves only the recovery key.
  fs::remove(harness.folder() / ".Pemrik.locked");
  EXPECT_EQ(harness.call("drive_status").answer, Answer::value(missing(harness.root(), "\"no-key\"")));
  secrets->failing = true;
  EXPECT_EQ(harness.call("drive_status").answer, Answer::value(missing(harness.root(), "\"no-key\"")));
  // Three status calls have read the store by now, and none may have written to it.
  EXPECT_EQ(secrets->sets, 0);
}

TEST(DriveStatus, GivesEachVaultsUseAndTheTotalsAtTheRealRoot) {
  Harness harness(Harness::no_drive());
  const fs::path real = harness.folder() / "Real";
  ASSERT_TRUE(pemrik_core::Drive::create(real));
  // The harness root becomes a link to the real folder, which works only because no_drive() left
  // that name free. The answer must give the link's target as its root.
  fs::create_directory_symlink(real, harness.root());
  auto drive = harness.drive();
  ASSERT_TRUE(drive.add_vault("Work"));
  write(real / "work" / "notes.md", "hello");
  // Work holds 5 + 3 = 8 bytes in two files. Only the subfolder is listed as a service, with its
  // one file of 3 bytes; notes.md counts for the vault alone.
  write(real / "work" / "plans" / "q1.md", "abc");
  // Persona's size is taken from the template, so rewording that text doesn't break the sums.
  const auto about_me = std::to_string(pemrik_core::persona::kTemplate.size());
  EXPECT_EQ(harness.call("drive_status").answer,
            Answer::value(R"({"root":")" + real.string() + R"(","exists":true,"locked":null,"vaults":[)"
                          R"({"id":"persona","name":"Persona","isolated":false,"files":1,"bytes":)" + about_me + R"(,"services":[]},)"
                          R"({"id":"work","name":"Work","isolated":false,"files":2,"bytes":8,)"
                          R"("services":[{"service":"plans","accounts":0,"files":1,"bytes":3}]}],)"
                          R"("total_bytes":)" + std::to_string(8 + pemrik_core::persona::kTemplate.size()) + R"(,"total_files":3})"));
}

TEST(CreateDrive, MakesAPlainDriveThatTheNextStatusSees) {
  // Photos mean nothing without reading the whole computer.
  for (const char* args : {"{}", R"({"wholeComputer": false, "photos": true})"}) {
    // Each set of arguments gets a new harness, since the second round must not find the first
    // one's drive.
    Harness harness(Harness::no_drive());
    EXPECT_FALSE(harness.call("drive_status").answer.body.contains("\"exists\":true"));
    EXPECT_EQ(harness.call("create_drive", args).answer, Answer::null());
    EXPECT_TRUE(harness.call("drive_status").answer.body.contains("\"exists\":true"));
    auto settings = harness.drive().config();
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->reading, pemrik_core::config::ReadingSettings{});
    EXPECT_FALSE(settings->features.contains("photo_search"));
    EXPECT_TRUE(fs::exists(harness.root() / "persona" / "about-me.md"));
  }
}

TEST(CreateDrive, KeepsTheSettingsOfADriveAlreadyThere) {
  Harness harness;
  ASSERT_TRUE(harness.drive().add_vault("Work"));
  EXPECT_EQ(harness.call("create_drive").answer, Answer::null());
  // The settings are read again from the disk; had the command written fresh ones, the vault would
  // be gone from them.
  EXPECT_NE(harness.drive().config()->vault_for("work"), nullptr);
}

TEST(CreateDrive, RefusesBesideAnEncryptedImageAndWritesNothing) {
  Harness harness(Harness::no_drive());
  fs::create_directories(harness.folder() / "Pemrik.encrypted");
  EXPECT_EQ(harness.call("create_drive").answer, Answer::error("An encrypted drive is here \u2014 unlock it instead of creating a new one."));
  // The refusal has to come before any folder is made, so not even an empty root may be left.
  EXPECT_FALSE(fs::exists(harness.root()));
}

TEST(DefaultRoot, TheEnvironmentNamesTheDriveFolder) {
  const char* drive = std::getenv("PEMRIK_DRIVE");
  const char* home = std::getenv("HOME");
  // The values are copied because setenv and unsetenv may invalidate what getenv returned.
  // Afterwards the old pointers are only tested for null, to tell an unset variable from an empty
  // one.
  const std::string saved_drive = drive ? drive : "";
  const std::string saved_home = home ? home : "";
  ::setenv("PEMRIK_DRIVE", " /drives/mine ", 1);
  // The spaces stay: the variable's value is used as it is, untrimmed.
  EXPECT_EQ(default_root(), fs::path(" /drives/mine "));
  ::unsetenv("PEMRIK_DRIVE");
  ::setenv("HOME", "/home/ann", 1);
  EXPECT_EQ(default_root(), fs::path("/home/ann/Pemrik"));
  ::unsetenv("HOME");
  // With neither variable set, the root is a path relative to the working directory.
  EXPECT_EQ(default_root(), fs::path("Pemrik"));
  if (drive) ::setenv("PEMRIK_DRIVE", saved_drive.c_str(), 1);
  if (home) ::setenv("HOME", saved_home.c_str(), 1);
}

}  // namespace
}  // namespace pemrik_desktop
