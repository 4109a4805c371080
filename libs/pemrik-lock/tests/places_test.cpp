// Where an encrypted drive's parts lie beside the drive folder.
#include "pemrik_lock/places.hpp"

#include "lock_fixture.hpp"

#include <gtest/gtest.h>

namespace pemrik_lock::testing {
namespace {

TEST(Places, AllBesideTheRealRootAndNamedAfterIt) {
  TempFolder folder;
  const fs::path real = folder.path() / "Real Drive";
  fs::create_directories(real);
  fs::create_directory_symlink(real, folder.path() / "Pemrik");
  // The drive is asked for through a link with another name. Each part still takes the real
  // folder's name and path, so the link and the folder lead to the same image, marker and key.
  const Places at = places(folder.path() / "Pemrik");
  EXPECT_EQ(at.root, real);
  EXPECT_EQ(at.name, "Real Drive");
  EXPECT_EQ(at.image, folder.path() / "Real Drive.encrypted");
  EXPECT_EQ(at.marker, folder.path() / ".Real Drive.locked");
  EXPECT_EQ(at.staging, folder.path() / ".Real Drive-encrypting");
  EXPECT_EQ(at.plain_copy, folder.path() / "Real Drive (unencrypted copy)");
  EXPECT_EQ(at.key_item, "drive-key:" + real.string());
}

TEST(Places, FileNameOfARootWithoutOneIsPemrik) {
  EXPECT_EQ(file_name("/"), "Pemrik");
  EXPECT_EQ(file_name("/home/ann/Drive"), "Drive");
  // The byte 0xff can't occur in UTF-8, so it comes back as the replacement character U+FFFD and
  // the name stays valid text.
  EXPECT_EQ(file_name("/home/ann/Dr\xffve"), "Dr\ufffdve");
}

TEST(Places, AFreePathCountsOnFromTwo) {
  TempFolder folder;
  const fs::path wanted = folder.path() / "Pemrik (unencrypted copy)";
  EXPECT_EQ(free_path(wanted), wanted);
  fs::create_directories(wanted);
  EXPECT_EQ(free_path(wanted), folder.path() / "Pemrik (unencrypted copy) 2");
  write(folder.path() / "Pemrik (unencrypted copy) 2", "");
  // An existence check that follows links would call this name free, so the link itself has to be
  // looked at. With the plain name, 2 and 3 taken, the answer is 4.
  fs::create_symlink("/nowhere", folder.path() / "Pemrik (unencrypted copy) 3");  // a broken link is taken too
  EXPECT_EQ(free_path(wanted), folder.path() / "Pemrik (unencrypted copy) 4");
}

}  // namespace
}  // namespace pemrik_lock::testing
