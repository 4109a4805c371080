/*
 * Runs `grep` over a drive with one file on disk and a mailbox held in memory and mounted as a
 * live place, and checks which files match, what is reported as stopped or failed, and how often
 * the mailbox was asked. The fixture installs the mailbox through a provider shared by the whole
 * process; tests fill it with `mail`, set its switches, then search. The mailbox's counts of
 * searches and reads show which way a result was reached, which the matches alone would not tell.
 * The last test calls the filter for live documents directly, without a drive.
 */
#include "pemrik_core/search/live_grep.hpp"

#include "drive_fixture.hpp"
#include "pemrik_core/live/cache.hpp"
#include "pemrik_core/live/mounts.hpp"
#include "pemrik_core/render/grep.hpp"
#include "pemrik_core/search/search.hpp"
#include "pemrik_core_testing/memory_source.hpp"

#include <gtest/gtest.h>

namespace pemrik_core::search {
namespace {

using testing::DriveTest;
using testing::FixedMounts;
using testing::MemorySource;
using testing::write_file;

// The text must parse as a path, since the result is dereferenced at once.
VPath at(std::string_view text) { return *vpath::parse(text); }

// Two digits keep the order of the names the order of the numbers: m02.md sorts before m10.md,
// where m2.md would come after it. This holds up to 99.
std::string fmt_name(int i) { return std::string("m") + (i < 10 ? "0" : "") + std::to_string(i) + ".md"; }

// A drive with the vault `work`, holding notes.md with one matching line, and a mailbox mounted at
// /work/gmail/me. Searches for "invoice" from /work therefore find one drive file before any mail
// is added.
class LiveGrepTest : public DriveTest {
protected:
  void SetUp() override {
    DriveTest::SetUp();
    // The cache outlives a single test, so it is emptied here and again in `TearDown`; documents
    // of an earlier mailbox under the same paths must not answer for this one.
    live::clear_cache();
    edit([](config::Config& settings) { settings.vault.push_back(config::VaultDef{{}, "", "work", "Work", false}); });
    write_file(root() / "work/notes.md", "invoice on paper\n");
    // A mailbox read live: names found in any letter case, hits that carry their own text.
    mailbox_ = std::make_shared<MemorySource>("mailbox");
    mailbox_->any_case = true;
    // The text the mailbox fails with; tests look for it word for word in the rendered answer.
    mailbox_->failure = "the mail service did not answer";
    provider_ = std::make_shared<FixedMounts>();
    provider_->list = {live::Mount{at("/work/gmail/me"), mailbox_}};
    // The provider is global, so `TearDown` has to take it out again, or later tests in the same
    // process would still find this mailbox mounted.
    live::install_global(provider_);
  }
  void TearDown() override {
    live::install_global(nullptr);
    live::clear_cache();
  }
  // Names are the folders and the file name below the mount, so {"inbox", "a.md"} is found at
  // /work/gmail/me/inbox/a.md. Mailing to the same names again replaces the document.
  void mail(live::Names names, std::string text, std::optional<std::string> date = std::nullopt) {
    live::LiveDoc doc;
    doc.text = std::move(text);
    doc.modified = std::move(date);
    mailbox_->docs[std::move(names)] = std::move(doc);
  }
  GrepOptions options(std::string pattern, std::string path = "/") const {
    GrepOptions o;
    o.pattern = std::move(pattern);
    o.path = at(path);
    return o;
  }
  // A failed search becomes a list of one, its error message, so a single comparison covers both
  // the files found and the expected error.
  static std::vector<std::string> files_of(const Result<GrepResult>& result) {
    if (!result) return {result.error().message()};
    std::vector<std::string> out;
    for (const auto& path : result_files(*result)) out.push_back(path.str());
    return out;
  }

  std::shared_ptr<MemorySource> mailbox_;
  std::shared_ptr<FixedMounts> provider_;
};

TEST_F(LiveGrepTest, AMailboxBelowTheFolderGivesAtMost25HitsAndSaysItStopped) {
  // Forty matching documents against a limit of 25: fifteen are left out, which is what `stopped`
  // has to report.
  for (int i = 0; i < 40; ++i) mail({"2024", fmt_name(i)}, "invoice number " + std::to_string(i) + "\n");
  auto result = grep(drive(), Access::owner(), options("invoice", "/work"));
  ASSERT_TRUE(result) << result.error().message();
  // The drive file first, then the 25 live hits the service gave.
  EXPECT_EQ(result->files_matched, 26u);
  // One drive file and 25 hits make 26; the documents the service held back are not counted as
  // searched.
  EXPECT_EQ(result->searched, 26u);
  EXPECT_TRUE(result->stopped);
  EXPECT_EQ(result->matches.front().path.str(), "/work/notes.md");
  EXPECT_EQ(result->matches[1].path.str(), "/work/gmail/me/2024/m00.md");
  EXPECT_EQ(result->matches[1].text, "invoice number 0");
  // Hits that carry their own text are searched without reading the documents.
  EXPECT_EQ(mailbox_->reads.load(), 0);
}

TEST_F(LiveGrepTest, FewerHitsThanTheLimitDoNotStopTheSearch) {
  mail({"a.md"}, "one invoice\n");
  // The service doesn't return this document as a hit, so the summary below says 2 files searched,
  // not 3.
  mail({"b.md"}, "nothing here\n");
  auto result = grep(drive(), Access::owner(), options("invoice", "/work"));
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->stopped);
  EXPECT_EQ(files_of(result), (std::vector<std::string>{"/work/notes.md", "/work/gmail/me/a.md"}));
  EXPECT_EQ(render::grep(*result),
            "/work/notes.md\n1: invoice on paper\n\n/work/gmail/me/a.md\n1: one invoice\n\n"
            "2 matches in 2 files (searched 2).");
}

TEST_F(LiveGrepTest, AFailingSourceIsNamedInTheAnswerNotTakenForNoMatch) {
  mail({"a.md"}, "one invoice\n");
  mailbox_->searches_fail = true;
  // "receipt" is in no drive file either, so the failure opens the answer and "No other matches"
  // follows it. notes.md still counts as the 1 file searched.
  auto failed = grep(drive(), Access::owner(), options("receipt", "/work"));
  ASSERT_TRUE(failed) << failed.error().message();
  EXPECT_EQ(render::grep(*failed),
            "/work/gmail/me couldn't be searched: the mail service did not answer\n"
            "No other matches (searched 1 file).");
  // Beside matches elsewhere, the failure follows them.
  auto beside = grep(drive(), Access::owner(), options("invoice", "/work"));
  ASSERT_TRUE(beside);
  EXPECT_EQ(render::grep(*beside),
            "/work/notes.md\n1: invoice on paper\n\n1 match in 1 file (searched 1).\n"
            "/work/gmail/me couldn't be searched: the mail service did not answer\n");

  // Hits whose documents can't be read: the place is named once, however many failed.
  live::clear_cache();
  mailbox_->searches_fail = false;
  // Without text of their own the hits must be read, and with `reads_fail` set each read fails
  // although the search itself succeeds. Two documents match, yet one failure is expected, for the
  // mount.
  mailbox_->hits_carry_text = false;
  mailbox_->reads_fail = true;
  mail({"b.md"}, "another invoice\n");
  auto unread = grep(drive(), Access::owner(), options("invoice", "/work/gmail"));
  ASSERT_TRUE(unread);
  EXPECT_EQ(unread->live_failures,
            (std::vector<LiveFailure>{{at("/work/gmail/me"), "the mail service did not answer"}}));
  EXPECT_TRUE(render::grep(*unread).starts_with("/work/gmail/me couldn't be searched: ")) << render::grep(*unread);
}

TEST_F(LiveGrepTest, AHitAlreadyCopiedIntoTheDriveIsSearchedOnce) {
  // The same path on disk and in the mailbox. Counting both would give 3 searched; the copy and
  // the live-only document give 2.
  write_file(root() / "work/gmail/me/copied.md", "invoice copied\n");
  mail({"copied.md"}, "invoice copied\n");
  mail({"only-live.md"}, "invoice live\n");
  auto result = grep(drive(), Access::owner(), options("invoice", "/work/gmail"));
  ASSERT_TRUE(result);
  EXPECT_EQ(files_of(result), (std::vector<std::string>{"/work/gmail/me/copied.md", "/work/gmail/me/only-live.md"}));
  EXPECT_EQ(result->searched, 2u);
}

TEST_F(LiveGrepTest, APathNamingOneLiveDocumentSearchesThatDocumentOnly) {
  mail({"inbox", "a.md"}, "invoice a\nsecond invoice line\n", "2024-03-01T10:00:00Z");
  mail({"inbox", "b.md"}, "invoice b\n");
  auto result = grep(drive(), Access::owner(), options("invoice", "/work/gmail/me/inbox/a.md"));
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(files_of(result), (std::vector<std::string>{"/work/gmail/me/inbox/a.md"}));
  EXPECT_EQ(result->lines_matched, 2u);
  // The document is fetched by its path, without asking the service to search.
  EXPECT_EQ(mailbox_->searches.load(), 0);
  // Files output dates the document with its own date text.
  auto files = options("invoice", "/work/gmail/me/inbox/a.md");
  files.output = GrepOutput::Files;
  auto listed = grep(drive(), Access::owner(), files);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->files.size(), 1u);
  EXPECT_EQ(listed->files[0].modified, "2024-03-01T10:00:00Z");
  // A glob that does not match its name gives an empty result.
  auto globbed = options("invoice", "/work/gmail/me/inbox/a.md");
  globbed.glob = "*.txt";
  // The glob excludes the one document named, which is a search of nothing and not an error.
  auto none = grep(drive(), Access::owner(), globbed);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->searched, 0u);
  // When that document cannot be read, the search fails with the read error.
  live::clear_cache();
  mailbox_->reads_fail = true;
  // A folder search reports an unreadable hit beside its result, as `live_failures`; with one
  // document named there is nothing else to give, so the whole call fails.
  EXPECT_EQ(files_of(grep(drive(), Access::owner(), options("invoice", "/work/gmail/me/inbox/a.md"))),
            (std::vector<std::string>{"the mail service did not answer"}));
}

TEST_F(LiveGrepTest, PathsThatAreNotDriveFilesOrFolders) {
  mail({"inbox", "a.md"}, "invoice a\n");
  mail({"sent", "b.md"}, "invoice b\n");
  const struct {
    const char* path;
    std::vector<std::string> files;
  } cases[] = {
      // Above the mount, not on disk: the mounts below are searched instead.
      {"/work/gmail", {"/work/gmail/me/inbox/a.md", "/work/gmail/me/sent/b.md"}},
      // The mount itself, and a live folder inside it (in another letter case).
      {"/work/gmail/me", {"/work/gmail/me/inbox/a.md", "/work/gmail/me/sent/b.md"}},
      {"/work/gmail/me/Inbox", {"/work/gmail/me/inbox/a.md"}},
      // Nowhere at all.
      {"/work/nowhere", {"not found: /work/nowhere"}},
      {"/work/gmail/elsewhere", {"not found: /work/gmail/elsewhere"}},
  };
  // The last two rows hold an error message in place of files, as `files_of` returns it. For
  // /work/gmail/me/Inbox the answer carries the mailbox's own spelling, inbox.
  for (const auto& c : cases)
    EXPECT_EQ(files_of(grep(drive(), Access::owner(), options("invoice", c.path))), c.files) << c.path;
}

TEST_F(LiveGrepTest, ADateSpanReadsEveryHitInFull) {
  mail({"old.md"}, "invoice old\n", "2023-12-31T23:00:00Z");
  // Lines are dated by the headings of a dated log, as in drive files.
  mail({"new.md"}, "## Thursday 1 February 2024\ninvoice new\n", "2024-02-01T08:00:00Z");
  mail({"undated.md"}, "invoice undated\n");
  auto spanned = options("invoice", "/work/gmail");
  // From 1 January 2024 on. old.md is dated the day before and undated.md has no date to test, so
  // both drop out, but only after being read: three hits, three reads.
  spanned.filter.after = std::chrono::year{2024} / 1 / 1;
  auto result = grep(drive(), Access::owner(), spanned);
  ASSERT_TRUE(result);
  EXPECT_EQ(files_of(result), (std::vector<std::string>{"/work/gmail/me/new.md"}));
  EXPECT_EQ(mailbox_->reads.load(), 3);

  // Header conditions, too, are tested on the documents read in full.
  live::clear_cache();
  // Field values are JSON text: a quoted string, and a list mixing a string with a number. The
  // conditions below match part of a value in any letter case, "ana" inside the address and "work"
  // against "Work".
  mailbox_->docs[{"new.md"}].fields = {{"from", "\"Ana <ana@example.com>\""}, {"labels", "[\"Work\", 2]"}};
  auto headed = options("invoice", "/work/gmail");
  headed.filter.headers = {{"from", "ana"}, {"labels", "work"}};
  EXPECT_EQ(files_of(grep(drive(), Access::owner(), headed)), (std::vector<std::string>{"/work/gmail/me/new.md"}));
}

TEST_F(LiveGrepTest, PatternSearchesAndHitsWithoutTextReadTheDocuments) {
  mailbox_->pattern_search = true;
  mail({"a.md"}, "Invoice 12\n");
  mail({"b.md"}, "receipt\n");
  // The pattern is in small letters and still finds "Invoice 12". One read is expected because the
  // mailbox applies the pattern itself and returns a.md alone.
  auto regex = options("invoice \\d+", "/work/gmail/me");
  regex.regex = true;
  auto result = grep(drive(), Access::owner(), regex);
  ASSERT_TRUE(result);
  EXPECT_EQ(files_of(result), (std::vector<std::string>{"/work/gmail/me/a.md"}));
  EXPECT_EQ(mailbox_->reads.load(), 1);
}

TEST_F(LiveGrepTest, AppsSearchOnlyTheLivePlacesTheyMaySee) {
  mail({"inbox", "a.md"}, "invoice a\n");
  mail({"sent", "b.md"}, "invoice b\n");
  const auto app = Access::of_app(access::AppRights{"scout", "Scout", {at("/work/gmail/me/inbox")}, {}});
  // Searching from the root leaves out notes.md as well as the sent folder, since the app's rights
  // name just the inbox.
  EXPECT_EQ(files_of(grep(drive(), app, options("invoice", "/"))),
            (std::vector<std::string>{"/work/gmail/me/inbox/a.md"}));
  // The document exists, but the app gets the same words as for a path that is nowhere.
  EXPECT_EQ(files_of(grep(drive(), app, options("invoice", "/work/gmail/me/sent/b.md"))),
            (std::vector<std::string>{"not found: /work/gmail/me/sent/b.md"}));
}

TEST_F(LiveGrepTest, ACapReachedInTheDriveFilesLeavesTheMountsUnasked) {
  mail({"a.md"}, "invoice a\n");
  auto capped = options("invoice", "/work");
  // notes.md alone fills a cap of one. Drive files are searched before mounts, so the search stops
  // there and the mailbox is never asked.
  capped.max_results = 1;
  auto result = grep(drive(), Access::owner(), capped);
  ASSERT_TRUE(result);
  EXPECT_EQ(files_of(result), (std::vector<std::string>{"/work/notes.md"}));
  EXPECT_TRUE(result->stopped);
  EXPECT_EQ(mailbox_->searches.load(), 0);
}

TEST_F(LiveGrepTest, LinkedFoldersAreNotAskedToSearchThemselves) {
  // The mount now stands where the folder link added below puts Projects, in the vault `work`.
  // a.md would match, so its absence and the count of zero searches show that the linked folder
  // was passed over.
  provider_->list = {live::Mount{at("/work/local/Projects"), mailbox_}};
  live::install_global(provider_);
  mail({"a.md"}, "invoice a\n");
  edit([](config::Config& settings) {
    settings.link.push_back(config::Link{config::LinkKind::Folder, "work", "Projects", "/nowhere", {}});
  });
  EXPECT_EQ(files_of(grep(drive(), Access::owner(), options("invoice", "/work"))),
            (std::vector<std::string>{"/work/notes.md"}));
  EXPECT_EQ(mailbox_->searches.load(), 0);
}

// Both ends of the span are included, and a date counts by the day as written:
// 2024-05-31T23:59:59-07:00 is already 1 June in UTC but passes. A missing date, or one without
// two-digit month and day, fails.
TEST(LiveDocumentFilter, DatesAndHeaders) {
  walk::FileFilter filter;
  filter.after = std::chrono::year{2024} / 5 / 1;
  filter.before = std::chrono::year{2024} / 5 / 31;
  live::LiveDoc doc;
  const struct {
    std::optional<std::string> date;
    bool ok;
  } dates[] = {{"2024-05-01T00:00:00Z", true}, {"2024-05-31T23:59:59-07:00", true}, {"2024-06-01", false},
               {"2024-5-1", false},            {std::nullopt, false}, {"2024-02-30", false}};
  for (const auto& d : dates) {
    doc.modified = d.date;
    EXPECT_EQ(live_ok(filter, doc), d.ok) << d.date.value_or("(none)");
  }
  // Inside the span, so from here on the header condition alone decides. "Subject" has to find the
  // field `subject`, whatever the case.
  doc.modified = "2024-05-10";
  filter.headers = {{"Subject", "trip"}};
  doc.fields = {{"subject", "Lisbon trip"}};  // not JSON: taken as text
  EXPECT_TRUE(live_ok(filter, doc));
  doc.fields = {{"subject", "{\"a\": \"trip\"}"}};  // a map gives no texts
  EXPECT_FALSE(live_ok(filter, doc));
}

}  // namespace
}  // namespace pemrik_core::search
