// The social-network importers end to end: the real pemrik-import driver runs each import,
// and the LinkedIn window's filing, on exports that make_social_fixtures.py builds the way
// the services write them (Meta's \u00XX escapes and mis-encoded text made by iconv, X's
// scripts with a byte-order mark, LinkedIn's and Reddit's CSV, Pinterest's pages, pictures
// by ImageMagick, zips by zip), and the drive it leaves is read back from disk.
#include "driver.hpp"

#include <algorithm>
#include <cstdint>
#include <set>
#include <tuple>

namespace {

using namespace import_test;

// The static is set by the first call, so the fixtures are built once per test process and later
// calls hand back the same folder. Tests share it and must leave it as they found it.
const fs::path& fixtures() {
  static const fs::path folder = fixtures_from(PEMRIK_SOCIAL_FIXTURES_SCRIPT);
  return folder;
}

// Points the shared driver tests at the social exports and adds what these tests need beyond them:
// a run of the driver on a saved LinkedIn window read, and a sorted listing of a folder. The
// checks compare the driver's report with what lies under root() afterwards.
class Social : public DriverTest {
protected:
  const fs::path& exports() const override { return fixtures(); }

  // The vault and account given here are the two that make up kLinkedIn, so the window's
  // conversations land in the folder that linkedin.zip fills. With another account the joining
  // test would look in the wrong place. The outcome comes back unchecked, since one caller expects
  // success and another a refusal.
  Outcome window(std::vector<std::string> more = {}) {
    std::vector<std::string> args = {PEMRIK_IMPORT_EXE, "--drive", root().string(), "--vault", "personal",
                                     "--account", "Ann Lee", "--linkedin-window",
                                     (fixtures() / "linkedin-window.json").string()};
    // The extra arguments follow the window's file, as in {"--owner", "Ann Lee"}; with the default
    // empty list the command stays as built above.
    args.insert(args.end(), more.begin(), more.end());
    return run(args);
  }
  // Lists one level of the folder, subfolders included. Directory iteration has no set order, so
  // the names are sorted; callers compare whole lists and use the first and last name. A folder
  // that doesn't exist throws and so fails the test.
  std::vector<std::string> names_in(const std::string& folder) const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(root() / folder)) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

// One row of the services table: which connector reads which fixture, what its report must say on
// a first import, and which pieces of text the files it leaves must hold.
struct Service {
  std::string connector, fixture;
  // The exact count of a first import. On a second import it is the least number of files that
  // must be reported unchanged.
  std::uint64_t added;
  // The info lines are compared whole and in order. Warnings are held to their number and order,
  // but only by their beginning, because some end in the JSON reader's own wording.
  std::vector<std::string> info, warnings;  // each warning is the start of the report's
  // Paths start at the drive's root. The texts are pieces of a document and not all of it, so a
  // row can hold the line that matters and leave the rest free; pictures are recognised by letters
  // of their format, such as PNG or JFIF.
  std::vector<Expected> files;
};

// These are joined into the table's paths and are also used by the tests directly. They are set
// before any test runs, and the table is built later, on the first call of services(), so it never
// sees them empty.
const std::string kFacebook = "personal/facebook/ann@example.com/";
const std::string kLinkedIn = "personal/linkedin/Ann Lee/";

// Three tests walk this table in its order and import all rows onto one drive. A new row therefore
// also takes part in the second-import test and in the test of climbing names, whose count of
// climbing entries may then change.
const std::vector<Service>& services() {
  static const std::vector<Service> table = {
      {"facebook", "facebook.zip", 9, {}, {"your_facebook_activity/messages/broken.json is not valid JSON: "},
       {{kFacebook + "messages/Caf\u00e9 club.md",
         {"conversation: \"Caf\u00e9 club\"", "participants: [\"Bob Smith\",\"Ann L\u00e9e\"]",
          // Mis-encoded text is repaired; a correct letter and an emoji beside mis-encoded ones stay.
          "**Bob Smith**: Caf\u00e9 at 5?", "**Ann L\u00e9e**: Cr\u00e8me ok", "**Bob Smith**: Caf\u00c3\u00a9 \U0001F600",
          // Both thread folders, inbox and archived threads, are one conversation.
          "- 09:30 \u00b7 **Bob Smith**: Hello", "- 08:30 \u00b7 **Bob Smith**: From the archive",
          "- 09:30 \u00b7 **Bob Smith**\n  \U0001F4CE [pic_1.png](Caf\u00e9%20club/pic_1.png)",
          "**Bob Smith**: \U0001F4CE wave.png (not in the export)",
          "**Bob Smith**: Look\n  \U0001F517 [An article](https://example.com/a) \u2014 from @Example",
          "**Someone**: who?"},
         {"sent an attachment."}},
        {kFacebook + "messages/Caf\u00e9 club/pic_1.png", {"PNG"}},
        {kFacebook + "messages/Secret.md", {"**Bob**: psst"}},
        {kFacebook + "posts/2025-01.md",
         {"entries: 5", "- 09:30 \u00b7 Cr\u00eapes tonight \u2014 with Bob Smith",
          "- 09:31 \u00b7 Evening\n  \U0001F4F7 [Sunset](media/photo_1.png)",
          "- 09:32 \u00b7 _A post_\n  \U0001F4CD Paris\n  \U0001F389 New job\n",
          "_Ann shared a link_\n  \U0001F4F7 [a photo](https://example.com/remote.jpg)\n  \U0001F517 [A story](https://example.com/story)",
          "Film\n  \U0001F3AC clip.MOV (not in the export)"},
         {"Nobody"}},
        {kFacebook + "posts/media/photo_1.png", {"PNG"}},
        {kFacebook + "comments/2025-01.md",
         {"Great! \u2014 _Ann commented on Bob's post._ \u00b7 in Hikers", "_A photo_\n  \U0001F4F7 [photo_1.png](media/photo_1.png)"}}}},
      {"instagram", "instagram.zip", 7, {}, {},
       {{"personal/instagram/ann.lee/posts/2025-01.md",
         {"Plage \u00e9t\u00e9\n  \U0001F4F7 [beach.png](media/beach.png)", "_A post_\n  \U0001F4F7 [plain.png](media/plain.png)",
          "Reel: Dance\n  \U0001F3AC dance.mp4 (not in the export)"}},
        {"personal/instagram/ann.lee/comments/2025-01.md", {"So nice \u2014 on @bob's post"}},
        // The older and the newer form of one like give one line.
        {"personal/instagram/ann.lee/likes/2025-01.md", {"entries: 1", "Liked [@bob's post](https://www.instagram.com/p/AAA/)"}},
        {"personal/instagram/ann.lee/saved/2025-01.md", {"Saved [@carol's post](https://www.instagram.com/p/BBB/)"}},
        {"personal/instagram/ann.lee/messages/bob.md", {"service: \"Instagram\"", "**bob**: \u00c7a va?"}}}},
      {"x", "x.zip", 6, {}, {"1 liked posts from before November 2010 have no date and were skipped"},
       {{"personal/x/annlee/posts/2025-01.md",
         {"entries: 6", "Reposted @alice: hello \u00b7 [on X](https://x.com/annlee/status/1001)",
          "Replying to [@carol](https://x.com/carol/status/900): @carol thanks & more",
          "Sunset \u00b7 [on X](https://x.com/annlee/status/1003)\n  \U0001F4F7 [1003-sun.jpg](media/1003-sun.jpg)",
          // A long post made one second before is found; one made two seconds before is not.
          "This is a long post that goes on and on about things https://example.com/full \u00b7",
          "Another long post that is far too long for a si\u2026 \u00b7",
          "Clip \u00b7 [on X](https://x.com/annlee/status/1006)\n  \U0001F3AC [a video](https://pbs.twimg.com/ext/vid.jpg)"},
         {"undated", "https://t.co/"}},
        {"personal/x/annlee/posts/media/1003-sun.jpg", {"JFIF"}},
        {"personal/x/annlee/likes/2025-01.md", {"Nice & good \u00b7 [on X](https://x.com/i/web/status/", "_A post_ \u00b7"},
         {"ancient"}},
        {"personal/x/annlee/messages/@bob.md",
         {"# Messages with @bob", "participants: [\"@bob\"]", "**@annlee**: Hi bob https://example.com/l",
          "**@bob**: \U0001F4F7 a photo or video that's not in the archive", "**@bob**: see\n  \U0001F4CE [m3-photo.jpg](@bob/m3-photo.jpg)"}},
        {"personal/x/annlee/messages/Trip.md",
         {"# Messages with Trip", "**@bob**: _named the conversation \u201c../Trip\\plans\u201d_",
          "**@annlee**: _named the conversation \u201cTrip\u201d_", "**user 444**: hello group"}}}},
      {"linkedin", "linkedin.zip", 6, {"older/Skills.csv: its column names aren't the ones LinkedIn writes, so nothing was read"}, {},
       {// Lines of notes above the header row are passed over.
        {kLinkedIn + "connections.md",
         {"connections: 2", "- [Bob Smith](https://www.linkedin.com/in/bob) \u2014 CTO, Acme \u00b7 connected 2023-01-15\n"
                            "- bob smith \u00b7 connected sometime"}},
        {kLinkedIn + "profile.md", {"# Ann Lee\n\nEngineer\n\nSoftware \u00b7 Berlin\n\nBuilds things\n\n## Experience\n\n"
                                    "### Engineer \u2014 Acme\n\nJan 2020 \u2013 present \u00b7 Berlin", "## Skills\n\nC++ \u00b7 Rust\n"},
         {"Go"}},
        {kLinkedIn + "messages/Project chat.md",
         {"participants: [\"Bob Smith\"]", "messages: 2", "conversation_id: \"2-abc\"",
          "**Bob Smith** \u00b7 2025-01-05 09:30\n\nHello Ann\n\n**Ann Lee** \u00b7 2025-01-05 09:31\n\nHi\n\nBob\n"},
         {"a draft"}},
        {kLinkedIn + "posts/2025-01.md", {"Excited, truly \u00b7 [on LinkedIn](https://www.linkedin.com/feed/update/urn:li:share:1)",
                                          "Shared a post \u00b7 [https://example.com/read](https://example.com/read)"}},
        // A backslash and quote before a comma inside a quoted cell is a quote.
        {kLinkedIn + "comments/2025-01.md", {"On [a post](https://www.linkedin.com/feed/update/urn:li:activity:2): He said \"hi\", then left"}}}},
      {"reddit", "reddit.zip", 7, {"older/posts.csv: its column names aren't the ones Reddit writes, so nothing was read"},
       {"1 entries without a date or any text were skipped"},
       {{"personal/reddit/annlee/posts/2023-05.md",
         {"- 12:34 \u00b7 [r/cooking](https://www.reddit.com/r/cooking/) \u00b7 **[Best bread](https://www.reddit.com/r/cooking/comments/p1/best_bread/)**\n",
          "Reddit \u00b7 **[Rome](https://www.reddit.com/r/travel/comments/p2/rome/)** \u2192 [https://example.com/rome](https://example.com/rome): Loved it"}},
        {"personal/reddit/annlee/comments/2023-05.md",
         {"[r/cooking](https://www.reddit.com/r/cooking/) \u00b7 [comment](https://www.reddit.com/r/cooking/comments/p1/best_bread/c1/): Yum indeed"}},
        {"personal/reddit/annlee/messages/2023-05.md", {"**bob** \u2192 **annlee** \u00b7 \u201cHi there\u201d: Hello"}},
        {"personal/reddit/annlee/chats/2023-05.md", {"**alice** in General: Hey"}},
        {"personal/reddit/annlee/saved.md",
         {"saved: 5", "## Saved posts (5)\n\n",
          "- [r/cooking: best bread](https://www.reddit.com/r/cooking/comments/abc123/best_bread/)\n",
          "- [r/cooking: best bread (comment)](https://www.reddit.com/r/cooking/comments/abc123/best_bread/def456/)\n",
          "- [r/cooking (comment)](https://www.reddit.com/r/cooking/comments/abc123/comment/def456/)\n",
          "- [r/cooking](https://www.reddit.com/r/cooking/comments/abc123/)\n",
          "- [https://example.com/elsewhere](https://example.com/elsewhere)"},
         {"Saved comments"}},
        {"personal/reddit/annlee/votes.md", {"votes: 2", "## Upvoted (1)\n\n- [r/a: t]", "## Downvoted (1)\n\n- [r/b: u]"}},
        {"personal/reddit/annlee/subreddits.md", {"subreddits: 2", "- [r/Art](https://www.reddit.com/r/Art/)\n- [r/news](https://www.reddit.com/r/news/)"}}}},
      {"pinterest", "pinterest.zip", 2, {}, {},
       {{"personal/pinterest/me/Pinterest data.md", {"pages: 1", "# Pinterest \u2014 Pinterest data", "Your profile"}},
        {"personal/pinterest/me/Saved boards and pins.md",
         {"pages: 2", "## Pins\n\n- https://de.pinterest.com/pin/456/\n- https://www.pinterest.com/pin/123\n\n## Boards\n\n"
                      "- https://www.pinterest.com/ann/recipes/"},
         {"999", "not the export"}}}},
  };
  return table;
}

// LinkedIn is the one connector here that is given its vault. The others get no extra arguments,
// and their documents are still expected under personal/.
std::vector<std::string> vault_for(const std::string& connector) {
  return connector == "linkedin" ? std::vector<std::string>{"--vault", "personal"} : std::vector<std::string>{};
}

// The six imports go onto one drive without clearing it between them, so a row's count must hold
// with the earlier services' files already there.
TEST_F(Social, EachExportBecomesLedgersDocumentsAndThreads) {
  for (const auto& service : services()) {
    SCOPED_TRACE(service.connector);
    const auto got = report(service.connector, service.fixture, vault_for(service.connector));
    // A report without this field reads as 0, which fails because no row expects 0.
    EXPECT_EQ(got.value("added", 0u), service.added);
    // A missing info field counts as an empty list, which is what a row with {} asks for.
    EXPECT_EQ(got.value("info", json::array()), json(service.info));
    const auto warnings = got.value("warnings", json::array());
    // This has to stop the test and not just note a failure: the loop below runs to the report's
    // size and indexes the row's list with it, so a surplus warning would read past the end of
    // that list.
    ASSERT_EQ(warnings.size(), service.warnings.size()) << warnings.dump();
    for (std::size_t i = 0; i < warnings.size(); ++i)
      EXPECT_TRUE(warnings[i].get<std::string>().starts_with(service.warnings[i])) << warnings[i];
    expect_documents(service.files);
  }
  // The table's search for this text would also pass if the message stood in the thread twice;
  // counting shows that it was written once.
  EXPECT_EQ(count(document(kFacebook + "messages/Caf\u00e9 club.md"), "Caf\u00e9 at 5?"), 1u);
}

// All six services are imported before the snapshot is taken, so the second round also shows that
// running one service again leaves the files of the others alone.
TEST_F(Social, ASecondImportChangesNoFileOfTheDrive) {
  for (const auto& service : services()) report(service.connector, service.fixture, vault_for(service.connector));
  const auto before = snapshot(root());
  for (const auto& service : services()) {
    SCOPED_TRACE(service.connector);
    const auto again = report(service.connector, service.fixture, vault_for(service.connector));
    // The defaults are picked to fail. If added were missing, the sum would be 1 + 0 and not 0, so
    // a report without its counts can't pass as one that changed nothing.
    EXPECT_EQ(again.value("added", 1u) + again.value("updated", 1u), 0u);
    EXPECT_GE(again.value("unchanged", 0u), service.added);
  }
  // The counts above are the driver's own account of the run; this compares the drive itself,
  // after all six second imports.
  EXPECT_EQ(differences(before, snapshot(root())), std::vector<std::string>{});
}

// The newer export is laid over a thread that the first one already wrote. It must be merged into
// that document, so the report shows one update and no addition.
TEST_F(Social, ANewerExportAddsOnlyItsNewMessages) {
  report("facebook", "facebook.zip");
  const auto got = report("facebook", "facebook-newer.zip");
  EXPECT_EQ(got.value("added", 1u), 0u);
  EXPECT_EQ(got.value("updated", 0u), 1u);
  const auto thread = document(kFacebook + "messages/Caf\u00e9 club.md");
  // The line feed is part of the search so that the number ends there; without it, 100 messages
  // would match as well.
  EXPECT_NE(thread.find("messages: 10\n"), std::string::npos) << thread;
  // Together the three counts show a merge: a message from the first import, a new one and one
  // from the first import's archived thread each stand once. Replacing the document could lose the
  // old ones, and appending could double them.
  EXPECT_EQ(count(thread, "Caf\u00e9 at 5?"), 1u);
  EXPECT_EQ(count(thread, "Newer one"), 1u);
  EXPECT_EQ(count(thread, "From the archive"), 1u);
}

// The same conversation arrives by two ways, from the export and from the window. The export has
// to come first here, because the checks below are on how the window's messages join a document
// that is already there.
TEST_F(Social, TheLinkedInWindowJoinsTheExportsThreads) {
  report("linkedin", "linkedin.zip", {"--vault", "personal"});
  // Taken between the two runs, so that the comparison afterwards shows a document added by the
  // window under whatever name it got.
  const auto messages = names_in(kLinkedIn + "messages");
  const auto live = window({"--owner", "Ann Lee"});
  // Stops here on failure, since the next line parses the output and a failed run has no report to
  // parse.
  ASSERT_EQ(live.status, 0) << live.err;
  EXPECT_EQ(json::parse(live.out).value("updated", 0u), 1u);
  // The conversation the window read is the export's document; one without messages adds none.
  EXPECT_EQ(names_in(kLinkedIn + "messages"), messages);
  const auto thread = document(kLinkedIn + "messages/Project chat.md");
  // Its empty title keeps the export's; ANN LEE in the same second as the exported Ann Lee is
  // one message, in another second a second one.
  EXPECT_NE(thread.find("title: \"Project chat\""), std::string::npos) << thread;
  // The export gave two messages. The window adds two: ANN LEE's in another second, and Bob
  // Smith's file at 09:33. Her message in the exported one's second is not counted again, so the
  // sum is 4; 5 would mean that names were compared with their capitals.
  EXPECT_NE(thread.find("messages: 4\n"), std::string::npos) << thread;
  // The layout tells the copies apart: the exported text has an empty line between Hi and Bob,
  // while the window's has a space. The times can't do it, because the document shows minutes and
  // both stand at 09:31.
  EXPECT_EQ(count(thread, "Hi\n\nBob"), 1u) << thread;
  EXPECT_NE(thread.find("**ANN LEE** \u00b7 2025-01-05 09:31\n\nHi Bob\n"), std::string::npos) << thread;
  EXPECT_NE(thread.find("**Bob Smith** \u00b7 2025-01-05 09:33\n\n[file: report.pdf]"), std::string::npos) << thread;
  EXPECT_EQ(thread.find("dropped"), std::string::npos);
  EXPECT_NE(thread.find("participants: [\"Bob Smith\",\"ANN LEE\"]"), std::string::npos) << thread;

  // The same pages read again change nothing.
  const auto before = snapshot(root());
  // Run with the same arguments as before. The document now holds messages from both sources, and
  // reading the window's part again must neither double them nor drop those that came from the
  // export.
  const auto again = window({"--owner", "Ann Lee"});
  EXPECT_EQ(json::parse(again.out).value("unchanged", 0u), 1u);
  EXPECT_EQ(differences(before, snapshot(root())), std::vector<std::string>{});

  // This mode is run without a drive and answers on its output. The text is compared as it stands,
  // so the order of the three keys and the closing line feed are part of what is held; comparing
  // parsed objects would ignore both.
  const auto me = run({PEMRIK_IMPORT_EXE, "--linkedin-me", (fixtures() / "linkedin-me.json").string()});
  EXPECT_EQ(me.out, "{\"name\":\"Ann Lee\",\"urn\":\"urn:li:fsd_profile:ACoAA1\",\"public_id\":\"ann-lee\"}\n");
  const auto nobody = run({PEMRIK_IMPORT_EXE, "--linkedin-me", (fixtures() / "linkedin-me-nobody.json").string()});
  // When no member is found the answer is still JSON, a bare null, so a caller can parse the
  // output in both cases.
  EXPECT_EQ(nobody.out, "null\n");
}

// Damages the saved state of one conversation and checks that neither way in, export or window,
// writes over it or changes anything else on the drive.
TEST_F(Social, ADamagedLinkedInStateIsTheImportsSentenceAndStaysAsItIs) {
  report("linkedin", "linkedin.zip", {"--vault", "personal"});
  fs::path state;
  // The state's name ends in a hash, so it is found by its beginning. The space after 2-abc closes
  // the conversation's id; without it, an id that merely starts the same would match too.
  for (const auto& entry : fs::directory_iterator(root() / ".pemrik/state"))
    if (entry.path().filename().string().starts_with("linkedin personal Ann Lee messages 2-abc ")) state = entry.path();
  // With an empty path the write below would fail without a word, and the test would go on with a
  // state that isn't damaged.
  ASSERT_FALSE(state.empty());
  { std::ofstream(state, std::ios::trunc) << "{\"messages\": [1]}"; }
  // Taken after the damage, so the damaged file is itself among the things that must stay as they
  // are. What was written there is valid JSON, but with a list where the state needs an object.
  const auto before = snapshot(root());
  // Both runs are made, in this order, before the first check, because the list is built before
  // the loop begins. The comparison with the snapshot therefore covers the two together.
  for (const auto& done : {import("linkedin", "linkedin.zip", {"--vault", "personal"}), window()}) {
    EXPECT_EQ(done.status, 1);
    EXPECT_EQ(done.err, "pemrik: the saved import state \"" + state.filename().string() +
                            "\" can't be read (its messages are not an object), so nothing was written over it; move that "
                            "file out of the state folder to start that list afresh\n");
    EXPECT_EQ(differences(before, snapshot(root())), std::vector<std::string>{});
  }
}

// Checks that a run stopped between two conversations leaves enough behind for the next one to
// recognise its own document. Otherwise the next run would find the name taken and file the same
// conversation a second time.
TEST_F(Social, ALinkedInRunCutShortKeepsItsDocumentsNamesForTheNextRun) {
  // A folder where the state of the second conversation goes stops the run after the first
  // conversation's document is written.
  const std::string key = "linkedin personal Ann Lee messages 3-xyz";
  // This is 64-bit FNV-1a over the bytes of the key: exclusive or first, then multiply, with
  // overflow simply wrapping. It has to give the name the driver gives its state file; with any
  // difference the folder below blocks nothing and the first import succeeds.
  std::uint64_t hash = 0xcbf29ce484222325ull;
  // The bytes are taken as unsigned char, because a negative char would be widened with its upper
  // bits set and change the hash.
  for (const unsigned char c : key) hash = (hash ^ c) * 0x100000001b3ull;
  // Sixteen hexadecimal digits and the closing zero. The padding in the format keeps the length
  // fixed when a hash begins with zeros.
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  const auto blocker = root() / ".pemrik/state" / (key + " " + hex + ".json");
  // Also makes the state folder, as no import has run on this drive yet. The inner folder keeps
  // the blocker from being empty, so neither a rename onto it nor a plain removal can clear the
  // way.
  fs::create_directories(blocker / "in the way");
  const auto failed = import("linkedin", "linkedin.zip", {"--vault", "personal"});
  EXPECT_EQ(failed.status, 1) << failed.out;
  // The first conversation's document is on the drive even though the run failed, and nothing of
  // the second is in the folder.
  EXPECT_EQ(names_in(kLinkedIn + "messages"), std::vector<std::string>{"Project chat.md"});
  fs::remove_all(blocker);
  const auto again = report("linkedin", "linkedin.zip", {"--vault", "personal"});
  const auto filed = names_in(kLinkedIn + "messages");
  // Stops here on a wrong number, as front() and back() need a list that isn't empty. Three names
  // would mean that the first conversation was filed again.
  ASSERT_EQ(filed.size(), 2u);
  // The names are sorted by byte, and a capital P comes before a small u, so the known document is
  // first and the one with the climbing title last.
  EXPECT_EQ(filed.front(), "Project chat.md");
  EXPECT_TRUE(filed.back().starts_with("up x "));
}

// A file with a known name but foreign columns is not a wrong pick: the import reports nothing
// added and one info line that names the file, where a pick without any known file is refused with
// a sentence.
TEST_F(Social, AKnownFileWithRenamedColumnsIsFoundAndTold) {
  const std::tuple<const char*, const char*, std::string> cases[] = {
      {"linkedin", "linkedin-renamed.zip",
       "Connections.csv: its column names aren't the ones LinkedIn writes, so nothing was read"},
      {"reddit", "reddit-renamed.zip", "posts.csv: its column names aren't the ones Reddit writes, so nothing was read"},
  };
  for (const auto& [connector, pick, line] : cases) {
    const auto got = report(connector, pick, vault_for(connector));
    EXPECT_EQ(got.value("added", 1u), 0u) << pick;
    EXPECT_EQ(got.value("info", json::array()), json::array({line})) << pick;
  }
}

// Gives each connector exports that belong to others. They are real exports of those services, so
// a connector has to tell its own from something equally well formed.
TEST_F(Social, WrongPicksAreRefusedWithOneSentenceAndChangeNothing) {
  // Puts documents and state on the drive first, so the comparisons below have something that a
  // bad pick could damage.
  report("reddit", "reddit.zip");
  const std::string facebook_wanted =
      "this doesn't look like a Facebook export: in Export your information (once Download your information) pick "
      "JSON, then import the .zip";
  const std::string instagram_wanted =
      "this doesn't look like an Instagram export: in Export your information (once Download your information) pick "
      "JSON, then import the .zip";
  const std::string x_wanted =
      "this doesn't look like an X archive: request it under Settings \u2192 Your account \u2192 Download an archive of "
      "your data, then import the .zip";
  const std::string linkedin_wanted =
      "this doesn't look like a LinkedIn export: pick the .zip from Settings & Privacy \u2192 Data privacy \u2192 "
      "Download your data";
  const std::string reddit_wanted =
      "this doesn't look like a Reddit export: pick the .zip from reddit.com/settings/data-request";
  const std::string pinterest_wanted =
      "this doesn't look like a Pinterest data export: pick what Pinterest sent after Settings \u2192 Privacy and data "
      "\u2192 Request your data";
  // The HTML sentence names the connector that was chosen: the same facebook-html.zip gives the
  // Facebook wording to one and the Instagram wording to the other, while Pinterest answers it
  // with its general sentence.
  const std::tuple<const char*, const char*, std::string> refusals[] = {
      {"facebook", "facebook-html.zip", "this Facebook export is in HTML: download it again and pick JSON as the format"},
      {"instagram", "facebook-html.zip", "this Instagram export is in HTML: download it again and pick JSON as the format"},
      {"x", "x-notes-only.zip", x_wanted},
      {"facebook", "x.zip", facebook_wanted},         {"facebook", "linkedin.zip", facebook_wanted},
      {"facebook", "reddit.zip", facebook_wanted},    {"facebook", "pinterest.zip", facebook_wanted},
      {"instagram", "x.zip", instagram_wanted},       {"instagram", "reddit.zip", instagram_wanted},
      {"x", "facebook.zip", x_wanted},                {"x", "instagram.zip", x_wanted},
      {"x", "linkedin.zip", x_wanted},                {"x", "pinterest.zip", x_wanted},
      {"linkedin", "reddit.zip", linkedin_wanted},    {"linkedin", "facebook.zip", linkedin_wanted},
      {"linkedin", "x.zip", linkedin_wanted},         {"reddit", "linkedin.zip", reddit_wanted},
      {"reddit", "instagram.zip", reddit_wanted},     {"reddit", "x.zip", reddit_wanted},
      {"pinterest", "facebook-html.zip", pinterest_wanted}, {"pinterest", "linkedin.zip", pinterest_wanted},
  };
  // Taken once for all the picks below. Nothing is restored between them, so a change made by one
  // pick would also show in those that follow.
  const auto before = snapshot(root());
  for (const auto& [connector, pick, sentence] : refusals) {
    const auto done = import(connector, pick, vault_for(connector));
    EXPECT_EQ(done.status, 1) << connector << " " << pick;
    // A refused pick prints no report; its sentence goes to the error output alone.
    EXPECT_EQ(done.out, "");
    EXPECT_EQ(done.err, "pemrik: " + sentence + "\n") << connector << " " << pick;
    EXPECT_EQ(differences(before, snapshot(root())), std::vector<std::string>{}) << connector << " " << pick;
  }
  // A cut zip and a file malformed part-way give one sentence each and change nothing either.
  const std::pair<const char*, std::string> broken[] = {
      {"facebook-cut.zip", "pemrik: not a valid zip: "},
      {"facebook-malformed.zip", "pemrik: your_facebook_activity/posts/your_posts_1.json is not valid JSON: "}};
  for (const auto& [pick, start] : broken) {
    const auto done = import("facebook", pick);
    EXPECT_EQ(done.status, 1) << pick;
    // Only the beginning is fixed, since what follows is the reader's detail about where or why it
    // stopped.
    EXPECT_TRUE(done.err.starts_with(start)) << done.err;
    // The check of the beginning would let further lines through; a single line feed shows that
    // there is one sentence.
    EXPECT_EQ(count(done.err, "\n"), 1u) << done.err;
    // For the malformed file this means that entries standing before the fault are not written
    // either.
    EXPECT_EQ(differences(before, snapshot(root())), std::vector<std::string>{}) << pick;
  }
}

// An export holding nothing but saved posts is enough to be recognised. It is filed under the
// account me, where the full fixture goes under ann.lee.
TEST_F(Social, AnExportOfOneKindOfFileIsStillAccepted) {
  const auto saved = report("instagram", "instagram-saved-only.zip");
  EXPECT_EQ(saved.value("added", 0u), 1u);
  EXPECT_TRUE(fs::exists(root() / "personal/instagram/me/saved/2025-01.md"));
}

TEST_F(Social, NamesThatClimbStayInTheSourceFolderAndNoTemporaryFileIsLeft) {
  // An empty folder of the test's own, handed to the driver as TMPDIR, so that whatever a run
  // leaves there is known to be the driver's.
  TempFolder temporary;
  const std::vector<std::string> env = {"TMPDIR=" + temporary.path().string()};
  for (const auto& service : services()) {
    auto more = vault_for(service.connector);
    const auto done = import(service.connector, service.fixture, more, env);
    EXPECT_EQ(done.status, 0) << done.err;
  }
  // Checked after all six runs have ended, when no temporary file is still in use.
  EXPECT_TRUE(fs::is_empty(temporary.path()));
  const std::set<std::string> services_folders = {"facebook", "instagram", "x", "linkedin", "reddit", "pinterest"};
  std::size_t climbing = 0;
  // Walks the whole drive, with the hidden .pemrik folder and the folders themselves, so names of
  // folders are held to the same rules as names of files.
  for (const auto& entry : fs::recursive_directory_iterator(root())) {
    const auto relative = entry.path().lexically_relative(root());
    const auto first = relative.begin()->string();
    // The second part of the path, or nothing for an entry directly under the root. For
    // personal/x/annlee the two parts are personal and x; for personal itself the second is empty,
    // which the check below allows.
    const auto second = std::next(relative.begin()) != relative.end() ? std::next(relative.begin())->string() : "";
    EXPECT_TRUE(first == ".pemrik" || first == "persona" || (first == "personal" && (second.empty() || services_folders.contains(second))))
        << relative;
    const auto name = entry.path().filename().string();
    // The length is in bytes, as file systems on Linux count it, so an accented letter weighs two
    // and an emoji four.
    EXPECT_LE(name.size(), 255u);
    // A backslash is an ordinary character in a Linux file name but separates folders on Windows,
    // and the exports do carry titles with one, such as the X conversation named ../Trip\plans.
    EXPECT_EQ(name.find('\\'), std::string::npos) << relative;
    EXPECT_EQ(name.find('\0'), std::string::npos) << relative;
    // Titles that climb are filed under names beginning with "up ". State files are left out, so
    // the number stands for documents and their folders.
    if (name.starts_with("up ") && first != ".pemrik") ++climbing;
    if (name.starts_with("weird")) {
      // The picture has to lie in the folder of its conversation, whose name was changed in the
      // same way; anywhere else the document and its attachment would be apart.
      EXPECT_TRUE(relative.parent_path().filename().string().starts_with("up ")) << relative;
    }
  }
  // The Messenger conversation (its document and its folder) and the LinkedIn one whose
  // titles climb are filed all the same, and so is the picture of the first.
  EXPECT_EQ(climbing, 3u);
}

}  // namespace
