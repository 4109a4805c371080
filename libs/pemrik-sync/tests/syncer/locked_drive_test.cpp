// sync-driver on a locked drive: the empty folder beside the encrypted image is named as a
// locked drive, never as a missing one, and nothing is made in it.
#include "../sync_fixture.hpp"

#include "pemrik_core/drive.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace pemrik_sync {
namespace {

namespace fs = std::filesystem;

TEST(SyncDriverOnALockedDrive, SaysTheDriveIsLocked) {
  const pemrik_core::testing::TempFolder folder("pemrik-sync-locked");
  const fs::path root = folder.path() / "Pemrik";
  fs::create_directories(root);
  fs::create_directories(pemrik_core::drive::encrypted_image(root));
  for (const bool marked : {false, true}) {
    if (marked) std::ofstream(folder.path() / ".Pemrik.locked") << "locked by you\n";
    const auto ran = testing::shell(PEMRIK_SYNC_DRIVER " --drive '" + root.string() + "' sync github:ann 2>&1");
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.out, "sync-driver: your drive is locked \u2014 unlock it in the Pemrik window\n");
    EXPECT_TRUE(fs::is_empty(root));
  }
}

}  // namespace
}  // namespace pemrik_sync
