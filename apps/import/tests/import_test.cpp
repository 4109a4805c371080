// The AI-chat importers end to end: the real pemrik-import driver runs each import on
// exports that make_fixtures.py builds with the tools users' files come from (Python's
// JSON, ImageMagick, Ghostscript, zip), and the drive it leaves is read back from disk.
#include "driver.hpp"

#include "pemrik_core/connectors.hpp"
#include "pemrik_core/drive.hpp"

namespace {

using namespace import_test;

// The AI-chat exports, made once.
const fs::path& fixtures() {
  // A static local, so the script is looked up or run at the first call and every later call in
  // this process gets the same path. The cache folder is keyed by the script's text, so an edited
  // script gets a new folder instead of stale exports.
  static const fs::path folder = fixtures_from(PEMRIK_FIXTURES_SCRIPT);
  return folder;
}

// Each test has its own temporary folder, and nothing is made at root() beforehand. Tests that
// need a drive or a folder there before the import create it themselves.
class Imports : public DriverTest {
protected:
  const fs::path& exports() const override { return fixtures(); }
};

// One import and all that it must leave behind: the numbers and sentences of its report, then the
// text of the files on disk.
struct Service {
  std::string connector, fixture;
  // Not the number of paths in files: the Grok row expects 2 but lists three files, so set each by
  // itself.
  std::uint64_t added;
  // Compared whole and in order, so an extra or reworded sentence fails as surely as a missing
  // one.
  std::vector<std::string> info, warnings;
  std::vector<Expected> files;
};

const std::vector<Service>& services() {
  // Built once and used by the first-import and the second-import tests, so a new row is covered
  // by both. A file with a single list after its path checks what the document shows; the second
  // list, when given, holds what must not be in it.
  static const std::vector<Service> table = {
      {"chatgpt", "chatgpt-basic.zip", 5, {"Saved 2 pictures from the conversations."},
       {"1 conversations couldn't be read and were skipped"},
       {{"personal/chatgpt/me@chatgpt.test/2025/01/05 Where is Rome.md",
         {"**You** \u00b7 2025-01-05 09:30\n\nWhere is Rome?", "In Italy  by the Tiber.\n\nSources:\n\n1. [Rome](https://en.wikipedia.org/wiki/Rome)"},
         {"regenerated"}},
        {"personal/chatgpt/me@chatgpt.test/2025/01/05 Weather.md",
         {"*Searched the web: rome weather*\n\nSunny, 18 degrees.\n\nSources:\n\n1. [weather.example](https://weather.example/rome)"}},
        {"personal/chatgpt/me@chatgpt.test/2025/01/05 A photo.md",
         {"[image: /personal/chatgpt/me@chatgpt.test/images/file-abc.png]\n\nWhat is this?\n\n[attached: plan.pdf]",
          "[image: /personal/chatgpt/me@chatgpt.test/images/file-abcd.png]\n\n[image]"}},
        {"personal/chatgpt/me@chatgpt.test/images/file-abc.png", {"PNG"}},
        {"personal/chatgpt/me@chatgpt.test/images/file-abcd.png", {"PNG"}}}},
      {"claude", "claude-export", 7, {"Includes 1 project (1 file) and Claude's memory."},
       {"1 conversations couldn't be read and were skipped"},
       {{"personal/claude/me@claude.test/2025/01/05 Plan.md",
         {"Make a plan\n\n<details>\n<summary>Attached: notes.txt</summary>\n\n> pasted notes\n\n</details>\n\n[attached: map.png]",
          "**Artifact: Plan**\n\n```markdown\n# Step 1\n```\n\nHere it is.",
          "**Artifact: Plan** (edited)\n\n```markdown\n# Step 2\n```"}},
        {"personal/claude/me@claude.test/projects/Trip/About this project.md",
         {"project_id: \"p1\"", "# ../Trip\n\nRome trip\n\n## Instructions\n\nBe brief\n\n## Files\n\n- itinerary.MD\n"}},
        {"personal/claude/me@claude.test/projects/Trip/itinerary.md", {"file: \"itinerary.MD\"", "Day 1: Forum"}},
        {"personal/claude/me@claude.test/projects/Trip/Project memory.md", {"# What Claude remembers about ../Trip\n\nTrip in May"}},
        {"personal/claude/me@claude.test/memories/Memory.md", {"kind: \"memory\"", "# What Claude remembers\n\nLikes Rome"}},
        {"personal/claude/me@claude.test/memories/Project memory p9unknow.md", {"Another"}},
        {"personal/claude/me@claude.test/memories/b/c/d/food.md", {"# food\n\nLikes pasta"}}}},
      {"deepseek", "deepseek_data.zip", 1, {}, {"1 conversations couldn't be read and were skipped"},
       {{"personal/deepseek/+15550100/2025/01/05 Tides.md",
         {"Why tides?\n\n[attached: tides.csv]",
          "**DeepSeek** \u00b7 2025-01-05 09:01\n\nThe moon.\n\nSources:\n\n1. [https://tides.example](https://tides.example)"},
         {"Regenerated away", "hidden"}}}},
      {"grok", "grok.zip", 2, {"Saved 1 attached file from the conversations."},
       {"1 conversations couldn't be read and were skipped"},
       {{"personal/grok/me@grok.test/undated/Greeting.md",
         {"conversation_id: \"f7a461db8a9d15e7\"", "**You**\n\nHello\n\n**Grok**\n\nHi!",
          "[image: /personal/grok/me@grok.test/files/asset-1.png]", "[attached file]"}},
        {"personal/grok/me@grok.test/2025/01/05 Branches.md", {"Newer"}, {"Older"}},
        {"personal/grok/me@grok.test/files/asset-1.png", {"PNG"}}}},
      {"gemini", "gemini-takeout.zip", 2, {}, {"1 activity entries couldn't be read and were skipped"},
       {{"personal/gemini/me/2025/01/05.md",
         {"prompts: 3", "# Gemini \u2014 Sunday 5 January 2025",
          "**You** \u00b7 09:30\n\nhow tall is the Eiffel Tower\n\nFiles: [tower.png](05%20files/tower.png), "
          "../../secret.txt (not in the export)\n\n**Gemini**\n\nIt is 330 m tall.\n\n```json\n{\"m\": 330}\n```",
          "**You** \u00b7 10:00\n\nwhat about Rome\n\n**Gemini**\n\nRome is old.", "**You** \u00b7 23:30\n\n_(no text)_"},
         {"Used an app", "no date here"}},
        {"personal/gemini/me/2025/01/05 files/tower.png", {"PNG"}}}},
  };
  return table;
}

// All the services go into one drive in the table's order, each checked right after its own
// import, so later rows also run on a drive that others have already filled.
TEST_F(Imports, EachExportBecomesDocumentsWithTheirFiles) {
  for (const auto& service : services()) {
    SCOPED_TRACE(service.connector);
    const auto got = report(service.connector, service.fixture);
    // report() gives an empty object when an import fails. The default of 0 then can't pass,
    // because every row adds at least 1.
    EXPECT_EQ(got.value("added", 0u), service.added);
    // A report without this key counts as an empty list, which is also what an empty vector turns
    // into.
    EXPECT_EQ(got.value("info", json::array()), json(service.info));
    EXPECT_EQ(got.value("warnings", json::array()), json(service.warnings));
    expect_documents(service.files);
  }
  // expect_documents proves that a part is there, not how often. This one catches a prompt filed
  // twice in the same day.
  EXPECT_EQ(count(document("personal/gemini/me/2025/01/05.md"), "how tall is the Eiffel Tower"), 1u);
  // The table checks the paths it lists and wouldn't notice an extra file, so a conversation that
  // must give no document needs its own check.
  EXPECT_FALSE(fs::exists(root() / "personal/chatgpt/me@chatgpt.test/2025/01/05 Only system.md"));
}

// The snapshot covers the whole drive, with the import state under .pemrik, and holds modification
// times. Writing a file again with the same bytes therefore fails too.
TEST_F(Imports, ASecondImportChangesNoFileOfTheDrive) {
  // Every service is imported before the snapshot, so the second round also shows that one
  // service's import leaves the files of the others alone.
  for (const auto& service : services()) report(service.connector, service.fixture);
  const auto before = snapshot(root());
  for (const auto& service : services()) {
    SCOPED_TRACE(service.connector);
    const auto again = report(service.connector, service.fixture);
    // The defaults are 1 so that a missing key fails instead of passing as zero: without
    // "updated", the sum is 0 + 1. The counts aren't negative, so a sum of 0 means that both are
    // 0.
    EXPECT_EQ(again.value("added", 1u) + again.value("updated", 1u), 0u);
    // A lower bound, not an exact count. For Gemini 1 is enough, although its first import adds 2.
    EXPECT_GE(again.value("unchanged", 0u), service.connector == "gemini" ? 1u : service.added);
  }
  EXPECT_EQ(snapshot(root()), before);
}

TEST_F(Imports, AnotherTypedAccountKeepsTheAccountFolders) {
  report("chatgpt", "chatgpt-basic.zip");
  report("claude", "claude-export");
  for (const char* connector : {"chatgpt", "claude"}) {
    // One side is made a std::string so that the texts are compared; two plain char pointers would
    // compare addresses.
    const auto again = report(connector, connector == std::string("chatgpt") ? "chatgpt-basic.zip" : "claude-export",
                              {"--account", "other"});
    EXPECT_EQ(again.value("added", 1u) + again.value("updated", 1u), 0u) << connector;
    EXPECT_FALSE(fs::exists(root() / "personal" / connector / "other")) << connector;
  }
}

TEST_F(Imports, SplitExportsWarnAboutMissingPartsFirst) {
  // Three ways to pick an incomplete export, each with its own sentence: a folder of parts, a
  // folder whose manifest names the files, and one part by itself. All go into the same drive, one
  // after the other.
  const std::pair<const char*, std::string> picks[] = {
      {"chatgpt-parts",
       "Some parts of your ChatGPT export weren't found (conversations-001.json). Pick the folder or the .zip with all "
       "of them so every conversation comes in."},
      {"chatgpt-manifest",
       "Your ChatGPT export has 2 conversation files and 1 of them weren't found (conversations-001.json). Pick the "
       "folder or the .zip with all of them so every conversation comes in."},
      {"chatgpt-parts/conversations-000.json",
       "conversations-000.json is one part of a ChatGPT export that comes in several (conversations-000.json, "
       "conversations-001.json\u2026). Import the other parts too: pick the folder or the .zip it came in."},
  };
  for (const auto& [pick, warning] : picks) {
    const auto got = report("chatgpt", pick);
    // Stops here when there is no warning, because the next line indexes the list and got is
    // const: reading a missing element of it would be undefined. The expected warning has to come
    // first, but others may follow it.
    ASSERT_FALSE(got.value("warnings", json::array()).empty()) << pick;
    EXPECT_EQ(got["warnings"][0], warning);
    // Checked in the first pass, before the other picks are imported into the same drive and could
    // change what is there.
    if (pick == std::string("chatgpt-parts")) {
      // The conversation in both parts is filed once, from the newer copy.
      EXPECT_NE(document("personal/chatgpt/me@chatgpt.test/2025/01/05 New title.md").find("\n\nNew\n"), std::string::npos);
      // The older copy had another title, and so another file name. Finding the new document alone
      // wouldn't show that the old one wasn't written beside it.
      EXPECT_FALSE(fs::exists(root() / "personal/chatgpt/me@chatgpt.test/2025/01/05 Old title.md"));
    }
  }
}

TEST_F(Imports, WrongPicksAreRefusedWithOneSentenceAndChangeNothing) {
  // An import that works comes first, so the refusals have real files and saved state to leave
  // alone. On a missing drive the snapshot would be empty and prove much less.
  report("deepseek", "deepseek_data.zip");
  const std::string chatgpt_wanted =
      "this doesn't look like a ChatGPT export: pick the .zip ChatGPT emails you, or the folder it unzips to (it has "
      "conversations.json, or conversations-000.json and more, in it)";
  const std::string claude_wanted =
      "this doesn't look like a Claude export: pick the .zip Claude emails you, or the folder with all the files it "
      "links to (conversations-000.zip and the others)";
  const std::string grok_wanted =
      "this doesn't look like a Grok export: pick the .zip xAI emails you (it has prod-grok-backend.json in it)";
  const std::string deepseek_wanted =
      "this doesn't look like a DeepSeek export: pick the deepseek_data .zip (it has conversations.json in it)";
  const std::string gemini_wanted =
      "this doesn't look like a Gemini export: on takeout.google.com choose My Activity, and keep Gemini Apps in its "
      "options";
  // ChatGPT and Claude name the right importer when they are given each other's export or
  // DeepSeek's, but answer a Grok export with their own general sentence. Grok, DeepSeek and
  // Gemini answer other services' exports with the general sentence.
  const std::tuple<const char*, const char*, std::string> refusals[] = {
      {"chatgpt", "chatgpt-empty", chatgpt_wanted},
      {"chatgpt", "chatgpt-manifest-only/export_manifest.json",
       "export_manifest.json only lists the files in your ChatGPT export: pick the folder it's in, or the .zip, so "
       "every conversations file comes in"},
      {"chatgpt", "claude-export", "this looks like a Claude export, not ChatGPT's: import it with Claude"},
      {"chatgpt", "deepseek_data.zip", "this looks like a DeepSeek export, not ChatGPT's: import it with DeepSeek"},
      {"chatgpt", "deepseek-plain", "this looks like a DeepSeek export, not ChatGPT's: import it with DeepSeek"},
      {"chatgpt", "grok.zip", chatgpt_wanted},
      {"claude", "chatgpt-basic.zip", "this looks like a ChatGPT export, not Claude's: import it with ChatGPT"},
      {"claude", "deepseek_data.zip", "this looks like a DeepSeek export, not Claude's: import it with DeepSeek"},
      {"claude", "deepseek-plain", "this looks like a DeepSeek export, not Claude's: import it with DeepSeek"},
      {"claude", "claude-manifest/manifest.json",
       "this is the list of files in your Claude export, not the export itself: download each file the email links "
       "to (conversations-000.zip, projects-000.zip and users.json), put them in one folder with this file, and pick "
       "that folder"},
      {"claude", "grok.zip", claude_wanted},
      {"grok", "grok-account-only.zip", grok_wanted},
      {"grok", "chatgpt-basic.zip", grok_wanted},
      {"deepseek", "chatgpt-basic.zip", deepseek_wanted},
      {"deepseek", "claude-export", deepseek_wanted},
      {"gemini", "gemini-other.zip", gemini_wanted},
      {"gemini", "chatgpt-basic.zip", gemini_wanted},
  };
  // Taken once for all the refusals, so a file changed by one of them keeps failing the rows after
  // it: the first row that fails is the one to look at. Snapshots hold regular files, so an empty
  // folder left behind wouldn't show.
  const auto before = snapshot(root());
  for (const auto& [connector, pick, sentence] : refusals) {
    // Calls import() and not report(), which would fail the test for any status but 0.
    const auto done = import(connector, pick);
    // Exactly 1, the driver's own refusal. run() gives -1 for a program ended by a signal, so a
    // crash can't pass for one.
    EXPECT_EQ(done.status, 1) << connector << " " << pick;
    EXPECT_EQ(done.out, "");
    EXPECT_EQ(done.err, "pemrik: " + sentence + "\n") << connector << " " << pick;
    EXPECT_EQ(snapshot(root()), before) << connector << " " << pick;
  }
  // A cut zip and a file malformed part-way give one sentence each and change nothing either.
  const std::pair<const char*, std::string> broken[] = {{"chatgpt-cut.zip", "pemrik: not a valid zip: "},
                                                        {"chatgpt-malformed", "pemrik: conversations.json is not valid JSON: "}};
  // The reason after the colon is left open. The single newline checked below still holds the
  // whole message to one line.
  for (const auto& [pick, start] : broken) {
    const auto done = import("chatgpt", pick);
    EXPECT_EQ(done.status, 1) << pick;
    EXPECT_TRUE(done.err.starts_with(start)) << done.err;
    EXPECT_EQ(count(done.err, "\n"), 1u) << done.err;
    EXPECT_EQ(snapshot(root()), before) << pick;
  }
}

// Drive::create makes a drive whose vault is "persona", while this import's default is "personal".
// On a drive that already exists the import must not add the missing vault, though in other tests,
// where no drive was made first, it files under personal.
TEST_F(Imports, OnADriveTheWindowMadeAMissingDefaultVaultNamesTheVaultsThereAre) {
  ASSERT_TRUE(pemrik_core::Drive::create(root()));
  const auto before = snapshot(root());
  const auto refused = import("chatgpt", "chatgpt-basic.zip");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "pemrik: this drive has no vault \"personal\" (this import's default); its vaults are: persona \u2014 "
            "choose one with --vault <id>\n");
  EXPECT_EQ(snapshot(root()), before);
  // A vault typed by the user gets the same sentence without the words about the default.
  EXPECT_EQ(import("chatgpt", "chatgpt-basic.zip", {"--vault", "work"}).err,
            "pemrik: this drive has no vault \"work\"; its vaults are: persona \u2014 choose one with --vault <id>\n");
  // The same 5 as in the services table: the two refusals before it left nothing that would make
  // this import count less.
  EXPECT_EQ(report("chatgpt", "chatgpt-basic.zip", {"--vault", "persona"})["added"], 5);
}

// A locked drive leaves an empty folder beside its encrypted image: the import says the drive
// is locked, and makes nothing in the folder, with the user's lock marker or without it.
TEST_F(Imports, ALockedDriveIsNamedAsLockedAndLeftAlone) {
  fs::create_directories(root());
  // The image is made as an empty folder, so its being there is enough for the import to call the
  // drive locked.
  fs::create_directories(pemrik_core::drive::encrypted_image(root()));
  // The order matters: the marker stays once written, so the round without it has to come first.
  for (const bool marked : {false, true}) {
    if (marked) std::ofstream(root().parent_path() / ".drive.locked") << "locked by you\n";
    const auto refused = import("chatgpt", "chatgpt-basic.zip");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "pemrik: your drive is locked \u2014 unlock it in the Pemrik window\n");
    // Stricter than a snapshot, since an empty subfolder would fail it too. It throws if the drive
    // folder itself is gone.
    EXPECT_TRUE(fs::is_empty(root()));
  }
}

TEST_F(Imports, ADocumentCopiedInByHandIsReadAtTheNextImportAndOnlyOnce) {
  ASSERT_TRUE(pemrik_core::Drive::create(root()));
  // Writes the same path at every call, so a second call replaces the first PDF. The words go
  // between PostScript parentheses, so keep unbalanced parentheses and backslashes out of them.
  const auto pdf = [&](const std::string& words) {
    return run({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pdfwrite", "-o", (root() / "persona/figures.pdf").string(),
                "-c", "/Helvetica findfont 14 scalefont setfont 72 700 moveto (" + words + ") show showpage"});
  };
  // Gives the report's first line that starts with "Read ", or an empty string when there is none,
  // so a test can compare both outcomes with plain text.
  const auto reread = [](const json& got) {
    for (const auto& line : got.value("info", json::array()))
      if (line.get<std::string>().starts_with("Read ")) return line.get<std::string>();
    return std::string();
  };
  // An import first, so the drive's texts are up to date with the current rules.
  report("chatgpt", "chatgpt-basic.zip", {"--vault", "persona"});
  // Then a PDF made by Ghostscript and a picture without writing, copied in as a person would.
  ASSERT_EQ(pdf("quarterly figures for Ann").status, 0);
  ASSERT_EQ(run({"convert", "-size", "64x64", "xc:red", (root() / "persona/red.png").string()}).status, 0);
  // Shows that copying alone makes no text, so the text found further down must come from the
  // import.
  EXPECT_FALSE(fs::exists(root() / ".pemrik/text/persona/figures.pdf.txt"));

  // Two files were copied in but the sentence counts 1: the PDF, which gave text, and not the
  // picture.
  EXPECT_EQ(reread(report("chatgpt", "chatgpt-basic.zip", {"--vault", "persona"})),
            "Read 1 file already in your drive again, so more of it can be searched.");
  // A document's text is kept under .pemrik/text at the document's own path, with .txt added to
  // its full name.
  EXPECT_NE(read_file(root() / ".pemrik/text/persona/figures.pdf.txt").find("quarterly figures for Ann"), std::string::npos);
  // The picture was read too and has no text: it is not read again at the next import.
  EXPECT_FALSE(fs::exists(root() / ".pemrik/text/persona/red.png.txt"));
  // The .none file takes the place of the .txt and records that the picture was read without
  // finding text.
  EXPECT_TRUE(fs::exists(root() / ".pemrik/text/persona/red.png.none"));
  // No such line this time: with both files unchanged, there is nothing more to make searchable.
  EXPECT_EQ(reread(report("chatgpt", "chatgpt-basic.zip", {"--vault", "persona"})), "");
  // Changed by hand, it is read again; gone, its mark goes too.
  ASSERT_EQ(pdf("new figures").status, 0);
  fs::remove(root() / "persona/red.png");
  report("chatgpt", "chatgpt-basic.zip", {"--vault", "persona"});
  // "new figures" doesn't occur in the first PDF's words, so finding it proves that the saved text
  // was replaced.
  EXPECT_NE(read_file(root() / ".pemrik/text/persona/figures.pdf.txt").find("new figures"), std::string::npos);
  EXPECT_FALSE(fs::exists(root() / ".pemrik/text/persona/red.png.none"));
}

// A plain TEST, as --help needs neither a drive nor the exports.
TEST(ImportHelp, ListsTheModesAndEveryConnectorWithItsDefaultVault) {
  const auto help = run({PEMRIK_IMPORT_EXE, "--help"});
  EXPECT_EQ(help.status, 0) << help.err;
  EXPECT_TRUE(help.out.starts_with("usage:\n  pemrik-import --drive <folder> --connector <id>")) << help.out;
  // Goes through the library's own list, so a connector added there must show up in the help. The
  // line break before the id and the space after it keep an id from matching as part of a longer
  // one.
  for (const auto& row : pemrik_core::connectors::all())
    EXPECT_NE(help.out.find("\n  " + std::string(row.id) + " "), std::string::npos) << row.id;
  // These two fix the exact spacing as well as the vault, so a change to the column width has to
  // be made here too.
  EXPECT_NE(help.out.find("\n  slack             work\n"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("\n  chatgpt           personal\n"), std::string::npos) << help.out;
}

TEST_F(Imports, ADamagedGeminiMonthStateStopsTheImportAndStaysAsItIs) {
  report("gemini", "gemini-takeout.zip");
  const auto month = root() / ".pemrik/state/gemini gemini personal me 2025-01.json";
  // Must stop here if the name is wrong: opening the file for writing would otherwise create a new
  // one, and the import would never see any damage.
  ASSERT_TRUE(fs::exists(month));
  { std::ofstream(month, std::ios::trunc) << "{\"1|x\": 5}"; }
  // Taken after the damage, so the broken file is part of what must stay. Its text is valid JSON
  // with a number as the value, so the import has to check the shape and not just parse it.
  const auto before = snapshot(root());
  const auto done = import("gemini", "gemini-takeout.zip");
  EXPECT_EQ(done.status, 1);
  EXPECT_TRUE(done.err.starts_with("pemrik: the saved import state \"gemini gemini personal me 2025-01.json\" can't be read"))
      << done.err;
  EXPECT_EQ(snapshot(root()), before);
}

TEST_F(Imports, NamesThatClimbStayInTheSourceFolderAndNoTemporaryFileIsLeft) {
  TempFolder temporary;
  // run() puts these ahead of the inherited variables, so a lookup that takes the first match
  // finds this TMPDIR even when the tests run with one of their own.
  const std::vector<std::string> env = {"TMPDIR=" + temporary.path().string()};
  for (const auto& [connector, pick] : std::vector<std::pair<std::string, std::string>>{
           {"chatgpt", "chatgpt-nested.zip"}, {"claude", "claude-export"}, {"grok", "grok.zip"}, {"gemini", "gemini-takeout.zip"}}) {
    const auto done = import(connector, pick, {}, env);
    EXPECT_EQ(done.status, 0) << done.err;
  }
  // Checked after all four imports. A folder left behind counts as well as a file.
  EXPECT_TRUE(fs::is_empty(temporary.path()));
  // The dots stay as plain text inside one file name. With no separators between them, they can't
  // lead up out of the day's folder.
  EXPECT_TRUE(fs::exists(root() / "personal/chatgpt/me@chatgpt.test/2025/01/05 .. .. .. escape me.md"));
  for (const auto& entry : fs::recursive_directory_iterator(root())) {
    if (!entry.is_regular_file()) continue;
    const auto relative = entry.path().lexically_relative(root());
    const auto first = relative.begin()->string();
    // A file right in the drive's root has a single component, so the second is left empty instead
    // of reading past the end. Such a file then fails the check below, since its own name comes
    // first.
    const auto second = std::next(relative.begin()) != relative.end() ? std::next(relative.begin())->string() : "";
    // Names the four services imported here, so another import added to the list above needs its
    // folder here too.
    EXPECT_TRUE(first == ".pemrik" || first == "persona" ||
                (first == "personal" && (second == "chatgpt" || second == "claude" || second == "grok" || second == "gemini")))
        << relative;
    // size() counts bytes and not characters, which is how the usual Linux file systems measure
    // their limit of 255 for one name.
    EXPECT_LE(entry.path().filename().string().size(), 255u);
  }
}

}  // namespace
