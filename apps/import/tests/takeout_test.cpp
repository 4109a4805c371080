// The Takeout import end to end: the real pemrik-import driver reads the split Takeout that
// make_takeout_fixtures.py builds with zip, files every product under the profile's account,
// gives Drive files Google's dates, and leaves the drive as it was on bad picks.
#include "driver.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace import_test;

const fs::path& fixtures() {
  static const fs::path folder = fixtures_from(
      (fs::path(PEMRIK_FIXTURES_SCRIPT).parent_path() / "make_takeout_fixtures.py").string());
  return folder;
}

class TakeoutImports : public ::testing::Test {
protected:
  fs::path root() const { return drive_.path() / "drive"; }
  Outcome import(const fs::path& picked) {
    return run({PEMRIK_IMPORT_EXE, "--drive", root().string(), "--connector", "takeout", picked.string()});
  }
  std::int64_t mtime(const std::string& path) const {
    struct stat info {};
    if (::stat((root() / path).c_str(), &info) != 0) return -1;
    return info.st_mtim.tv_sec;
  }
  TempFolder drive_;
};

TEST_F(TakeoutImports, PartsPickedAsAFolderImportUnderTheProfileAccount) {
  const auto done = import(fixtures() / "parts");
  ASSERT_EQ(done.status, 0) << done.err;
  const auto report = json::parse(done.out);
  EXPECT_EQ(report["info"], json::array({"Imported from this Takeout: Gmail, Drive.",
                                         "Not imported, Pemrik can't read these yet: Blogger, Google Fotos."}));
  EXPECT_EQ(report["warnings"], json::array());
  EXPECT_EQ(report["added"], 3 + 4);
  const std::string drive = "personal/drive/ana@example.org/";
  EXPECT_EQ(read_file(root() / (drive + "Notes/a.txt")), "Meeting notes\n");
  EXPECT_EQ(mtime(drive + "Notes/a.txt"), 1682935200);      // 2023-05-01 10:00:00 UTC
  EXPECT_EQ(mtime(drive + "Bericht.csv"), 1646366767);     // 2022-03-04 04:06:07 UTC
  EXPECT_EQ(mtime(drive + "photo.jpg"), 1609459200);        // 2021-01-01 by its "(1)" sidecar
  EXPECT_TRUE(fs::exists(root() / (drive + "Archiv/Workspaces.json")));
  EXPECT_FALSE(fs::exists(root() / (drive + "Workspaces.json")));
  EXPECT_FALSE(fs::exists(root() / (drive + "Notes/a.txt-info.json")));
  EXPECT_FALSE(fs::exists(root() / (drive + "._photo.jpg")));
  EXPECT_TRUE(fs::is_directory(root() / "personal/gmail/ana@example.org"));

  const auto before = snapshot(root());
  const auto again = import(fixtures() / "parts");
  ASSERT_EQ(again.status, 0) << again.err;
  const auto second = json::parse(again.out);
  EXPECT_EQ(second["added"], 0);
  EXPECT_EQ(second["updated"], 0);
  EXPECT_EQ(second["unchanged"], 7);
  EXPECT_EQ(differences(before, snapshot(root())), std::vector<std::string>{});
}

TEST_F(TakeoutImports, BadPicksLeaveTheDriveAsItWas) {
  ASSERT_EQ(import(fixtures() / "parts").status, 0);  // the drive exists before the bad picks
  const auto before = snapshot(root());
  const auto cut = import(fixtures() / "cut.zip");
  EXPECT_NE(cut.status, 0);
  EXPECT_EQ(std::count(cut.err.begin(), cut.err.end(), '\n'), 1) << cut.err;
  EXPECT_EQ(differences(before, snapshot(root())), std::vector<std::string>{});

  const auto hostile = import(fixtures() / "hostile.zip");
  ASSERT_EQ(hostile.status, 0) << hostile.err;
  const std::string drive = "personal/drive/me/";
  EXPECT_EQ(read_file(root() / (drive + "a b.txt")), "question\n");
  EXPECT_EQ(read_file(root() / (drive + "back slash.txt")), "backslash\n");
  for (const auto& file : fs::recursive_directory_iterator(drive_.path()))
    EXPECT_TRUE(file.path().string().starts_with(root().string())) << file.path();
}

}  // namespace
