// The mail importers end to end: the real pemrik-import driver files the mboxes, mail folders
// and loose messages that make_mail_fixtures.py builds with Python's email and mailbox
// modules, formail agrees on what each mbox holds, and runs killed midway lose nothing.
#include "driver.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace import_test;

// The script runs on the first call only, since the folder is a function-local static; later calls
// in the same process return the same path. That first call can therefore be slow, which matters
// to a test that measures time.
const fs::path& fixtures() {
  static const fs::path folder =
      made_by((fs::path(PEMRIK_FIXTURES_SCRIPT).parent_path() / "make_mail_fixtures.py").string(), {}, PEMRIK_FIXTURES_CACHE);
  return folder;
}

// gtest builds a new object of this class for each test, so no test sees another's drive. Tests
// that loop over several picks share one drive and clear it themselves with remove_all(root()).
class MailImports : public ::testing::Test {
protected:
  // A folder below the temporary one, so a test can remove the whole drive and begin again while
  // drive_ keeps its own folder.
  fs::path root() const { return drive_.path() / "drive"; }
  // Extra options go before the picked path, which stays the last argument. This is apart from
  // import() because the kill test hands the same command line to start_quietly() instead of
  // waiting for it in run().
  std::vector<std::string> args(const std::string& connector, const fs::path& picked, std::vector<std::string> more = {}) {
    std::vector<std::string> out = {PEMRIK_IMPORT_EXE, "--drive", root().string(), "--connector", connector};
    out.insert(out.end(), more.begin(), more.end());
    out.push_back(picked.string());
    return out;
  }
  Outcome import(const std::string& connector, const fs::path& picked, std::vector<std::string> more = {}) {
    return run(args(connector, picked, std::move(more)));
  }
  // ASSERT_ macros need a function returning void, so a failed run is recorded with EXPECT and
  // answered with an empty object before any parsing. Callers that can't go on without a report
  // test for empty().
  json report(const std::string& connector, const std::string& fixture, std::vector<std::string> more = {}) {
    const auto done = import(connector, fixtures() / fixture, std::move(more));
    EXPECT_EQ(done.status, 0) << connector << " " << fixture << ": " << done.err;
    if (done.status != 0) return json::object();
    return json::parse(done.out);
  }
  std::string document(const std::string& folder) const {
    const auto file = root() / folder / "message.md";
    EXPECT_TRUE(fs::is_regular_file(file)) << folder;
    return read_file(file);
  }
  // The items of a mail source's saved state: message key to folder path.
  std::map<std::string, std::string> state(const std::string& name) const {
    // The name is the connector, the vault and the account joined by spaces, as in "gmail personal
    // me". No text gives an empty map. The parsed json needs a name of its own, because items()
    // only refers to it and a temporary would be gone while the loop runs.
    std::map<std::string, std::string> out;
    const auto text = read_file(root() / ".pemrik/state" / (name + ".json"));
    if (text.empty()) return out;
    const json saved = json::parse(text);
    for (const auto& [key, item] : saved["items"].items()) out[key] = item["path"];
    return out;
  }

  TempFolder drive_;
};

// One message expected on the drive: its folder, pieces of text its message.md must contain, and
// attachments that must lie beside it. The pieces are searched for, not compared whole, so a piece
// spanning several lines also pins the order of those lines.
struct Filed {
  std::string folder;
  std::vector<std::string> shows;
  std::vector<std::string> files = {};
};

TEST_F(MailImports, GmailFilesEveryMessageWithItsFields) {
  const auto done = report("gmail", "gmail.mbox");
  // Ten is also the number of rows in the table below, so a message added to the mailbox needs a
  // row and a change to each count of ten in this test.
  EXPECT_EQ(done["added"], 10);
  EXPECT_EQ(done["warnings"], json::array());
  EXPECT_GE(done["texts_extracted"], 1);
  const std::string base = "personal/gmail/me/";
  // Folders follow the date in the message's own offset: the first one, sent 7 May 23:30 at
  // -05:00, is under 05/07 although it is 8 May in UTC. Without a usable date a message goes to
  // "undated". A repeated name gets " (2)", which for an attachment stands before the extension:
  // "report (2).pdf".
  const std::vector<Filed> table = {
      {"2024/05/07 Gr\u00fc\u00dfe aus K\u00f6ln \u2013 Ana Lima",
       {"from: \"Ana Lima <ana@example.org>\"\nto: [\"Bo <bo@example.org>\"]\ndate: \"2024-05-07T23:30:00-05:00\"\n"
        "subject: \"Gr\u00fc\u00dfe aus K\u00f6ln\"\nlabels: [\"Inbox\",\"Important\"]\nmessage_id: \"qp-1@example.org\"\n"
        "thread_id: \"1798765432109876543 42\"\n---\n\nK\u00f6ln is lovely.\nFrom here on it gets long.\n>From quoted twice\n"}},
      {"2024/05/08 Pr\u00fcfbericht f\u00fcr M\u00e4rz \u2013 Ana Lima",
       {"subject: \"Pr\u00fcfbericht f\u00fcr M\u00e4rz\"",
        "attachments: [\"Pr\u00fcfbericht.pdf\",\"attachment-2.pdf\",\"report.pdf\",\"report (2).pdf\",\"attachment Message.MD\"]",
        "message_id: \"b64-2b@example.org\"", "labels: [\"Sent\"]", "\n\nDas Protokoll liegt bei.\n"},
       {"Pr\u00fcfbericht.pdf", "attachment-2.pdf", "report.pdf", "report (2).pdf", "attachment Message.MD"}},
      {"2024/05/09 Team news \u2013 carl@example.org",
       {"from: \"carl@example.org\"\nto: [\"ana@example.org\",\"Bo <bo@example.org>\"]\ncc: [\"dee@example.org\"]\n"
        "date: \"2024-05-09T12:00:00+02:00\""}},
      {"2024/05/10 Stadt \u2013 Ana Lima", {"\n\nK\u00f6ln am Rhein\n", "attachments: [\"gruss.txt\"]"}, {"gruss.txt"}},
      {"undated/(no subject) \u2013 Ana Lima",
       {"subject: \"(no subject)\"", "labels: [\"Archived\"]", "attachments: [\"x\",\"etc passwd\",\"x (2)\"]",
        "Nothing dated here."},
       {"x", "etc passwd", "x (2)"}},
      {"2024/05/11 Fwd Inner \u2013 Unknown sender", {"attachments: [\"attachment-1.eml\"]"}, {"attachment-1.eml"}},
      {"2024/05/12 Same subject \u2013 Ana Lima", {"Copy 7."}},
      {"2024/05/12 Same subject \u2013 Ana Lima (2)", {"Copy 8."}},
      {"undated/Leap \u2013 Ana Lima", {"message_id: \"feb-10@example.org\""}},
      {"2024/05/13 Unknown charset \u2013 Ana Lima", {"\n\nGr\u00fc\u00dfe aus K\u00f6ln\n"}},
  };
  // EXPECT rather than ASSERT, so one wrong message doesn't hide the others, and each failure
  // prints the whole document.
  for (const auto& item : table) {
    const auto text = document(base + item.folder);
    for (const auto& part : item.shows) EXPECT_NE(text.find(part), std::string::npos) << item.folder << " lacks " << part << "\n" << text;
    for (const auto& file : item.files) EXPECT_TRUE(fs::is_regular_file(root() / base / item.folder / file)) << file;
  }
  // "Unknown sender" belongs to the folder name alone: a message without a sender has no from
  // field, so the placeholder can't be taken for data.
  EXPECT_EQ(document(base + "2024/05/11 Fwd Inner \u2013 Unknown sender").find("from:"), std::string::npos);
  // Attachments are compared whole, so a changed line end or one byte too many fails here where a
  // text search would pass.
  EXPECT_EQ(read_file(root() / base / "2024/05/11 Fwd Inner \u2013 Unknown sender/attachment-1.eml"),
            read_file(fixtures() / "inner.eml"));
  EXPECT_EQ(read_file(root() / base / "2024/05/10 Stadt \u2013 Ana Lima/gruss.txt"), "Gr\u00fc\u00dfe");
  // Attachment names that climb stay in their folder.
  EXPECT_FALSE(fs::exists(root() / "personal/gmail/me/undated/x"));
  // The attachment's folder is personal/gmail/me/undated/(no subject) – Ana Lima, so "x" one level
  // up would land in undated, and three levels up in personal/gmail.
  EXPECT_FALSE(fs::exists(root() / "personal/gmail/x"));
  // Files carry the message's moment: 7 May 23:30 at -05:00 is 8 May 04:30 UTC.
  struct stat info {};
  ASSERT_EQ(::stat((root() / base / table[0].folder / "message.md").c_str(), &info), 0);
  // 1715126400 is midnight UTC at the start of 8 May 2024, and 4.5 hours add 16200 seconds.
  EXPECT_EQ(info.st_mtime, 1715142600);
  // Both "Same subject" messages have an entry of their own, as entries go by message and not by
  // folder name.
  EXPECT_EQ(state("gmail personal me").size(), 10u);

  // A second import changes no file and no modification time.
  const auto before = snapshot(root());
  const auto again = report("gmail", "gmail.mbox");
  EXPECT_EQ(again["added"], 0);
  EXPECT_EQ(again["unchanged"], 10);
  // The snapshot takes in .pemrik as well, so the saved state must stay as it was too, not just
  // the documents.
  EXPECT_EQ(snapshot(root()), before);
}

// formail counts only a bare line feed as the blank line before a separator, so the mbox
// written with CRLF line ends is checked on its own below.
TEST_F(MailImports, StreamsCutIntoMessagesAsFormailCutsThem) {
  struct Box {
    std::string connector, fixture, source;
  };
  const std::vector<Box> boxes = {
      {"gmail", "gmail.mbox", "gmail personal me"},
      {"gmail", "many.mbox", "gmail personal me"},
      {"mail", "Archive.mbox", "mail personal bo@example.org"},
      {"mail", "thunderbird/Mail/Local Folders/Inbox", "mail personal me@home.example"},
  };
  for (const auto& box : boxes) {
    // Two of the boxes share one source name; without a fresh drive the second would find the
    // first one's identifiers in its state and the sets would differ.
    fs::remove_all(root());
    const auto done = report(box.connector, box.fixture);
    const fs::path file = fixtures() / box.fixture;
    // formail starts the inner command once per message, cat reads that message to its end, and
    // each "m" becomes a line for wc to count. The path is passed as $0 and quoted, so the space
    // in "Local Folders" doesn't split it.
    const auto count = run({"sh", "-c", "formail -s sh -c 'cat >/dev/null; echo m' < \"$0\" | wc -l", file.string()});
    const auto ids = run({"sh", "-c", "formail -s formail -x Message-ID: < \"$0\"", file.string()});
    ASSERT_EQ(count.status, 0) << count.err;
    EXPECT_EQ(done["added"], std::stoi(count.out)) << box.fixture;
    std::set<std::string> theirs, ours;
    std::size_t line_start = 0;
    while (line_start < ids.out.size()) {
      auto end = ids.out.find('\n', line_start);
      const std::string line = ids.out.substr(line_start, end - line_start);
      // The last identifier of the header, as the filer keys it.
      const auto open = line.rfind('<');
      if (open != std::string::npos) theirs.insert(line.substr(open, line.find('>', open) - open + 1));
      // Needed for output without a final line feed: npos + 1 wraps round to 0, and the loop would
      // start over from the first line for ever.
      if (end == std::string::npos) break;
      line_start = end + 1;
    }
    // Keys that don't start with "<" have no identifier to set beside formail's, so they are left
    // out here; the count above still covers those messages.
    for (const auto& [key, path] : state(box.source))
      if (key.starts_with("<")) ours.insert(key);
    EXPECT_EQ(ours, theirs) << box.fixture;
  }
}

TEST_F(MailImports, MailboxesOfAMessageAreReadWhateverTheirForm) {
  struct Case {
    std::string fixture;
    std::vector<std::string> more;
    std::uint64_t added, unchanged;
    std::vector<Filed> filed;
  };
  // The CRLF mailbox must come out with bare line feeds, as the expected text shows. In the other
  // one two messages are filed around an unreadable one.
  const std::vector<Case> cases = {
      {"crlf.mbox", {}, 2, 0,
       {{"personal/gmail/me/2024/05/13 Windows one \u2013 Ana Lima", {"---\n\nLine one.\nLine two.\n"}}}},
      {"junk.mbox", {}, 2, 0, {{"personal/gmail/me/2024/05/13 After \u2013 Ana Lima", {"Hello."}}}},
  };
  for (const auto& c : cases) {
    fs::remove_all(root());
    const auto done = report("gmail", c.fixture, c.more);
    EXPECT_EQ(done["added"], c.added) << c.fixture;
    EXPECT_EQ(done["unchanged"], c.unchanged) << c.fixture;
    for (const auto& item : c.filed) {
      const auto text = document(item.folder);
      for (const auto& part : item.shows) EXPECT_NE(text.find(part), std::string::npos) << item.folder << "\n" << text;
    }
  }
  // This runs on the drive the last row has just filled: the unreadable message is reported again
  // even when its neighbours are already filed, and it keeps its place in the numbering.
  EXPECT_EQ(report("gmail", "junk.mbox")["warnings"], json::array({"email #2: not a readable email"}));
}

TEST_F(MailImports, MailFoldersAreFiledInMailboxOrderWithTheirLabels) {
  struct Case {
    std::string fixture;
    std::vector<std::string> more;
    std::uint64_t added, unchanged;
    std::vector<Filed> filed;
  };
  const std::string tb = "personal/mail/owner@home.example/2024/01/";
  const std::string am = "personal/mail/owner@mac.example/2024/05/";
  // Each row starts on an empty drive, so an "unchanged" of 1 is a message met twice within the
  // same run: it is filed once, with the labels shown. The zipped Apple Mail folder must give the
  // same counts as the plain one.
  const std::vector<Case> cases = {
      {"thunderbird", {}, 5, 1,
       {{tb + "05 From IMAP \u2013 Ana Lima", {"labels: [\"INBOX\"]"}},
        {tb + "01 Welcome \u2013 Shop", {"labels: [\"Inbox\"]"}},
        {tb + "02 Second \u2013 Ana Lima", {"labels: [\"Inbox\"]"}},
        {tb + "03 Budget \u2013 Ana Lima", {"labels: [\"Inbox/Work\"]"}},
        {tb + "04 Reply \u2013 Owner", {"labels: [\"Sent\"]"}}}},
      {"applemail", {}, 3, 1,
       {{am + "06 Apple one \u2013 Ana", {"labels: [\"Inbox\"]"}},
        {am + "07 Apple sent \u2013 Owner", {"labels: [\"Sent Messages\"]"}},
        {am + "08 Apple work \u2013 Ana Lima", {"labels: [\"Work Projects\"]"}}}},
      {"applemail.zip", {}, 3, 1, {{am + "08 Apple work \u2013 Ana Lima", {"labels: [\"Work Projects\"]"}}}},
      {"Archive.mbox", {}, 2, 0,
       {{"personal/mail/bo@example.org/2024/04/01 Dash 1 \u2013 Ana Lima", {"labels: [\"Archive\"]"}},
        {"personal/mail/bo@example.org/2024/04/02 Dash 2 \u2013 Ana Lima", {"labels: [\"Archive\"]"}}}},
      {"loose", {"--account", "Ana"}, 2, 0,
       {{"personal/mail/Ana/2019/01/01 Old note \u2013 Ana Lima", {"labels: [\"2019\"]"}},
        {"personal/mail/Ana/2019/01/02 Top note \u2013 Ana Lima", {"message_id: \"top-2019@example.org\""}}}},
  };
  for (const auto& c : cases) {
    fs::remove_all(root());
    const auto done = report("mail", c.fixture, c.more);
    EXPECT_EQ(done["added"], c.added) << c.fixture << " " << done.dump();
    EXPECT_EQ(done["unchanged"], c.unchanged) << c.fixture;
    EXPECT_EQ(done["warnings"], json::array()) << c.fixture;
    for (const auto& item : c.filed) {
      const auto text = document(item.folder);
      for (const auto& part : item.shows) EXPECT_NE(text.find(part), std::string::npos) << item.folder << "\n" << text;
    }
  }
  // Uses the drive of the last row, so "loose" must stay last. Only the message from the 2019
  // folder gets a label; this one must have no labels line at all.
  EXPECT_EQ(document("personal/mail/Ana/2019/01/02 Top note \u2013 Ana Lima").find("labels:"), std::string::npos);
}

TEST_F(MailImports, WrongPicksGiveOneSentenceAndLeaveTheDriveAsItWas) {
  // An empty mailbox is an empty report, and makes the drive the other picks must leave alone.
  const auto empty = report("gmail", "empty.mbox");
  EXPECT_EQ(empty["added"], 0);
  // A run that files nothing saves no state for its source.
  EXPECT_FALSE(fs::exists(root() / ".pemrik/state/gmail personal me.json"));
  const auto before = snapshot(root());
  const std::string missing = (fixtures() / "missing.mbox").string();
  struct Case {
    std::string connector, picked, sentence;
  };
  // An empty sentence means the wording is left open; the general checks on the error text still
  // apply to that row.
  const std::vector<Case> cases = {
      {"gmail", "photo.png",
       "pemrik: this doesn't look like a mailbox file: pick the .mbox file from the Mail folder of your Google Takeout\n"},
      {"gmail", "missing.mbox", "pemrik: can't open " + missing + ": No such file or directory (os error 2)\n"},
      {"mail", "macosx.zip",
       "pemrik: this doesn't look like a mailbox export: pick the folder Apple Mail's Export Mailbox saved, a "
       "Thunderbird mail folder, or a .mbox file\n"},
      {"mail", "photo.png",
       "pemrik: this doesn't look like a mailbox export: pick the folder Apple Mail's Export Mailbox saved, a "
       "Thunderbird mail folder, or a .mbox file\n"},
      {"mail", "cut.zip", ""},
      {"mail", "missing.mbox", ""},
  };
  for (const auto& c : cases) {
    // import() and not report(), which would count the expected exit status 1 as a failure.
    const auto done = import(c.connector, fixtures() / c.picked);
    EXPECT_EQ(done.status, 1) << c.picked;
    EXPECT_TRUE(done.out.empty()) << c.picked;
    if (!c.sentence.empty()) {
      EXPECT_EQ(done.err, c.sentence) << c.picked;
    }
    // Exactly one line feed means a single line for the user, with no second message or trace
    // after it.
    EXPECT_TRUE(done.err.starts_with("pemrik: ") && std::count(done.err.begin(), done.err.end(), '\n') == 1)
        << c.picked << ": " << done.err;
    // Compared with the snapshot from before the first pick, so whatever any pick leaves behind
    // shows.
    EXPECT_EQ(snapshot(root()), before) << c.picked;
  }
}

// Every message folder below a folder, with whether its message.md is complete.
std::map<std::string, bool> message_folders(const fs::path& folder) {
  std::map<std::string, bool> out;
  // The recursive iterator throws on a folder that doesn't exist, so a drive with nothing filed
  // gives an empty map.
  if (!fs::exists(folder)) return out;
  for (const auto& item : fs::recursive_directory_iterator(folder))
    if (item.path().filename() == "message.md") out[item.path().parent_path().string()] = fs::file_size(item.path()) > 0;
  return out;
}

TEST_F(MailImports, RunsKilledMidwayLoseNothing) {
  // A whole run, timed on a drive of its own, bounds the moments the runs below are killed at:
  // each is killed within the first half of a run's time, and the next one goes on from there.
  // The exports are made before the clock starts, so only the import is timed.
  (void)fixtures();
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(report("gmail", "many.mbox")["added"], 24);
  const auto whole = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  fs::remove_all(root());
  // Importing the empty mailbox makes the drive again, so the first killed run meets one that
  // exists and holds no messages.
  ASSERT_EQ(report("gmail", "empty.mbox")["added"], 0);
  std::mt19937 random(std::random_device{}());
  std::string delays;
  int kills = 0;
  // The drive isn't cleared between rounds: each run starts from whatever the killed ones before
  // it left.
  for (int round = 0; round < 10; ++round) {
    const pid_t pid = start_quietly(args("gmail", fixtures() / "many.mbox"));
    ASSERT_GT(pid, 0);
    const int delay = std::uniform_int_distribution<int>(0, static_cast<int>(whole.count() / 2))(random);
    delays += std::to_string(delay) + " ";
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    const bool killed = ::kill(pid, SIGKILL) == 0;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // kill() also succeeds on a child that has ended but hasn't been waited for, so only the wait
    // status tells whether the signal stopped it. The count is printed with failures and not
    // asserted, since a run may finish before its delay is over.
    if (killed && WIFSIGNALED(status)) ++kills;
  }
  const auto done = report("gmail", "many.mbox");
  // How many messages this last run adds depends on where the kills fell, so only its success is
  // checked here; the state below, built up over all the runs, must hold all 24.
  ASSERT_FALSE(done.empty()) << "delays " << delays;
  const auto filed = state("gmail personal me");
  ASSERT_EQ(filed.size(), 24u) << "delays " << delays;
  std::set<std::string> recorded;
  for (int n = 0; n < 24; ++n) {
    const auto item = filed.find("<many-" + std::to_string(n) + "@example.org>");
    ASSERT_NE(item, filed.end()) << n;
    // The first character of the saved path is dropped because joining a path that begins with "/"
    // would replace root() instead of extending it.
    const fs::path folder = root() / item->second.substr(1);
    recorded.insert(folder.string());
    const auto text = read_file(folder / "message.md");
    EXPECT_NE(text.find("message_id: \"many-" + std::to_string(n) + "@example.org\""), std::string::npos) << folder;
    // The expected size grows with the digits of n: 50 * 16 = 800 bytes for 7, and 50 * 17 = 850
    // for 12. An attachment cut short by a kill fails here.
    EXPECT_EQ(fs::file_size(folder / ("data-" + std::to_string(n) + ".bin")), 50 * (15 + std::to_string(n).size()))
        << folder;
  }
  // The message in flight when a run was killed is filed again in its own folder: no second copy.
  for (const auto& [folder, complete] : message_folders(root() / "personal")) {
    // A folder missing from the recorded set is a copy the state doesn't know of. Both sides are
    // strings built from root(), so they match only while they are spelled the same way.
    EXPECT_TRUE(complete) << folder << " (delays " << delays << ")";
    EXPECT_TRUE(recorded.contains(folder)) << folder << " (delays " << delays << ", " << kills << " killed)";
  }
}

}  // namespace
