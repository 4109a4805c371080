// The note and highlight imports end to end: the real pemrik-import driver reads the exports
// make_notes_fixtures.py builds, writes one document per note or book, and changes nothing
// the second time; bad picks give their sentence and leave the drive as it was.
#include "driver.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace import_test;

const fs::path& notes_fixtures() {
  static const fs::path folder =
      fixtures_from((fs::path(PEMRIK_FIXTURES_SCRIPT).parent_path() / "make_notes_fixtures.py").string());
  return folder;
}

class NotesImports : public DriverTest {
protected:
  const fs::path& exports() const override { return notes_fixtures(); }
  std::int64_t mtime(const std::string& path) const {
    struct stat info {};
    if (::stat((root() / path).c_str(), &info) != 0) return -1;
    return info.st_mtim.tv_sec;
  }
  // Imports the fixture again and checks that nothing changed on disk.
  void again_changes_nothing(const std::string& connector, const std::string& fixture, const json& first) {
    const auto before = snapshot(root());
    const auto second = report(connector, fixture);
    EXPECT_EQ(second["added"], 0);
    EXPECT_EQ(second["updated"], 0);
    EXPECT_EQ(second["unchanged"], first["added"]);
    EXPECT_EQ(differences(before, snapshot(root())), std::vector<std::string>{});
  }
  // A pick that must fail with exactly this sentence and write nothing.
  void refused(const std::string& connector, const std::string& fixture, const std::string& sentence) {
    const auto before = snapshot(root());
    const auto done = import(connector, fixture);
    EXPECT_EQ(done.status, 1) << fixture;
    EXPECT_EQ(done.err, "pemrik: " + sentence + "\n") << fixture;
    EXPECT_EQ(differences(before, snapshot(root())), std::vector<std::string>{}) << fixture;
  }
};

TEST_F(NotesImports, KeepNotesBecomeDocumentsWithTheirAttachments) {
  const auto first = report("keep", "keep.zip");
  const auto& warnings = first["warnings"];
  ASSERT_EQ(warnings.size(), 3u) << first.dump();
  EXPECT_TRUE(warnings[0].get<std::string>().starts_with("Takeout/Keep/Broken.json is not valid JSON: ")) << warnings[0];
  EXPECT_EQ(warnings[1], "\"Buy milk, eggs and bread for the weekend\": gone.png isn't in the export");
  EXPECT_EQ(warnings[2], "\"Say \\\"hi\\\" \\\\ now\": missing.jpg isn't in the export");
  const std::string keep = "personal/keep/me/";
  EXPECT_EQ(document(keep + "Buy milk, eggs and bread for the weekend.md"),
            "---\nservice: \"Google Keep\"\ntitle: \"Buy milk, eggs and bread for the weekend\"\n"
            "created: \"2023-11-14T22:13:20+00:00\"\nedited: \"2023-11-14T22:15:00+00:00\"\n"
            "labels: [\"Home errands\"]\npinned: true\nshared_with: [\"bo@example.org\"]\n---\n\n"
            "# Buy milk, eggs and bread for the weekend\n\n"
            "\n  \nBuy milk, eggs and bread for the weekend at the farmers market\n  second line\n\n"
            "![PHOTO.JPEG](attachments/PHOTO.JPEG)\n\n[menu.txt](attachments/menu.txt)\n\n"
            "## Links\n\n- [https://example.org/a b](https://example.org/a%20b)\n- Bread recipe\n");
  EXPECT_EQ(read_file(root() / (keep + "attachments/PHOTO.JPEG")).substr(1, 3), "PNG");
  EXPECT_EQ(mtime(keep + "attachments/PHOTO.JPEG"), 1700000100);
  EXPECT_EQ(mtime(keep + "Buy milk, eggs and bread for the weekend.md"), 1700000100);

  // One note in two files: the one edited last. The trashed note and the non-notes: nothing.
  EXPECT_NE(document(keep + "Plan.md").find("final plan"), std::string::npos);
  EXPECT_FALSE(fs::exists(root() / (keep + "Plan (2).md")));
  EXPECT_FALSE(fs::exists(root() / (keep + "Old.md")));
  EXPECT_FALSE(fs::exists(root() / (keep + "Float.md")));
  EXPECT_EQ(document(keep + "Eggs and ham.md"),
            "---\nservice: \"Google Keep\"\ntitle: \"Eggs and ham\"\ncreated: \"2023-03-28T10:40:00+00:00\"\n"
            "edited: \"2023-03-28T10:40:00+00:00\"\narchived: true\n---\n\n# Eggs and ham\n\n"
            "*Archived in Keep.*\n\n- [x] Eggs and ham\n- [ ] Flour\n");
  // Created at 0: no created time, the edited time alone.
  EXPECT_EQ(document(keep + "Zero.md"),
            "---\nservice: \"Google Keep\"\ntitle: \"Zero\"\nedited: \"2020-09-13T12:26:40+00:00\"\n---\n\n"
            "# Zero\n\nz\n");
  EXPECT_EQ(first["added"], 7);  // five notes, two attachments
  again_changes_nothing("keep", "keep.zip", first);
}

TEST_F(NotesImports, KeepReadsLooseNotesAndRefusesTakeoutsWithout) {
  const auto loose = report("keep", "keep-loose");
  EXPECT_EQ(loose["added"], 1);
  EXPECT_NE(document("personal/keep/me/Loose.md").find("outside any Takeout"), std::string::npos);
  refused("keep", "keep-empty.zip",
          "this doesn't look like a Google Keep export: choose Keep on takeout.google.com and import the .zip");
}

}  // namespace
