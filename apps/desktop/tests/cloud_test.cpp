// The cloud helpers over a temporary drive and secrets in memory: where the stand-in bucket
// lives, which store the settings name, the master key and its recovery-shown flag, the
// drive's cloud id, and the plain drive a restore leaves.
#include "pemrik_desktop/cloud.hpp"
#include "pemrik_desktop_testing/environment.hpp"
#include "pemrik_desktop_testing/recorder.hpp"

#include "pemrik_core/cloud_store/keys.hpp"
#include "pemrik_core/cloud_store/links.hpp"
#include "pemrik_core_testing/temp_drive.hpp"
#include "pemrik_secrets_testing/memory_secrets.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace pemrik_desktop {
namespace {

namespace fs = std::filesystem;
using pemrik_core::config::StorageLocation;
using pemrik_core::config::StorageProvider;
using pemrik_core::config::StorageSettings;
using pemrik_core::testing::TempFolder;
using testing::Env;

// 32 lowercase hex digits, the same shape the cloud id test below expects of a generated id.
constexpr std::string_view kId = "0123456789abcdef0123456789abcdef";

// Gives each test its own temporary folder, a data folder setting that points inside it, and an
// empty secret store.
class CloudHelpers : public ::testing::Test {
protected:
  // Complete bucket settings with a loopback endpoint. The location keeps its default, so a test
  // that needs a drive living in the cloud sets that itself.
  StorageSettings bucket() const {
    StorageSettings settings;
    settings.provider = StorageProvider::S3;
    settings.endpoint = "http://127.0.0.1:9";
    settings.region = "us-east-1";
    settings.bucket = "drives";
    settings.drive_id = std::string(kId);
    return settings;
  }

  // Declared before data_, whose initializer reads this path; swapping the two would use folder_
  // before it is constructed.
  TempFolder folder_;
  Env data_{"XDG_DATA_HOME", (folder_.path() / "data").string()};
  pemrik_secrets::testing::MemorySecrets secrets_;
};

TEST_F(CloudHelpers, TheStandInFolderIsInTheUsersDataFolder) {
  EXPECT_EQ(cloud_folder(kId), folder_.path() / "data" / "Pemrik" / "cloud-stand-in" / std::string(kId));
  {
    // A relative XDG_DATA_HOME is passed over in favour of .local/share under HOME. With HOME gone
    // as well, there is no folder to name and the call answers an error.
    Env relative("XDG_DATA_HOME", "data");
    Env home("HOME", "/home/ann");
    EXPECT_EQ(cloud_folder(kId), fs::path("/home/ann/.local/share/Pemrik/cloud-stand-in") / std::string(kId));
    Env no_home("HOME", std::nullopt);
    EXPECT_EQ(cloud_folder(kId), std::unexpected(std::string(kNoApplicationFolder)));
  }
  // The id becomes the last part of a path, so one with a slash, a parent step or no text at all
  // must not yield a folder.
  for (std::string_view bad : {"a/b", "..", ""}) EXPECT_FALSE(cloud_folder(bad)) << bad;
  // Asking for the path creates nothing on disk; only building the store does.
  EXPECT_FALSE(fs::exists(folder_.path() / "data"));
}

TEST_F(CloudHelpers, TheStandInStoreMakesItsFolderAndRefusesALink) {
  // Default settings choose the folder store, which takes no sign-in: the credentials passed here
  // are ignored and the keychain isn't asked.
  auto store = cloud_store(StorageSettings{}, kId, pemrik_sync::s3::Credentials{"ignored", "ignored"}, secrets_);
  ASSERT_TRUE(store) << store.error();
  EXPECT_TRUE(fs::is_directory(*cloud_folder(kId)));
  EXPECT_EQ(secrets_.gets, 0);

  const std::string other = "fedcba9876543210fedcba9876543210";
  fs::create_directories(folder_.path() / "elsewhere");
  // The link sits exactly where this id's folder would go. Its parent directory exists only
  // because the first store was built above, so this order matters.
  fs::create_directory_symlink(folder_.path() / "elsewhere", *cloud_folder(other));
  EXPECT_EQ(cloud_store(StorageSettings{}, other, std::nullopt, secrets_).error(),
            pemrik_core::cloud_store::kThroughLinks);
}

TEST_F(CloudHelpers, ABucketSignsInWithTheGivenCredentialsOrTheKeychains) {
  // No network is touched: the bucket store only checks its settings when it is built.
  EXPECT_EQ(cloud_store(bucket(), kId, std::nullopt, secrets_).error(), kNoBucketSignIn);
  // Text that isn't JSON, an object without its secret, and an array instead of an object. Each is
  // a saved but unusable sign-in, reported differently from having none.
  for (std::string_view saved : {"not json", R"({"access_key":"a"})", R"(["a","b"])"}) {
    ASSERT_TRUE(secrets_.set(cloud_sign_in_item(kId), saved));
    EXPECT_EQ(cloud_store(bucket(), kId, std::nullopt, secrets_).error(), kBadBucketSignIn) << saved;
  }
  // The keychain still holds the array from the loop's last round, so this succeeds only because
  // credentials that are passed in win over saved ones.
  EXPECT_TRUE(cloud_store(bucket(), kId, pemrik_sync::s3::Credentials{"key", "secret"}, secrets_));
  ASSERT_TRUE(secrets_.set(cloud_sign_in_item(kId), R"({"access_key":"key","secret":"secret"})"));
  EXPECT_TRUE(cloud_store(bucket(), kId, std::nullopt, secrets_));
  // The bucket store's own checks answer their sentence.
  StorageSettings nameless = bucket();
  nameless.bucket.clear();
  EXPECT_FALSE(cloud_store(nameless, kId, std::nullopt, secrets_));
  secrets_.failing = true;
  // A keychain that can't be read must not be reported as a missing sign-in.
  EXPECT_NE(cloud_store(bucket(), kId, std::nullopt, secrets_).error(), kNoBucketSignIn);
}

TEST_F(CloudHelpers, AKeyIsMadeOnceAndItsShownFlagClearedOnlyThen) {
  EXPECT_EQ(cloud_key(secrets_, kId, false).error(), kNeedsRecoveryKey);
  // Stands for a flag left from an earlier key. Making a key has to clear it, because the new
  // key's recovery text hasn't been shown to anyone yet.
  ASSERT_TRUE(secrets_.set(recovery_shown_item(kId), "yes"));
  auto made = cloud_key(secrets_, kId, true);
  ASSERT_TRUE(made) << made.error();
  EXPECT_FALSE(secrets_.all().contains(recovery_shown_item(kId)));
  // The keychain item holds the recovery key text of the master key, not its raw bytes.
  EXPECT_EQ(secrets_.all().at(cloud_key_item(kId)), pemrik_core::cloud_store::recovery_key(*made));

  // Set again to show that finding an existing key leaves the flag alone, whether or not the
  // caller allows creation.
  ASSERT_TRUE(secrets_.set(recovery_shown_item(kId), "yes"));
  EXPECT_EQ(cloud_key(secrets_, kId, true), made);
  EXPECT_EQ(cloud_key(secrets_, kId, false), made);
  EXPECT_TRUE(secrets_.all().contains(recovery_shown_item(kId)));
}

TEST_F(CloudHelpers, AKeyItemThatIsNoRecoveryKeyIsNeverReplaced) {
  const std::string short_key(63, 'a');
  ASSERT_TRUE(secrets_.set(cloud_key_item(kId), short_key));
  // Even with creation allowed, an unreadable item counts as present. Treating it as absent would
  // overwrite the only stored copy of whatever it held.
  for (bool create : {false, true})
    EXPECT_EQ(cloud_key(secrets_, kId, create).error(), pemrik_core::cloud_store::kBadRecoveryKey);
  EXPECT_EQ(secrets_.all().at(cloud_key_item(kId)), short_key);
}

TEST_F(CloudHelpers, AFailedKeyWriteKeepsNoKey) {
  secrets_.failing = true;
  // A key that couldn't be saved is answered as a failure, so no caller can go on to use a key
  // that nothing remembers.
  EXPECT_FALSE(cloud_key(secrets_, kId, true));
  secrets_.failing = false;
  EXPECT_TRUE(secrets_.all().empty());
}

TEST_F(CloudHelpers, TheCloudIdIsWrittenOnceAndThenKept) {
  auto drive = pemrik_core::testing::make_drive(folder_.path());
  ASSERT_TRUE(drive);
  // Without permission to create, a drive that has no id answers an error and its config stays as
  // it was.
  EXPECT_EQ(cloud_identity(*drive, false).error(), kNoCloudCopy);
  EXPECT_FALSE(drive->config()->storage.drive_id);
  auto id = cloud_identity(*drive, true);
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(id->size(), 32u);
  EXPECT_EQ(id->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(drive->config()->storage.drive_id, *id);
  // Once written, the id is returned whichever way the flag is set; a new one would no longer
  // match the id saved in the drive's config.
  EXPECT_EQ(cloud_identity(*drive, true), id);
  EXPECT_EQ(cloud_identity(*drive, false), id);
}

TEST_F(CloudHelpers, ARestoredDriveIsAPlainDriveOnThisComputer) {
  auto drive = pemrik_core::testing::make_drive(folder_.path());
  ASSERT_TRUE(drive);
  // The drive is first given storage settings that differ from the defaults in many fields, as if
  // it had come from a cloud copy.
  auto settings = drive->config();
  settings->storage = bucket();
  settings->storage.location = StorageLocation::Cloud;
  settings->storage.addressing = pemrik_core::config::StorageAddressing::VirtualHost;
  ASSERT_TRUE(drive->save_config(*settings));
  ASSERT_TRUE(finish_restore(*drive));
  // Compares the whole storage section, so the endpoint, bucket and drive id must be gone too, not
  // just the location.
  EXPECT_EQ(drive->config()->storage, StorageSettings{});
}

TEST_F(CloudHelpers, ProgressGoesToTheWindowInDeclaredOrder) {
  testing::Recorder app;
  const auto sink = storage_progress(app);
  // Four different numbers, given by position, so two swapped fields would show in the payload
  // below.
  sink({1, 2, 3, 4});
  app.fail_deliveries(true);
  // A failed delivery must not stop the sink. The recorder counts this event too, which makes two.
  sink({2, 2, 4, 4});
  ASSERT_EQ(app.events("storage-progress").size(), 2u);
  EXPECT_EQ(app.events("storage-progress")[0].payload,
            R"({"files_done":1,"files_total":2,"bytes_done":3,"bytes_total":4})");
}

}  // namespace
}  // namespace pemrik_desktop
