// More computers on one cloud copy, in one process: computer A has the drive in its stand-in
// folder, computer B (its own harness, data folder and secrets) sets up from a copy of that
// folder with a pairing code or the recovery key; and restoring a full drive from a copy.
#include "pemrik_desktop/commands/files/cloud_devices.hpp"

#include "pemrik_desktop/cloud.hpp"
#include "pemrik_desktop_testing/environment.hpp"
#include "pemrik_desktop_testing/harness.hpp"

#include "pemrik_core/cloud/moves.hpp"
#include "pemrik_core/pairing.hpp"
#include "pemrik_core_testing/temp_drive.hpp"
#include "pemrik_secrets_testing/memory_secrets.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace pemrik_desktop {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using pemrik_core::config::StorageLocation;
using pemrik_core::config::StorageSettings;
using pemrik_core::testing::read_file;
using pemrik_core::testing::write_file;
using testing::Env;
using testing::Harness;
using namespace std::chrono_literals;

// One computer: a harness with its own secrets, and its own data folder while it is used.
struct Computer {
  // The lambda reads the secrets member, which is declared above harness and so already exists
  // when it runs. Without a drive the harness starts like a fresh computer.
  explicit Computer(bool with_drive)
      : harness([&] {
          Harness::Options options = with_drive ? Harness::Options() : Harness::no_drive();
          options.secrets = secrets;
          return options;
        }()) {}

  Answer call(std::string_view name, const json& args = json::object()) {
    Env here("XDG_DATA_HOME", data().string());
    return harness.call(name, args.dump()).answer;
  }
  fs::path data() const { return harness.folder() / "data"; }

  std::shared_ptr<pemrik_secrets::testing::MemorySecrets> secrets =
      std::make_shared<pemrik_secrets::testing::MemorySecrets>();
  Harness harness;
};

// A has already moved its drive to the cloud when a test starts, while B has no drive, no key and
// an empty data folder.
class CloudDevices : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(a_.harness.drive().add_vault("Work"));
    write_file(a_.harness.root() / "work" / "a.md", "alpha");
    ASSERT_EQ(a_.call("move_to_cloud", {{"choice", {{"settings", {{"provider", "stand-in"}}}}}}), Answer::null());
    // Taking the value out of the optional is fine only after the move above has succeeded, since
    // that move creates the id.
    id_ = *a_.harness.drive().config()->storage.drive_id;
  }

  // A copy of A's stand-in folder, as the user carries it over.
  fs::path carry() {
    const fs::path copy = b_.harness.folder() / ("carried" + std::to_string(++carried_));
    // cloud_folder() depends on this variable, so it must point at A's data before the path is
    // asked for.
    Env there("XDG_DATA_HOME", a_.data().string());
    fs::copy(*cloud_folder(id_), copy, fs::copy_options::recursive);
    return copy;
  }
  // Builds the arguments for setup_cloud. The id defaults to A's drive, and "recovery" tells
  // whether the code is a recovery key or a pairing code.
  json setup(std::string_view code, bool recovery, std::optional<std::string> id = std::nullopt) const {
    return {{"choice", {{"settings", {{"provider", "stand-in"}, {"drive_id", id.value_or(id_)}}}}},
            {"code", code},
            {"recovery", recovery},
            {"deviceName", "B's computer"},
            {"welcome", false}};
  }
  // B sets up into a new folder from a fresh copy of A's stand-in folder.
  Answer set_up_b(std::string_view code, bool recovery = false, std::optional<fs::path> carried = std::nullopt) {
    const fs::path folder = b_.harness.folder() / ("drive" + std::to_string(++drives_));
    // The dialogs take their answers in this order: first the folder for the new drive, then the
    // carried copy.
    b_.harness.app().queue_choices({folder.string(), carried.value_or(carry()).string()});
    return b_.call("setup_cloud", setup(code, recovery));
  }
  std::string code_of(const Answer& invitation) {
    EXPECT_TRUE(invitation.ok()) << invitation.body;
    return json::parse(invitation.body)["code"];
  }
  // The recovery key is the very string A keeps as its cloud key.
  std::string recovery_key() { return a_.secrets->all().at(cloud_key_item(id_)); }

  Computer a_{true};
  Computer b_{false};
  std::string id_;
  int carried_ = 0;
  int drives_ = 0;
};

// The id is checked before any dialog opens. That is why the list at the end has only two dialogs,
// one for each call with a valid id.
TEST_F(CloudDevices, SetupChecksTheIdAndTheFolderBeforeAnythingIsWritten) {
  json no_id = setup("code", false);
  no_id["choice"]["settings"].erase("drive_id");
  EXPECT_EQ(b_.call("setup_cloud", no_id), Answer::error(std::string(kNoSetupDriveId)));
  // The three ids are too short, of the right length of 32 but with a letter that is no hex digit,
  // and one character too long.
  for (std::string bad : {std::string("abc"), std::string(31, 'a') + "g", std::string(33, 'a')})
    EXPECT_EQ(b_.call("setup_cloud", setup("code", false, bad)), Answer::error(std::string(kBadSetupDriveId))) << bad;
  // Upper-case digits pass the check; closing the dialog ends the setup.
  b_.harness.app().set_chosen_folder(std::nullopt);
  EXPECT_EQ(b_.call("setup_cloud", setup("code", false, std::string(32, 'A'))), Answer::null());

  const fs::path hidden_only = b_.harness.folder() / "hidden";
  // A hidden file is enough to make the folder count as not empty.
  write_file(hidden_only / ".keep", "");
  b_.harness.app().set_chosen_folder(hidden_only.string());
  EXPECT_EQ(b_.call("setup_cloud", setup("code", false)), Answer::error(std::string(kChooseEmptyFolder)));
  EXPECT_EQ(b_.harness.app().dialogs(),
            (std::vector<std::string>{std::string(kSetupFolderDialog), std::string(kSetupFolderDialog)}));
  EXPECT_TRUE(b_.secrets->all().empty());
}

TEST_F(CloudDevices, ACodeSetsUpTheOtherComputerOnceAndOnlyOnce) {
  EXPECT_EQ(a_.call("add_device", {{"deviceName", "A"}}).ok(), true);
  const Answer invitation = a_.call("add_device", {{"deviceName", "A's computer"}});
  const std::string code = code_of(invitation);
  // The expiry is the harness clock's time plus 900 seconds, so it doesn't depend on the real
  // time.
  EXPECT_EQ(json::parse(invitation.body)["expires"], a_.harness.clock().unix_seconds() + 900);

  // Taken after the code was made, so the copy contains the invitation. It is kept in a variable
  // because the second attempt must use this same copy.
  const fs::path carried = carry();
  const Answer made = set_up_b(code, false, carried);
  ASSERT_TRUE(made.ok()) << made.body;
  const fs::path folder = json::parse(made.body).get<std::string>();
  // Opens the new drive from disk, so the checks see what the setup really wrote.
  auto drive = pemrik_core::Drive::open(folder);
  ASSERT_TRUE(drive);
  const StorageSettings storage = drive->config()->storage;
  EXPECT_EQ(storage.location, StorageLocation::Cloud);
  EXPECT_EQ(storage.drive_id, id_);
  // The pairing code brought the key over: B now holds the same one as A.
  EXPECT_EQ(b_.secrets->all().at(cloud_key_item(id_)), recovery_key());
  // The copy now lives in B's own stand-in folder too.
  Env there("XDG_DATA_HOME", b_.data().string());
  EXPECT_FALSE(fs::is_empty(*cloud_folder(id_)));
  EXPECT_TRUE(fs::exists(folder / "work" / "a.md"));

  // The code was used up in the copy it was redeemed from.
  EXPECT_EQ(set_up_b(code, false, carried), Answer::error(std::string(pemrik_core::pairing::kProblem)));
}

TEST_F(CloudDevices, OnlyTheSecondOfTwoCodesWorksAndItOutlivesTheFirstsExpiry) {
  const std::string first = code_of(a_.call("add_device", {{"deviceName", "A"}}));
  // Both codes are made for one drive id and share one invitation name, so the second invitation
  // takes the place of the first.
  a_.harness.clock().advance(100s);
  const std::string second = code_of(a_.call("add_device", {{"deviceName", "A"}}));
  // The first code's task runs 900 seconds after it was made.
  ASSERT_TRUE(a_.harness.clock().wait_for_sleepers(2));
  // The first code was made at 0 and its task wakes at 900. The clock stands at 100, which leaves
  // 800 seconds.
  EXPECT_EQ(a_.harness.clock().advance_to_next_wakeup(), std::optional<Clock::Duration>(800s));
  ASSERT_TRUE(a_.harness.clock().wait_for_sleepers(1));

  Env there("XDG_DATA_HOME", a_.data().string());
  const fs::path invitation = *cloud_folder(id_) / *pemrik_core::pairing::name(id_);
  // The first code's task has run by now and must have left the newer invitation in place.
  EXPECT_TRUE(fs::exists(invitation));
  EXPECT_EQ(set_up_b(first), Answer::error(std::string(pemrik_core::pairing::kProblem)));
  // The second code's task removes its invitation once it has expired.
  EXPECT_EQ(a_.harness.clock().advance_to_next_wakeup(), std::optional<Clock::Duration>(100s));
  // The task deletes the file on its own thread, so the test polls for up to 100 times 20 ms,
  // about two seconds.
  for (int i = 0; i < 100 && fs::exists(invitation); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(fs::exists(invitation));
  // B's clock hasn't moved in this test. The code fails because the fresh copy no longer holds an
  // invitation.
  EXPECT_EQ(set_up_b(second), Answer::error(std::string(pemrik_core::pairing::kProblem)));
}

TEST_F(CloudDevices, AnExpiredCodeIsRefusedAndTheRecoveryKeyStillWorks) {
  const std::string code = code_of(a_.call("add_device", {{"deviceName", "A"}}));
  // Only B's clock moves, to one second past the 900. The invitation is still in A's folder, so it
  // is B that has to notice the expiry.
  b_.harness.clock().advance(901s);
  EXPECT_EQ(set_up_b(code), Answer::error(std::string(pemrik_core::pairing::kProblem)));
  const Answer made = set_up_b(recovery_key(), true);
  EXPECT_TRUE(made.ok()) << made.body;
}

TEST_F(CloudDevices, AddingADeviceNeedsTheDriveInTheCloud) {
  ASSERT_EQ(a_.call("move_to_mac"), Answer::null());
  EXPECT_EQ(a_.call("add_device", {{"deviceName", "A"}}), Answer::error(std::string(kCloudFirst)));
  Env there("XDG_DATA_HOME", a_.data().string());
  // Moving back keeps the cloud folder, so the check is that the refused command wrote no
  // invitation into it.
  EXPECT_FALSE(fs::exists(*cloud_folder(id_) / *pemrik_core::pairing::name(id_)));
}

TEST_F(CloudDevices, AnotherCopyInTheOwnStandInFolderIsRefusedAfterTheKeyIsKept) {
  {
    // A piece of some other copy in B's own stand-in folder for this id.
    Env there("XDG_DATA_HOME", b_.data().string());
    write_file(*cloud_folder(id_) / std::string(64, 'e'), "another copy's piece");
  }
  EXPECT_EQ(set_up_b(recovery_key(), true), Answer::error(std::string(pemrik_core::cloud::kEmptyBucket)));
  // The key is stored before the store is examined, and the refusal doesn't take it back.
  EXPECT_EQ(b_.secrets->all().at(cloud_key_item(id_)), recovery_key());
}

TEST_F(CloudDevices, RestoringWritesAPlainDriveAndACancelWritesNothing) {
  const fs::path copy = carry();
  const fs::path target = b_.harness.folder() / "restored";
  // Closing the first dialog ends the restore with null. Only the dialog for the copy was shown,
  // so the target folder was never asked for.
  b_.harness.app().set_chosen_folder(std::nullopt);
  EXPECT_EQ(b_.call("restore_cloud", {{"recoveryKey", recovery_key()}}), Answer::null());
  EXPECT_EQ(b_.harness.app().dialogs(), (std::vector<std::string>{std::string(kCopyFolderDialog)}));

  // A choice of store without a drive id can't tell which copy to restore, so it is refused.
  json nameless = {{"recoveryKey", recovery_key()}, {"choice", {{"settings", {{"provider", "stand-in"}}}}}};
  EXPECT_EQ(b_.call("restore_cloud", nameless), Answer::error(std::string(kNoRestoreDriveId)));
  EXPECT_FALSE(b_.call("restore_cloud", {{"recoveryKey", "12ab"}}).ok());

  // Here the copy is asked for first and the target second, the reverse of the setup.
  b_.harness.app().queue_choices({copy.string(), target.string()});
  EXPECT_EQ(b_.call("restore_cloud", {{"recoveryKey", recovery_key()}}), Answer::value(json(target.string()).dump()));
  EXPECT_EQ(read_file(target / "work" / "a.md"), "alpha");
  // The restored drive has default storage settings and B keeps no key, so it is not linked to the
  // cloud copy it came from.
  EXPECT_EQ(pemrik_core::Drive::open(target)->config()->storage, StorageSettings{});
  EXPECT_TRUE(b_.secrets->all().empty());
}

}  // namespace
}  // namespace pemrik_desktop
