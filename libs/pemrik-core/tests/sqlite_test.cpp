#include "pemrik_core/sqlite.hpp"

#include "pemrik_core_testing/temp_drive.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace pemrik_core::sqlite {
namespace {

using testing::TempFolder;

Error described(std::string_view message) { return Error::io(std::string(message)); }

// Connections opening one new file at once each switch it to write-ahead logging: the
// switch's lock is not waited for by SQLite itself, and a connection that met another's
// lock used to fail with "database is locked" at once.
TEST(DatabaseTest, ConnectionsOpeningANewFileAtOnceAllSwitchItToWriteAheadLogging) {
  TempFolder folder;
  constexpr int kFiles = 20, kConnections = 6;
  std::atomic<int> failed{0};
  for (int round = 0; round < kFiles; ++round) {
    const auto file = folder.path() / ("index-" + std::to_string(round) + ".db");
    std::vector<std::thread> openers;
    for (int i = 0; i < kConnections; ++i)
      openers.emplace_back([&] {
        auto db = Database::open(file, described);
        if (!db) {
          ++failed;
          return;
        }
        auto wal = db->use_wal();
        if (!wal) {
          ADD_FAILURE() << wal.error().message();
          ++failed;
          return;
        }
        if (!db->run("CREATE TABLE IF NOT EXISTS files (path TEXT PRIMARY KEY)")) ++failed;
      });
    for (auto& opener : openers) opener.join();
  }
  EXPECT_EQ(failed.load(), 0);
  auto db = Database::open(folder.path() / "index-0.db", described);
  ASSERT_TRUE(db);
  auto mode = db->prepare("PRAGMA journal_mode");
  ASSERT_TRUE(mode);
  ASSERT_TRUE(mode->step().value_or(false));
  EXPECT_EQ(mode->text(0).value_or(""), "wal");
}

}  // namespace
}  // namespace pemrik_core::sqlite
