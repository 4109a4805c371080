// The messaging importers end to end: the real pemrik-import driver imports the WhatsApp,
// Telegram, Discord and Slack exports that make_messaging_fixtures.py builds, and syncs
// WhatsApp for Mac containers built by sqlite3 and plistutil; the drive it leaves is read
// back from disk. The chat parser is also checked against the npm WhatsApp chat parser.
#include "driver.hpp"

#include "pemrik_core/ingest/whatsapp_text.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <tuple>
#include <string>
#include <vector>

namespace {

using namespace import_test;
using nlohmann::json;

// Builds the messaging fixtures on the first call and returns the same folder afterwards. The
// tests share it, so those that change a container work on a copy.
const fs::path& fixtures() {
  static const fs::path folder = [] {
    std::vector<std::string> inputs;
    for (const auto& file : fs::directory_iterator(PEMRIK_MESSAGING_INPUTS)) inputs.push_back(file.path().string());
    // A directory is listed in no fixed order. Sorting gives the script the same arguments on
    // every run.
    std::sort(inputs.begin(), inputs.end());
    return made_by(PEMRIK_MESSAGING_SCRIPT, inputs, PEMRIK_FIXTURES_CACHE);
  }();
  return folder;
}

// In 2021 the clocks there skipped from 02:00 to 03:00 on 28 March and went back from 03:00 to
// 02:00 on 31 October; the iPhone chat has messages at both changes.
const std::vector<std::string> kBerlin = {"TZ=Europe/Berlin"};

// googletest makes a new object of this class for each test, so each starts with its own empty
// folders. The helpers come in pairs: import and sync return the raw outcome for tests that expect
// a refusal, while report and synced expect success and return the parsed JSON.
class Messaging : public ::testing::Test {
protected:
  // A folder inside the temporary one that nothing here creates: the first successful import has
  // to make the drive.
  fs::path root() const { return drive_.path() / "drive"; }
  fs::path fixture(const std::string& name) const { return fixtures() / name; }

  // The pick goes last, after the extra options, as the one argument without a flag. It is a full
  // path, so a test can also import files it has written itself.
  Outcome import(const std::string& connector, const fs::path& pick, std::vector<std::string> more = {},
                 const std::vector<std::string>& env = {}) {
    std::vector<std::string> args = {PEMRIK_IMPORT_EXE, "--drive", root().string(), "--connector", connector};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back(pick.string());
    return run(args, env);
  }
  json report(const std::string& connector, const std::string& name, std::vector<std::string> more = {},
              const std::vector<std::string>& env = {}) {
    const auto done = import(connector, fixture(name), std::move(more), env);
    EXPECT_EQ(done.status, 0) << connector << " " << name << ": " << done.err;
    // A failed run has already been recorded as a test failure; the empty object avoids parsing
    // output that is not a report.
    return done.status == 0 ? json::parse(done.out) : json::object();
  }
  // Syncs a WhatsApp for Mac container folder; no connector is named and the folder belongs to the
  // flag.
  Outcome sync(const fs::path& container, std::vector<std::string> more = {}, const std::vector<std::string>& env = {}) {
    std::vector<std::string> args = {PEMRIK_IMPORT_EXE, "--drive", root().string(), "--whatsapp-sync", container.string()};
    args.insert(args.end(), more.begin(), more.end());
    return run(args, env);
  }
  json synced(const fs::path& container, std::vector<std::string> more = {}, const std::vector<std::string>& env = {}) {
    const auto done = sync(container, std::move(more), env);
    EXPECT_EQ(done.status, 0) << done.err;
    return done.status == 0 ? json::parse(done.out) : json::object();
  }
  std::string document(const std::string& path) const {
    const auto file = root() / path;
    // EXPECT does not stop the test, so a missing document is reported by its path first and then
    // by the texts it lacks.
    EXPECT_TRUE(fs::is_regular_file(file)) << path;
    return read_file(file);
  }
  // A copy of a fixture container in the test's own folder, to change and to watch.
  fs::path container(const std::string& name = "whatsapp-container") {
    const auto copy = work_.path() / name;
    // Copies into a folder that must not exist yet: a second call with the same name in one test
    // would meet the files of the first, and fs::copy fails on existing files without an overwrite
    // option.
    fs::copy(fixture(name), copy, fs::copy_options::recursive);
    return copy;
  }
  // Runs sqlite3 on the database with each command (SQL or a dot-command) as an argument.
  void sql(const fs::path& database, std::vector<std::string> commands) {
    // Puts the program and the database in front of the commands, so sqlite3 runs them in the
    // order given and on one connection. Settings made by an early command hold for the later
    // ones.
    commands.insert(commands.begin(), {"sqlite3", database.string()});
    const auto done = run(commands);
    // ASSERT in a helper leaves just the helper; the calling test carries on with an unchanged
    // database.
    ASSERT_EQ(done.status, 0) << done.err;
  }

  TempFolder drive_;
  // Kept apart from the drive so that the containers and broken files made here do not appear in
  // snapshots of the drive.
  TempFolder work_;
};

// Looks for each part on its own, so the order of the parts is not tested. Where order matters,
// the neighbouring lines are written as one part.
void expect_shows(const std::string& text, const std::vector<std::string>& parts) {
  for (const auto& part : parts) EXPECT_NE(text.find(part), std::string::npos) << "lacks: " << part << "\nin:\n" << text;
}
void expect_lacks(const std::string& text, const std::vector<std::string>& parts) {
  for (const auto& part : parts) EXPECT_EQ(text.find(part), std::string::npos) << "has: " << part;
}

// The one test here that compares a whole day log, front matter included. A change of layout shows
// up here first.
TEST_F(Messaging, TheWorkedAndroidExampleBecomesItsDayLogWithThePhoto) {
  const auto got = report("whatsapp", "wa-android.zip");
  EXPECT_EQ(got["warnings"], json::array());
  // "messages: 2" counts the photo message and the encryption notice alike, while "people" lists
  // Ana alone because a notice has no author. The caption stands under its message, indented by
  // two spaces.
  EXPECT_EQ(document("personal/whatsapp/me/Ana/2021.md"),
            "---\nservice: \"WhatsApp\"\nchat: \"Ana\"\nyear: 2021\nmessages: 2\npeople: [\"Ana\"]\n---\n\n"
            "# Ana \u2014 2021\n\n## Friday 12 March\n\n- 21:05 \u00b7 **Ana**: [IMG-WA0003.jpg](media/IMG-WA0003.jpg)\n"
            "  beach!\n\n## Saturday 13 March\n\n- 08:00 \u00b7 _Messages and calls are end-to-end encrypted._\n");
  // The photo's name ends in .jpg but its content starts like a PNG. Finding that signature shows
  // that the fixture's own bytes arrived under the name the chat gives.
  EXPECT_TRUE(document("personal/whatsapp/me/Ana/media/IMG-WA0003.jpg").starts_with("\x89PNG"));
}

// Runs in the Berlin zone because two of its days have a clock change. On 28 March 02:30 did not
// exist, so a message written in that hour is dropped and the first one kept is at 03:30; on 31
// October 02:30 came twice, and both equal messages stay.
TEST_F(Messaging, AnIPhoneChatInBerlinKeepsItsNoticesMediaNotesAndClockChanges) {
  report("whatsapp", "WhatsApp Chat - Trip.zip", {}, kBerlin);
  const auto year = document("personal/whatsapp/me/Trip/2021.md");
  expect_shows(year, {
      "## Saturday 20 March\n\n- 09:00 \u00b7 _Messages and calls are end-to-end encrypted._\n",
      "- 09:01 \u00b7 _Ana added Ben_\n",
      "- 09:02 \u00b7 **Ana**: 00000012-PHOTO-2021-03-20-09-02-00.jpg (not in the export)\n",
      "- 09:03 \u00b7 **Ben**: 00000013-AUDIO-2021-03-20-09-03-00.opus (not in the export)\n",
      "- 09:04 \u00b7 **Ana**: 00000014-VIDEO-2021-03-20-09-04-00.mp4 (not in the export)\n",
      "- 09:05 \u00b7 **Ana**: _image omitted_\n",
      "- 09:06 \u00b7 **Ben**: _Bild weggelassen_\n",
      "- 09:07 \u00b7 **Ana**: _imagen omitida_\n",
      "- 09:08 \u00b7 **Ana**: This message was deleted.\n",
      "- 09:09 \u00b7 **Ben**: see you\n  at the station\n",
      "## Sunday 28 March\n\n- 03:30 \u00b7 **Ana**: after the gap\n",
      "## Sunday 31 October\n\n- 02:30 \u00b7 **Ben**: twice this hour\n- 02:30 \u00b7 **Ben**: twice this hour\n",
      "## Friday 31 December\n\n- 23:59 \u00b7 **Ana**: last of the year\n",
  });
  // Carriage returns and the invisible left-to-right mark of iPhone exports must be gone. "Trip**"
  // would mean that the chat's own name was printed as an author.
  expect_lacks(year, {"lost in the gap", "\r", "\u200e", "Trip**"});

  // The same chat with its photo: the note becomes a link, and stays one when the export
  // without media comes in again.
  const auto with_media = report("whatsapp", "wa-iphone-media", {}, kBerlin);
  EXPECT_EQ(with_media["added"], 1u);  // the photo
  // The same message that stood as "(not in the export)" above, now as a link. The line is
  // replaced and not added a second time.
  const std::string link = "- 09:02 \u00b7 **Ana**: [00000012-PHOTO-2021-03-20-09-02-00.jpg]"
                           "(media/00000012-PHOTO-2021-03-20-09-02-00.jpg)\n";
  expect_shows(document("personal/whatsapp/me/Trip/2021.md"), {link});
  // Goes back to the export without the photo. The older, poorer line must not win over the link
  // just because it was imported last.
  report("whatsapp", "WhatsApp Chat - Trip.zip", {}, kBerlin);
  expect_shows(document("personal/whatsapp/me/Trip/2021.md"), {link});
  // All three imports belong to one chat; a numbered folder would mean that one of them was taken
  // for another chat of the same name.
  EXPECT_FALSE(fs::exists(root() / "personal/whatsapp/me/Trip (2)"));
}

// Three exports go into one drive, so the test also shows that chats are kept apart or joined by
// their names.
TEST_F(Messaging, ChatsInOtherLanguagesAndSpellingsFindTheirFolders) {
  report("whatsapp", "wa-languages");
  expect_shows(document("personal/whatsapp/me/Oma/2021.md"),
               {"## Thursday 4 March\n\n- 10:11 \u00b7 **Oma**: [IMG-20210304-WA0001.jpg](media/IMG-20210304-WA0001.jpg)\n"
                "- 10:12 \u00b7 **Oma**: _Medien ausgeschlossen_\n",
                "## Monday 15 March\n\n- 18:00 \u00b7 **Oma**: Bis bald\n"});
  expect_shows(document("personal/whatsapp/me/Luis/2021.md"),
               {"**Luis**: IMG-20210304-WA0002.jpg (not in the export)\n", "**Luis**: _Multimedia omitido_\n",
                "**Luis**: _view-once photo or video (not in the export)_\n"});
  report("whatsapp", "wa-spelling-1");
  report("whatsapp", "wa-spelling-2");
  const auto year = document("personal/whatsapp/me/Jos\u00e9 Lima/2021.md");
  // The message occurs in the exports of both spellings and must be listed once, while "otra vez"
  // shows that the new message was still added.
  EXPECT_EQ(count(year, "hola"), 1u);
  expect_shows(year, {"otra vez"});
  // The three folders are Oma, Luis and José Lima. A second spelling with a folder of its own
  // would make four, and the count has to be taken before the notes chat below adds another.
  EXPECT_EQ(std::distance(fs::directory_iterator(root() / "personal/whatsapp/me"), fs::directory_iterator()), 3);
  // A text file with chat lines but no chat name in its name is still read.
  report("whatsapp", "wa-notes");
  expect_shows(document("personal/whatsapp/me/notes/2021.md"), {"**Ana**: from notes"});
}

// Runs each text through a second, independent parser, so a misreading of a date format is not
// confirmed by expectations written by hand. It needs node on the path.
TEST_F(Messaging, TheChatParserAgreesWithTheNpmParser) {
  for (const char* name : {"iphone.txt", "android.txt", "german.txt"}) {
    SCOPED_TRACE(name);
    const auto file = fixture("wa-texts") / name;
    // With TZ=UTC the script's dates show the clock time written in the chat, which is what our
    // parser returns without any zone.
    const auto peer = run({"node", std::string(PEMRIK_IMPORT_JS) + "/parse_chat.mjs", file.string()}, {"TZ=UTC"});
    ASSERT_EQ(peer.status, 0) << peer.err;
    std::vector<json> theirs;
    std::istringstream lines(peer.out);
    // The script prints one JSON object a line, in chat order.
    for (std::string line; std::getline(lines, line);) theirs.push_back(json::parse(line));
    const auto ours = pemrik_core::ingest::whatsapp::parse_chat(read_file(file));
    // ASSERT, because the loop below indexes both lists by the same position.
    ASSERT_EQ(ours.size(), theirs.size());
    for (std::size_t i = 0; i < ours.size(); ++i) {
      const auto& t = ours[i].time;
      // Pads the fields to the form the script prints, for example 2021-03-04 10:11:00. The
      // calendar types are cast to plain numbers for that.
      EXPECT_EQ(fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", static_cast<int>(t.date.year()),
                            static_cast<unsigned>(t.date.month()), static_cast<unsigned>(t.date.day()), t.hour, t.minute,
                            t.second),
                theirs[i]["date"].get<std::string>())
          << i;
      // A notice has no author, and both sides must then say null and not an empty name.
      EXPECT_EQ(ours[i].author ? json(*ours[i].author) : json(nullptr), theirs[i]["author"]) << i;
    }
  }
}

// Follows one container through a look, a first sync, a sync with nothing new and a sync of a
// message that is still in the log. After the writing steps the container itself is compared too,
// because syncing must leave WhatsApp's files as they were.
TEST_F(Messaging, WhatsAppForMacIsLookedAtAndSynced) {
  EXPECT_EQ(run({PEMRIK_IMPORT_EXE, "--whatsapp-look", fixture("whatsapp-container").string()}).out,
            "{\"chats\":4,\"messages\":11,\"newest\":\"2024-03-02T10:00:00+00:00\"}\n");
  // A database without chats is not an error: the look answers null and no counts.
  EXPECT_EQ(run({PEMRIK_IMPORT_EXE, "--whatsapp-look", fixture("whatsapp-empty").string()}).out, "null\n");
  const auto box = container();
  const auto untouched = snapshot(box);
  const auto first = synced(box);
  EXPECT_EQ(first["warnings"], json::array());
  // Four documents, one for each chat checked below: Ana Lima, the two groups called Family, and
  // Ben Berg.
  EXPECT_EQ(first["added"], 4u);
  const auto ana = document("personal/whatsapp/me/Ana Lima/2024.md");
  expect_shows(ana, {"kind: \"chat\"", "- 09:00 \u00b7 **Ana Lima**: Hi Mia\n", "- 09:01 \u00b7 **Mia Me**: Hi Ana\n",
                     "- 09:02 \u00b7 **Ana Lima**: _photo_\n  beach!\n"});
  // Authors of group messages are shown by name, and one that cannot be matched becomes "Unknown"
  // without losing the message.
  expect_shows(document("personal/whatsapp/me/Family/2024.md"),
               {"kind: \"group\"", "**Ana Lima**: Dinner at 7", "**Cleo P**: Yes!",
                "**Eve Linked**: [location](https://maps.google.com/?q=52.520000,13.405000)", "**Unknown**: no member"});
  expect_shows(document("personal/whatsapp/me/Ben Berg/2024.md"),
               {"**Ben Berg**: _contact: Dora Doe_", "**Ben Berg**: _This message was deleted_"});
  expect_lacks(document("personal/whatsapp/me/Ben Berg/2024.md"), {"system"});
  // Both groups are called Family. The second gets a suffix in its folder name, so their messages
  // do not mix.
  expect_shows(document("personal/whatsapp/me/Family (000002)/2024.md"), {"**Mia Me**: Other family"});
  EXPECT_FALSE(fs::exists(root() / "personal/whatsapp/me/Hidden"));
  EXPECT_FALSE(fs::exists(root() / "personal/whatsapp/me/Status"));
  const auto cursor = json::parse(read_file(root() / ".pemrik/state/whatsapp-on-this-computer personal me.json"));
  // The cursor keeps the number of the last message taken; the row inserted further down is 14, so
  // it counts as new.
  EXPECT_EQ(cursor["last"], 13);
  // The chosen services are stored with it, which lets a later sync notice that the choice has
  // changed even when the database has not.
  EXPECT_EQ(cursor["services"], "chats,groups");
  EXPECT_EQ(snapshot(box), untouched);

  // Nothing new: no copy is made (the temporary folder could not even be made) and no file changes.
  const auto before = snapshot(root());
  // The temporary folder does not exist, so a sync that tried to copy the database would fail
  // here. Success means that the cursor alone was enough.
  const auto idle = synced(box, {}, {"TMPDIR=/nonexistent/pemrik-test"});
  // Even "unchanged" is 0: the chats were not compared and found equal, they were not read at all.
  EXPECT_EQ(idle["added"].get<int>() + idle["updated"].get<int>() + idle["unchanged"].get<int>(), 0);
  EXPECT_EQ(snapshot(root()), before);

  // A message WhatsApp wrote only to its write-ahead log is read from the copy of the log.
  sql(box / "ChatStorage.sqlite",
      {".dbconfig no_ckpt_on_close on", "PRAGMA journal_mode=WAL;",
       "INSERT INTO ZWAMESSAGE VALUES (14, 1, 0, 0, 730976700, 'A4', 'only in the log', NULL, NULL);"});
  // Closing the last connection normally moves the log into the database and deletes it. The
  // dot-command above turns that off, and this check makes sure it worked; otherwise the new row
  // would sit in the main file and the log would go untested.
  ASSERT_TRUE(fs::exists(box / "ChatStorage.sqlite-wal"));
  const auto logged = snapshot(box);
  EXPECT_EQ(synced(box)["updated"], 1u);
  expect_shows(document("personal/whatsapp/me/Ana Lima/2024.md"), {"**Ana Lima**: only in the log"});
  // The log is part of the snapshot, so this also fails if the sync merged WhatsApp's log into its
  // database.
  EXPECT_EQ(snapshot(box), logged);
}

// The export comes first and names the folder, and the sync has to find it by the chat's name. The
// two sources write the user's own name differently, Mia and Mia Me, and this must not split the
// chat.
TEST_F(Messaging, AnExportedChatAndItsSyncedCopyShareOneFolderAndOneDayLog) {
  report("whatsapp", "wa-ana-lima");
  synced(container());
  const auto year = document("personal/whatsapp/me/Ana Lima/2024.md");
  expect_shows(year, {"**Ana Lima**: from the phone", "**Mia**: hello", "**Ana Lima**: Hi Mia"});
  // The space at the end of the prefix lets the plain folder pass and catches a numbered or
  // suffixed one, such as "Ana Lima (2)".
  for (const auto& entry : fs::directory_iterator(root() / "personal/whatsapp/me"))
    EXPECT_FALSE(entry.path().filename().string().starts_with("Ana Lima ")) << entry.path();
  // One entry means one year file, without a second log beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(root() / "personal/whatsapp/me/Ana Lima"), fs::directory_iterator()), 1);
}

// The bare container shows each fallback next to the full one: "Mia Me" becomes "You", and Ben
// Berg's chat is filed under "Unknown". Messages are kept even where a name is not.
TEST_F(Messaging, WhatsAppForMacNamesFallBackWithoutItsOtherDatabases) {
  synced(container("whatsapp-bare"));
  expect_shows(document("personal/whatsapp/me/Ana Lima/2024.md"), {"**You**: Hi Ana"});
  expect_shows(document("personal/whatsapp/me/Family/2024.md"), {"**Ana Lima**: Dinner at 7", "**Cleo P**: Yes!", "**Unknown**: [location]"});
  expect_shows(document("personal/whatsapp/me/Unknown/2024.md"), {"**Unknown**: _contact: Dora Doe_"});
}

TEST_F(Messaging, WhatsAppForMacSyncsOnlyTheChosenServicesAndRetriesAChatThatFailed) {
  const auto box = container();
  // Groups are left out of the list, so Family must not appear although the container has it.
  synced(box, {"--services", "chats,background"});
  EXPECT_FALSE(fs::exists(root() / "personal/whatsapp/me/Family"));
  synced(box, {"--services", "chats,groups"});  // the stamp is the same, the services are not
  EXPECT_TRUE(fs::exists(root() / "personal/whatsapp/me/Family/2024.md"));

  const auto cursor_file = root() / ".pemrik/state/whatsapp-on-this-computer personal me.json";
  const auto cursor = read_file(cursor_file);
  fs::remove(root() / "personal/whatsapp/me/Family/2024.md");
  // A folder in place of the year file makes writing it fail. This works for root as well, which
  // file permissions would not.
  fs::create_directory(root() / "personal/whatsapp/me/Family/2024.md");
  sql(box / "ChatStorage.sqlite", {"INSERT INTO ZWAMESSAGE VALUES (15, 2, 0, 1, 730980300, 'F5', 'late', NULL, NULL);"});
  // A chat that cannot be written is a warning and not a failed sync: the status is still 0, and
  // the sentence starts with the chat's name.
  const auto failed = synced(box);
  ASSERT_EQ(failed["warnings"].size(), 1u);
  EXPECT_TRUE(failed["warnings"][0].get<std::string>().starts_with("Family: ")) << failed["warnings"][0];
  // The cursor must not move past a chat that failed. Had it gone on to 15, the next sync would
  // see nothing new and the late message would stay out for good.
  EXPECT_EQ(read_file(cursor_file), cursor);
  fs::remove(root() / "personal/whatsapp/me/Family/2024.md");
  synced(box);
  // The year file was deleted above, so finding the old "Dinner at 7" beside the late message
  // shows that the retry wrote the whole year again.
  expect_shows(document("personal/whatsapp/me/Family/2024.md"), {"**Mia Me**: late", "Dinner at 7"});
  EXPECT_EQ(json::parse(read_file(cursor_file))["last"], 15);
}

// Both sentences are compared in full, because they tell the user what to do next and the two
// cases need different steps.
TEST_F(Messaging, WhatsAppForMacThatIsNotThereOrNotAllowedSaysSo) {
  const auto missing = sync(work_.path() / "nothing here");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err,
            "pemrik: No chats of WhatsApp for Mac were found: choose the copied folder group.net.whatsapp.WhatsApp.shared "
            "of WhatsApp for Mac, then try again, or import a chat exported from "
            "WhatsApp instead\n");
  const auto box = container();
  // Lets other users into the work folder, since the look may run as another user below. The
  // refusal then comes from the database file and not from a folder on the way to it.
  fs::permissions(work_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(box / "ChatStorage.sqlite", fs::perms::none);
  std::vector<std::string> look = {PEMRIK_IMPORT_EXE, "--whatsapp-look", box.string()};
  // Root may read any file, so the look runs as nobody.
  if (::getuid() == 0) look.insert(look.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  const auto refused = run(look);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "pemrik: Pemrik isn't allowed to read the WhatsApp chats in the folder chosen for them: make that folder "
            "and its files readable by you, then try again\n");
  // SQLite creates these two files beside a database it opens in WAL mode, so neither may be left
  // in a folder that could not be read.
  EXPECT_FALSE(fs::exists(box / "ChatStorage.sqlite-shm"));
  EXPECT_FALSE(fs::exists(box / "ChatStorage.sqlite-wal"));
}

// Imports a whole account and then a single chat. The account export names its folder, mia_t,
// while the single chat goes to "me".
TEST_F(Messaging, ATelegramAccountBecomesDayLogsAndClimbingPathsReadNothing) {
  const auto got = report("telegram", "telegram-account", {}, kBerlin);
  EXPECT_EQ(got["warnings"], json::array({"Ben: 1 messages without a date were skipped"}));
  const auto ben = document("personal/telegram/mia_t/Ben/2024.md");
  expect_shows(ben, {"kind: \"personal chat\"", "## Friday 1 March\n\n- 10:00 \u00b7 **Ben**: See **this**\n",
                     "- 10:01 \u00b7 **Mia**: (replying to Ben: \u201cSee **this**\u201d) "
                     "[photo](media/photo_2@01-03-2024_09-07-00.jpg)\n",
                     "- 10:02 \u00b7 **Mia**: [voice message (1:05): not in the export]\n",
                     "- 10:03 \u00b7 _Ben called (missed)_\n", "- 10:04 \u00b7 **Ben**: site\n"});
  // Texts of the fixture that must not come through; the link in Ben's last message is reduced to
  // its words, "site".
  expect_lacks(ben, {"passed over", "javascript"});
  EXPECT_TRUE(fs::is_regular_file(root() / "personal/telegram/mia_t/Ben/media/photo_2@01-03-2024_09-07-00.jpg"));
  // Just the one photo was copied. A path that climbs out of the export must add neither a file
  // here nor one elsewhere.
  EXPECT_EQ(std::distance(fs::directory_iterator(root() / "personal/telegram/mia_t/Ben/media"), fs::directory_iterator()), 1);
  expect_shows(document("personal/telegram/mia_t/Saved Messages/2024.md"), {"**Mia**: note to self"});
  expect_shows(document("personal/telegram/mia_t/Deleted Account/2024.md"), {"**Deleted Account**: who was this"});
  // Two chats without a name of their own are two different people, so the second is numbered and
  // not merged into the first.
  expect_shows(document("personal/telegram/mia_t/Deleted Account (2)/2024.md"), {"**X**: another"});
  expect_shows(document("personal/telegram/mia_t/Old group/2024.md"), {"_Mia created the group \u201cOld group\u201d_"});
  // A chat without messages leaves no folder.
  EXPECT_FALSE(fs::exists(root() / "personal/telegram/mia_t/Empty"));

  report("telegram", "telegram-chat.zip");
  expect_shows(document("personal/telegram/me/Cleo/2024.md"),
               {"**Cleo**: photo coming [photo](media/photo_1@01-03-2024_13-33-20.jpg)"});
  EXPECT_TRUE(fs::is_regular_file(root() / "personal/telegram/me/Cleo/media/photo_1@01-03-2024_13-33-20.jpg"));
}

// The folders follow the kind of channel: a server channel goes under its server's name, while
// direct and group messages share one folder and are named after the people in them.
TEST_F(Messaging, ADiscordPackageBecomesThreadsByKindOfChannel) {
  const auto got = report("discord", "discord-package.zip");
  EXPECT_EQ(got["warnings"], json::array({"channel 200000000000000001: 1 messages without a readable date were skipped"}));
  const auto dm = document("personal/discord/mia/direct messages/Benji.md");
  expect_shows(dm, {"conversation: \"Direct messages with Benji\"", "kind: \"direct message\"",
                    "_Discord's data package only has the messages you sent._",
                    "**mia**: hi @Benji\n  \U0001F4CE [plan.pdf](https://cdn.discordapp.com/attachments/1/2/plan.pdf?ex=abc)\n",
                    "**mia**: 1970-01-01 00:00 :party: @role #general\n"});
  // The name of the channel and that of the server both end up in the path, so channels called
  // general on two servers stay apart.
  const auto server = document("personal/discord/mia/Makers/general.md");
  expect_shows(server, {"conversation: \"#general in Makers\"", "server: \"Makers\"", "**mia**: hello again"});
  expect_lacks(server, {"hello, makers"});
  expect_shows(document("personal/discord/mia/direct messages/Benji, Cleo G.md"), {"kind: \"group message\"", "group hello"});
  expect_shows(document("personal/discord/mia/direct messages/zed.md"), {"Direct messages with zed", "hey zed"});
  // grep ends with 1 when it read everything and found nothing, and with 2 on an error, so the
  // exact value also shows that the drive was searched.
  EXPECT_EQ(run({"grep", "-r", "fourteen digits", root().string()}).status, 1);
}

// The workspace is read from addresses inside the messages when no account is given, and it names
// both the source folder and the "workspace" line.
TEST_F(Messaging, ASlackExportFindsItsWorkspaceInEscapedAddresses) {
  const auto got = report("slack", "slack-export.zip", {"--vault", "personal"});
  // ASSERT, because the next line takes the first warning. One malformed day file costs that file
  // alone: the stray channel still has a document further down.
  ASSERT_EQ(got["warnings"].size(), 1u);
  EXPECT_TRUE(got["warnings"][0].get<std::string>().starts_with("acme export/stray/2024-03-04.json is not valid JSON"))
      << got["warnings"][0];
  const auto general = document("personal/slack/acme/general/2024-03.md");
  // The last part shows a reply in a thread: indented under its message, with its own time and
  // author.
  expect_shows(general, {"conversation: \"#general\"", "kind: \"public channel\"", "workspace: \"acme\"",
                         "about: \"Company-wide\"",
                         "**Ana Lima**: Welcome @Ben to #general! See [the site](https://acme.test)\n"
                         "  \U0001F4CE [plan.pdf](https://acme.slack.com/files/U1/F1/plan.pdf)\n"
                         "  - 09:01 \u00b7 **Ben**: thanks & hi\n"});
  expect_lacks(general, {"has joined"});
  expect_shows(document("personal/slack/acme/Ana Lima, Ben/2024-03.md"), {"kind: \"direct message\"", "a direct hello"});
  expect_shows(document("personal/slack/acme/stray/2024-03.md"), {"kind: \"channel\"", "**U9**: stray"});
  // A typed account names the source; no day file is read for the workspace then.
  report("slack", "slack-export.zip", {"--vault", "personal", "--account", "team"});
  expect_lacks(document("personal/slack/team/general/2024-03.md"), {"workspace:"});
  const auto users_only = report("slack", "slack-users-only", {"--vault", "personal"});
  // An export with people but no messages is accepted and adds nothing, unlike a wrong pick, which
  // is refused.
  EXPECT_EQ(users_only["added"], 0u);
}

// Imports from every messaging service share one drive here, and the whole round is repeated, so
// each second import meets the files of all the others.
TEST_F(Messaging, ASecondImportChangesNothingAndNoTemporaryFolderIsLeft) {
  // The driver gets a temporary folder of its own, so anything it leaves behind can be told from
  // the files of other programs.
  TempFolder temporary;
  const std::vector<std::string> env = {"TZ=Europe/Berlin", "TMPDIR=" + temporary.path().string()};
  const std::vector<std::pair<std::string, std::string>> picks = {
      {"whatsapp", "wa-android.zip"}, {"whatsapp", "wa-iphone-media"}, {"whatsapp", "wa-languages"},
      {"telegram", "telegram-account"}, {"telegram", "telegram-chat.zip"}, {"discord", "discord-package.zip"},
      {"slack", "slack-export.zip"}};
  const auto all = [&] {
    for (const auto& [connector, pick] : picks) {
      const auto done = import(connector, fixture(pick), {"--vault", "personal"}, env);
      EXPECT_EQ(done.status, 0) << pick << ": " << done.err;
    }
    // Syncs the shared fixture directly and not a copy. That is possible because a sync leaves the
    // container unchanged, as the test of the syncs checks.
    const auto done = sync(fixture("whatsapp-container"), {}, env);
    EXPECT_EQ(done.status, 0) << done.err;
  };
  all();
  const auto before = snapshot(root());
  all();
  // Compares whole snapshots, so a file that was rewritten, added or removed by the second round
  // fails here.
  EXPECT_EQ(snapshot(root()), before);
  EXPECT_TRUE(fs::is_empty(temporary.path()));
}

// Starts with a good import so that the drive holds documents a failed import could damage; it is
// compared with that state after every refusal.
TEST_F(Messaging, WrongPicksCutZipsAndMalformedJsonGiveOneSentenceAndChangeNothing) {
  report("whatsapp", "wa-android.zip");
  const auto cut = work_.path() / "cut.zip";
  {
    // Keeps the first half of a good zip. The list of a zip's files stands at its end, so the cut
    // file still starts like a zip but cannot be opened as one.
    const auto bytes = read_file(fixture("wa-android.zip"));
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  }
  const std::string whatsapp_wanted =
      "this doesn't look like a WhatsApp export: in WhatsApp open the chat, tap its name (on Android \u22ee \u2192 More), "
      "then Export chat";
  const std::string telegram_wanted =
      "this doesn't look like a Telegram export: in Telegram Desktop open Settings \u2192 Advanced \u2192 Export "
      "Telegram data, with \u201cMachine-readable JSON\u201d";
  // Picks that can be read but belong to another service or hold no chats. Telegram's HTML export
  // has a sentence of its own, since the user has the right service and just the wrong format.
  const std::tuple<std::string, fs::path, std::string> refusals[] = {
      {"whatsapp", fixture("wa-not-chat"), whatsapp_wanted},
      {"whatsapp", fixture("discord-package.zip"), whatsapp_wanted},
      {"telegram", fixture("wa-android.zip"), telegram_wanted},
      {"telegram", fixture("telegram-no-chats"), telegram_wanted},
      {"telegram", fixture("telegram-html"),
       "this is Telegram's HTML export: export again and choose \u201cMachine-readable JSON\u201d as the format"},
      {"discord", fixture("slack-export.zip"),
       "this doesn't look like a Discord data package: request it under User Settings \u2192 Data & Privacy, then "
       "import the .zip"},
      {"slack", fixture("discord-package.zip"),
       "this doesn't look like a Slack export: ask a workspace admin for the .zip from Workspace settings \u2192 Import "
       "& export data"},
  };
  const auto before = snapshot(root());
  for (const auto& [connector, pick, sentence] : refusals) {
    const auto done = import(connector, pick, {"--vault", "personal"});
    EXPECT_EQ(done.status, 1) << connector << " " << pick;
    // The sentences are fixed, so the whole output is compared, up to the newline.
    EXPECT_EQ(done.err, "pemrik: " + sentence + "\n") << connector << " " << pick;
    EXPECT_EQ(snapshot(root()), before) << connector << " " << pick;
  }
  // Damaged files, kept apart from the picks above because their sentences end in the parser's
  // words and can be compared by their start alone.
  const std::pair<std::string, fs::path> broken[] = {{"whatsapp", cut}, {"telegram", fixture("telegram-cut")}};
  for (const auto& [connector, pick] : broken) {
    const auto done = import(connector, pick);
    EXPECT_EQ(done.status, 1) << pick;
    EXPECT_TRUE(done.err.starts_with("pemrik: not a valid zip: ") ||
                done.err.starts_with("pemrik: result.json is not valid JSON: "))
        << done.err;
    // The parser's words are passed on, so this checks that they do not bring further lines with
    // them.
    EXPECT_EQ(count(done.err, "\n"), 1u) << done.err;
    EXPECT_EQ(snapshot(root()), before) << pick;
  }
}

}  // namespace
