// Where the drive lives, over a small drive with secrets in memory: testing a store, moving
// the drive to the stand-in folder and to a bucket (the S3 test server) and back, showing the
// recovery key once, and the cloud pass of "Sync now" and the background loop.
#include "pemrik_desktop/commands/files/cloud_copy.hpp"

#include "pemrik_desktop/background.hpp"
#include "pemrik_desktop/cloud.hpp"
#include "pemrik_desktop_testing/environment.hpp"
#include "pemrik_desktop_testing/harness.hpp"

#include "pemrik_core_testing/temp_drive.hpp"
#include "pemrik_secrets_testing/memory_secrets.hpp"

#include "s3/s3rver_fixture.hpp"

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
using pemrik_core::config::StorageAddressing;
using pemrik_core::config::StorageLocation;
using pemrik_core::config::StorageSettings;
using pemrik_core::testing::write_file;
using testing::Called;
using testing::Env;
using testing::Harness;
using testing::Pending;
using namespace std::chrono_literals;

json stand_in(bool test_only = false) { return {{"settings", {{"provider", "stand-in"}}}, {"test_only", test_only}}; }

// Each test starts with a drive kept on this computer, holding one file directly in the vault and
// one in a subfolder, and with an empty store of secrets.
class CloudCopy : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(harness_.drive().add_vault("Work"));
    write_file(harness_.root() / "work" / "a.md", "alpha");
    write_file(harness_.root() / "work" / "old" / "b.md", "beta");
  }

  Answer call(std::string_view name, const json& args = json::object()) {
    return harness_.call(name, args.dump()).answer;
  }
  // Asks the drive again on every call, so a value taken before a command can be compared with the
  // one after it.
  StorageSettings storage() { return harness_.drive().config()->storage; }
  // Gives an empty string while the drive has no id yet.
  std::string id() { return storage().drive_id.value_or(""); }
  // Counts direct entries only, without going into subfolders. The iterator throws when the folder
  // is missing, so call this only after a move has created it.
  std::size_t objects_in(const fs::path& folder) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++count;
    return count;
  }

  // The harness gets the same object, so a test can read, plant or remove secrets behind the
  // application's back. It must be declared before harness_, whose initializer copies the pointer.
  std::shared_ptr<pemrik_secrets::testing::MemorySecrets> secrets_ =
      std::make_shared<pemrik_secrets::testing::MemorySecrets>();
  Harness harness_{[this] {
    Harness::Options options;
    options.secrets = secrets_;
    return options;
  }()};
  Env data_{"XDG_DATA_HOME", (harness_.folder() / "data").string()};
};

// With test_only set, a store that answers and one that fails must both leave the settings at
// their defaults, without even a drive id, and keep no secrets.
TEST_F(CloudCopy, TestingAStoreSavesNothingWhetherItPassesOrFails) {
  EXPECT_EQ(call("move_to_cloud", {{"choice", stand_in(true)}}), Answer::null());
  // The endpoint is a free port on which this test starts no server, so the store can't be
  // reached.
  json refused = {{"settings",
                   {{"provider", "s3"},
                    {"endpoint", "http://127.0.0.1:" + std::to_string(pemrik_sync::testing::free_port())},
                    {"region", "us-east-1"},
                    {"bucket", "drives"}}},
                  {"credentials", {{"access_key", "a"}, {"secret", "b"}}},
                  {"test_only", true}};
  EXPECT_FALSE(call("move_to_cloud", {{"choice", refused}}).ok());
  EXPECT_EQ(storage(), StorageSettings{});
  EXPECT_TRUE(secrets_->all().empty());
}

TEST_F(CloudCopy, AFirstMoveMakesTheIdAndKeyUploadsAndThenSaysCloud) {
  // Keeps the whole result instead of going through call(), because the progress events are
  // checked too.
  const Called moved = harness_.call("move_to_cloud", json{{"choice", stand_in()}}.dump());
  ASSERT_EQ(moved.answer, Answer::null());
  const StorageSettings settings = storage();
  EXPECT_EQ(settings.location, StorageLocation::Cloud);
  ASSERT_TRUE(settings.drive_id);
  EXPECT_TRUE(secrets_->all().contains(cloud_key_item(id())));
  EXPECT_FALSE(secrets_->all().contains(cloud_sign_in_item(id())));
  EXPECT_GT(objects_in(*cloud_folder(id())), 2u);
  ASSERT_FALSE(moved.events.empty());
  // The payload is JSON text. The last event must report the work as complete, with files_done
  // equal to files_total.
  const json last = json::parse(moved.events.back().payload);
  EXPECT_EQ(moved.events.back().name, "storage-progress");
  EXPECT_EQ(last["files_done"], last["files_total"]);

  // Again without a choice: a fresh push to the same store.
  write_file(harness_.root() / "work" / "c.md", "gamma");
  EXPECT_EQ(call("move_to_cloud"), Answer::null());
  // The settings are compared as a whole, so a repeated push may change neither the drive id nor
  // the provider.
  EXPECT_EQ(storage(), settings);
}

TEST_F(CloudCopy, TheRecoveryKeyIsShownOncePerKey) {
  EXPECT_EQ(call("storage_recovery_key"), Answer::error(std::string(kNoCloudCopy)));
  // A drive id left from an earlier attempt, whose flag says shown: the first upload makes
  // the key of that id and clears the flag.
  const std::string earlier = "00112233445566778899aabbccddeeff";
  harness_.edit([&](pemrik_core::config::Config& c) { c.storage.drive_id = earlier; });
  // The flag is planted before any key exists. If the upload left it in place, the first request
  // below would be refused and the user would never see the new key.
  ASSERT_TRUE(secrets_->set(recovery_shown_item(earlier), "yes"));
  ASSERT_EQ(call("move_to_cloud", {{"choice", stand_in()}}), Answer::null());
  EXPECT_EQ(id(), earlier);

  const Answer shown = call("storage_recovery_key");
  ASSERT_TRUE(shown.ok()) << shown.body;
  // The body is a JSON string, so it is parsed before it is compared with the stored key.
  EXPECT_EQ(json::parse(shown.body), secrets_->all().at(cloud_key_item(earlier)));
  EXPECT_EQ(json::parse(shown.body).get<std::string>().size(), 71u);
  // The successful request above set the flag again, so a second one is refused.
  EXPECT_EQ(call("storage_recovery_key"), Answer::error(std::string(kRecoveryKeyShown)));
}

TEST_F(CloudCopy, BackOnThisComputerTheCopyStaysAndAMoveBackNeedsItsKey) {
  ASSERT_EQ(call("move_to_cloud", {{"choice", stand_in()}}), Answer::null());
  const std::size_t kept = objects_in(*cloud_folder(id()));
  // Without deleteCloud only the location changes: the drive id stays in the settings and the
  // store keeps every object, which the count taken beforehand shows.
  EXPECT_EQ(call("move_to_mac"), Answer::null());
  EXPECT_EQ(storage().location, StorageLocation::ThisComputer);
  EXPECT_TRUE(storage().drive_id);
  EXPECT_EQ(objects_in(*cloud_folder(id())), kept);

  // The store holds this drive's copy, so no new key is made for it.
  ASSERT_TRUE(secrets_->remove(cloud_key_item(id())));
  EXPECT_EQ(call("move_to_cloud", {{"choice", stand_in()}}), Answer::error(std::string(kNeedsRecoveryKey)));
  // The refused move must not leave the drive marked as a cloud drive.
  EXPECT_EQ(storage().location, StorageLocation::ThisComputer);
}

TEST_F(CloudCopy, MovingBackWithDeleteCloudEmptiesTheStore) {
  // Asking to delete a copy is an error while there is none, instead of a silent success.
  EXPECT_EQ(call("move_to_mac", {{"deleteCloud", true}}), Answer::error(std::string(kNoCloudCopy)));
  ASSERT_EQ(call("move_to_cloud", {{"choice", stand_in()}}), Answer::null());
  EXPECT_EQ(call("move_to_mac", {{"deleteCloud", true}}), Answer::null());
  EXPECT_EQ(storage().location, StorageLocation::ThisComputer);
  // The store folder itself still exists, since counting the entries of a missing folder would
  // throw.
  EXPECT_EQ(objects_in(*cloud_folder(id())), 0u);
}

TEST_F(CloudCopy, SyncNowDoesNothingOnThisComputerAndSyncsACloudDrive) {
  // On a local drive the command succeeds without sending any progress event.
  const Called idle = harness_.call("sync_cloud_now");
  EXPECT_EQ(idle.answer, Answer::null());
  EXPECT_TRUE(idle.events.empty());

  ASSERT_EQ(call("move_to_cloud", {{"choice", stand_in()}}), Answer::null());
  // A file added after the move gives the pass something new to upload.
  write_file(harness_.root() / "work" / "new.md", "new");
  const Called synced = harness_.call("sync_cloud_now");
  EXPECT_EQ(synced.answer, Answer::null());
  ASSERT_FALSE(synced.events.empty());
  EXPECT_EQ(synced.events.back().name, "storage-progress");
}

TEST_F(CloudCopy, SyncNowWaitsForTheConfigurationLock) {
  // Declared outside the block so that it outlives the lock. wait() comes after the block, because
  // waiting with the lock still held would never end.
  Pending waiting;
  {
    auto held = harness_.state().work.lock();
    waiting = harness_.start("sync_cloud_now");
    // Gives the command time to answer too early. A slow machine can hide such an error here but
    // can't make a correct run fail.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(waiting.answered());
  }
  EXPECT_EQ(waiting.wait().answer, Answer::null());
}

TEST_F(CloudCopy, AMissingBucketSignInIsTheLoopsCloudCopyLine) {
  // Writes the cloud settings directly, without a move, so no bucket sign-in was ever stored for
  // this drive.
  harness_.edit([](pemrik_core::config::Config& c) {
    c.storage.location = StorageLocation::Cloud;
    c.storage.provider = pemrik_core::config::StorageProvider::S3;
    c.storage.drive_id = "00112233445566778899aabbccddeeff";
    c.storage.endpoint = "http://127.0.0.1:9";
    c.storage.region = "us-east-1";
    c.storage.bucket = "drives";
  });
  // Makes the key for this id first, so the missing sign-in is what stops the pass and not a
  // missing key.
  ASSERT_TRUE(cloud_key(*secrets_, "00112233445566778899aabbccddeeff", true));
  const std::string line = "Cloud copy: " + std::string(kNoBucketSignIn);
  // The loop's pass turns the error into a line with the "Cloud copy: " prefix and sends the same
  // line as one sync-done event. The command further down answers with the bare sentence.
  EXPECT_EQ(sync_accounts(harness_.desktop(), harness_.drive()), (std::vector<std::string>{line}));
  ASSERT_EQ(harness_.app().events("sync-done").size(), 1u);
  EXPECT_EQ(json::parse(harness_.app().events("sync-done")[0].payload), line);
  EXPECT_EQ(call("sync_cloud_now"), Answer::error(std::string(kNoBucketSignIn)));
}

TEST_F(CloudCopy, ALostKeyIsTheSyncsSentence) {
  // The drive stays marked as a cloud drive while its key is removed. The sync must then ask for
  // the recovery key, as a move does, and not make a new key.
  ASSERT_EQ(call("move_to_cloud", {{"choice", stand_in()}}), Answer::null());
  ASSERT_TRUE(secrets_->remove(cloud_key_item(id())));
  EXPECT_EQ(call("sync_cloud_now"), Answer::error(std::string(kNeedsRecoveryKey)));
}

// The same moves into a bucket of the S3 test server, whose front checks every signature.
class CloudCopyBucket : public CloudCopy {
protected:
  // Starts one server for the whole suite, so its log and the objects in its bucket carry over
  // from test to test.
  static void SetUpTestSuite() {
    server_folder_ = new pemrik_core::testing::TempFolder();
    server_ = new pemrik_sync::testing::S3rver(server_folder_->path());
  }
  static void TearDownTestSuite() {
    // The server goes first because it works on files in the folder deleted next.
    delete server_;
    delete server_folder_;
  }
  // Overriding replaces the base SetUp, so it is called here to create the vault and its files.
  // The second check stops every test early when the server didn't start.
  void SetUp() override {
    CloudCopy::SetUp();
    ASSERT_TRUE(server_->running());
  }

  // Builds a choice for the test server. A wrong secret makes the signature check fail, and the
  // addressing selects how requests name the bucket. test_only is left out, so the choice leads to
  // a real move.
  json bucket(std::string_view secret = pemrik_sync::testing::kS3rverKey,
              StorageAddressing addressing = StorageAddressing::Path) const {
    const StorageSettings settings = server_->settings("", addressing);
    return {{"settings",
             {{"provider", "s3"},
              {"endpoint", settings.endpoint},
              {"region", settings.region},
              {"bucket", settings.bucket},
              {"addressing", addressing == StorageAddressing::Path ? "path" : "virtual-host"}}},
            {"credentials", {{"access_key", pemrik_sync::testing::kS3rverKey}, {"secret", secret}}}};
  }

  static inline pemrik_core::testing::TempFolder* server_folder_ = nullptr;
  static inline pemrik_sync::testing::S3rver* server_ = nullptr;
};

TEST_F(CloudCopyBucket, AFailedUploadKeepsOnlyTheNewIdAndARepeatReusesIt) {
  EXPECT_FALSE(call("move_to_cloud", {{"choice", bucket("wrong secret")}}).ok());
  const std::string first = id();
  // The id is written to the settings before the upload starts, so it is there although the upload
  // failed. The repeat then goes on under the same id.
  EXPECT_EQ(first.size(), 32u);
  EXPECT_EQ(storage().location, StorageLocation::ThisComputer);
  // Credentials that failed must not be kept.
  EXPECT_FALSE(secrets_->all().contains(cloud_sign_in_item(first)));
  EXPECT_FALSE(call("move_to_cloud", {{"choice", bucket("wrong secret")}}).ok());
  EXPECT_EQ(id(), first);

  ASSERT_EQ(call("move_to_cloud", {{"choice", bucket()}}), Answer::null());
  EXPECT_EQ(id(), first);
  EXPECT_EQ(storage().location, StorageLocation::Cloud);
  EXPECT_EQ(json::parse(secrets_->all().at(cloud_sign_in_item(first))),
            (json{{"access_key", pemrik_sync::testing::kS3rverKey}, {"secret", pemrik_sync::testing::kS3rverKey}}));
  // The loop's pass signs in with the kept sign-in.
  EXPECT_EQ(call("sync_cloud_now"), Answer::null());
}

TEST_F(CloudCopyBucket, AFailedSettingsWriteTakesTheNewSignInBack) {
  // Creates the drive id now. The blocked lock would otherwise make the id's own settings write
  // fail, and the move would stop before the upload.
  ASSERT_TRUE(pemrik_desktop::cloud_identity(harness_.drive(), true));
  // The settings lock is a folder now, so only the last step, the settings write, fails.
  const fs::path lock = harness_.root() / ".pemrik" / "config.lock";
  fs::remove(lock);
  // The child folder makes the lock a folder that isn't empty, which a plain remove can't clear
  // away.
  fs::create_directories(lock / "blocked");
  const std::size_t sets = secrets_->sets;
  const Answer failed = call("move_to_cloud", {{"choice", bucket()}});
  // Clears the obstacle before the checks, so they read the configuration under normal conditions.
  fs::remove_all(lock);
  EXPECT_FALSE(failed.ok());
  // The upload went through and the new key and the sign-in were written before the settings
  // write failed.
  EXPECT_EQ(secrets_->sets, sets + 2);
  EXPECT_EQ(storage().location, StorageLocation::ThisComputer);
  // Only the sign-in is undone. The key stays because the uploaded copy remains in the bucket, and
  // a later move under the same id needs that key.
  EXPECT_FALSE(secrets_->all().contains(cloud_sign_in_item(id())));
  EXPECT_TRUE(secrets_->all().contains(cloud_key_item(id())));
}

TEST_F(CloudCopyBucket, ANewAddressingIsAnotherStoreAndTheCopyGoesThereFirst) {
  ASSERT_EQ(call("move_to_cloud", {{"choice", stand_in()}}), Answer::null());
  ASSERT_EQ(call("move_to_cloud", {{"choice", bucket()}}), Answer::null());
  // From the bucket by path to the same bucket by host name: the copy between stores runs and
  // finds this drive's own copy there, then the push.
  server_->clear_log();
  // Only the addressing differs from the move before, yet that is enough to count as a change of
  // store.
  ASSERT_EQ(
      call("move_to_cloud", {{"choice", bucket(pemrik_sync::testing::kS3rverKey, StorageAddressing::VirtualHost)}}),
      Answer::null());
  EXPECT_EQ(storage().addressing, StorageAddressing::VirtualHost);
  // Path-style requests name the bucket first: the old store was read.
  const auto log = server_->log();
  // With the bucket in the host name a request's target no longer starts with the bucket, so a
  // matching GET can only be a read from the old store.
  EXPECT_TRUE(std::ranges::any_of(
      log, [](const auto& line) { return line.method == "GET" && line.target.starts_with("/pemrik-test/pemrik/"); }));
  // The stand-in copy was left in place by the first change of store.
  EXPECT_GT(objects_in(*cloud_folder(id())), 0u);
}

}  // namespace
}  // namespace pemrik_desktop
