// The three states of a drive told from the disk, and mounting images where they belong.
#include "pemrik_lock/image.hpp"

#include "lock_fixture.hpp"

#include <gtest/gtest.h>

namespace pemrik_lock::testing {
namespace {

TEST(DriveState, ToldFromTheImageTheMountAndTheSettingsFile) {
  struct Case {
    const char* what;
    bool image;
    bool folder;
    const char* settings;  // "file", "folder" or nothing
    State expected;
  };
  const Case cases[] = {
      {"no image, no folder", false, false, nullptr, State::Plain},
      {"no image beside a drive", false, true, "file", State::Plain},
      {"an image beside a drive", true, true, "file", State::Plain},
      {"an image beside a folder without settings", true, true, nullptr, State::Locked},
      {"an image beside a folder whose settings file is a folder", true, true, "folder", State::Locked},
      {"an image and no folder", true, false, nullptr, State::Locked},
  };
  // The image under its name, and under the name earlier builds gave it.
  for (const char* image : {"Pemrik.encrypted", "Pemrik.sparsebundle"})
  for (const auto& c : cases) {
    TempFolder folder;
    const fs::path root = folder.path() / "Pemrik";
    if (c.image) fs::create_directories(folder.path() / image);
    if (c.folder) fs::create_directories(root / ".pemrik");
    if (c.settings && std::string_view(c.settings) == "file") write(root / ".pemrik" / "config.toml", "version = 1\n");
    if (c.settings && std::string_view(c.settings) == "folder") fs::create_directories(root / ".pemrik" / "config.toml");
    EXPECT_EQ(state(root), c.expected) << c.what << ", " << image;
    EXPECT_EQ(state(root / "." / ".." / "Pemrik"), c.expected) << c.what << ", named with dots, " << image;
  }
  EXPECT_EQ(state_name(State::Plain), "plain");
  EXPECT_EQ(state_name(State::Locked), "locked");
  EXPECT_EQ(state_name(State::Unlocked), "unlocked");
}

class Image : public ::testing::Test {
protected:
  void SetUp() override {
    if (auto why = why_no_fuse()) GTEST_SKIP() << "mounts encrypted images, but " << *why;
    ASSERT_TRUE(create_image(image_, kKey, {10}));
  }
  static constexpr std::string_view kKey = "AAAA-BBBB";
  TempFolder folder_;
  // A name the mount table escapes (the space) and gocryptfs shows otherwise (the comma).
  fs::path image_ = folder_.path() / "My drive, at home.encrypted";
};

TEST_F(Image, AnImageMountedElsewhereIsFoundAndLetGoBeforeItIsAttached) {
  const fs::path elsewhere = folder_.path() / "elsewhere";
  const fs::path root = folder_.path() / "My drive, at home";
  EXPECT_EQ(mode_of(image_), 0700u);
  EXPECT_FALSE(attached_device(image_));
  ASSERT_TRUE(attach(image_, elsewhere, kKey));
  EXPECT_EQ(attached_device(image_), elsewhere);
  write(elsewhere / "note.md", "hello");

  ASSERT_TRUE(attach(image_, root, kKey));
  EXPECT_EQ(attached_device(image_), root);
  EXPECT_EQ(state(root), State::Unlocked);
  EXPECT_EQ(read(root / "note.md"), "hello");
  EXPECT_TRUE(fs::is_empty(elsewhere));
  // Attaching where it already is changes nothing.
  EXPECT_TRUE(attach(image_, root, kKey));

  ASSERT_TRUE(detach(image_, root));
  EXPECT_FALSE(attached_device(image_));
  EXPECT_TRUE(let_go(image_));
  // Nothing mounted at the folder any more: the tool's own failure, told as it said it.
  auto refused = detach(image_, root);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message().starts_with("fusermount3: ")) << refused.error().message();
}

TEST_F(Image, TheKeyIsCheckedWithoutAttachingTheImage) {
  EXPECT_TRUE(check_key(image_, kKey));
  EXPECT_TRUE(check_key(image_, "AAAA-BBBC").error().is<error::WrongKey>());
  EXPECT_TRUE(attach(image_, folder_.path() / "m", "AAAA-BBBC").error().is<error::WrongKey>());
  EXPECT_FALSE(attached_device(image_));
  EXPECT_TRUE(fs::is_empty(folder_.path() / "m"));
}

}  // namespace
}  // namespace pemrik_lock::testing
