// Reading a photo the user picked, on real files: PNG and JPEG made by ImageMagick, HEIC made
// by heif-enc (turned into a JPEG no larger than 2048 pixels), links, folders, names, and the
// 20 MB bound at its exact edge.
#include "pemrik_desktop/commands/ai/picked_photos.hpp"

#include "pemrik_core_testing/temp_drive.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace pemrik_desktop {
namespace {

namespace fs = std::filesystem;

// Makes real pictures with command line tools, marks some paths as picked, and reads them through
// read_picked_image_file. Success and refusal are folded into one string, the type or the error
// sentence, so a table can hold both. The picked set belongs to the fixture and is passed to each
// read, so a test must pick a path before it can expect anything but the first refusal.
class PickedPhotoTest : public ::testing::Test {
protected:
  fs::path at(const std::string& name) const { return temp_.path() / name; }
  std::string path(const std::string& name) const { return at(name).string(); }
  // ASSERT_EQ needs a function that returns void, and on failure it leaves this function, not the
  // test that called it.
  static void run(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }
  // ImageMagick takes the format from the name's ending, so the name decides what kind of file is
  // made.
  void make_picture(const std::string& name, const std::string& size = "64x48") const {
    run("convert -size " + size + " gradient:red-blue '" + path(name) + "'");
  }
  std::string result(const std::string& name) const { return outcome(path(name)); }
  std::string outcome(const std::string& given) const {
    auto read = read_picked_image_file(picked_, given);
    return read ? read->mime : read.error();
  }
  // The path is kept as text, so a later request has to spell it the same way.
  void pick(const std::string& name) { picked_.insert(path(name)); }

  pemrik_core::testing::TempFolder temp_{"pemrik-picked"};
  std::set<std::string> picked_;
};

TEST_F(PickedPhotoTest, PicturesOfEveryNamedKindComeBackWithTheirType) {
  make_picture("a.png");
  make_picture("b.jpg");
  make_picture("c.JPG");
  for (const auto* name : {"a.png", "b.jpg", "c.JPG"}) pick(name);
  EXPECT_EQ(result("a.png"), "image/png");
  EXPECT_EQ(result("b.jpg"), "image/jpeg");
  EXPECT_EQ(result("c.JPG"), "image/jpeg");
  auto bytes = read_picked_image_file(picked_, path("a.png"));
  ASSERT_TRUE(bytes);
  // Equal sizes show that a PNG is passed on without being shrunk or encoded again.
  EXPECT_EQ(bytes->bytes.size(), fs::file_size(at("a.png")));
}

TEST_F(PickedPhotoTest, AHeicPhotoComesBackAsAJpegOfAtMost2048Pixels) {
  // Larger than the bound on its long side: 3000 becomes 2048, and 2000 scales to about 1365.
  make_picture("big.png", "3000x2000");
  run("heif-enc -q 50 -o '" + path("big.heic") + "' '" + path("big.png") + "' > /dev/null");
  pick("big.heic");
  auto read = read_picked_image_file(picked_, path("big.heic"));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->mime, "image/jpeg");
  // The unnamed stream closes at the end of this statement, so the file is complete before
  // identify opens it.
  std::ofstream(at("out.jpg"), std::ios::binary) << read->bytes;
  FILE* identify = ::popen(("identify -format '%w %h' '" + path("out.jpg") + "'").c_str(), "r");
  ASSERT_NE(identify, nullptr);
  int width = 0, height = 0;
  ASSERT_EQ(std::fscanf(identify, "%d %d", &width, &height), 2);
  ::pclose(identify);
  EXPECT_EQ(width, 2048);
  EXPECT_LE(height, 2048);
}

TEST_F(PickedPhotoTest, RefusalsSayWhatToChoose) {
  make_picture("a.png");
  fs::copy_file(at("a.png"), at(".png"));
  fs::create_symlink(at("a.png"), at("link.png"));
  fs::create_directory(at("folder.png"));
  std::ofstream(at("text.png")) << "not a picture";
  // Made under a .png name and then renamed, so notes.txt holds a real picture and is refused for
  // its ending alone.
  make_picture("notes.txt.png");
  fs::rename(at("notes.txt.png"), at("notes.txt"));
  // Picking them all, even the missing one, lets each file get past the first check and reach its
  // own refusal.
  for (const auto* name : {"a.png", ".png", "link.png", "folder.png", "text.png", "notes.txt", "gone.png"}) pick(name);

  const std::string first = "Choose this photo with the file dialog first.";
  struct Case {
    std::string given;
    std::string sentence;
  };
  // The first row proves that a.png itself is accepted. The next three are other spellings built
  // from its path and are refused, because paths are compared as text and not resolved. The link
  // points to that same good picture, so being a link is what refuses it.
  const Case cases[] = {
      {path("a.png"), "image/png"},
      {temp_.path().string() + "//a.png", first},
      {path("a.png") + "/", first},
      {path("A.png"), first},
      {path("never.png"), first},
      {path(".png"), "Choose an image file."},
      {path("notes.txt"), "Choose an image file."},
      {path("link.png"), "Choose a photo file, not a folder or link."},
      {path("folder.png"), "Choose a photo file, not a folder or link."},
      {path("text.png"), "invalid settings: it isn't a picture this computer can open"},
      {path("gone.png"), "No such file or directory"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.given), c.sentence) << c.given;
}

TEST_F(PickedPhotoTest, TwentyMegabytesAreReadAndOneByteMoreIsRefused) {
  make_picture("edge.png");
  fs::copy_file(at("edge.png"), at("over.png"));
  // Bytes after a PNG's last chunk are left unread by its decoder.
  fs::resize_file(at("edge.png"), kMostPhotoBytes);
  // Both files still decode as the same picture, so the one extra byte is the only reason left to
  // refuse this one.
  fs::resize_file(at("over.png"), kMostPhotoBytes + 1);
  pick("edge.png");
  pick("over.png");
  auto edge = read_picked_image_file(picked_, path("edge.png"));
  ASSERT_TRUE(edge) << edge.error();
  // The padding comes back too: a file at the limit is read in full.
  EXPECT_EQ(edge->bytes.size(), kMostPhotoBytes);
  EXPECT_EQ(result("over.png"), "Choose a photo no larger than 20 MB.");
}

}  // namespace
}  // namespace pemrik_desktop
