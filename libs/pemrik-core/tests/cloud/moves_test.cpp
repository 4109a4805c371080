// Copying a cloud copy between stores, bringing the drive back, and checking a store.
#include "pemrik_core/cloud/moves.hpp"

#include "pemrik_core/cloud/pull.hpp"
#include "pemrik_core/cloud/push.hpp"
#include "pemrik_core/cloud/sync.hpp"
#include "pemrik_core/cloud_store/records.hpp"
#include "pemrik_core/pairing.hpp"
#include "pemrik_core/standins.hpp"

#include "cloud_fixture.hpp"

#include <gtest/gtest.h>

namespace pemrik_core::cloud {
namespace {

namespace fs = std::filesystem;
using pemrik_core::testing::read_file;
using pemrik_core::testing::write_file;

class MovesTest : public testing::CloudTest {
protected:
  void SetUp() override {
    CloudTest::SetUp();
    edit([](config::Config& settings) { settings.storage.location = config::StorageLocation::Cloud; });
    target_.emplace(*cloud_store::StandIn::create(folder_.path() / "target"));
    add("/personal/a.md", "a");
    add("/personal/b.jpg", "photo");
  }
  cloud_store::StandIn& target() { return *target_; }
  std::vector<std::string> names(cloud_store::StandIn& store) {
    std::vector<std::string> out;
    const auto listed = store.list("");
    for (const auto& object : *listed) out.push_back(object.key);
    return out;
  }
  std::optional<cloud_store::StandIn> target_;
};

TEST_F(MovesTest, ASyncedCopyMovesWholeWithManifestsLastAndInvitationsLeftBehind) {
  ASSERT_TRUE(push(drive(), store(), key_, nullptr));
  ASSERT_TRUE(sync(drive(), store(), key_, nullptr));
  ASSERT_TRUE(pairing::create(store(), std::string(32, 'd'), key_, 1));
  testing::WatchedStore watched(target());
  ASSERT_TRUE(copy_provider(store(), watched, key_));
  auto expected = names(store());
  std::erase_if(expected, [](const std::string& n) { return n.starts_with(cloud_store::kPairingPrefix); });
  EXPECT_EQ(names(target()), expected);
  const auto first_manifest = std::find_if(watched.puts.begin(), watched.puts.end(), [](const std::string& n) {
    return n == cloud_store::kManifestName || n.starts_with(cloud_store::kDeviceManifestPrefix);
  });
  EXPECT_EQ(std::distance(first_manifest, watched.puts.end()), 2);  // the marker and one device manifest
  auto restored = pull(target(), key_, beside("restored"), nullptr);
  ASSERT_TRUE(restored) << restored.error().message();
  EXPECT_EQ(read_file(beside("restored") / "personal" / "b.jpg"), "photo");

  // A target that holds the same drive's copy is copied over in place.
  ASSERT_TRUE(copy_provider(store(), target(), key_));
}

TEST_F(MovesTest, ATargetHoldingSomethingElseIsRefusedBeforeAnyWrite) {
  ASSERT_TRUE(push(drive(), store(), key_, nullptr));
  const std::string foreign(64, 'f');
  ASSERT_TRUE(target().put(foreign, "someone else's"));
  testing::WatchedStore watched(target());
  EXPECT_EQ(copy_provider(store(), watched, key_).error().message(), kEmptyBucket);
  EXPECT_TRUE(watched.puts.empty());
  ASSERT_TRUE(sync(drive(), store(), key_, nullptr));
  EXPECT_EQ(copy_provider(store(), watched, key_).error().message(), kEmptyBucket);
  EXPECT_TRUE(watched.puts.empty());
}

// A folder holding another drive's copy, whose manifest this key cannot open, is refused with
// the same sentence as any other foreign object, whether that copy was uploaded whole or kept
// by sync, and whether the copy being moved was.
TEST_F(MovesTest, ATargetHoldingAnotherDrivesCopyIsRefusedAsNotEmpty) {
  const auto other = cloud_store::new_key();
  ASSERT_TRUE(other);
  ASSERT_TRUE(push(drive(), store(), key_, nullptr));
  for (const std::string& name : {std::string(cloud_store::kManifestName), device_manifest_name(std::string(32, 'e'))}) {
    auto foreign = cloud_store::StandIn::create(folder_.path() / ("foreign-" + name.substr(0, 8)));
    ASSERT_TRUE(foreign->put(name, *cloud_store::seal(*other, name, "another drive's manifest")));
    testing::WatchedStore watched(*foreign);
    EXPECT_EQ(copy_provider(store(), watched, key_).error().message(), kEmptyBucket) << name;
    ASSERT_TRUE(sync(drive(), store(), key_, nullptr));
    EXPECT_EQ(copy_provider(store(), watched, key_).error().message(), kEmptyBucket) << name;
    EXPECT_TRUE(watched.puts.empty()) << name;
  }
}

// A target holding this drive's own copy, damaged: what its manifests hold tells it from
// another drive's, so it is named as damaged, not as a folder to empty. A whole copy missing
// one of its pieces is damaged too, not a bare missing name.
TEST_F(MovesTest, ADamagedCopyOfThisDriveIsToldFromAnotherDrivesCopy) {
  ASSERT_TRUE(sync(drive(), store(), key_, nullptr));
  ASSERT_TRUE(copy_provider(store(), target(), key_));
  const auto devices = target().list(cloud_store::kDeviceManifestPrefix);
  ASSERT_TRUE(devices && !devices->empty());
  const std::string device = devices->front().key;
  ASSERT_TRUE(target().put(device, target().get(device)->substr(0, 40)));
  EXPECT_EQ(copy_provider(store(), target(), key_).error().message(), cloud_store::kDamaged);

  auto whole = cloud_store::StandIn::create(folder_.path() / "whole");
  ASSERT_TRUE(push(drive(), *whole, key_, nullptr));
  const auto manifest = *cloud_store::decode_manifest(key_, *whole->get(cloud_store::kManifestName));
  for (const auto& file : manifest.files)
    if (!file.objects.empty()) {
      ASSERT_TRUE(whole->remove(file.objects.front().key));
      break;
    }
  auto empty = cloud_store::StandIn::create(folder_.path() / "empty");
  EXPECT_EQ(copy_provider(*whole, *empty, key_).error().message(), kPullDamaged);
}

TEST_F(MovesTest, AWholeCopyUploadMovesOntoSomeOfItsOwnPieces) {
  ASSERT_TRUE(push(drive(), store(), key_, nullptr));
  const auto pieces = names(store());
  const std::string piece = pieces.front() == cloud_store::kManifestName ? pieces.back() : pieces.front();
  ASSERT_TRUE(target().put(piece, *store().get(piece)));
  testing::WatchedStore watched(target());
  ASSERT_TRUE(copy_provider(store(), watched, key_));
  EXPECT_EQ(watched.puts.back(), cloud_store::kManifestName);
  EXPECT_EQ(names(target()), pieces);
  EXPECT_EQ(*target().get(cloud_store::kManifestName), *store().get(cloud_store::kManifestName));

  // A piece that no longer matches its record stops the copy.
  ASSERT_TRUE(store().put(piece, "spoilt"));
  auto fresh = cloud_store::StandIn::create(folder_.path() / "fresh");
  EXPECT_EQ(copy_provider(store(), *fresh, key_).error().message(), kPullDamaged);
}

TEST_F(MovesTest, ObjectsChangingBetweenListingAndReadingStopTheCopy) {
  ASSERT_TRUE(push(drive(), store(), key_, nullptr));
  ASSERT_TRUE(sync(drive(), store(), key_, nullptr));
  testing::WatchedStore changing(store());
  int gets = 0;
  changing.on_get = [&](std::string& bytes) {
    if (++gets > 3) bytes += "!";  // past the reading of the manifests
  };
  EXPECT_EQ(copy_provider(changing, target(), key_).error().message(), kChangedWhileCopyingStores);
}

TEST_F(MovesTest, BringingTheDriveBackDeletesTheCopyOnlyWhenAsked) {
  ASSERT_TRUE(push(drive(), store(), key_, nullptr));
  const auto before = names(store());
  ASSERT_TRUE(move_to_mac(drive(), store(), false));
  EXPECT_EQ(drive().config()->storage.location, config::StorageLocation::ThisComputer);
  EXPECT_EQ(names(store()), before);

  edit([](config::Config& settings) { settings.storage.location = config::StorageLocation::Cloud; });
  ASSERT_TRUE(move_to_mac(drive(), store(), true));
  EXPECT_TRUE(names(store()).empty());
  EXPECT_FALSE(fs::exists(drive().program_folder() / "cloud.json"));
}

TEST_F(MovesTest, BringingTheDriveBackNeedsEveryOriginalAndNoOtherComputer) {
  ASSERT_TRUE(push(drive(), store(), key_, nullptr));
  ASSERT_TRUE(sync(drive(), store(), key_, nullptr));
  auto joined = pull_standins(store(), key_, beside("B"), nullptr);
  ASSERT_TRUE(joined);
  ASSERT_TRUE(sync(*joined, store(), key_, nullptr));
  const auto before = names(store());

  // The other computer's photo is a stand-in there: it cannot come back without it.
  EXPECT_EQ(move_to_mac(*joined, store(), false).error().message(), kDownloadOriginals);
  EXPECT_EQ(joined->config()->storage.location, config::StorageLocation::Cloud);
  // Deleting the copy while another computer's device manifest is there is refused first.
  EXPECT_EQ(move_to_mac(drive(), store(), true).error().message(), kOtherComputers);
  EXPECT_EQ(drive().config()->storage.location, config::StorageLocation::Cloud);
  EXPECT_EQ(names(store()), before);
}

TEST_F(MovesTest, TheConnectionCheckFindsAStoreThatAltersBytes) {
  ASSERT_TRUE(test_connection(store()));
  EXPECT_TRUE(names(store()).empty());
  testing::WatchedStore altering(store());
  altering.on_get = [](std::string& bytes) { bytes[0] ^= 1; };
  EXPECT_EQ(test_connection(altering).error().message(), kBucketAltered);
  EXPECT_TRUE(names(store()).empty());  // the test object is deleted all the same

  testing::WatchedStore counting(store());
  int gets = 0;
  counting.on_get = [&](std::string&) { ++gets; };
  EXPECT_TRUE(verify(counting, {}));
  EXPECT_EQ(gets, 0);
  ASSERT_TRUE(store().put(std::string(64, 'a'), "x"));
  EXPECT_TRUE(verify(store(), {cloud_store::object(std::string(64, 'a'), "x")}));
  EXPECT_EQ(verify(store(), {cloud_store::object(std::string(64, 'a'), "y")}).error().message(), cloud_store::kNotVerified);
}

}  // namespace
}  // namespace pemrik_core::cloud
