/*
 * Tests an object store that keeps its objects as files in a local folder, the JSON form of an
 * object's record, and the check that keeps paths inside a root and off links. The store tests
 * share a fixture that makes a new store in a temporary folder before each test. They work through
 * the store's own operations and also place files or links straight into its folder, to see how it
 * treats what it did not write.
 */
#include "pemrik_core/cloud_store/store.hpp"

#include "pemrik_core/cloud_store/links.hpp"

#include "drive_fixture.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

namespace pemrik_core::cloud_store {
namespace {

namespace fs = std::filesystem;
using pemrik_core::testing::TempFolder;
using pemrik_core::testing::write_file;

// Gives a name of the right length. It is a valid object name only when `fill` is a hex digit.
std::string hex_name(char fill) { return std::string(64, fill); }

class StandInTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Neither `bucket` nor `drive` exists beforehand, so creating the store has to make both
    // folders.
    auto made = StandIn::create(folder_.path() / "bucket" / "drive");
    ASSERT_TRUE(made) << made.error().message();
    store_.emplace(*made);
  }
  StandIn& store() { return *store_; }
  fs::path folder() const { return store_->folder(); }

  TempFolder folder_;
  // Empty until `SetUp` has run, so `store()` must not be used earlier. Declared after `folder_`,
  // it is destroyed before the folder it works in.
  std::optional<StandIn> store_;
};

TEST_F(StandInTest, ObjectsRoundTripAndMissingOnesAreNotFound) {
  // Six letters and 58 zeros make the 64 characters a name needs. Upper-case digits are valid, and
  // the file keeps them unchanged.
  const std::string upper = "ABCDEF" + std::string(58, '0');
  ASSERT_TRUE(store().put(upper, "sealed bytes"));
  EXPECT_TRUE(fs::exists(folder() / upper));
  EXPECT_EQ(*store().get(upper), "sealed bytes");
  ASSERT_TRUE(store().put(upper, "replaced"));
  EXPECT_EQ(*store().get(upper), "replaced");

  auto missing = store().get(hex_name('1'));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is<error::NotFound>());
  EXPECT_EQ(missing.error().message(), "not found: " + hex_name('1'));

  EXPECT_TRUE(store().remove(upper));
  EXPECT_TRUE(store().remove(upper));  // already gone
  EXPECT_TRUE(store().get(upper).error().is<error::NotFound>());

  ASSERT_TRUE(store().put_verified(hex_name('2'), "checked"));
  EXPECT_EQ(*store().get(hex_name('2')), "checked");
}

TEST_F(StandInTest, InvalidNamesAreRefusedByEveryOperation) {
  // The first two names are one character too short and one too long. The other two have exactly
  // 64 characters, so only their content can refuse them: a `g`, and a path that climbs out of the
  // folder.
  for (const std::string& bad : {std::string(63, 'a'), std::string(65, 'a'), "g" + std::string(63, 'a'),
                                 std::string(60, 'a') + "../x"}) {
    EXPECT_EQ(store().put(bad, "x").error().message(), kInvalidObjectName) << bad;
    EXPECT_EQ(store().put_verified(bad, "x").error().message(), kInvalidObjectName);
    EXPECT_EQ(store().get(bad).error().message(), kInvalidObjectName);
    EXPECT_EQ(store().remove(bad).error().message(), kInvalidObjectName);
  }
}

TEST_F(StandInTest, ListingIsSortedFilteredAndHashed) {
  const std::string device_a = std::string(kDeviceManifestPrefix) + std::string(32, 'a');
  const std::string device_b = std::string(kDeviceManifestPrefix) + std::string(32, 'b');
  // The objects are stored in an order other than the expected one, so the listing has to sort
  // them itself.
  ASSERT_TRUE(store().put(device_b, "bb"));
  ASSERT_TRUE(store().put(std::string(kManifestName), "manifest"));
  ASSERT_TRUE(store().put(device_a, "a"));
  ASSERT_TRUE(store().put(hex_name('0'), ""));
  // Leftover temporary files and hidden files hold a dot and are not objects.
  write_file(folder() / (hex_name('3') + ".123-4.tmp"), "half");
  write_file(folder() / ".DS_Store", "junk");

  auto all = store().list("");
  ASSERT_TRUE(all);
  std::vector<std::string> keys;
  for (const auto& o : *all) {
    keys.push_back(o.key);
    // Each listed record must equal one computed from the bytes that `get` returns, which checks
    // size and hash together.
    EXPECT_EQ(o, object(o.key, *store().get(o.key)));
  }
  EXPECT_EQ(keys, (std::vector<std::string>{hex_name('0'), device_a, device_b, std::string(kManifestName)}));
  EXPECT_EQ((*all)[0].hash, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ((*all)[2].size, 2u);

  auto devices = store().inventory(kDeviceManifestPrefix);
  ASSERT_TRUE(devices);
  ASSERT_EQ(devices->size(), 2u);
  EXPECT_EQ((*devices)[0].key, device_a);
  EXPECT_FALSE((*devices)[0].hash.empty());

  // Unlike the files with a dot, a dotless file with an invalid name is not passed over. It fails
  // the whole listing, even when only device manifests are asked for.
  write_file(folder() / "stray", "x");
  EXPECT_EQ(store().list("").error().message(), kInvalidObjectName);
  EXPECT_EQ(store().inventory(kDeviceManifestPrefix).error().message(), kInvalidObjectName);
}

TEST_F(StandInTest, LinkedObjectFilesAreRefused) {
  write_file(folder_.path() / "elsewhere", "secret");
  fs::create_symlink(folder_.path() / "elsewhere", folder() / hex_name('4'));
  EXPECT_EQ(store().get(hex_name('4')).error().message(), kThroughLinks);
  EXPECT_EQ(store().put(hex_name('4'), "x").error().message(), kThroughLinks);
  EXPECT_EQ(store().remove(hex_name('4')).error().message(), kThroughLinks);
  // A single linked object is enough to fail the listing.
  EXPECT_EQ(store().list("").error().message(), kThroughLinks);
  // Shows that neither the `put` nor the `remove` above reached the file behind the link.
  EXPECT_EQ(pemrik_core::testing::read_file(folder_.path() / "elsewhere"), "secret");
}

TEST(ObjectRecord, JsonKeepsKeyOrderAndNeedsEveryKey) {
  const Object o = object("k", "abc");
  EXPECT_EQ(to_json(o).dump(),
            R"({"key":"k","size":3,"hash":"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"})");
  // Keys may come in another order and unknown ones are ignored, but the last check shows that a
  // missing `hash` is refused.
  auto back = object_from_json(nlohmann::json::parse(R"({"hash":"h","size":3,"key":"k","extra":1})"));
  ASSERT_TRUE(back);
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(*back, (Object{"k", 3, "h"}));
  EXPECT_FALSE(object_from_json(nlohmann::json::parse(R"({"key":"k","size":3})")));
}

TEST(LinkCheck, PathsOutsideOrThroughLinksAreRefused) {
  TempFolder folder;
  const fs::path root = folder.path() / "drive";
  fs::create_directories(root / "real");
  fs::create_directory_symlink(root / "real", root / "linked");
  fs::create_directory_symlink(root, folder.path() / "root-link");

  // Parts of the path that do not exist yet are no obstacle.
  EXPECT_TRUE(no_links(root, root / "real" / "not" / "yet"));
  // The link points to a folder inside the root and is refused all the same.
  EXPECT_EQ(no_links(root, root / "linked" / "a").error().message(), kThroughLinks);
  EXPECT_EQ(no_links(root, folder.path() / "other" / "a").error().message(), kOutsideDrive);
  // `drive2` begins with the letters of `drive`, so a plain text prefix test would wrongly take it
  // as inside the root.
  EXPECT_EQ(no_links(root, folder.path() / "drive2" / "a").error().message(), kOutsideDrive);
  // The root itself is not examined.
  EXPECT_TRUE(no_links(folder.path() / "root-link", folder.path() / "root-link" / "real"));
}

}  // namespace
}  // namespace pemrik_core::cloud_store
