// The input rules of face search: photo names, base64 photos, size limits, size variants of a
// picture, picture kinds, and what an app with a denied folder is told.
#include "pemrik_core/faces/input.hpp"

#include "drive_fixture.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace pemrik_core::faces {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

VPath P(std::string_view text) { return vpath::parse(text).value(); }
template <typename T>
std::string message_of(const T& result) {
  return result ? "ok" : result.error().message();
}

TEST(FaceInput, Base64Photos) {
  const std::string wrong = "invalid settings: image must be standard base64";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"AAA=", std::string(2, '\0')},
      {"AA==", std::string(1, '\0')},
      {"AAAA", std::string(3, '\0')},
      {"/+8=", "\xff\xef"},
      {"AAB=", wrong},
      {"AB==", wrong},
      {"A===", wrong},
      {"=AAA", wrong},
      {"AA=A", wrong},
      {"AA\nA", wrong},
      {"AA-_", wrong},
      {"AAA", "invalid settings: give a base64 photo smaller than 100 MB"},
  };
  for (const auto& [text, wanted] : cases) {
    auto bytes = decode_image(text);
    EXPECT_EQ(bytes ? *bytes : message_of(bytes), wanted) << text;
  }
  // The longest text allowed decodes to just over the photo limit; one group more is refused
  // before decoding.
  EXPECT_EQ(message_of(decode_image(std::string(kMaxBase64, 'A'))), "invalid settings: choose a photo smaller than 100 MB");
  EXPECT_EQ(message_of(decode_image(std::string(kMaxBase64 + 1, 'A'))),
            "invalid settings: give a base64 photo smaller than 100 MB");
  EXPECT_EQ(decode_image(std::string(kMaxPhoto / 3 * 4, 'A'))->size(), kMaxPhoto / 3 * 3);
}

TEST(FaceInput, NamesSizeKeysAndKinds) {
  for (const char* yes : {"/p/IMG.JPG", "/p/a.Heic", "/p/b.rw2", "/p/x.y.png"}) EXPECT_TRUE(photo(P(yes))) << yes;
  // A name ending in a dot can't be a drive path's name.
  EXPECT_FALSE(vpath::parse("/p/a."));
  for (const char* no : {"/p/jpg", "/p/a.txt", "/"}) EXPECT_FALSE(photo(P(no))) << no;

  const std::vector<std::pair<std::string, std::string>> keys = {
      {"/Photos/IMG_1234-1024x768.JPG", "/photos/img_1234"},
      {"/photos/img_1234.jpg", "/photos/img_1234"},
      {"/a/img-300x200b.jpg", "/a/img-300x200b"},
      {"/a/img-x200.jpg", "/a/img-x200"},
      {"/a/Ä-10x10.png", "/a/ä"},
      {"/a.b/noext", "/a"},
  };
  for (const auto& [path, key] : keys) EXPECT_EQ(sizes_key(P(path)), key) << path;

  EXPECT_EQ(message_of(picture(std::string(kMaxPhoto + 1, '\0'))), "invalid settings: choose a photo smaller than 100 MB");
  EXPECT_TRUE(picture("not a picture").error().is<error::Config>());
}

class FaceInputDrive : public testing::DriveTest {
protected:
  void SetUp() override {
    DriveTest::SetUp();
    edit([](config::Config& settings) {
      if (!settings.vault_for("personal"))
        settings.vault.push_back(config::VaultDef{.icon = {}, .description = {}, .id = "personal", .name = "Personal", .isolated = false});
    });
  }
};

TEST_F(FaceInputDrive, PictureKindsAndLimitsOfFiles) {
  const fs::path folder = root() / "personal";
  fs::create_directories(folder);
  for (const char* kind : {"png", "jpeg", "gif", "webp", "tiff", "bmp"}) {
    const fs::path file = folder / fmt::format("p.{}", kind);
    const std::string command = fmt::format(
        "/usr/bin/python3 -c \"from PIL import Image; Image.new('RGB', (300, 300), (9, 9, 9)).save('{}', '{}')\"",
        file.string(), kind == std::string_view("jpeg") ? "JPEG" : kind);
    ASSERT_EQ(std::system(command.c_str()), 0) << kind;
    EXPECT_EQ(image_mime(read_file(file)).value_or("refused"), fmt::format("image/{}", kind));
  }
  // A photo of exactly the limit is read; one byte more is refused before it is read.
  write_file(folder / "big.jpg", "");
  fs::resize_file(folder / "big.jpg", kMaxPhoto);
  EXPECT_EQ(read_photo(drive(), Access::owner(), P("/personal/big.jpg"))->size(), kMaxPhoto);
  fs::resize_file(folder / "big.jpg", kMaxPhoto + 1);
  EXPECT_EQ(message_of(read_photo(drive(), Access::owner(), P("/personal/big.jpg"))),
            "invalid settings: choose a photo smaller than 100 MB");
  // A link to a photo is no photo file.
  fs::create_symlink(folder / "p.png", folder / "link.png");
  EXPECT_FALSE(photo_path(drive(), P("/personal/link.png"), false));
  EXPECT_TRUE(photo_path(drive(), P("/personal/p.png"), false));
}

TEST_F(FaceInputDrive, ADeniedFolderLooksLikeAMissingPhoto) {
  write_file(root() / "personal" / "open" / "a.png", "a");
  write_file(root() / "personal" / "secret" / "a.png", "a");
  const Access app = Access::of_app({"app", "App", {P("/personal")}, {P("/personal/SECRET")}});
  EXPECT_EQ(read_photo(drive(), app, P("/personal/open/a.png")).value_or(""), "a");
  // A hidden photo gets the answer of one that isn't there.
  for (const char* path : {"/personal/secret/a.png", "/personal/open/none.png", "/work/a.png"})
    EXPECT_EQ(message_of(read_photo(drive(), app, P(path))), fmt::format("not found: {}", path));
  EXPECT_TRUE(visible(drive(), app, P("/personal/open/a.png"), false));
  EXPECT_FALSE(visible(drive(), app, P("/personal/secret/a.png"), true));
  EXPECT_FALSE(visible(drive(), Access::of_app({"other", "Other", {P("/work")}, {}}), P("/personal/open/a.png"), true));
}

}  // namespace
}  // namespace pemrik_core::faces
