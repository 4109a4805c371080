// The Takeout import end to end: the real pemrik-import driver reads the split Takeout that
// make_takeout_fixtures.py builds with zip, files every product (mail, calendar, contacts, Maps,
// Google Pay, Drive) under the profile's account, gives Drive files Google's dates, and leaves
// the drive as it was on bad picks; a Takeout of all twelve products hands each to its importer.
#include "driver.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace import_test;

const fs::path& fixtures() {
  static const fs::path folder =
      fixtures_from((fs::path(PEMRIK_FIXTURES_SCRIPT).parent_path() / "make_takeout_fixtures.py").string());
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
  EXPECT_EQ(report["info"],
            json::array({"Imported from this Takeout: Gmail, Maps, Calendar, Contacts, Google Pay, Drive.",
                         "Not imported, Pemrik can't read these yet: Blogger, Google Fotos."}));
  EXPECT_EQ(report["warnings"], json::array());
  EXPECT_EQ(report["added"], 3 + 2 + 2 + 2 + 1 + 4);  // mail, places, months, people, one money month, files
  const std::string drive = "personal/drive/ana@example.org/";
  EXPECT_EQ(read_file(root() / (drive + "Notes/a.txt")), "Meeting notes\n");
  EXPECT_EQ(mtime(drive + "Notes/a.txt"), 1682935200);  // 2023-05-01 10:00:00 UTC
  EXPECT_EQ(mtime(drive + "Bericht.csv"), 1646366767);  // 2022-03-04 04:06:07 UTC
  EXPECT_EQ(mtime(drive + "photo.jpg"), 1609459200);    // 2021-01-01 by its "(1)" sidecar
  EXPECT_TRUE(fs::exists(root() / (drive + "Archiv/Workspaces.json")));
  EXPECT_FALSE(fs::exists(root() / (drive + "Workspaces.json")));
  EXPECT_FALSE(fs::exists(root() / (drive + "Notes/a.txt-info.json")));
  EXPECT_FALSE(fs::exists(root() / (drive + "._photo.jpg")));
  EXPECT_TRUE(fs::is_directory(root() / "personal/gmail/ana@example.org"));

  // Every product lands under the profile's account, whatever language its folder is named in.
  const std::string at = "/ana@example.org/";
  EXPECT_EQ(read_file(root() / ("personal/calendar" + at + "Family/2024-06.md")),
            "---\nservice: \"Calendar\"\nmonth: \"2024-06\"\nentries: 1\n---\n\n# Family — June 2024\n\n"
            "## Saturday 1 June\n\n- **Sommerfest** · all day · at Garten\n");
  EXPECT_EQ(read_file(root() / ("personal/contacts" + at + "Bo Berg.md")),
            "---\nservice: \"Contacts\"\nname: \"Bo Berg\"\nemails: [\"bo@example.org\"]\nphones: [\"+49 30 1234\"]\n"
            "groups: [\"Friends\"]\n---\n\n# Bo Berg\n\n- Email: bo@example.org\n- Phone (Studio): +49 30 1234\n\n"
            "- Groups: Friends\n");
  EXPECT_NE(
      read_file(root() / ("personal/contacts" + at + "Cy Chen.md"))
          .find("- Email (work): cy@example.com\n- Birthday: 15 April 1985\n\n## Notes\n\nMet at the fair, 2023\n"),
      std::string::npos);
  EXPECT_EQ(read_file(root() / ("personal/maps" + at + "saved places.md")),
            "---\nservice: \"Google Maps\"\nplaces: 1\n---\n\n# Saved places\n\n"
            "- [Café Linde](http://maps.google.com/?cid=123) — Unter den Linden 1, Berlin · saved 10 September 2023\n");
  EXPECT_NE(read_file(root() / ("personal/maps" + at + "lists/Ausflüge.md"))
                .find("- [Spree Park](https://www.google.com/maps/place/Spree+Park/data=x)\n"),
            std::string::npos);
  EXPECT_NE(read_file(root() / ("personal/google-pay" + at + "transactions/2024-05.md"))
                .find("## Friday 3 May\n\n- 12:00 · **-4.99 EUR** to **Google Play** · Music purchase · purchase\n"),
            std::string::npos);

  const auto before = snapshot(root());
  const auto again = import(fixtures() / "parts");
  ASSERT_EQ(again.status, 0) << again.err;
  const auto second = json::parse(again.out);
  EXPECT_EQ(second["added"], 0);
  EXPECT_EQ(second["updated"], 0);
  EXPECT_EQ(second["unchanged"], 14);
  EXPECT_EQ(differences(before, snapshot(root())), std::vector<std::string>{});
}

// The series keeps its first start and the moved occurrence its own line; the alarm's text is
// not the event's. Times are shown in the computer's zone, the event's zone read from the file.
TEST_F(TakeoutImports, CalendarLinesFollowTheComputersZone) {
  const std::pair<const char*, const char*> zones[] = {
      {"TZ=UTC",
       "## Monday 6 May\n\n- 07:00 · **Stand-up** (until 07:30) · repeats weekly on Monday, 4 times\n\n"
       "## Monday 13 May\n\n- 08:00 · **Stand-up** (until 08:30) · changed occurrence\n"},
      {"TZ=Europe/Berlin",
       "## Monday 6 May\n\n- 09:00 · **Stand-up** (until 09:30) · repeats weekly on Monday, 4 times\n\n"
       "## Monday 13 May\n\n- 10:00 · **Stand-up** (until 10:30) · changed occurrence\n"},
  };
  for (const auto& [zone, days] : zones) {
    TempFolder drive;
    const auto done = run({PEMRIK_IMPORT_EXE, "--drive", (drive.path() / "d").string(), "--connector", "takeout",
                           (fixtures() / "parts").string()},
                          {zone});
    ASSERT_EQ(done.status, 0) << done.err;
    EXPECT_EQ(
        read_file(drive.path() / "d/personal/calendar/ana@example.org/Family/2024-05.md"),
        std::string("---\nservice: \"Calendar\"\nmonth: \"2024-05\"\nentries: 2\n---\n\n# Family — May 2024\n\n") +
            days)
        << zone;
  }
}

// One Takeout with a file of each product: every product that has an importer files under the
// profile's one account, and each that has none yet names itself in one warning. When a
// product's importer lands, its row moves from `waiting` to `landed`.
TEST_F(TakeoutImports, EveryProductIsHandedOverUnderOneAccount) {
  struct Landed {
    const char* name;
    std::vector<const char*> folders;  // the source folders it writes
  };
  const Landed landed[] = {
      {"Gmail", {"gmail"}},
      {"YouTube", {"youtube"}},
      {"Gemini", {"gemini"}},
      {"Keep", {"keep"}},
      {"Tasks", {"tasks"}},
      {"Maps", {"maps"}},
      {"Chrome", {"chrome", "bookmarks"}},
      {"Calendar", {"calendar"}},
      {"Contacts", {"contacts"}},
      {"Google Pay", {"google-pay"}},
      {"Drive", {"drive"}},
      {"Google Health", {"fitbit"}},
  };
  const std::vector<std::pair<const char*, const char*>> waiting;  // none now

  const auto done = import(fixtures() / "every-product.zip");
  ASSERT_EQ(done.status, 0) << done.err;
  const auto report = json::parse(done.out);
  std::string names;
  std::set<std::string> folders;
  for (const auto& product : landed) {
    names += (names.empty() ? "" : ", ") + std::string(product.name);
    folders.insert(product.folders.begin(), product.folders.end());
  }
  EXPECT_EQ(report["info"], json::array({"Imported from this Takeout: " + names + "."}));
  json warnings = json::array();
  for (const auto& [product, row] : waiting)
    warnings.push_back(std::string(product) + ": " + row + " can't be imported from a file");
  EXPECT_EQ(report["warnings"], warnings);

  std::set<std::string> written;
  for (const auto& service : fs::directory_iterator(root() / "personal")) {
    written.insert(service.path().filename());
    std::vector<std::string> accounts;
    for (const auto& account : fs::directory_iterator(service.path())) accounts.push_back(account.path().filename());
    EXPECT_EQ(accounts, std::vector<std::string>{"zoe@example.org"}) << service.path();
  }
  EXPECT_EQ(written, folders);

  const auto before = snapshot(root());
  const auto again = import(fixtures() / "every-product.zip");
  ASSERT_EQ(again.status, 0) << again.err;
  const auto second = json::parse(again.out);
  EXPECT_EQ(second["added"], 0);
  EXPECT_EQ(second["updated"], 0);
  EXPECT_EQ(second["unchanged"], report["added"]);
  EXPECT_EQ(differences(before, snapshot(root())), std::vector<std::string>{});
}

TEST_F(TakeoutImports, DriveFilesAndFoldersOfOneNameAreAllCopied) {
  const auto google_drive = [&] {
    return run({PEMRIK_IMPORT_EXE, "--drive", root().string(), "--connector", "google-drive",
                (fixtures() / "drive-file-and-folder.zip").string()});
  };
  const auto done = google_drive();
  ASSERT_EQ(done.status, 0) << done.err;
  const auto report = json::parse(done.out);
  EXPECT_EQ(report["warnings"], json::array());
  EXPECT_EQ(report["added"], 6);
  // The one met second takes the next free name.
  const std::string drive = "personal/drive/me/";
  const std::pair<const char*, const char*> files[] = {
      {"Notes", "a file named Notes\n"},          {"Notes (2)/a.txt", "in the folder Notes\n"},
      {"Plans/b.txt", "in the folder Plans\n"},   {"Plans (2)", "a file named Plans\n"},
      {"a b.txt", "with a colon\n"},              {"a b (2).txt", "with a space\n"},
  };
  for (const auto& [path, bytes] : files) EXPECT_EQ(read_file(root() / (drive + path)), bytes) << path;

  const auto before = snapshot(root());
  const auto again = google_drive();
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(json::parse(again.out)["unchanged"], 6);
  EXPECT_EQ(differences(before, snapshot(root())), std::vector<std::string>{});

  // A file of the drive standing where a folder goes leaves out only what goes below it, in
  // words that say so, and the counts say what was written.
  fs::remove_all(root() / (drive + "Notes (2)"));
  fs::remove(root() / (drive + "Plans (2)"));
  pemrik_core::testing::write_file(root() / (drive + "Notes (2)"), "mine\n");
  const auto blocked = google_drive();
  ASSERT_EQ(blocked.status, 0) << blocked.err;
  const auto told = json::parse(blocked.out);
  EXPECT_EQ(told["added"], 1);
  EXPECT_EQ(told["updated"], 0);
  EXPECT_EQ(told["unchanged"], 4);
  EXPECT_EQ(told["warnings"],
            json::array({"/personal/drive/me/Notes (2)/a.txt: something else of that name is in the way in your drive, "
                         "so it was not copied"}));
  EXPECT_EQ(read_file(root() / (drive + "Notes (2)")), "mine\n");
  EXPECT_EQ(read_file(root() / (drive + "Plans (2)")), "a file named Plans\n");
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
