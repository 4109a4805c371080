// The cloud copy in a real S3 server (s3rver) through the signature-checking front: every
// road of the cloud copy as it runs against the local folder store, large objects, paged
// listings, and what a wrong key or a missing bucket says.
#include "s3rver_fixture.hpp"

#include "pemrik_core/cloud/moves.hpp"
#include "pemrik_core/cloud/pull.hpp"
#include "pemrik_core/cloud/push.hpp"
#include "pemrik_core/cloud/sync.hpp"
#include "pemrik_core/hash.hpp"
#include "pemrik_core/pairing.hpp"

#include "cloud_fixture.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>

namespace pemrik_sync::s3 {
namespace {

namespace fs = std::filesystem;
namespace cloud = pemrik_core::cloud;
namespace cloud_store = pemrik_core::cloud_store;
using pemrik_core::testing::TempFolder;
using pemrik_core::testing::tree;

constexpr std::uint64_t MiB = std::uint64_t{1} << 20;

// One server serves the whole suite, as starting it is slow. Tests are kept apart by a new drive
// id and an emptied log for each, not by emptying the bucket: objects of earlier tests stay there
// below other prefixes.
class S3rverTest : public pemrik_core::testing::CloudTest {
protected:
  static void SetUpTestSuite() {
    folder_of_server_ = new TempFolder();
    server_ = new testing::S3rver(folder_of_server_->path());
  }
  static void TearDownTestSuite() {
    // The server goes first, since both processes work with files in the folder.
    delete server_;
    delete folder_of_server_;
  }
  void SetUp() override {
    // A failed ASSERT in SetUp makes the test body be skipped, so no test runs against a dead
    // server.
    ASSERT_TRUE(server_->running());
    CloudTest::SetUp();
    server_->clear_log();
    drive_id_ = *cloud_store::new_drive_id();
  }
  // Nothing a test sent was refused by the front.
  void TearDown() override {
    // Applies to every test that does not set the flag, so a wrongly signed request fails a test
    // even if its own checks pass.
    if (!expect_refusal_) {
      for (const auto& line : server_->log()) EXPECT_FALSE(line.refused) << line.method << " " << line.target;
    }
  }
  const testing::S3rver& server() const { return *server_; }
  // Without an argument the store is for the current test's drive; another id gives a second drive
  // in the same bucket.
  S3 bucket(std::string_view drive_id = {}) const { return server_->store(drive_id.empty() ? drive_id_ : drive_id); }
  // The object names aws lists below a drive's prefix.
  std::vector<std::string> aws_names(std::string_view drive_id) const {
    // Output that is not JSON gives no names rather than an exception.
    auto listed = nlohmann::json::parse(
        server().aws("s3api list-objects-v2 --bucket pemrik-test --prefix pemrik/" + std::string(drive_id) + "/"),
        nullptr, false);
    // Each key is cut after "pemrik/" (7 characters) and the drive id with its slash (33), so what
    // is left is the bare object name.
    std::vector<std::string> names;
    if (listed.is_object() && listed.contains("Contents"))
      for (const auto& entry : listed["Contents"])
        names.push_back(entry["Key"].get<std::string>().substr(std::string("pemrik/").size() + 33));
    std::sort(names.begin(), names.end());
    return names;
  }
  // Keeps the order in which the store lists its objects, unlike aws_names, which sorts; comparing
  // the result with objects() therefore checks the order too.
  std::vector<std::string> names(cloud_store::ObjectStore& store) {
    auto listed = store.inventory("");
    EXPECT_TRUE(listed) << listed.error().message();
    std::vector<std::string> out;
    if (listed)
      for (const auto& object : *listed) out.push_back(object.key);
    return out;
  }

  static TempFolder* folder_of_server_;
  static testing::S3rver* server_;
  std::string drive_id_;
  // Set by a test that sends badly signed requests on purpose, to switch off the check in
  // TearDown.
  bool expect_refusal_ = false;
};
TempFolder* S3rverTest::folder_of_server_ = nullptr;
testing::S3rver* S3rverTest::server_ = nullptr;

TEST_F(S3rverTest, PushAndPullGiveTheSameDriveAndAwsListsWhatTheFolderStoreHolds) {
  // Virtual-host addressing is tried with a connection test; the rest of this test uses path
  // addressing.
  S3 virtual_host = server().store(drive_id_, pemrik_core::config::StorageAddressing::VirtualHost);
  ASSERT_TRUE(cloud::test_connection(virtual_host));
  add("/notes/plan.md", "# plan\n");
  add("/notes/deep/a b.txt", std::string(300'000, 'q'));
  S3 store = bucket();
  auto pushed = cloud::push(drive(), store, key_, nullptr);
  ASSERT_TRUE(pushed) << pushed.error().message();
  auto pulled = cloud::pull(store, key_, beside("pulled"), nullptr);
  ASSERT_TRUE(pulled) << pulled.error().message();
  // diff exits with 0 only if both trees are equal. The .pemrik folder is left out of the
  // comparison.
  auto [status, out] = pemrik_core::testing::run_command("diff -r -x .pemrik " +
                                                         pemrik_core::testing::quoted(root()) + " " +
                                                         pemrik_core::testing::quoted(pulled->root()));
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, "");

  // Copies the bucket into the local folder store, whose names then serve as the measure for two
  // listings: one by the aws tool, one by the store itself. this-> is needed because the local
  // variable hides the member function.
  auto copied = cloud::copy_provider(store, this->store(), key_);
  ASSERT_TRUE(copied) << copied.error().message();
  EXPECT_EQ(aws_names(drive_id_), objects());
  EXPECT_EQ(names(store), objects());
}

TEST_F(S3rverTest, TwoComputersSyncAndPairThroughTheBucket) {
  edit([](pemrik_core::config::Config& settings) { settings.storage.location = pemrik_core::config::StorageLocation::Cloud; });
  S3 store = bucket();
  add("/a.txt", "from A");
  ASSERT_TRUE(cloud::push(drive(), store, key_, nullptr));

  auto invitation = pemrik_core::pairing::create(store, drive_id_, key_, pemrik_core::testing::kSomeTime);
  ASSERT_TRUE(invitation) << invitation.error().message();
  auto redeemed = pemrik_core::pairing::redeem(store, drive_id_, invitation->code, pemrik_core::testing::kSomeTime + 1);
  ASSERT_TRUE(redeemed) << redeemed.error().message();
  // The invitation must hand over the very same drive key; the second computer works with the
  // redeemed one from here on.
  EXPECT_EQ(pemrik_core::hash::hex(redeemed->view()), pemrik_core::hash::hex(key_.view()));

  auto joined = cloud::pull_standins(store, *redeemed, beside("B"), nullptr);
  ASSERT_TRUE(joined) << joined.error().message();
  pemrik_core::testing::write_file(joined->root() / "b.txt", "from B");
  // The order matters: B has to sync first to bring b.txt into the bucket, and only then can A's
  // sync fetch it.
  auto on_b = cloud::sync(*joined, store, *redeemed, nullptr);
  ASSERT_TRUE(on_b) << on_b.error().message();
  auto on_a = cloud::sync(drive(), store, key_, nullptr);
  ASSERT_TRUE(on_a) << on_a.error().message();
  EXPECT_EQ(pemrik_core::testing::read_file(root() / "b.txt"), "from B");
}

TEST_F(S3rverTest, MovesBetweenStoresKeepListingsAndDeletionEmptiesOnlyThisDrive) {
  add("/keep.txt", "kept");
  ASSERT_TRUE(cloud::push(drive(), this->store(), key_, nullptr));
  S3 store = bucket();
  // The objects go from the folder store to the bucket and on to a second folder store, and both
  // copies must list the same names as the first.
  ASSERT_TRUE(cloud::copy_provider(this->store(), store, key_));
  auto back = cloud_store::StandIn::create(beside("back"));
  ASSERT_TRUE(back);
  ASSERT_TRUE(cloud::copy_provider(store, *back, key_));
  EXPECT_EQ(names(*back), objects());
  EXPECT_EQ(names(store), objects());

  // A second drive in the same bucket, with one object, shows whether the deletion keeps to its
  // own prefix.
  const std::string other = *cloud_store::new_drive_id();
  S3 neighbour = bucket(other);
  ASSERT_TRUE(neighbour.put(std::string(64, '7'), "another drive"));
  // The drive was pushed to the local store, so its settings must name the bucket before it can be
  // moved away from there.
  edit([&](pemrik_core::config::Config& settings) {
    settings.storage = server().settings(drive_id_);
  });
  auto moved = cloud::move_to_mac(drive(), store, true);
  ASSERT_TRUE(moved) << moved.error().message();
  EXPECT_TRUE(aws_names(drive_id_).empty());
  EXPECT_EQ(aws_names(other), std::vector<std::string>{std::string(64, '7')});
}

TEST_F(S3rverTest, WrongKeysAndAMissingBucketSayWhatIsWrong) {
  // Set before the first request, because TearDown would otherwise report the refusals this test
  // provokes.
  expect_refusal_ = true;
  const std::string name(64, 'b');
  S3 wrong_secret = server().store(drive_id_, pemrik_core::config::StorageAddressing::Path,
                                   {std::string(testing::kS3rverKey), "not the secret"});
  EXPECT_EQ(wrong_secret.get(name).error().message(), kWrongKey);
  // The log proves that the front itself turned the request down, and the store still reports a
  // wrong key.
  ASSERT_FALSE(server().log().empty());
  EXPECT_TRUE(server().log().back().refused);

  // The front passes requests of keys it does not know; the server refuses them itself.
  S3 wrong_key = server().store(drive_id_, pemrik_core::config::StorageAddressing::Path, {"NOBODY", "S3RVER"});
  EXPECT_EQ(wrong_key.get(name).error().message(), kWrongKey);
  // Correct keys with a bucket the server was not set up with: the request passes the signature
  // check and fails at the bucket.
  S3 missing = server().store(drive_id_, pemrik_core::config::StorageAddressing::Path,
                              {std::string(testing::kS3rverKey), std::string(testing::kS3rverKey)}, "no-such-bucket");
  EXPECT_EQ(missing.get(name).error().message(), kNoBucket);

  // The aws tool signs as the front expects.
  server().clear_log();
  server().aws("s3api list-objects-v2 --bucket pemrik-test --prefix pemrik/");
  ASSERT_FALSE(server().log().empty());
  // TearDown checks nothing in this test, so the check is made here, on a log cleared of the
  // earlier refusals.
  for (const auto& line : server().log()) EXPECT_FALSE(line.refused) << line.target;
}

// 64 MiB is the last size sent in one request. One byte more makes eight full parts of 8 MiB and a
// ninth part of a single byte.
TEST_F(S3rverTest, LargeObjectsGoWholeUpTo64MiBAndInNinePartsAbove) {
  S3 store = bucket();
  std::string bytes(64 * MiB, '\0');
  // Writes a block number, cut to one byte, at the start of each 4096 bytes, so that the content
  // is not uniform.
  for (std::size_t i = 0; i < bytes.size(); i += 4096) bytes[i] = static_cast<char>(i / 4096);
  const std::string whole(64, 'c');
  ASSERT_TRUE(store.put(whole, bytes));
  auto log = server().log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].method, "PUT");

  bytes += 'x';
  const std::string parted(64, 'd');
  // Cleared so that the counts below cover the upload in parts alone.
  server().clear_log();
  auto verified = store.put_verified(parted, bytes);
  ASSERT_TRUE(verified) << verified.error().message();
  log = server().log();
  const auto parts = std::count_if(log.begin(), log.end(), [](const testing::Logged& line) {
    return line.method == "PUT" && line.target.find("partNumber=") != std::string::npos;
  });
  EXPECT_EQ(parts, 9);
  EXPECT_EQ(log.size(), 11u);  // the start, nine parts, the completion
  auto read = store.get(parted);
  ASSERT_TRUE(read);
  // EXPECT_EQ would print both strings on a mismatch, more than 64 MiB each.
  EXPECT_TRUE(*read == bytes);
  // Takes the extra byte off again, which restores the content stored under the first name.
  bytes.pop_back();
  read = store.get(whole);
  ASSERT_TRUE(read);
  EXPECT_TRUE(*read == bytes);
}

// S3 returns at most 1000 names per page, so 2500 objects need pages of 1000, 1000 and 500, each
// one request in the front's log.
TEST_F(S3rverTest, AnInventoryOf2500ObjectsWalksThreePages) {
  S3 store = bucket();
  // Filled straight into the server: only the listing needs to pass the front.
  auto settings = server().settings(drive_id_);
  settings.endpoint = "http://127.0.0.1:" + std::to_string(server().server_port());
  auto direct = S3::create(settings, {"S3RVER", "S3RVER"}, drive_id_);
  ASSERT_TRUE(direct);
  std::vector<std::thread> workers;
  // Worker 0 writes 0, 8, 16 and so on, worker 1 writes 1, 9, 17: each number is written once, and
  // the workers share no name.
  for (int worker = 0; worker < 8; ++worker)
    workers.emplace_back([&, worker] {
      for (int i = worker; i < 2500; i += 8) {
        // 64 hexadecimal digits and the closing null character. The leading zeros make the order
        // of names equal the order of numbers.
        char name[65];
        std::snprintf(name, sizeof name, "%064x", i);
        EXPECT_TRUE(direct->put(name, std::to_string(i)));
      }
    });
  // All objects must be in place before the listing, and the threads use local variables by
  // reference.
  for (auto& worker : workers) worker.join();
  server().clear_log();
  auto listed = store.inventory("");
  ASSERT_TRUE(listed) << listed.error().message();
  EXPECT_EQ(listed->size(), 2500u);
  EXPECT_EQ(server().log().size(), 3u);
  // The last name ends in 9c3, which is 2499, and its content is that number as four characters.
  EXPECT_EQ(listed->back().size, 4u);
  // 61 zeros and two digits make 63 characters, which leaves one digit open.
  auto some = store.inventory(std::string(61, '0') + "9c");
  ASSERT_TRUE(some);
  EXPECT_EQ(some->size(), 4u);  // 9c0 to 9c3
  // 9c4 is 2500, the first number that was not stored. A prefix as long as a full name is allowed
  // and finds nothing.
  auto one = store.inventory(std::string(61, '0') + "9c4");
  ASSERT_TRUE(one);
  EXPECT_EQ(one->size(), 0u);
  one = store.inventory(std::string(61, '0') + "9C3");
  ASSERT_TRUE(one);
  EXPECT_EQ(one->size(), 0u) << "names are listed as stored, in lower case";
}

}  // namespace
}  // namespace pemrik_sync::s3
