/*
 * Runs the live Gmail source against a fake Google API and checks the tree it shows: years,
 * months, a folder for each message and its message.md. Each test starts the fake on a small
 * mailbox, calls the source, and compares names, errors and texts as well as the requests the fake
 * has logged. The source remembers months and messages, so tests clear the log before counting and
 * make a fresh source when they need empty caches. Some tests also file mail through the sync or
 * the importer, to compare its text with the live one or to see it left out of the tree.
 */
#include "pemrik_sync/live/google/gmail.hpp"

#include "live/google/gmail_fixture.hpp"
#include "pemrik_sync/gmail.hpp"
#include "pemrik_sync/gmail/state.hpp"

#include "pemrik_core/ingest/mbox.hpp"

#include <gtest/gtest.h>

namespace pemrik_sync::live::google {
namespace {

using pemrik_core::live::LiveEntry;
using pemrik_core::live::LiveQuery;
using pemrik_core::live::Names;
using pemrik_core::live::Terms;
using testing::GmailLiveTest;
using testing::kAccount;
using testing::Mail;

constexpr std::string_view kExpired = "the Google sign-in has expired or was revoked \u2014 connect the account again";

const Mail kReport{"m1", "Tue, 5 Mar 2024 10:00:00 +0000", "2024-03-05T10:00:00", "Quarterly report",
                   "The report is attached below."};
const Mail kNewYear{"m2", "Fri, 12 Jan 2024 09:00:00 +0000", "2024-01-12T09:00:00", "New year", "Happy new year."};
const Mail kSummer{"m3", "Sat, 1 Jul 2023 08:00:00 +0000", "2023-07-01T08:00:00", "Summer", "See you at the lake."};
// The one message of 2022 is a draft, so that year must not appear: drafts do not count as mail.
const Mail kDraft{"d1", "Sun, 1 May 2022 08:00:00 +0000", "2022-05-01T08:00:00", "Unsent", "Draft.", {"DRAFT"}};

// The folder name is the two-digit day, the subject, an en dash, the sender and, after "#", the
// message id.
const std::string kReportFolder = "05 Quarterly report \u2013 Bob Sender #m1";

LiveEntry folder(std::string name, std::optional<std::string> modified = std::nullopt) {
  LiveEntry entry;
  entry.name = std::move(name);
  entry.modified = std::move(modified);
  return entry;
}

// A failed listing becomes a single "error: ..." entry, so a comparison fails with the reason in
// view.
std::vector<std::string> names_of(const pemrik_core::Result<std::vector<LiveEntry>>& listed) {
  std::vector<std::string> out;
  if (!listed) return {"error: " + listed.error().message()};
  for (const auto& entry : *listed) out.push_back(entry.name);
  return out;
}

std::string message_of(const pemrik_core::Error& error) { return error.message(); }

TEST_F(GmailLiveTest, YearsAndMonthsAreThoseHoldingMail) {
  start({kDraft, kSummer, kNewYear, kReport});
  EXPECT_EQ(names_of(source->list({})), (std::vector<std::string>{"2023", "2024"}));
  // One probe a year, from this year down to 2004.
  const auto now = std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()));
  // The first year counts as well: with a current year of 2024 this is 2024 - 2004 + 1 = 21
  // requests. It must be checked before the next listing adds its own.
  EXPECT_EQ(asked("/messages"), static_cast<std::size_t>(static_cast<int>(now.year()) - 2004 + 1));
  EXPECT_EQ(names_of(source->list({"2024"})), (std::vector<std::string>{"01", "03"}));

  clear_log();
  // A year still to come is refused without asking Gmail.
  EXPECT_EQ(source->list({"2099"}).error().message(), "not found: 2099");
  EXPECT_EQ(asked("/messages"), 0u);
  EXPECT_EQ(source->list({"1999"}).error().message(), "not found: 1999");
  // A year before 2004 is not refused up front: twelve id listings, as many as it has months, come
  // back empty before it counts as not found.
  EXPECT_EQ(asked("/messages"), 12u);

  const auto month = source->list({"2024", "03"});
  ASSERT_TRUE(month) << month.error().message();
  ASSERT_EQ(month->size(), 1u);
  EXPECT_EQ((*month)[0].name, kReportFolder);
  EXPECT_FALSE((*month)[0].is_file);
  ASSERT_TRUE((*month)[0].modified);
  EXPECT_TRUE((*month)[0].modified->starts_with("2024-03-05T10:00:00")) << *(*month)[0].modified;

  const auto inside = source->list({"2024", "03", kReportFolder});
  ASSERT_TRUE(inside) << inside.error().message();
  ASSERT_EQ(inside->size(), 1u);
  EXPECT_EQ((*inside)[0].name, "message.md");
  EXPECT_TRUE((*inside)[0].is_file);
  EXPECT_GT((*inside)[0].size.value_or(0), 100u);
  // The file carries the same time as the folder of its message.
  EXPECT_EQ((*inside)[0].modified, (*month)[0].modified);

  struct Case {
    Names path;
    std::string error;
  };
  // Month 13 cannot exist and February merely holds no mail, yet both read as not found. The
  // report's folder is real but belongs to March, so under January it is not found either. A path
  // to a file, the note included, is reported as not a folder.
  const Case failures[] = {
      {{"2024", "13"}, "not found: 2024/13"},
      {{"2024", "02"}, "not found: 2024/02"},
      {{"24"}, "not found: 24"},
      {{"2024", "03", "More emails in Gmail.md"}, "2024/03/More emails in Gmail.md is not a folder"},
      {{"2024", "03", kReportFolder, "message.md"}, "2024/03/" + kReportFolder + "/message.md is not a folder"},
      {{"2024", "03", kReportFolder, "other.md"}, "not found: 2024/03/" + kReportFolder + "/other.md"},
      {{"2024", "01", kReportFolder}, "not found: 2024/01/" + kReportFolder},
      {{"2024", "03", "05 Quarterly #m-1"}, "not found: 2024/03/05 Quarterly #m-1"},
  };
  for (const auto& c : failures) {
    const auto listed = source->list(c.path);
    ASSERT_FALSE(listed) << c.error;
    EXPECT_EQ(listed.error().message(), c.error);
  }

  EXPECT_EQ(source->stat({}), folder(""));
  EXPECT_EQ(source->stat({"2023"}), folder("2023"));
  EXPECT_EQ(source->stat({"2024", "01"}), folder("01"));
  EXPECT_EQ(source->stat({"2022"}).error().message(), "not found: 2022");
  // Years and months are expected without a time, while a message folder carries the time of its
  // message.
  EXPECT_EQ(source->stat({"2024", "03", kReportFolder}), folder(kReportFolder, (*month)[0].modified));
  EXPECT_EQ(source->stat({"2024", "03", kReportFolder, "message.md"}), (*inside)[0]);
  // The note can be looked up in any real month, even February, which has no mail and cannot
  // itself be listed.
  EXPECT_EQ(source->stat({"2024", "02", "More emails in Gmail.md"})->size, testing::note_size());
  EXPECT_EQ(source->name(), "gmail " + kAccount);
}

TEST_F(GmailLiveTest, AMonthListsItsNewest500AndANoteOfTheRest) {
  std::vector<Mail> mails;
  // Twenty messages go to each day, so number 501 gets day 1 + 500 / 20 = 26. All of them stay
  // within May and exceed the 500 a month shows by one.
  for (int i = 1; i <= 501; ++i) {
    const int day = 1 + (i - 1) / 20;
    const auto at = fmt::format("2024-05-{:02}T{:02}:{:02}:00", day, (i % 20), i % 60);
    mails.push_back(Mail{fmt::format("n{:03}", i), fmt::format("{} May 2024 {:02}:{:02}:00 +0000", day, i % 20, i % 60),
                         at, fmt::format("Note {}", i)});
  }
  start(mails);
  const auto listed = source->list({"2024", "05"});
  ASSERT_TRUE(listed) << listed.error().message();
  // These are 500 message folders and the note, which comes last.
  ASSERT_EQ(listed->size(), 501u);
  EXPECT_EQ(listed->back(), LiveEntry::file("More emails in Gmail.md", testing::note_size()));
  EXPECT_EQ(asked("/messages"), 2u);  // two pages of ids
  // An empty tail matches every path, so this counts the metadata requests for all messages
  // together. The message that is left out must not cost one.
  EXPECT_LE(asked("", "metadata"), 500u);
  // The oldest of the 501 is the one left out.
  for (const auto& entry : *listed) EXPECT_FALSE(entry.name.ends_with("#n001"));

  // With one message deleted exactly 500 remain, so the note has to disappear. A fresh source is
  // used because the first one remembers the month as it was.
  control({{"delete", {"n501"}}});
  const auto exact = fresh(vault).list({"2024", "05"});
  ASSERT_TRUE(exact) << exact.error().message();
  EXPECT_EQ(exact->size(), 500u);
  EXPECT_TRUE(exact->back().name.ends_with("#n500")) << exact->back().name;
  EXPECT_FALSE(exact->back().is_file);
}

// The Gmail sync files the account's mail into the vault, as a user's sync run does.
void sync_into(const pemrik_core::Drive& drive, const Account& account, const std::string& vault,
               std::optional<std::size_t> most = std::nullopt) {
  auto client = account.google();
  ASSERT_TRUE(client) << client.error().message();
  SyncOptions options;
  // Without a value no limit is passed on; with 1 the sync files just the newest message.
  options.max_messages = most;
  const ProgressSink progress = [](const Progress&) {};
  auto done = pemrik_sync::gmail::sync_gmail(services::GooglePart{**client, drive, vault, kAccount, options, progress});
  ASSERT_TRUE(done) << done.error().message();
}

TEST_F(GmailLiveTest, AMessageReadsAsTheMessageTheSyncFiles) {
  start({kSummer, kNewYear, kReport});
  // The sync files into "work" while the source belongs to "personal". Filed in the source's own
  // vault, the messages would be left out of the live tree and could not be read below.
  sync_into(drive(), *account, "work");
  auto state = pemrik_sync::gmail::load_gmail_state(drive(), pemrik_sync::gmail::state_key("work", kAccount));
  ASSERT_TRUE(state);
  // Indexing the map with a missing key would insert an empty path, so the entry is checked first.
  ASSERT_TRUE(state->paths.contains("m1"));
  const auto filed =
      pemrik_sync::testing::read_file(drive().os_path(*pemrik_core::vpath::parse(state->paths["m1"] + "/message.md")));

  // The sync fetched the same messages, so its requests are cleared before those of the source are
  // counted.
  clear_log();
  const auto doc = source->read({"2024", "03", kReportFolder, "message.md"});
  ASSERT_TRUE(doc) << doc.error().message();
  EXPECT_EQ(doc->text, filed);
  EXPECT_EQ(doc->size, filed.size());
  EXPECT_EQ(doc->media_type, "text/markdown");
  // The account goes into the link with its "@" written as %40, and the message id follows after
  // "#all/".
  EXPECT_EQ(doc->link, "https://mail.google.com/mail/?authuser=Ann.Example%40example.com#all/m1");
  // Fields hold their written form, quotes and brackets included. The label INBOX appears as
  // "Inbox".
  EXPECT_EQ(doc->fields.at("subject"), "\"Quarterly report\"");
  EXPECT_EQ(doc->fields.at("labels"), "[\"Inbox\"]");
  EXPECT_TRUE(doc->modified && doc->modified->starts_with("2024-03-05"));
  // The folder resolved from Gmail, then the month cache; the labels were asked once.
  EXPECT_TRUE(source->read({"2024", "01", "12 New year \u2013 Bob Sender #m2", "message.md"}));
  EXPECT_EQ(asked("/labels"), 1u);
  EXPECT_EQ(asked("/messages/m1", "raw"), 1u);
  EXPECT_EQ(asked("/messages/m1", "metadata"), 1u);
  EXPECT_TRUE(source->read({"2024", "03", kReportFolder, "message.md"}));
  // The count stays at one because the second read finds the folder among what the source has
  // remembered.
  EXPECT_EQ(asked("/messages/m1", "metadata"), 1u);

  struct Case {
    Names path;
    std::string error;
  };
  // Reading a folder is an error of its own kind, separate from not found. Month 13 has no note,
  // so that path is taken by its depth, as a message folder, and reported as a folder.
  const Case failures[] = {
      {{"2024", "03"}, "2024/03 is a folder"},
      {{"2024", "03", kReportFolder}, "2024/03/" + kReportFolder + " is a folder"},
      {{"2024", "03", kReportFolder, "x.md"}, "not found: 2024/03/" + kReportFolder + "/x.md"},
      {{"2024", "03", kReportFolder, "message.md", "x"}, "not found: 2024/03/" + kReportFolder + "/message.md/x"},
      {{"2024", "13", "More emails in Gmail.md"}, "2024/13/More emails in Gmail.md is a folder"},
  };
  for (const auto& c : failures) EXPECT_EQ(message_of(source->read(c.path).error()), c.error);
}

TEST_F(GmailLiveTest, WithoutASignInEveryOperationButTheNoteFails) {
  start({kReport});
  // The token is removed before the account is first used, so no client has been built that could
  // outlive it.
  ASSERT_TRUE(secrets->remove("google:ann.example@example.com"));
  const Gmail gmail = fresh(vault);
  // The note's text does not depend on the mailbox, so it is answered without a sign-in.
  const auto note = gmail.read({"2024", "03", "More emails in Gmail.md"});
  ASSERT_TRUE(note) << note.error().message();
  EXPECT_EQ(note->text, testing::note());
  // With month 13 the name no longer stands for the note, so the read needs the account and fails
  // like the others.
  EXPECT_EQ(gmail.read({"2024", "13", "More emails in Gmail.md"}).error().message(), kExpired);
  EXPECT_EQ(gmail.list({}).error().message(), kExpired);
  EXPECT_EQ(gmail.stat({}).error().message(), kExpired);
  EXPECT_EQ(gmail.search(LiveQuery{{Terms::Form::All, {"report"}}, {}, 5}).error().message(), kExpired);
  // newest() returns an optional around its result, hence the arrow before error().
  EXPECT_EQ(gmail.newest({}, 5)->error().message(), kExpired);
  // Stored meanwhile, the token is found without the mounts being made again.
  ASSERT_TRUE(secrets->set("google:ann.example@example.com", "refresh-1"));
  EXPECT_EQ(names_of(gmail.list({"2024"})), std::vector<std::string>{"03"});
}

TEST_F(GmailLiveTest, NewestListsMessagesPlacedInTheirFolders) {
  const Mail late_december{"m0", "Sun, 31 Dec 2023 12:00:00 +0000", "2023-12-31T12:00:00", "Old year"};
  start({kSummer, late_december, kNewYear, kReport});
  auto newest = source->newest({}, 10);
  ASSERT_TRUE(newest && *newest) << (*newest).error().message();
  ASSERT_EQ((*newest)->size(), 4u);
  EXPECT_EQ((**newest)[0].path, (Names{"2024", "03", kReportFolder, "message.md"}));
  EXPECT_EQ((**newest)[0].entry.name, "message.md");
  // Drafts are excluded from the query, and for the whole mailbox no dates are added.
  EXPECT_EQ(queries().back(), "-in:drafts");

  struct Case {
    Names folder;
    std::size_t wanted;
    std::string max_results;
    std::vector<std::string> ids;
  };
  // The page size is twice the number wanted, within bounds: 0 counts as 1 and asks for 2, 10 asks
  // for 20, and 80 would ask for 160 but stops at 100.
  const Case cases[] = {
      {{}, 0, "2", {"m1"}},
      {{}, 80, "100", {"m1", "m2", "m0", "m3"}},
      {{"2024"}, 10, "20", {"m1", "m2"}},  // 31 December is in the window but not the year
      {{"2024", "01"}, 10, "20", {"m2"}},
  };
  for (const auto& c : cases) {
    clear_log();
    auto got = fresh(vault).newest(c.folder, c.wanted);
    ASSERT_TRUE(*got) << got->error().message();
    std::vector<std::string> ids;
    // The id follows the last "#", so the search runs from the end, where a "#" in the subject
    // could not mislead it.
    for (const auto& item : **got) ids.push_back(item.path[2].substr(item.path[2].rfind('#') + 1));
    EXPECT_EQ(ids, c.ids);
    EXPECT_EQ(max_results(), c.max_results);
  }
  clear_log();
  // Inside a message folder there are no further messages to list, so the answer is empty and
  // costs no request.
  EXPECT_TRUE(source->newest({"2024", "03", kReportFolder}, 5)->value().empty());
  EXPECT_EQ(asked("/messages"), 0u);
  EXPECT_EQ(source->newest({"20x4"}, 5)->error().message(), "not found: 20x4");
}

TEST_F(GmailLiveTest, SearchAsksGmailAndCarriesWholeTexts) {
  start({kSummer, kNewYear, kReport});
  const auto hits = source->search(LiveQuery{{Terms::Form::All, {"report", "attached"}}, {}, 5});
  ASSERT_TRUE(hits) << hits.error().message();
  ASSERT_EQ(hits->size(), 1u);
  EXPECT_EQ((*hits)[0].path, (Names{"2024", "03", kReportFolder, "message.md"}));
  // Each term is quoted. Terms that must all match are joined by spaces, while alternatives stand
  // in braces, as the next search shows.
  EXPECT_EQ(queries().back(), "\"report\" \"attached\" -in:drafts");
  // The message remembered by the search reads without a metadata request.
  EXPECT_EQ(source->read((*hits)[0].path)->text, (*hits)[0].text.value_or(""));
  // No metadata request has been made in the whole test so far, since the log has not been
  // cleared.
  EXPECT_EQ(asked("", "metadata"), 0u);
  // Once the text is known, the size is that of the whole message.md.
  EXPECT_EQ(source->stat((*hits)[0].path)->size, (*hits)[0].text->size());

  auto any = source->search(LiveQuery{{Terms::Form::Any, {"lake", "new year"}}, {}, 60});
  ASSERT_TRUE(any);
  EXPECT_EQ(any->size(), 2u);
  EXPECT_EQ(queries().back(), "{\"lake\" \"new year\"} -in:drafts");
  // Sixty hits would mean a page of 120, which is cut to 100.
  EXPECT_EQ(max_results(), "100");

  const auto within = source->search(LiveQuery{{Terms::Form::Any, {"lake", "new"}}, {"2024", "01"}, 5});
  ASSERT_TRUE(within);
  EXPECT_EQ(within->size(), 1u);
  const auto text = queries().back();
  // First and last occurrence are the same, so the draft filter is in the query once even when a
  // date range is added to it.
  EXPECT_EQ(text.find("-in:drafts"), text.rfind("-in:drafts"));
  EXPECT_TRUE(text.starts_with("{\"lake\" \"new\"} -in:drafts after:")) << text;

  // A search can be held to one message: its folder yields at most that message. One hit for a
  // limit of 1 counts as at the limit, while "lake", found only in another message, gives none and
  // leaves the flag unset.
  auto found = source->search_found(LiveQuery{{Terms::Form::All, {"e"}}, {"2024", "03", kReportFolder}, 1});
  ASSERT_TRUE(found);
  EXPECT_EQ(found->hits.size(), 1u);
  EXPECT_TRUE(found->at_limit);
  found = source->search_found(LiveQuery{{Terms::Form::All, {"lake"}}, {"2024", "03", kReportFolder}, 1});
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->hits.empty());
  EXPECT_FALSE(found->at_limit);
  // Months are written with two digits, so "3" is not taken for "03".
  EXPECT_EQ(source->search(LiveQuery{{Terms::Form::All, {"x"}}, {"2024", "3"}, 5}).error().message(),
            "not found: 2024/3");
}

TEST_F(GmailLiveTest, SearchFetchesTenAtOnceAndKeepsGmailsOrder) {
  std::vector<Mail> mails;
  for (int i = 1; i <= 30; ++i)
    mails.push_back(Mail{fmt::format("s{:02}", i), fmt::format("{} Apr 2024 10:00:00 +0000", i),
                         fmt::format("2024-04-{:02}T10:00:00", i), fmt::format("Invoice {}", i)});
  start(mails);
  // Delaying the raw answers makes parallel requests overlap, so that the fake's highest count of
  // open requests says something.
  control({{"raw_delay_ms", 40}});
  const auto hits = source->search(LiveQuery{{Terms::Form::All, {"invoice"}}, {}, 25});
  ASSERT_TRUE(hits) << hits.error().message();
  ASSERT_EQ(hits->size(), 25u);
  // The newest comes first: hit 0 is s30 and hit 24 is s06. The order must hold although the
  // parallel answers may arrive in another one.
  for (std::size_t i = 0; i < hits->size(); ++i)
    EXPECT_TRUE((*hits)[i].path[2].ends_with(fmt::format("#s{:02}", 30 - i))) << (*hits)[i].path[2];
  const auto most = nlohmann::json::parse(
      pemrik_sync::testing::shell("curl -sf " + fake->url("/_control/stats")).out)["most_inflight"];
  EXPECT_LE(most.get<int>(), 10);
  // More than two open at once shows that the fetches run in parallel. The exact peak depends on
  // timing, so ten is only the upper bound.
  EXPECT_GT(most.get<int>(), 2);
}

TEST_F(GmailLiveTest, MailAlreadyInTheVaultIsLeftOut) {
  // The final false leaves out the Message-ID header, so this message can be recognised only by
  // its other headers.
  const Mail unsigned_mail{
      "m4", "Wed, 6 Mar 2024 10:00:00 +0000", "2024-03-06T10:00:00", "No id", "Report two.", {"INBOX"}, false};
  const Mail imported{"m5", "Thu, 7 Mar 2024 10:00:00 +0000", "2024-03-07T10:00:00", "Imported", "Report three."};
  start({kNewYear, kReport, unsigned_mail, imported});
  const std::vector<std::string> all = {kReportFolder, "06 No id \u2013 Bob Sender #m4",
                                        "07 Imported \u2013 Bob Sender #m5"};
  EXPECT_EQ(names_of(source->list({"2024", "03"})), all);

  // The Gmail sync filed the newest; a mail import filed two others, one by its Message-ID
  // and one without any, matched by its header fingerprint.
  sync_into(drive(), *account, vault, 1);
  {
    auto filer = pemrik_core::ingest::mbox::EmailImporter::open_for(drive(), "gmail", vault, kAccount);
    ASSERT_TRUE(filer);
    pemrik_core::filing::Report report;
    for (const auto& mail : {unsigned_mail, kReport}) {
      // The text is copied into a string of its own, because the JSON it comes from is a temporary
      // that ends with this statement.
      const std::string raw = testing::scenario_message(mail)["text"];
      ASSERT_TRUE(pemrik_core::ingest::mbox::import_message(*filer, raw, report));
    }
    // The importer's work is saved before the fresh source is made, which then looks at the vault
    // with empty caches.
    ASSERT_TRUE(filer->save());
  }
  auto gone = fresh(vault);
  // All three are gone, each for its own reason: m5 was synced, m1 is known by its Message-ID and
  // m4 by its fingerprint.
  EXPECT_EQ(names_of(gone.list({"2024", "03"})), std::vector<std::string>{});
  auto newest = gone.newest({}, 10);
  ASSERT_TRUE(*newest);
  ASSERT_EQ((*newest)->size(), 1u);
  // Only the January message is left, so the filter holds for newest() as well as for listings.
  EXPECT_EQ((**newest)[0].path[1], "01");
  auto hits = gone.search(LiveQuery{{Terms::Form::All, {"report"}}, {}, 10});
  ASSERT_TRUE(hits);
  // All the messages that mention "report" are filed in this vault, so Gmail's matches are
  // dropped.
  EXPECT_TRUE(hits->empty());
  // Another vault's copies don't count.
  EXPECT_EQ(names_of(fresh("work").list({"2024", "03"})), all);
}

TEST_F(GmailLiveTest, AFolderResolvesFromTheCacheOrFromGmailWhenItMatches) {
  start({kNewYear, kReport});
  // Listing the month is what lets the read below find the folder after its message has gone to
  // the trash.
  ASSERT_TRUE(source->list({"2024", "03"}));
  control({{"trash", {"m1"}}});
  // Listed before it went to the trash: still found, and read.
  EXPECT_TRUE(source->read({"2024", "03", kReportFolder, "message.md"}));
  // Without that cache the folder is checked with Gmail, where a message in the trash no longer
  // counts.
  EXPECT_EQ(fresh(vault).stat({"2024", "03", kReportFolder}).error().message(), "not found: 2024/03/" + kReportFolder);
  // Gmail's check takes another letter case.
  const Gmail other = fresh(vault);
  EXPECT_TRUE(other.stat({"2024", "01", "12 NEW YEAR \u2013 bob sender #m2"}));
  // The id m2 is right, but the subject is not. The whole name has to match, apart from letter
  // case, so a valid id alone does not open a folder.
  EXPECT_FALSE(other.stat({"2024", "01", "12 Old year \u2013 Bob Sender #m2"}));
}

}  // namespace
}  // namespace pemrik_sync::live::google
