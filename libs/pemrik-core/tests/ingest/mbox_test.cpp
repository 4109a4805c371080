/*
 * Tests how a mailbox is cut into messages, how a message becomes a folder with a message.md and
 * its attachments, and how filed messages are viewed, fingerprinted and removed. The splitter
 * tests run on strings in memory through split(), while the filer tests share a fixture that opens
 * an EmailImporter on a drive, feeds raw mail in through file() and reads the folders back from
 * disk. Within one test the importer's state and report_ carry over from call to call, so expected
 * counts and suffixes such as "(2)" depend on the order of the calls. The whole-mailbox tests go
 * through import_mbox_from and then open a second importer to see what was saved.
 */
#include "pemrik_core/ingest/mbox.hpp"

#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/hash.hpp"
#include "pemrik_core/ingest/ingest.hpp"

#include "fixture.hpp"
#include "pemrik_core_testing/trickle.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tuple>

namespace pemrik_core::testing {
namespace {

namespace fs = std::filesystem;
using namespace ingest::mbox;
using filing::Report;
using nlohmann::json;

// --- the splitter ---------------------------------------------------------------------------

struct Split {
  std::vector<std::string> messages;  // "(too large)" for a skipped one
  // Three answers: true for a separator first, false for other text first, and nullopt when the
  // stream held nothing but white space.
  std::optional<bool> opened;
};

// Drains a Splitter over the text and collects what it yields. The step goes to Trickle, so one
// text can be fed in small or large pieces and must give the same result.
Split split(const std::string& text, std::size_t step, std::uint64_t limit = kMaxMessage) {
  Trickle reader(text, step);
  Splitter splitter(reader, limit);
  Split out;
  for (;;) {
    auto next = splitter.next();
    EXPECT_TRUE(next);
    // Two ways out: a failed read, already recorded by the EXPECT above, and an empty inner value,
    // which marks the end of the stream. Both must be tested before the double dereference below.
    if (!next || !*next) break;
    out.messages.push_back((*next)->too_large ? "(too large)" : std::string((*next)->bytes));
  }
  // Asked after the loop, when the whole stream has been seen and the answer can no longer change.
  out.opened = splitter.opened_with_separator();
  return out;
}

// Ends in its own line feed, so tests can join it directly to the headers that follow. A separator
// counts at the start or after a blank line, so text placed before it has to end in one.
constexpr const char* kSep = "From a@b.c Tue May  7 10:00:00 2024\n";

// The blank line that lets a separator count still belongs to the message before it, which is why
// the first case expects "x\n\n" and not "x\n". Separator lines themselves are not part of any
// message.
TEST(Splitter, CutsAtSeparatorsAfterBlankLinesOnly) {
  struct Case {
    std::string name;
    std::string text;
    std::vector<std::string> messages;
  };
  // A std::string copy, because two string literals or pointers cannot be joined with +.
  const std::string sep = kSep;
  const std::vector<Case> cases = {
      {"a leading separator makes no empty message", sep + "A: 1\n\nx\n\n" + sep + "A: 2\n\ny\n",
       {"A: 1\n\nx\n\n", "A: 2\n\ny\n"}},
      {"a From line after a text line stays in the message", sep + "A: 1\n\nx\n" + sep + "y\n",
       {"A: 1\n\nx\n" + sep + "y\n"}},
      {"a dash sender is no separator", sep + "A: 1\n\n\nFrom - Tue May  7 10:00:00 2024\n",
       {"A: 1\n\n\nFrom - Tue May  7 10:00:00 2024\n"}},
      {"quoting loses one >", sep + "A: 1\n\n>From x\n>>From y\n> From z\n>\n>>\n",
       {"A: 1\n\nFrom x\n>From y\n> From z\n>\n>>\n"}},
      {"the last line may lack its line feed", sep + "A: 1\n\nend", {"A: 1\n\nend"}},
      {"CRLF blank lines count", "From a@b.c Tue May  7 10:00:00 2024\r\nA: 1\r\n\r\nx\r\n\r\n" + sep + "A: 2\r\n",
       {"A: 1\r\n\r\nx\r\n\r\n", "A: 2\r\n"}},
      {"messages of white space are dropped", sep + " \n\t\n\n" + sep + "\n\n" + sep + "A: 3\n", {"A: 3\n"}},
      {"text before the first separator is a message", "A: 0\n\n" + sep + "A: 1\n", {"A: 0\n\n", "A: 1\n"}},
      {"a line of spaces is not blank", sep + "A: 1\n \n" + sep, {"A: 1\n \n" + sep}},
      {"nothing at all", "", {}},
  };
  for (const auto& c : cases) {
    // Steps of 1 break inside every line ending and every "From ", steps of 7 break lines at
    // shifting places, and 100000 exceeds each text here, so it can arrive in one read.
    for (std::size_t step : {std::size_t{1}, std::size_t{7}, std::size_t{100000}}) {
      EXPECT_EQ(split(c.text, step).messages, c.messages) << c.name << " in steps of " << step;
    }
  }
}

TEST(Splitter, SkipsAMessageOverTheLimitToTheNextSeparator) {
  const std::string sep = kSep;
  const std::string big(200, 'x');
  // With a limit of 100, each 200-byte line is over it alone, so the splitter must skip across
  // several lines and reads of 5 to find the next separator. The 10-byte message between the two
  // big ones has to come out whole, and the last big one ends with the stream instead of a
  // separator.
  const auto out = split(sep + "A: 1\n\n" + big + "\n" + big + "\n\n" + sep + "A: 2\n\nok\n\n" + sep + big + "\n", 5, 100);
  EXPECT_EQ(out.messages, (std::vector<std::string>{"(too large)", "A: 2\n\nok\n\n", "(too large)"}));
}

TEST(Splitter, TellsWhetherTheStreamOpenedWithASeparator) {
  // Blank lines ahead of the first separator, with either line ending, do not count as opening
  // text.
  EXPECT_EQ(split(std::string("\n\r\n") + kSep + "A: 1\n", 3).opened, true);
  // After a line of spaces a separator does not count, so the stream opens with text.
  EXPECT_EQ(split(std::string("\n \n") + kSep + "A: 1\n", 3).opened, false);
  EXPECT_EQ(split("\n\x89PNG\r\n\x1a\n", 3).opened, false);
  // White space alone decides nothing, so the answer stays open instead of becoming false.
  EXPECT_EQ(split("\n\n  \n", 3).opened, std::nullopt);
}

// Seven words are From, sender, weekday, month, day, time and year; the eighth is a zone offset
// before the year. A run of spaces counts as one gap, seconds may be missing, and a trailing
// carriage return is allowed. The sender needs an @ unless it is MAILER-DAEMON, and the day must
// lie between 1 and 31.
TEST(Separator, NeedsSevenOrEightWellFormedWords) {
  const std::pair<const char*, bool> cases[] = {
      {"From a@b.c Tue May  7 10:00:00 2024", true},
      {"From 1798765432109876543@xxx Wed May 08 04:30:00 +0000 2024", true},
      {"From MAILER-DAEMON Thu Jan 01 00:00:00 1970", true},
      {"From a@b.c Tue May 7 10:00 2024\r", true},
      {"From - Tue May  7 10:00:00 2024", false},
      {"From ab.c Tue May  7 10:00:00 2024", false},
      {"From a@b.c Tue May  7 10:00:00", false},
      {"From a@b.c Tue May  7 10:00:00 202", false},
      {"From a@b.c Tue May 32 10:00:00 2024", false},
      {"From a@b.c Tue May 0 10:00:00 2024", false},
      {"From a@b.c Tue Mai  7 10:00:00 2024", false},
      {"From a@b.c Tues May  7 10:00:00 2024", false},
      {"From a@b.c Tue May  7 10:0:00 2024", false},
      {"From a@b.c Tue May  7 10:00:00:00 2024", false},
      {"from a@b.c Tue May  7 10:00:00 2024", false},
      {"From a@b.c Tue May  7 10:00:00 x y 2024", false},
      {"From \xff@b.c Tue May  7 10:00:00 2024", false},
  };
  // The whole line has to fit, since each refused case differs from a good one in one detail, such
  // as "202" for the year or "10:0:00" for the time.
  for (const auto& [line, expected] : cases) EXPECT_EQ(looks_like_separator(line), expected) << line;
}

TEST(FirstHeader, TakesTheFirstOfItsNameUnfolded) {
  const std::string raw =
      "X-GM-THRID: 123\r\n 456\r\n\tend\r\nX-Gmail-Labels: Inbox\r\nx-gmail-labels: Later\r\n\r\nX-Body: no\r\n";
  // Each line break plus its leading white space folds into one space, so the three lines become
  // "123 456 end".
  EXPECT_EQ(first_header(raw, "X-GM-THRID"), "123 456 end");
  // Names match without regard to case, and the later x-gmail-labels line does not replace or
  // extend the first.
  EXPECT_EQ(first_header(raw, "x-gmail-LABELS"), "Inbox");
  // The search stops at the blank line that ends the headers, so a line in the body that looks
  // like a header is not found.
  EXPECT_EQ(first_header(raw, "X-Body"), std::nullopt);
  // Space before the colon is tolerated, and the value is trimmed at both ends.
  EXPECT_EQ(first_header("A : spaced \n\nB: x", "a"), "spaced");
  // Continuations of only white space add no space at either end.
  EXPECT_EQ(first_header("A: one\r\n\t\r\n two\r\n \r\n\r\n", "a"), "one two");
  // A line holding just a space is a continuation and not the end of the headers, so the value is
  // still picked up from the line after it.
  EXPECT_EQ(first_header("A:\n \n next\n", "a"), "next");
  EXPECT_EQ(first_header("no colon here", "no colon here"), std::nullopt);
}

// --- the filer --------------------------------------------------------------------------------

std::string mail(std::string headers, std::string body = "Hello.\n") { return headers + "\n" + body; }

// Gives each test a drive with one vault and an importer open on the source "gmail personal me".
// Since report_ is handed to each import, its counts add up over the whole test.
class Filer : public DriveTest {
protected:
  void SetUp() override {
    DriveTest::SetUp();
    // The vault has to be in the settings before open_for below is asked for it by its id.
    edit([](config::Config& settings) {
      config::VaultDef personal;
      personal.id = "personal";
      personal.name = "Personal";
      settings.vault.push_back(personal);
    });
    auto opened = EmailImporter::open_for(drive(), "gmail", "personal", "me");
    // A fatal failure in SetUp makes the test framework skip the test body, so no test goes on to
    // use an empty filer_.
    ASSERT_TRUE(opened) << opened.error().message();
    filer_.emplace(std::move(*opened));
  }
  // Imports one raw message and returns its drive path. On failure it records the error and
  // returns an empty string, so tests that expect a failure call import_message themselves.
  std::string file(const std::string& raw) {
    auto filed = import_message(*filer_, raw, report_);
    EXPECT_TRUE(filed) << filed.error().message();
    return filed ? *filed : std::string();
  }
  // Maps a drive path to the real file system. The leading slash must go, because joining an
  // absolute path with / would discard root(): "/personal/gmail" becomes root()/"personal/gmail".
  // The path must not be empty, or substr(1) throws.
  fs::path real(std::string_view path) { return root() / std::string(path).substr(1); }
  std::string document(std::string_view path) { return read_file(real(path) / "message.md"); }

  ScopedZone zone_{"UTC"};
  // Optional because the importer comes into being in SetUp, once the vault exists.
  std::optional<EmailImporter> filer_;
  filing::Report report_;
};

TEST_F(Filer, FilesAMessageFolderWithItsHeadersBodyAndTimes) {
  const std::string raw = mail(
      "X-GM-THRID: 1798\n 42\nX-Gmail-Labels: Inbox, ,Important\nX-Gmail-Labels: Later\n"
      "From: =?UTF-8?Q?J=C3=B6rg?= <j@example.org>\nTo: Team: a@example.org, \"Bo B\" <b@example.org>;, c@example.org\n"
      "Cc: d@example.org\nSubject: Quarterly report\nDate: Tue, 7 May 2024 23:30:00 -0500\n"
      "Message-ID: <one@x> <two@y>\n",
      "Body text.\n\n\n");
  const auto path = file(raw);
  // The folder's date is the day in the mail's own offset: 23:30 at -0500 on 7 May is already 8
  // May in UTC, yet the folder is 07. The encoded sender name is decoded first, and the name is
  // used in place of the address.
  EXPECT_EQ(path, "/personal/gmail/me/2024/05/07 Quarterly report \u2013 J\u00f6rg");
  // Shows several rules at once. Address groups are flattened into their members, the empty label
  // between the commas is dropped, the second labels header is ignored, and the last of two
  // message ids is taken, written without its brackets. The blank lines at the end of the body
  // shrink to a single line feed.
  EXPECT_EQ(document(path),
            "---\nfrom: \"J\u00f6rg <j@example.org>\"\n"
            "to: [\"a@example.org\",\"Bo B <b@example.org>\",\"c@example.org\"]\n"
            "cc: [\"d@example.org\"]\ndate: \"2024-05-07T23:30:00-05:00\"\nsubject: \"Quarterly report\"\n"
            "labels: [\"Inbox\",\"Important\"]\nmessage_id: \"two@y\"\nthread_id: \"1798 42\"\n---\n\nBody text.\n");
  // The file time is the exact instant, not the local day: 23:30 at -0500 is 04:30 UTC on 8 May.
  EXPECT_EQ(mtime_of(real(path) / "message.md"), utc(2024, 5, 8, 4, 30).time_since_epoch().count());
  EXPECT_EQ(report_.added, 1u);
  // The key in the state keeps the angle brackets that the front matter leaves out.
  ASSERT_TRUE(filer_->state.items.contains("<two@y>"));
  EXPECT_EQ(filer_->state.items.at("<two@y>").path, path);
  // The item is in the journal at once, before any save.
  auto loaded = state::SourceState::load(drive(), "gmail personal me");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->items.size(), 1u);

  // The same message again writes nothing and gives the first folder.
  const auto before = snapshot(root());
  EXPECT_EQ(file(raw), path);
  EXPECT_EQ(report_.unchanged, 1u);
  // Comparing the whole tree shows that a repeat touches neither the message folder nor the state
  // files.
  EXPECT_EQ(snapshot(root()), before);
}

// Covers headers that are missing, empty or impossible. A date that does not exist, such as 30
// February, is treated like no date and files under "undated" instead of failing.
TEST_F(Filer, PlacesAndKeysFollowTheHeaders) {
  struct Case {
    std::string name;
    std::string raw;
    std::string path;
    std::string date_line;  // empty when there is none
  };
  const std::vector<Case> cases = {
      {"zero offset", mail("From: a@x.org\nSubject: S\nDate: Wed, 8 May 2024 09:15:00 +0000\nMessage-ID: <z@x>\n"),
       "/personal/gmail/me/2024/05/08 S \u2013 a@x.org", "date: \"2024-05-08T09:15:00Z\"\n"},
      {"no date, subject or sender", mail("X-Note: nothing\n"), "/personal/gmail/me/undated/(no subject) \u2013 Unknown sender", ""},
      {"30 February", mail("From: a@x.org\nSubject: Leap\nDate: Fri, 30 Feb 2024 10:00:00 +0000\n"),
       "/personal/gmail/me/undated/Leap \u2013 a@x.org", ""},
      {"a group's first member sends", mail("From: Nobody:;, List: l@x.org;\nSubject:  \nDate: 1 Jan 2020 00:00 +0100\n"),
       "/personal/gmail/me/2020/01/01 (no subject) \u2013 l@x.org", "date: \"2020-01-01T00:00:00+01:00\"\n"},
  };
  for (const auto& c : cases) {
    const auto path = file(c.raw);
    EXPECT_EQ(path, c.path) << c.name;
    const auto text = document(path);
    // The line feed in front ties the search to the start of a line, so "date:" inside some other
    // value would not match.
    if (c.date_line.empty()) EXPECT_EQ(text.find("\ndate:"), std::string::npos) << c.name;
    else EXPECT_NE(text.find(c.date_line), std::string::npos) << c.name << "\n" << text;
  }
}

TEST_F(Filer, MessagesWithoutIdsAreKeyedByTheirBytes) {
  const std::string raw = mail("From: a@x.org\nSubject: Hashed\n");
  file(raw);
  // Hashes the raw bytes, headers included, so two mails without an id are the same only if they
  // are identical throughout.
  const std::string key = "hash:" + hash::fnv1a_hex(raw);
  EXPECT_TRUE(filer_->state.items.contains(key));
  // Five characters for "hash:" and sixteen hex digits for a 64-bit hash.
  EXPECT_EQ(key.size(), 5u + 16u);
  file(raw);
  EXPECT_EQ(report_.unchanged, 1u);
  // One more header line is another message, in the next free folder.
  EXPECT_EQ(file("X-Extra: 1\n" + raw), "/personal/gmail/me/undated/Hashed \u2013 a@x.org (2)");
  EXPECT_EQ(report_.added, 2u);
}

// Names that would leave the folder are reduced to plain ones: "../../x" becomes "x" and
// "/etc/passwd" becomes "etc passwd". A nameless part gets its position among all the attachments,
// which is why the first nameless one is 1 and the next is 5. Its extension comes from the type,
// stripped of punctuation and cut to sixteen letters in "vndopenxmlformat".
TEST_F(Filer, AttachmentsAreNamedSafelyInTheirFolder) {
  const std::string raw = mail(
      "From: a@x.org\nSubject: Files\nDate: Wed, 8 May 2024 09:15:00 +0000\nMessage-ID: <files@x>\n"
      "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"b\"\n",
      "--b\nContent-Type: text/plain\n\nsee attached\n"
      "--b\nContent-Type: application/pdf\nContent-Transfer-Encoding: base64\n\nJVBERi0xLjQK\n"
      "--b\nContent-Type: application/octet-stream\nContent-Disposition: attachment; filename=\"report.pdf\"\n\none\n"
      "--b\nContent-Type: application/octet-stream\nContent-Disposition: attachment; filename=\"report.pdf\"\n\ntwo\n"
      "--b\nContent-Type: text/markdown\nContent-Disposition: attachment; filename=\"Message.MD\"\n\n# hi\n"
      "--b\nContent-Disposition: attachment\n\nno type\n"
      "--b\nContent-Type: application/vnd.openxmlformats-officedocument.wordprocessingml.document\n"
      "Content-Disposition: attachment\n\ndocx\n"
      "--b\nContent-Type: application/octet-stream\nContent-Disposition: attachment; filename=\"../../x\"\n\nup\n"
      "--b\nContent-Type: application/octet-stream\nContent-Disposition: attachment; filename=\"/etc/passwd\"\n\nroot\n"
      "--b\nContent-Type: application/octet-stream\nContent-Disposition: attachment; filename=\"..\\\\x\"\n\nback\n"
      "--b\nContent-Type: message/rfc822\n\nSubject: Inner\nFrom: i@x.org\n\nInner body\n"
      "--b--\n");
  const auto path = file(raw);
  const auto folder = real(path);
  // "Message.MD" gets a prefix because it equals message.md on a file system that ignores case,
  // where it would overwrite the message itself.
  const std::vector<std::string> expected = {
      "attachment Message.MD", "attachment-1.pdf", "attachment-10.eml", "attachment-5", "attachment-6.vndopenxmlformat",
      "etc passwd", "message.md", "report (2).pdf", "report.pdf", "x", "x (2)"};
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(folder)) names.push_back(item.path().filename().string());
  // Directory order is unspecified, so the names are sorted to compare. Sorting is by byte, which
  // puts "attachment Message.MD" before "attachment-1.pdf" and "-10" before "-5".
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, expected);
  EXPECT_EQ(read_file(folder / "attachment-1.pdf"), "%PDF-1.4\n");
  // The line break before a boundary belongs to the boundary, so the content is "two" without a
  // line feed. The PDF above keeps its line feed because that one is inside the base64 data.
  EXPECT_EQ(read_file(folder / "report (2).pdf"), "two");
  EXPECT_EQ(read_file(folder / "attachment-10.eml"), "Subject: Inner\nFrom: i@x.org\n\nInner body");
  // The front matter lists the attachments in the order of the parts, under the names they were
  // given on disk, not the names from the mail.
  EXPECT_NE(document(path).find("attachments: [\"attachment-1.pdf\",\"report.pdf\",\"report (2).pdf\","
                                "\"attachment Message.MD\",\"attachment-5\",\"attachment-6.vndopenxmlformat\",\"x\","
                                "\"etc passwd\",\"x (2)\",\"attachment-10.eml\"]\n"),
            std::string::npos)
      << document(path);
  // Attachments carry the time of the mail too, not the time of the import.
  EXPECT_EQ(mtime_of(folder / "report.pdf"), utc(2024, 5, 8, 9, 15).time_since_epoch().count());
}

// Filing is all or nothing: with two attachments ahead of the one that fails, the folder, its
// cached text and its state entry must all be gone afterwards.
TEST_F(Filer, AFailedFilingLeavesNoFolderAndNoItem) {
  const std::string raw = mail(
      "From: a@x.org\nSubject: Broken\nDate: Wed, 8 May 2024 09:15:00 +0000\nMessage-ID: <broken@x>\n"
      "Content-Type: multipart/mixed; boundary=\"b\"\n",
      "--b\nContent-Disposition: attachment; filename=\"a.bin\"\n\n\x01\x02\n"
      "--b\nContent-Disposition: attachment; filename=\"b.bin\"\n\n\x01\x02\n"
      "--b\nContent-Disposition: attachment; filename=\"c.txt\"\n\nthird\n--b--\n");
  // The third attachment's text cannot be cached: a folder stands where its cache file goes.
  const VPath folder = path_of("/personal/gmail/me/2024/05/08 Broken \u2013 a@x.org");
  // The child "blocker" keeps this folder from being empty, so it cannot be replaced or removed as
  // a simple file or empty folder would be.
  fs::create_directories(drive().text_path(*vpath::join(folder, "c.txt")) / "blocker");
  auto filed = import_message(*filer_, raw, report_);
  ASSERT_FALSE(filed);
  EXPECT_FALSE(fs::exists(drive().os_path(folder)));
  // The cache has a folder of its own for the message, which has to be cleared along with the one
  // in the vault.
  EXPECT_FALSE(fs::exists(drive().text_path(*vpath::join(folder, "message.md")).parent_path()));
  EXPECT_TRUE(filer_->state.items.empty());
  EXPECT_EQ(report_.added, 0u);
}

// An empty message.md that no item records marks a folder left half done. At 120 seconds it might
// still be in use and is stepped around; at 660 seconds it is taken over.
TEST_F(Filer, AnAbandonedFolderIsTakenOverOnlyWhenOld) {
  const std::string first = mail("From: a@x.org\nSubject: Left\nDate: Wed, 8 May 2024 09:15:00 +0000\nMessage-ID: <l1@x>\n");
  const std::string second = mail("From: a@x.org\nSubject: Left\nDate: Wed, 8 May 2024 09:15:00 +0000\nMessage-ID: <l2@x>\n");
  const fs::path left = root() / "personal/gmail/me/2024/05/08 Left \u2013 a@x.org";
  // Builds such a leftover whose message.md is `age` seconds old. The time is set after the
  // writes, since writing would renew it. Only message.md is set back, so it is this file's age
  // that counts and not that of half.bin.
  const auto leave = [&](std::int64_t age) {
    fs::create_directories(left);
    write_file(left / "message.md", "");
    write_file(left / "half.bin", "x");
    const auto when = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()) - age;
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (left / "message.md").c_str(), times, 0), 0);
  };
  leave(120);
  // The young leftover keeps its name, and the new message goes to the next free one.
  EXPECT_EQ(file(first), "/personal/gmail/me/2024/05/08 Left \u2013 a@x.org (2)");
  fs::remove_all(left);
  leave(660);
  EXPECT_EQ(file(second), "/personal/gmail/me/2024/05/08 Left \u2013 a@x.org");
  // Taking a folder over clears what was in it, so no stray file ends up beside the new message.
  EXPECT_FALSE(fs::exists(left / "half.bin"));
  // A recorded folder is never taken, however old and empty its message.md.
  const auto when = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()) - 3600;
  write_file(left / "message.md", "");
  const struct timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (left / "message.md").c_str(), times, 0), 0);
  // The plain name is now recorded for the second message and "(2)" for the first, so this one
  // gets "(3)" even though the first folder again looks old and abandoned.
  EXPECT_EQ(file(mail("From: a@x.org\nSubject: Left\nDate: Wed, 8 May 2024 09:15:00 +0000\nMessage-ID: <l3@x>\n")),
            "/personal/gmail/me/2024/05/08 Left \u2013 a@x.org (3)");
}

TEST_F(Filer, RefusesBytesThatAreNoMailAndAClosedDrive) {
  // The length is given because the bytes begin with a NUL, which would otherwise end the string
  // at once.
  auto filed = import_message(*filer_, std::string_view("\x00\x01\x02", 3), report_);
  ASSERT_FALSE(filed);
  EXPECT_EQ(filed.error().message(), "not a readable email");
  // Removing the config file closes the drive under an importer that is already open, so the check
  // has to happen at each import and not just in open_for.
  fs::remove(drive().config_file());
  filed = import_message(*filer_, mail("From: a@x.org\nSubject: Late\n"), report_);
  ASSERT_FALSE(filed);
  EXPECT_TRUE(filed.error().is<error::Closed>());
}

TEST_F(Filer, AHugePickThatIsNoMailboxIsRefusedByItsFirstLine) {
  // A sparse terabyte behind a picture's first bytes: reading it through would never end.
  const fs::path picked = root() / "photo.png";
  // The length of 16 keeps the NUL bytes in the middle of the header from cutting it short.
  write_file(picked, std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
  // Extends the file to 2^40 bytes without writing them, so it takes next to no space where the
  // file system supports holes.
  ASSERT_EQ(::truncate(picked.c_str(), off_t{1} << 40), 0);
  auto imported = import_gmail_mbox(drive(), picked, "personal", "me");
  ASSERT_FALSE(imported);
  EXPECT_EQ(imported.error().message(),
            "this doesn't look like a mailbox file: pick the .mbox file from the Mail folder of your Google Takeout");
  // The refusal comes before anything is created, so a wrong pick leaves no empty source folder
  // behind.
  EXPECT_FALSE(fs::exists(root() / "personal/gmail"));
  // Blank lines before the first separator are passed over, as the splitter does.
  write_file(picked, "\n\r\nFrom 1@xxx Wed May 08 04:30:00 +0000 2024\n" + mail("From: a@x.org\nSubject: Kept\n"));
  auto kept = import_gmail_mbox(drive(), picked, "personal", "me");
  ASSERT_TRUE(kept) << kept.error().message();
  EXPECT_EQ(kept->added, 1u);
  EXPECT_EQ(kept->warnings, std::vector<std::string>{});
}

// In a group, file() creates the folder with an empty message.md and keeps the text beside it in
// .message.md.writing. finish_group then puts the text in place and settles the state and the
// counts.
TEST_F(Filer, AGroupNamesAndRecordsItsMessagesOnlyAtItsEnd) {
  filer_->grouped = true;
  const auto one = file(mail("From: a@x.org\nSubject: One\nMessage-ID: <g1@x>\n"));
  const auto two = file(mail("From: a@x.org\nSubject: Two\nMessage-ID: <g2@x>\n"));
  const auto gone = file(mail("From: a@x.org\nSubject: Gone\nMessage-ID: <g3@x>\n"));
  // The same message again within the group is the one already filed.
  EXPECT_EQ(file(mail("From: a@x.org\nSubject: One\nMessage-ID: <g1@x>\n")), one);
  // The repeat does not wait a second time: four calls, three messages.
  EXPECT_EQ(filer_->waiting(), 3u);
  for (const auto& path : {one, two}) {
    EXPECT_EQ(document(path), "") << path;
    EXPECT_TRUE(fs::exists(real(path) / ".message.md.writing")) << path;
  }
  // Until the group is finished the item carries the version "filing", which tells it apart from a
  // completed one.
  EXPECT_EQ(filer_->state.items.at("<g1@x>").version, "filing");
  // A repeat counts as unchanged right away, while new messages count as added only once they are
  // finished.
  EXPECT_EQ(std::tuple(report_.added, report_.unchanged), std::tuple(0u, 1u));

  // One whose text went meanwhile fails alone and leaves no folder and no item.
  fs::remove(real(gone) / ".message.md.writing");
  const auto failed = filer_->finish_group(report_);
  ASSERT_EQ(failed.size(), 1u);
  // Each failure is given with the message's position in the group, counted from 0, so the third
  // message is 2. A caller can trace it back to the mail it came from.
  EXPECT_EQ(failed[0].first, 2u);
  EXPECT_FALSE(fs::exists(real(gone)));
  EXPECT_FALSE(filer_->state.items.contains("<g3@x>"));
  for (const auto& [path, key] : {std::pair{one, "<g1@x>"}, std::pair{two, "<g2@x>"}}) {
    EXPECT_NE(document(path).find("Hello."), std::string::npos) << path;
    EXPECT_FALSE(fs::exists(real(path) / ".message.md.writing")) << path;
    // Finishing clears the "filing" version, leaving the path alone.
    EXPECT_EQ(filer_->state.items.at(key), (state::ItemState{path, std::nullopt}));
  }
  EXPECT_EQ(std::tuple(report_.added, report_.unchanged, filer_->waiting()), std::tuple(2u, 1u, 0u));
}

// Two groups can be under way at once: one waiting to be filled and one flushing. Handing over
// moves the waiting group to flushing and first finishes the group that was there before.
TEST_F(Filer, AGroupHandedOverIsNamedOnlyWhenTheNextOneIsHandedOver) {
  filer_->grouped = true;
  const auto one = file(mail("From: a@x.org\nSubject: One\nMessage-ID: <h1@x>\n"));
  // Returns the failures of the group handed over earlier. On the first call there is none, so the
  // list is empty.
  EXPECT_TRUE(filer_->hand_over_group(report_).empty());
  EXPECT_EQ(std::tuple(filer_->flushing(), filer_->waiting()), std::tuple(1u, 0u));
  EXPECT_EQ(document(one), "");
  // The handed-over message met again is the one filed, not one to file again.
  EXPECT_EQ(file(mail("From: a@x.org\nSubject: One\nMessage-ID: <h1@x>\n")), one);
  const auto two = file(mail("From: a@x.org\nSubject: Two\nMessage-ID: <h2@x>\n"));
  EXPECT_TRUE(filer_->hand_over_group(report_).empty());
  // The second hand-over finishes the first group, so "One" now has its text while "Two" is still
  // empty.
  EXPECT_NE(document(one).find("Hello."), std::string::npos);
  EXPECT_EQ(filer_->state.items.at("<h1@x>"), (state::ItemState{one, std::nullopt}));
  EXPECT_EQ(document(two), "");
  EXPECT_EQ(filer_->state.items.at("<h2@x>").version, "filing");
  // The last group and the one handed over are finished together, failures counted across both.
  const auto three = file(mail("From: a@x.org\nSubject: Three\nMessage-ID: <h3@x>\n"));
  fs::remove(real(three) / ".message.md.writing");
  const auto failed = filer_->finish_group(report_);
  ASSERT_EQ(failed.size(), 1u);
  // Positions run through the flushing group first and then the waiting one: "Two" is 0 and
  // "Three" is 1.
  EXPECT_EQ(failed[0].first, 1u);
  EXPECT_NE(document(two).find("Hello."), std::string::npos);
  EXPECT_FALSE(filer_->state.items.contains("<h3@x>"));
  EXPECT_EQ(std::tuple(report_.added, report_.unchanged, filer_->flushing()), std::tuple(2u, 1u, 0u));
}

TEST_F(Filer, AMailboxOfManyGroupsFilesEachMessageOnce) {
  std::string mailbox;
  // Subject and id both use n % 290, so messages 290 to 299 are byte for byte the same as 0 to 9.
  // That gives 290 added and 10 unchanged.
  for (int n = 0; n < 300; ++n)
    mailbox += std::string(kSep) + mail(fmt::format("From: a@x.org\nSubject: N{}\nMessage-ID: <m{}@x>\n", n % 290, n % 290)) + "\n";
  Trickle reader(mailbox, 4096);
  auto done = import_mbox_from(drive(), reader, "gmail", "personal", "me");
  ASSERT_TRUE(done) << done.error().message();
  EXPECT_EQ(std::tuple(done->added, done->unchanged, done->warnings.size()), std::tuple(290u, 10u, 0u));
  // Opens the source afresh, so the checks below see what reached the drive and not what the
  // import held in memory.
  auto saved = EmailImporter::open_for(drive(), "gmail", "personal", "me");
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->state.items.size(), 290u);
  for (const auto& [key, item] : saved->state.items) {
    // A leftover "filing" version here would mean that a group was never finished.
    EXPECT_EQ(item.version, std::nullopt) << key;
    EXPECT_NE(document(item.path).find("Hello."), std::string::npos) << key;
  }
}

// A reader that fails once it has handed out `until` bytes.
class FailingAfter final : public filing::archive::Reader {
public:
  // The inner reader gets steps of 1000, so a failure can fall in the middle of one of its pieces.
  FailingAfter(std::string text, std::size_t until) : inner_(std::move(text), 1000), left_(until) {}
  Result<std::size_t> read(char* into, std::size_t size) override {
    // The failure comes on the read after the last allowed byte, so a caller has received all
    // `until` bytes before it sees the error.
    if (left_ == 0) return fail(error::Import{"the disk went away"});
    // Capping the size stops exactly at the limit, and below only the bytes really delivered are
    // subtracted, since a read may return fewer than asked.
    auto got = inner_.read(into, std::min(size, left_));
    if (got) left_ -= *got;
    return got;
  }

private:
  Trickle inner_;
  std::size_t left_;
};

// A mailbox longer than the messages read ahead of the filer, with unreadable, repeated and
// attached messages spread through it.
std::string long_mailbox(int count) {
  std::string mailbox;
  // Counts from 1 so that n is also the place of the message in the mailbox, as the warnings
  // number it. Plain messages use n % 400 and so repeat from 401 on, whereas those with
  // attachments use n itself and stay unique.
  for (int n = 1; n <= count; ++n) {
    mailbox += kSep;
    // The length is needed to keep the leading NUL. A message of these two bytes is not white
    // space, so the splitter passes it on and it fails as unreadable.
    if (n % 97 == 0) mailbox += std::string("\0\n", 2);
    else if (n % 50 == 0)
      mailbox += mail(fmt::format("From: a@x.org\nSubject: N{0}\nMessage-ID: <m{0}@x>\nMIME-Version: 1.0\n"
                                  "Content-Type: multipart/mixed; boundary=b\n",
                                  n),
                      "--b\nContent-Type: text/plain\n\nBody.\n--b\nContent-Type: text/plain; name=n.txt\n"
                      "Content-Disposition: attachment; filename=n.txt\n\nNote.\n--b--\n");
    else mailbox += mail(fmt::format("From: a@x.org\nSubject: N{0}\nMessage-ID: <m{0}@x>\n", n % 400));
    // Supplies the blank line without which the next separator would be read as text of this
    // message.
    mailbox += "\n";
  }
  return mailbox;
}

TEST_F(Filer, AMailboxReadAheadIsFiledInItsOrder) {
  Trickle reader(long_mailbox(700), 4096);
  auto done = import_mbox_from(drive(), reader, "gmail", "personal", "me");
  ASSERT_TRUE(done) << done.error().message();
  // Unreadable ones are told by their place in the mailbox, in order.
  std::vector<std::string> expected;
  // Gives 97, 194 and so on up to 679, seven warnings in all. Unreadable messages take up a number
  // too, so the positions do not shift.
  for (int n = 97; n <= 700; n += 97) expected.push_back(fmt::format("email #{}: not a readable email", n));
  EXPECT_EQ(done->warnings, expected);
  auto saved = EmailImporter::open_for(drive(), "gmail", "personal", "me");
  ASSERT_TRUE(saved);
  EXPECT_EQ(done->added, saved->state.items.size());
  // No message may get lost between reading ahead and filing. Of the 700, 7 are unreadable, 288
  // are repeats and 405 are added. Message 497 is among the added: it carries N97, whose first
  // place in the mailbox was an unreadable one.
  EXPECT_EQ(done->added + done->unchanged + expected.size(), 700u);
  for (const auto& [key, item] : saved->state.items) {
    // Each folder holds its own message, the one first filed under its key.
    const auto number = key.substr(2, key.find('@') - 2);
    const auto text = document(item.path);
    // The number is cut out of a key such as "<m123@x>". The closing quote in the search keeps N5
    // from matching N50.
    EXPECT_NE(text.find("subject: \"N" + number + "\"\n"), std::string::npos) << key;
    // A number divisible by 50 can come only from a message with an attachment, since n % 400 is
    // divisible by 50 exactly when n is.
    if (std::stoi(number) % 50 == 0) {
      EXPECT_NE(text.find("attachments: [\"n.txt\"]"), std::string::npos) << text;
      EXPECT_EQ(read_file(real(item.path) / "n.txt"), "Note.");
    }
  }
}

TEST_F(Filer, AMailboxWhoseReadingFailsMidwayFailsWithItsError) {
  const auto mailbox = long_mailbox(700);
  // Half the length puts the failure well before the end, when earlier messages have already been
  // read.
  FailingAfter reader(mailbox, mailbox.size() / 2);
  auto done = import_mbox_from(drive(), reader, "gmail", "personal", "me");
  ASSERT_FALSE(done);
  // The reader's own error must come through unchanged, and not as a shorter mailbox that seems to
  // have been imported in full.
  EXPECT_EQ(done.error().message(), "the disk went away");
}

TEST_F(Filer, SavingWritesOnlyWhatChanged) {
  ASSERT_TRUE(filer_->save());
  // Nothing has been filed yet, so saving creates no state file.
  EXPECT_FALSE(fs::exists(state::state_file(root(), "gmail personal me")));
  file(mail("From: a@x.org\nSubject: One\nMessage-ID: <s1@x>\n"));
  ASSERT_TRUE(filer_->save());
  const auto saved = snapshot(root() / ".pemrik/state");
  // Once the state file holds the items, the journal that recorded them one by one is gone.
  EXPECT_FALSE(fs::exists(state::journal_file(root(), "gmail personal me")));
  auto again = EmailImporter::open_for(drive(), "gmail", "personal", "me");
  ASSERT_TRUE(again);
  ASSERT_TRUE(again->save());
  // Opening and saving without a change must leave the saved files as they were.
  EXPECT_EQ(snapshot(root() / ".pemrik/state"), saved);
}

// --- views, fingerprints and removal ------------------------------------------------------

TEST(View, RendersAsFiledListingOnlyNamedAttachments) {
  const std::string raw = mail(
      "From: Ana <a@x.org>\nSubject: Seen\nDate: Tue, 7 May 2024 23:30:00 -0500\nMessage-ID: <v@x>\n"
      "Content-Type: multipart/mixed; boundary=\"b\"\n",
      "--b\nContent-Type: text/plain\n\nbody\n"
      "--b\nContent-Type: application/pdf\nContent-Disposition: attachment; filename=\"a:b.pdf\"\n\nx\n"
      "--b\nContent-Type: application/pdf\n\ny\n--b--\n");
  // Works from the bytes alone, with no drive or importer, yet gives the same key, name and text
  // layout as filing does.
  auto view = view_email(raw);
  ASSERT_TRUE(view) << view.error().message();
  EXPECT_EQ(view->key, "<v@x>");
  EXPECT_EQ(view->name, "07 Seen \u2013 Ana");
  EXPECT_EQ(view->day, std::chrono::year_month_day(std::chrono::year(2024), std::chrono::May, std::chrono::day(7)));
  // The colon in "a:b.pdf" turns into a space, as in a file name. The second PDF has no name of
  // its own and is left out, where filing would have made one up.
  EXPECT_EQ(view->text,
            "---\nfrom: \"Ana <a@x.org>\"\ndate: \"2024-05-07T23:30:00-05:00\"\nsubject: \"Seen\"\n"
            "attachments: [\"a b.pdf\"]\nmessage_id: \"v@x\"\n---\n\nbody\n");
  // The fields are all present even when the text omits them: absent lists are empty arrays and
  // absent strings are empty, so a reader need not test for a missing key.
  ASSERT_EQ(view->fields.size(), 9u);
  EXPECT_EQ(view->fields.at("to"), json::array());
  EXPECT_EQ(view->fields.at("thread_id"), "");
  // The time is in UTC to the minute, so the same mail matches whatever offset it was written
  // with. The literal is split after \x1f because the A of "Ana" would be taken as another hex
  // digit.
  EXPECT_EQ(fingerprint(view->fields), "2024-05-08 04:30\x1f" "Ana <a@x.org>\x1fSeen");
  EXPECT_EQ(view_email("\x00").error().message(), "not a readable email");
  auto undated = view_email(mail("From: a@x.org\n"));
  ASSERT_TRUE(undated);
  EXPECT_EQ(undated->day, std::nullopt);
  // Without a date there is no fingerprint at all, instead of a weaker one made from sender and
  // subject.
  EXPECT_EQ(fingerprint(undated->fields), std::nullopt);
}

// The day is read from the path alone, without touching the drive. It needs the right source, a
// year and month folder, a real calendar date and two digits at the start of the name, with
// nothing deeper below it.
TEST(FiledDay, ReadsYearMonthAndTheNameStart) {
  const VPath source = path_of("/personal/gmail/me");
  using std::chrono::year_month_day;
  const std::pair<const char*, std::optional<year_month_day>> cases[] = {
      {"/personal/gmail/me/2024/05/07 Hi \u2013 Ana", year_month_day(std::chrono::year(2024), std::chrono::May, std::chrono::day(7))},
      {"/personal/gmail/me/2024/02/30 Hi", std::nullopt},
      {"/personal/gmail/me/undated/Hi \u2013 Ana", std::nullopt},
      {"/personal/gmail/me/2024/05/07 Hi/deeper", std::nullopt},
      {"/personal/gmail/you/2024/05/07 Hi", std::nullopt},
      {"/personal/gmail/me/2024/05/7", std::nullopt},
      {"/personal/gmail/me/2024/05/0\u00e9", std::nullopt},
      {"/personal/gmail/me/2024/05/xx", std::nullopt},
  };
  for (const auto& [path, day] : cases) EXPECT_EQ(filed_day(source, path), day) << path;
}

// Adds nothing to Filer; the separate name gives the removal tests their own suite.
class Removal : public Filer {};

TEST_F(Removal, RemovesOnlyAllowedOlderMessagesAndTheFoldersTheyEmpty) {
  const auto may = file(mail("From: a@x.org\nSubject: May\nDate: Wed, 8 May 2024 09:15:00 +0000\nMessage-ID: <m@x>\n"));
  const auto gone = file(mail("From: a@x.org\nSubject: Gone\nDate: Thu, 9 May 2024 09:15:00 +0000\nMessage-ID: <g@x>\n"));
  const auto june = file(mail("From: a@x.org\nSubject: June\nDate: Mon, 3 Jun 2024 09:15:00 +0000\nMessage-ID: <j@x>\n"));
  const auto undated = file(mail("From: a@x.org\nSubject: None\nMessage-ID: <u@x>\n"));
  // The functions below take the drive and not filer_, so the items are saved there first.
  ASSERT_TRUE(filer_->save());
  const auto day = std::chrono::year_month_day(std::chrono::year(2024), std::chrono::June, std::chrono::day(3));

  auto listed = filed_before(drive(), "gmail", "personal", "me", day);
  ASSERT_TRUE(listed);
  // June 3 is the limit itself and does not count as before it, and the undated message is never
  // older than anything. The order follows the keys, so "<g@x>" comes first although its mail is a
  // day later.
  EXPECT_EQ(*listed, (std::vector<std::pair<std::string, std::string>>{{"<g@x>", gone}, {"<m@x>", may}}));
  auto fingerprinted = fingerprint_of(drive(), may);
  EXPECT_EQ(fingerprinted, "2024-05-08 09:15\x1f" "a@x.org\x1fMay");

  const auto before = snapshot(root());
  // The last argument lists the paths that may go, so an empty list removes nothing, however old
  // the messages are.
  auto none = remove_before(drive(), "gmail", "personal", "me", day, {});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(snapshot(root()), before);

  fs::remove_all(real(gone));  // the user already deleted this one
  // June and the undated message are allowed by the list but fail the date test; a message has to
  // pass both to be removed.
  auto removed = remove_before(drive(), "gmail", "personal", "me", day, {may, gone, june, undated});
  ASSERT_TRUE(removed) << removed.error().message();
  // A folder that is already missing still counts as removed, and its item is dropped, so the
  // state does not keep pointing at it.
  EXPECT_EQ(*removed, (std::vector<std::string>{gone, may}));
  // The month folder has lost its last message and goes too. The year stays for now, because June
  // is still in it.
  EXPECT_FALSE(fs::exists(root() / "personal/gmail/me/2024/05"));
  EXPECT_TRUE(fs::exists(real(june)));
  EXPECT_TRUE(fs::exists(real(undated)));
  auto state = state::SourceState::load(drive(), "gmail personal me");
  ASSERT_TRUE(state);
  EXPECT_EQ(state->items.size(), 2u);

  // With the last dated message gone, the year folder goes too, the source folder never.
  removed = remove_before(drive(), "gmail", "personal", "me", std::chrono::year_month_day(std::chrono::year(2025), std::chrono::January, std::chrono::day(1)),
                          {june});
  ASSERT_TRUE(removed);
  EXPECT_FALSE(fs::exists(root() / "personal/gmail/me/2024"));
  EXPECT_TRUE(fs::exists(root() / "personal/gmail/me/undated"));
}

// Plain text without front matter, a missing folder and a path that climbs out of the root all
// give nullopt, so a caller has one case to handle.
TEST_F(Removal, FingerprintOfNeedsFrontMatter) {
  fs::create_directories(root() / "personal/gmail/me/2024/05/01 Plain");
  write_file(root() / "personal/gmail/me/2024/05/01 Plain/message.md", "no front matter\n");
  EXPECT_EQ(fingerprint_of(drive(), "/personal/gmail/me/2024/05/01 Plain"), std::nullopt);
  EXPECT_EQ(fingerprint_of(drive(), "/personal/gmail/me/2024/05/02 Missing"), std::nullopt);
  EXPECT_EQ(fingerprint_of(drive(), "/../x"), std::nullopt);
}

}  // namespace
}  // namespace pemrik_core::testing
