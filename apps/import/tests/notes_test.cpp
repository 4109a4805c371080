// The note and highlight imports end to end: the real pemrik-import driver reads the exports
// make_notes_fixtures.py builds, writes one document per note or book, and changes nothing
// the second time; bad picks give their sentence and leave the drive as it was.
#include "driver.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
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
  // Imports the fixture again and checks that nothing changed on disk and the same warnings
  // came.
  void again_changes_nothing(const std::string& connector, const std::string& fixture, const json& first,
                             std::vector<std::string> more = {}) {
    const auto before = snapshot(root());
    const auto second = report(connector, fixture, std::move(more));
    EXPECT_EQ(second["warnings"], first["warnings"]);
    EXPECT_EQ(second["added"], 0);
    EXPECT_EQ(second["updated"], 0);
    EXPECT_EQ(second["unchanged"], first["added"]);
    EXPECT_EQ(differences(before, snapshot(root())), std::vector<std::string>{});
  }
  // A pick that must fail with exactly this sentence and write nothing.
  void refused(const std::string& connector, const std::string& fixture, const std::string& sentence,
               std::vector<std::string> more = {}) {
    const auto before = snapshot(root());
    const auto done = import(connector, fixture, std::move(more));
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
  // (the drive exists before the bad pick)
  refused("keep", "keep-empty.zip",
          "this doesn't look like a Google Keep export: choose Keep on takeout.google.com and import the .zip");
}

TEST_F(NotesImports, KindleClippingsOfEveryLanguageBecomeOneDocumentPerBook) {
  const auto first = report("kindle", "kindle");
  EXPECT_EQ(first["warnings"],
            json::array({"1 clippings without a readable \u201cYour Highlight\u2026\u201d line were skipped"}));
  EXPECT_EQ(first["added"], 9);
  const std::string kindle = "personal/kindle/me/";
  const std::string sea = kindle + "The Quiet Sea \u2014 Ann Lee.md";
  EXPECT_EQ(document(sea),
            "---\nservice: \"Kindle highlights\"\ntitle: \"The Quiet Sea\"\nauthor: \"Ann Lee\"\nhighlights: 1\n"
            "notes: 1\nlast_added: \"2024-01-06T21:00:00+00:00\"\n---\n\n# The Quiet Sea \u2014 Ann Lee\n\n"
            "> The sea was quiet\n\n_page 12 \u00b7 location 180\u2013182 \u00b7 added 2024-01-05 10:30_\n\n"
            "**Note:** Remember  this\n\n_page 12 \u00b7 location 181 \u00b7 added 2024-01-05 10:31_\n\n"
            "## Bookmarks\n\n- page 40 \u00b7 location 600 \u00b7 added 2024-01-06 21:00\n");
  EXPECT_EQ(mtime(sea), 1704574800);  // 2024-01-06 21:00 UTC
  // Every language's meta line gives its place and the same moment.
  const std::pair<const char*, const char*> books[] = {
      {"Der Weg \u2014 Max Roth.md", "page 7 \u00b7 location 100\u2013102 \u00b7 added 2024-01-05 10:30"},
      {"Le Chemin \u2014 Luc Blanc.md", "page 9 \u00b7 location 1095\u20131102 \u00b7 added 2024-01-05 10:30"},
      {"El Camino \u2014 Ana Ruiz.md", "page 3 \u00b7 location 55\u201358 \u00b7 added 2024-01-05 10:30"},
      {"La Strada \u2014 Gio Neri.md", "page 4 \u00b7 location 60\u201361 \u00b7 added 2024-01-05 10:30"},
      {"O Caminho \u2014 Rui S\u00e1.md", "page 5 \u00b7 location 70\u201372 \u00b7 added 2024-01-05 10:30"},
      {"\u0414\u043e\u0440\u043e\u0433\u0430 \u2014 \u0418\u0432\u0430\u043d \u041f\u0435\u0442\u0440\u043e\u0432.md",
       "page 6 \u00b7 location 80\u201381 \u00b7 added 2024-01-05 10:30"},
      {"\u9053 \u2014 \u5c71\u7530\u592a\u90ce.md", "page 12 \u00b7 location 123\u2013125 \u00b7 added 2024-01-05 10:30"},
      {"\u8def \u2014 \u674e\u660e.md", "page 8 \u00b7 location 200\u2013201 \u00b7 added 2024-01-05 15:00"},
  };
  for (const auto& [file, line] : books)
    EXPECT_NE(document(kindle + file).find(std::string("_") + line + "_\n"), std::string::npos) << file;
  again_changes_nothing("kindle", "kindle", first);

  // A later, shorter file keeps every clip: the extended highlight replaces the old one.
  const auto later = report("kindle", "kindle-later");
  EXPECT_EQ(later["updated"], 1);
  EXPECT_EQ(document(sea),
            "---\nservice: \"Kindle highlights\"\ntitle: \"The Quiet Sea\"\nauthor: \"Ann Lee\"\nhighlights: 2\n"
            "notes: 1\nlast_added: \"2024-01-08T08:05:00+00:00\"\n---\n\n# The Quiet Sea \u2014 Ann Lee\n\n"
            "> The sea was quiet and grey\n\n_page 12 \u00b7 location 180\u2013183 \u00b7 added 2024-01-08 08:00_\n\n"
            "**Note:** Remember  this\n\n_page 12 \u00b7 location 181 \u00b7 added 2024-01-05 10:31_\n\n"
            "> A new line\n> over two lines\n\n_page 50 \u00b7 location 700\u2013701 \u00b7 added 2024-01-08 08:05_\n\n"
            "## Bookmarks\n\n- page 40 \u00b7 location 600 \u00b7 added 2024-01-06 21:00\n");

  // The same file again changes nothing; a document it wrote that was removed comes back.
  const auto before = snapshot(root());
  const auto again = report("kindle", "kindle-later");
  EXPECT_EQ(std::tuple(again["added"], again["updated"], again["unchanged"]), std::tuple(0, 0, 1));
  EXPECT_EQ(differences(before, snapshot(root())), std::vector<std::string>{});
  const auto sea_text = document(sea);
  fs::remove(root() / sea);
  EXPECT_EQ(report("kindle", "kindle-later")["added"], 1);
  EXPECT_EQ(document(sea), sea_text);
}

TEST_F(NotesImports, KindleStopsAtADamagedStateAndRefusesOtherText) {
  ASSERT_EQ(report("kindle", "kindle")["added"], 9);
  refused("kindle", "kindle-none",
          "this doesn't look like Kindle clippings: pick \u201cMy Clippings.txt\u201d from the Kindle's documents folder");
  const auto state = root() / ".pemrik/state/kindle personal me clippings.json";
  ASSERT_TRUE(fs::is_regular_file(state));
  {
    std::ofstream out(state, std::ios::trunc);
    out << R"({"The Quiet Sea — Ann Lee":{"title":"The Quiet Sea","author":"Ann Lee","clips":[{"kind":"clip"}]}})";
  }
  refused("kindle", "kindle-later",
          "the saved import state \"kindle personal me clippings.json\" can't be read (a clip has no kind), so "
          "nothing was written over it; move that file out of the state folder to start that list afresh");
}

TEST_F(NotesImports, EvernoteNotebooksBecomeFoldersOfNotesWithTheirFiles) {
  const auto first = report("evernote", "evernote");
  EXPECT_EQ(first["warnings"],
            json::array({"Travel \u203a Trip plan to custom R\u00f3me: a file in this note is damaged"}));
  const std::string travel = "personal/evernote/me/Travel/";
  const std::string trip = travel + "Trip plan to custom R\u00f3me";
  const std::string files = "Trip%20plan%20to%20custom%20R\u00f3me%20files/";
  EXPECT_EQ(document(trip + ".md"),
            "---\nservice: \"Evernote\"\nnotebook: \"Travel\"\ncreated: \"2024-01-05T09:30:00Z\"\n"
            "updated: \"2024-01-05T10:30:00Z\"\ntags: [\"rome\",\"rome\"]\nauthor: \"Ann Lee\"\n"
            "source_url: \"https://example.org/trip\"\nattachments: [\"attachment-1.png\",\"dot.png\",\"Menu card.pdf\"]\n"
            "---\n\n# Trip plan to custom R\u00f3me\n\n"
            "\u2611 Book flights\n\u2611 Pack\n\u2610 Visa\n\n*\n\u2611 Passport\n* \u2610 Map\n\n"
            // Tasks of the group in byte order of their sort weights: "10" before "9".
            "\u2610 Buy tickets \u00b7 due 2024-01-11\n\u2611 Call hotel \u00b7 due 2024-01-10 09:30 \u00b7 flagged\n"
            "Photo: ![attachment-1.png](" + files + "attachment-1.png)\n"
            "Again: ![attachment-1.png](" + files + "attachment-1.png)\n"
            "Other: ![dot.png](" + files + "dot.png)\n"
            "Missing: [a file that isn't in the export]\n[encrypted text]\nstray 9 mark\nspaced\nEnd\n\n"
            "Tasks:\n\n\u2610 Water plants\n\nAttachments:\n\n- [Menu card.pdf](" + files + "Menu%20card.pdf)\n");
  // Every stored file is whole: its MD5 is the hash the notebook gave it.
  const auto hashes = json::parse(read_file(exports() / "evernote-hashes.json"));
  std::size_t stored = 0;
  for (const auto& file : fs::directory_iterator(root() / (trip + " files"))) {
    const auto name = file.path().filename().string();
    const auto sum = run({"md5sum", file.path().string()});
    ASSERT_TRUE(hashes.contains(name)) << name;
    EXPECT_EQ(sum.out.substr(0, 32), hashes[name]) << name;
    ++stored;
  }
  EXPECT_EQ(stored, 3u);
  EXPECT_EQ(mtime(trip + " files/dot.png"), 1704450600);  // the note's update time
  // Two notes of one title without a creation time; the capitalised ending; no hidden files.
  EXPECT_NE(document(travel + "Same.md").find("\none\n"), std::string::npos);
  EXPECT_NE(document(travel + "Same (2).md").find("\ntwo\n"), std::string::npos);
  EXPECT_NE(document("personal/evernote/me/Work/Standup.md").find("Daily"), std::string::npos);
  EXPECT_EQ(first["added"], 7);
  EXPECT_FALSE(fs::exists(root() / "personal/evernote/me/Secret"));
  again_changes_nothing("evernote", "evernote", first);
  // The notebook whose content warned was passed over, its warning kept with it.
  EXPECT_NE(read_file(root() / ".pemrik/state/evernote personal me steps.json").find("a file in this note is damaged"),
            std::string::npos);
  // A notebook unchanged since it was read whole brings back a note removed from the drive.
  const auto standup = document("personal/evernote/me/Work/Standup.md");
  fs::remove(root() / "personal/evernote/me/Work/Standup.md");
  EXPECT_EQ(report("evernote", "evernote")["added"], 1);
  EXPECT_EQ(document("personal/evernote/me/Work/Standup.md"), standup);
}

TEST_F(NotesImports, EvernoteMovesTheOlderLayoutIntoTheFilesFolder) {
  ASSERT_EQ(report("evernote", "evernote")["added"], 7);
  // As an older import left it: the files in a folder named like the note, linked from it.
  const auto travel = root() / "personal/evernote/me/Travel";
  const std::string stem = "Trip plan to custom R\u00f3me";
  fs::create_directories(travel / stem);
  fs::rename(travel / (stem + " files") / "dot.png", travel / stem / "dot.png");
  fs::rename(travel / (stem + " files") / "Menu card.pdf", travel / stem / "Menu card.pdf");
  fs::copy_file(travel / stem / "Menu card.pdf", travel / (stem + " files") / "Menu card.pdf");
  {
    std::ofstream out(travel / (stem + ".md"), std::ios::app);
    out << "[dot.png](Trip%20plan%20to%20custom%20R\u00f3me/dot.png) [m](Trip%20plan%20to%20custom%20R\u00f3me/Menu%20card.pdf)\n";
  }
  report("evernote", "evernote");
  EXPECT_TRUE(fs::is_regular_file(travel / (stem + " files") / "dot.png"));
  // A file already at the new place is not written over, so the old one stays where it was.
  EXPECT_TRUE(fs::is_regular_file(travel / stem / "Menu card.pdf"));
  EXPECT_FALSE(fs::exists(travel / stem / "dot.png"));
}

TEST_F(NotesImports, EvernoteDamagedAndHostileNotebooks) {
  // One damaged file of two: the good one comes in, the damaged one is one warning.
  const auto one = report("evernote", "evernote-one-damaged");
  EXPECT_EQ(one["warnings"], json::array({"b.enex: the file is damaged near byte 19: mismatched tag"}));
  EXPECT_NE(document("personal/evernote/me/a/Kept.md").find("kept"), std::string::npos);
  // Both damaged: the first file's sentence, with the note read before the cut written and kept.
  const auto both = import("evernote", "evernote-two-damaged");
  EXPECT_EQ(both.status, 1);
  EXPECT_EQ(both.err, "pemrik: the file is damaged near byte 475: no element found\n");
  EXPECT_NE(read_file(root() / ".pemrik/state/evernote personal me.json").find("Kept"), std::string::npos);
  refused("evernote", "evernote-none",
          "this doesn't look like an Evernote export: pick the .enex file the Evernote desktop app saved");
  // A note past the work limits is written all the same, with what could be converted.
  const auto complex = report("evernote", "evernote-complex");
  EXPECT_EQ(complex["warnings"], json::array({"Complex \u203a Tangled: this note is too complex to convert fully"}));
  EXPECT_NE(document("personal/evernote/me/Complex/Tangled.md").find("\n\nbefore"), std::string::npos);
  // Entities are never expanded nor read: their bare names stand in the title.
  const auto hostile = report("evernote", "evernote-hostile");
  EXPECT_EQ(hostile["added"], 1);
  EXPECT_EQ(document("personal/evernote/me/Hostile/A xxe B lol10 C.md"),
            "---\nservice: \"Evernote\"\nnotebook: \"Hostile\"\n---\n\n# A xxe B lol10 C\n\nx\n");
}

// The note "Note {n}" of the many-notes notebook as it is written, and its file's bytes.
std::string many_note(int n) {
  const auto name = std::to_string(n);
  return fmt::format("---\nservice: \"Evernote\"\nnotebook: \"Many\"\ncreated: \"2024-01-01T{:02}:{:02}:{:02}Z\"\n"
                     "attachments: [\"data {}.bin\"]\n---\n\n# Note {}\n\nbody {}\n\nAttachments:\n\n"
                     "- [data {}.bin](Note%20{}%20files/data%20{}.bin)\n",
                     n / 3600, n / 60 % 60, n % 60, name, name, name, name, name, name);
}
std::string many_data(int n) {
  std::string out;
  for (int i = 0; i < 2000; ++i) out += "note " + std::to_string(n) + " ";
  return out;
}

TEST_F(NotesImports, AnEvernoteRunKilledInTheMiddleOfANotebookIsFinishedByTheNext) {
  constexpr int kNotes = 600;
  const fs::path notebook = root() / "personal/evernote/me/Many";
  const auto documents = [&] {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(notebook, ec))
      if (entry.path().extension() == ".md") out.push_back(entry.path().filename().string());
    return out;
  };
  // Killed with SIGKILL once a few notes are written.
  const pid_t pid = start_quietly({PEMRIK_IMPORT_EXE, "--drive", root().string(), "--connector", "evernote",
                                   (exports() / "evernote-many").string()});
  ASSERT_GT(pid, 0);
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (documents().size() >= 5) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended before it was killed";
  const auto cut = documents();
  ASSERT_LT(cut.size(), static_cast<std::size_t>(kNotes));
  // What the killed run wrote is whole (its hidden temporaries aside).
  for (const auto& name : cut) {
    const int n = std::stoi(name.substr(5));
    EXPECT_EQ(document("personal/evernote/me/Many/" + name), many_note(n)) << name;
  }

  // The next run completes the notebook: each note once, with its file.
  const auto done = report("evernote", "evernote-many");
  EXPECT_EQ(done["warnings"], json::array());
  EXPECT_EQ(documents().size(), static_cast<std::size_t>(kNotes));
  for (int n = 0; n < kNotes; ++n) {
    const auto stem = "Note " + std::to_string(n);
    ASSERT_EQ(read_file(notebook / (stem + ".md")), many_note(n)) << stem;
    EXPECT_EQ(read_file(notebook / (stem + " files") / ("data " + std::to_string(n) + ".bin")), many_data(n)) << stem;
    EXPECT_FALSE(fs::exists(notebook / (stem + " (2).md"))) << stem;
  }
}

TEST_F(NotesImports, NotionPagesDatabasesAndFilesWithTheirLinksRewritten) {
  const std::vector<std::string> personal = {"--vault", "personal"};
  const auto first = report("notion", "notion.zip", personal);
  EXPECT_EQ(first["warnings"], json::array());
  EXPECT_EQ(first["added"], 16);
  const std::string notion = "personal/notion/me/";
  const std::string a(32, 'a'), c(32, 'c');
  EXPECT_EQ(document(notion + "Ideas.md"),
            "---\nservice: \"Notion\"\nnotion_id: \"" + a + "\"\n---\n\n# Ideas for next year\n\n"
            "See [Sub](Ideas/Sub.md), [sec](Ideas/Sub.md#Section), [q](Ideas/Sub.md), [web](Ideas/Sub.md), "
            "[site](Ideas/Sub.md), [other](https://example.org/x), [mail](mailto:a@example.org), "
            "[gone](Gone%20" + c + ".md), [old](My%20%28old%29%20notes.md)\n");
  // From inside a folder: "..", and a link that climbs out of the export stays as it was.
  EXPECT_NE(document(notion + "Ideas/Sub.md").find("[back](../Ideas.md) and [climb](../../../x.md)\n"),
            std::string::npos);
  // A target of 2047 characters is a link; one of 2048, or one broken by a line feed, is not.
  const auto long_page = document(notion + "Long.md");
  EXPECT_NE(long_page.find("[ok](Ideas.md)\n[bad](Ideas%20" + a + ".md?"), std::string::npos);
  EXPECT_NE(long_page.find("[broken](Ideas%20" + a + ".md\n)"), std::string::npos);
  // The all-rows table, its row pages queued by title, relation cells and long cells.
  const auto tasks = document(notion + "Tasks.md");
  EXPECT_NE(tasks.find("database: \"Tasks\"\nrows: 3\n"), std::string::npos);
  EXPECT_NE(tasks.find("| Name | Related | Notes |\n| --- | --- | --- |\n| [Meeting](Tasks/Meeting.md) | Ideas, Sub | " +
                       std::string(300, 'n') + "\u2026 |\n| [Meeting](Tasks/Meeting%20%282%29.md) |  | a \\| b |\n"
                       "| Lonely |  | " + std::string(400, 'm') + " |"),
            std::string::npos)
      << tasks;
  EXPECT_NE(document(notion + "Tasks/Meeting.md").find("database: \"Tasks\""), std::string::npos);
  EXPECT_NE(document(notion + "Empty.md").find("rows: 0\n"), std::string::npos);
  EXPECT_NE(document(notion + "Blank.md").find("This database is empty.\n"), std::string::npos);
  // Names free of ids, unique whatever their case; attachments and folders give way to pages.
  for (const auto* name : {"Notes.md", "notes (2).md", "Report.md", "Report (2).md", "Assets.md", "Assets (2)/pic.png",
                           "My (old) notes.md", "Tasks 88888888888888888888888888888888_ALL.csv"})
    EXPECT_TRUE(fs::is_regular_file(root() / (notion + name))) << name;
  EXPECT_EQ(read_file(root() / (notion + "Report (2).md")), "an attachment named like a page\n");
  again_changes_nothing("notion", "notion.zip", first, personal);

  // A page renamed in Notion keeps its file.
  const auto renamed = report("notion", "notion-renamed", personal);
  EXPECT_EQ(renamed["updated"], 1);
  EXPECT_NE(document(notion + "Ideas.md").find("# Ideas, revised\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(root() / (notion + "Ideas, revised.md")));

  refused("notion", "notion-html.zip",
          "this doesn't look like a Notion export in Markdown: it's the HTML one. Export again and choose Markdown & CSV",
          personal);
  refused("notion", "notion-images",
          "this doesn't look like a Notion export: in Notion use Settings \u2192 Workspace \u2192 General \u2192 "
          "Export all workspace content, as Markdown & CSV",
          personal);
}

}  // namespace
