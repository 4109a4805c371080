// LinkedIn through its window, over a scripted page: page jobs and their failures, turning
// events into conversations, one sync of a connection (archive, then messages), the LinkedIn
// run of the account sync, connecting, the signed-in check and signing out.
#include "fake_page.hpp"

#include "pemrik_desktop/linkedin/sync.hpp"
#include "pemrik_desktop_testing/harness.hpp"

#include "pemrik_core_testing/zip_archive.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace pemrik_desktop::linkedin {
namespace {

using nlohmann::json;
using testing::FakePage;
using testing::Harness;

// A window setup that says only where the window first goes.
LinkedInWindowSetup opening(std::string address) {
  LinkedInWindowSetup setup;
  setup.first_address = std::move(address);
  return setup;
}

// Moves the test's clock to every wake-up as soon as someone sleeps, so waits take no time.
class Ticker {
public:
  // The thread turns the clock for as long as the test runs, so code that sleeps on it needs no
  // help from the test body.
  explicit Ticker(testing::ManualClock& clock)
      : thread_([this, &clock] {
          while (!stop_) clock.advance_to_next_wakeup(std::chrono::milliseconds(5));
        }) {}
  // The flag has to be set before the join, or the loop would never end and the join would wait
  // forever.
  ~Ticker() {
    stop_ = true;
    thread_.join();
  }

private:
  // Declared before the thread because members are built in this order: the loop reads the flag as
  // soon as the thread starts.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A desktop with its XDG folders in the test's folder, a scripted page and a moving clock.
struct LinkedIn : ::testing::Test {
  // The order matters: the page and the ticker are built from the harness, and destruction runs
  // backwards, so the ticker's thread has ended before the clock it moves goes away.
  Harness harness;
  FakePage page{harness.app()};
  Ticker ticker{harness.clock()};

  // Environment variables belong to the whole process, so each test points them at its own folder
  // again. The members above are already built when this body runs.
  LinkedIn() {
    ::setenv("XDG_CACHE_HOME", (harness.folder() / "cache").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (harness.folder() / "data").c_str(), 1);
    ::unsetenv("PEMRIK_ENDPOINTS");
  }

  // Saves the connection in the drive's settings and also returns a copy to hand to sync. The
  // account equals the first and last name the fake page gives by default.
  pemrik_core::config::Connection connection(std::vector<std::string> services = {"archive", "messages"}) {
    pemrik_core::config::Connection made;
    made.provider = "linkedin";
    made.account = "Ada Lovelace";
    made.vault = "persona";
    made.services = std::move(services);
    harness.edit([&](pemrik_core::config::Config& settings) { settings.connection.push_back(made); });
    return made;
  }
  // One sync in the window, built hidden as the LinkedIn run builds it.
  std::expected<std::vector<std::string>, std::string> sync_once(const pemrik_core::config::Connection& connection) {
    // sync_in works in a window that is already there, so the window is built first, and a failure
    // to build it is returned as the sync's own error.
    if (auto built = window(harness.desktop(), false); !built) return std::unexpected(built.error());
    return sync_in(harness.desktop(), harness.drive(), connection, false);
  }
  // Reads the file anew on each call, so a test sees what the sync really saved and not a copy
  // from before.
  State state() { return State::load(harness.drive(), "Ada Lovelace"); }
  void set_state(State state) { ASSERT_TRUE(state.save(harness.drive(), "Ada Lovelace")); }
  void set_mode(std::string_view value) {
    harness.edit([&](pemrik_core::config::Config& settings) { settings.features["linkedin"] = std::string(value); });
  }
  std::vector<std::string> events_in(const std::vector<json>& events) {
    std::vector<std::string> out;
    for (const auto& event : events) out.push_back(event.dump());
    return out;
  }
};

// The last part of the URN, such as thread-1, is what gather later gives as the conversation's id;
// `at` is its last activity in milliseconds.
json conversation(int n, std::int64_t at) {
  return {{"entityUrn", "urn:li:msg_conversation:(urn:li:fsd_profile:ADA1,thread-" + std::to_string(n) + ")"},
          {"title", "Chat " + std::to_string(n)},
          {"lastActivityAt", at},
          {"conversationParticipants",
           json::array({{{"participantType", {{"member", {{"firstName", "Grace"}, {"lastName", "Hopper"}}}}}}})}};
}
// Wraps the conversations in the nesting the page's answer has; gather finds them under
// "elements".
json list_event(std::vector<json> conversations) {
  return {{"type", "conversations"},
          {"json", {{"data", {{"messengerConversationsBySyncToken", {{"elements", conversations}}}}}}}};
}
// The conversation's URN links the messages to a listed conversation. The body repeats the time,
// so a test can tell which event a message came from.
json thread_event(const json& conversation, std::int64_t at) {
  return {{"type", "messages"},
          {"conversation", conversation["entityUrn"]},
          {"json",
           {{"elements", json::array({{{"deliveredAt", at},
                                       {"sender", {{"participantType", {{"member", {{"firstName", "Grace"}}}}}}},
                                       {"body", "hello " + std::to_string(at)}}})}}}};
}

// One profile row is enough for the import to report "1 new, 0 updated".
std::string export_zip() {
  pemrik_core::testing::ZipMaker zip;
  zip.add("Profile.csv", "First Name,Last Name,Headline\nAda,Lovelace,Analyst\n");
  return zip.finish();
}

// This is real time, not the clock the ticker moves; the first sync's `since` is measured against
// it.
std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

TEST_F(LinkedIn, AJobToleratesFourIdlePollsButNotFive) {
  harness.app().linkedin_window(opening("https://www.linkedin.com/feed/"), false);
  const std::string idle = R"({"events":[],"running":false})";
  // Scripted answers go out before those the page queues for the job. Four idle ones are forgiven,
  // and the fifth brings the events in time.
  page.scripted_takes = {idle, idle, idle, idle, R"({"events":[{"type":"me","json":{}},{"type":"done"}],"running":false})"};
  auto events = job(harness.desktop(), "me()", kMeLimit);
  ASSERT_TRUE(events) << events.error();
  // The closing "done" event is counted as well as "me".
  EXPECT_EQ(events->size(), 2u);
  page.scripted_takes = {idle, idle, idle, idle, idle};
  EXPECT_EQ(job(harness.desktop(), "me()", kMeLimit).error(), "LinkedIn's page reloaded part-way: try again");
}

TEST_F(LinkedIn, AJobEndsWithTheSentenceOfWhatWentWrong) {
  harness.app().linkedin_window(opening("https://www.linkedin.com/feed/"), false);
  // A single null ends the job at once. Had it polled again, it would have taken the queued "me"
  // event and succeeded.
  page.scripted_takes = {"null"};
  EXPECT_EQ(job(harness.desktop(), "me()", kMeLimit).error(), "LinkedIn's page reloaded part-way: try again");
  // The job's time limit has to run out before these hundred answers do, since the page's queued
  // events come after them.
  page.scripted_takes.assign(100, R"({"events":[],"running":true})");
  EXPECT_EQ(job(harness.desktop(), "me()", kMeLimit).error(), "LinkedIn took too long: the rest comes in on the next sync");
  // The answers left over from the timeout are dropped so they can't reach a later job.
  page.scripted_takes.clear();
  page.busy = true;
  EXPECT_EQ(job(harness.desktop(), "me()", kMeLimit).error(), "LinkedIn's window is busy: try again in a minute");
  page.busy = false;
  page.scripted_takes = {R"({"events":"no","running":false})"};
  EXPECT_EQ(job(harness.desktop(), "me()", kMeLimit).error(),
            "LinkedIn's page answered something unexpected: invalid type: string \"no\", expected a sequence for `events`");
  // Without the page script the start expression falls back to false, the same answer a busy page
  // gives, so both end in the same sentence.
  page.has_bridge = false;
  EXPECT_EQ(job(harness.desktop(), "me()", kMeLimit).error(), "LinkedIn's window is busy: try again in a minute");
}

TEST_F(LinkedIn, NoJobStartsOnAPageOffLinkedInsSite) {
  // The site's name stands only in the path here, so searching the address for it would wrongly
  // accept this page.
  harness.app().linkedin_window(opening("https://evil.example/www.linkedin.com/"), false);
  EXPECT_EQ(job(harness.desktop(), "me()", kMeLimit).error(), kNotLinkedInPage);
  // The error alone doesn't prove that nothing ran; the log shows the expression never reached the
  // page.
  for (const auto& step : harness.app().linkedin_log()) EXPECT_EQ(step.find("me()"), std::string::npos) << step;
}

TEST_F(LinkedIn, MeReadsTheMemberOrSaysNobodyIsThere) {
  harness.app().linkedin_window(opening("https://www.linkedin.com/feed/"), false);
  auto member = me(harness.desktop());
  ASSERT_TRUE(member) << member.error();
  EXPECT_EQ(member->name, "Ada Lovelace");
  // The page gives an fs_miniProfile URN, and me() turns it into the fsd_profile form that the
  // messages job takes as its mailbox.
  EXPECT_EQ(member->urn, "urn:li:fsd_profile:ADA1");
  // The job itself still succeeds here; it is the empty record that has to become an error.
  page.me = json::parse(R"({"data": {}})");
  EXPECT_EQ(me(harness.desktop()).error(), "LinkedIn didn't say who's signed in");
}

TEST(LinkedInEvents, GatherFilesEveryThreadEventOfAListedConversation) {
  const json one = conversation(1, 5000), two = conversation(2, 9000);
  std::vector<std::string> events;
  // Thread 3 is never listed, so its message is dropped and its 99999 doesn't count. A messages
  // event that names no conversation is skipped too.
  for (const json& event : {list_event({one, two}), thread_event(one, 4000), thread_event(one, 4500),
                            thread_event(conversation(3, 99999), 1), json{{"type", "messages"}}, json{{"type", "done"}}})
    events.push_back(event.dump());
  const Gathered gathered = gather(events);
  ASSERT_EQ(gathered.conversations.size(), 2u);
  EXPECT_EQ(gathered.conversations[0].id, "thread-1");
  EXPECT_EQ(gathered.conversations[0].participants, std::vector<std::string>{"Grace Hopper"});
  // Each thread event gives an entry of its own: both entries belong to thread 1, the first from
  // the event at 4000 and this one from 4500.
  EXPECT_EQ(gathered.conversations[1].messages.at(0).text, "hello 4500");
  // The value is the last activity of thread 1, not its latest message at 4500. Thread 2 has 9000
  // but brought no messages, so counting it would skip them on the next sync.
  EXPECT_EQ(gathered.newest, 5000);
  EXPECT_EQ(gather({}).newest, 0);
}

TEST(LinkedInEvents, TheFirstErrorEventDecidesTheSentence) {
  // In the second case slow_down wins because it comes first. In the last one there is no kind and
  // the detail is a number, so a general phrase takes its place.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {R"([{"type":"done"}])", std::nullopt},
      {R"([{"type":"error","kind":"slow_down"},{"type":"error","kind":"signed_out"}])",
       "LinkedIn asked Pemrik to slow down — the rest comes in on the next sync"},
      {R"([{"type":"error","kind":"signed_out","detail":"x"}])", std::string(kSignedOut)},
      {R"([{"type":"error","kind":"failed","detail":"LinkedIn answered 500"}])", "LinkedIn said: LinkedIn answered 500"},
      {R"([{"type":"error","detail":7}])", "LinkedIn said: something went wrong"},
  };
  for (const auto& [given, sentence] : cases) {
    std::vector<std::string> events;
    for (const auto& event : json::parse(given)) events.push_back(event.dump());
    EXPECT_EQ(job_error(events), sentence) << given;
  }
}

// A new connection's first sync imports the archive the page downloads and files the new
// conversations; the second skips the archive and reads from the newest activity brought in.
TEST_F(LinkedIn, TheFirstSyncBringsTheArchiveAndMessagesAndTheNextOnlyWhatIsNew) {
  const auto ada = connection();
  // No activity and no archive yet, with the search for the archive switched on.
  set_state({0, std::nullopt, true});
  page.archive = "ready";
  page.download_bytes = export_zip();
  // An hour ago, well inside the thirty days a first sync reaches back.
  const std::int64_t recent = now_ms() - 3'600'000;
  page.messages = [&](const json&) {
    return std::vector<json>{list_event({conversation(1, recent)}), thread_event(conversation(1, recent), recent)};
  };
  const std::int64_t before = now_ms();
  AccountOutcome first = sync(harness.desktop(), harness.drive(), ada);
  EXPECT_EQ(first, (AccountOutcome{true,
                                   "Ada Lovelace — LinkedIn archive: 1 new, 0 updated · LinkedIn messages: 1 new "
                                   "conversations, 0 updated"}));
  // The downloaded zip is removed once it has been imported.
  EXPECT_TRUE(std::filesystem::is_empty(download_folder()));
  EXPECT_EQ(std::filesystem::status(download_folder()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  const State after = state();
  EXPECT_TRUE(after.archive_at);
  EXPECT_FALSE(after.look_for_archive);
  EXPECT_EQ(after.last_activity, recent);
  ASSERT_EQ(page.messages_args().size(), 1u);
  const std::int64_t since = page.messages_args()[0]["since"].get<std::int64_t>();
  // With a last activity of 0 the sync starts thirty days back, 2,592,000,000 ms before now; two
  // minutes of slack cover the time the sync takes.
  EXPECT_NEAR(static_cast<double>(before - since), 30.0 * 24 * 3600 * 1000, 120'000.0);
  // The encoder sorts the keys, so the whole call can be compared as text. Finding it once shows
  // the messages were asked for a single time.
  const std::string call = "eval window.__pemrik ? window.__pemrik.messages({\"mailbox\":\"urn:li:fsd_profile:ADA1\","
                           "\"pages\":10,\"since\":" + std::to_string(since) + "}) : false";
  EXPECT_EQ(std::ranges::count(harness.app().linkedin_log(), call), 1);
  EXPECT_TRUE(harness.drive().config()->connection_for("linkedin", "Ada Lovelace")->last_sync);
  // The run closes the window it built itself.
  EXPECT_EQ(harness.app().linkedin_log().back(), "close");
  EXPECT_TRUE(std::filesystem::exists(harness.real("/persona/linkedin/Ada Lovelace")));

  page.messages = [](const json&) { return std::vector<json>{list_event({})}; };
  AccountOutcome second = sync(harness.desktop(), harness.drive(), ada);
  EXPECT_EQ(second.line, "Ada Lovelace — LinkedIn messages: 0 new conversations, 0 updated");
  // Now `since` is exactly the saved activity and no longer thirty days back.
  EXPECT_EQ(page.messages_args().at(1)["since"], recent);
  // The log covers both syncs, so a count of one means the second never opened the archive page.
  EXPECT_EQ(std::ranges::count(harness.app().linkedin_log(),
                               "load https://www.linkedin.com/mypreferences/d/download-my-data"),
            1);
}

TEST_F(LinkedIn, ASlowDownFilesWhatCameButKeepsTheLastActivity) {
  const auto ada = connection({"messages"});
  set_state({1000, 5, false});
  page.messages = [](const json&) {
    return std::vector<json>{list_event({conversation(1, 9000)}), thread_event(conversation(1, 9000), 9000),
                             json{{"type", "error"}, {"kind", "slow_down"}, {"detail", "LinkedIn answered 429"}}};
  };
  auto lines = sync_once(ada);
  // The sync returns an error although the conversation that came before it was filed, as the last
  // check shows.
  EXPECT_EQ(lines.error(), "LinkedIn asked Pemrik to slow down — the rest comes in on the next sync");
  // Saving 9000 would make the next sync skip whatever was held back, so the old value stays and
  // the same stretch is asked for again.
  EXPECT_EQ(state().last_activity, 1000);
  EXPECT_TRUE(std::filesystem::exists(harness.real("/persona/linkedin/Ada Lovelace")));
}

TEST_F(LinkedIn, TenPagesThatDontReachSinceMoveTheLastActivityOnlyToTheOldestRead) {
  const auto ada = connection({"messages"});
  set_state({1000, 5, false});
  page.messages = [](const json&) {
    std::vector<json> events;
    for (int n = 0; n < 10; ++n) {
      // The ten activities run from 100,000 down to 100,000 - 9 * 1000 = 91,000, and none gets
      // back to the saved 1000.
      const std::int64_t at = 100'000 - n * 1000;
      events.push_back(list_event({conversation(n, at)}));
      events.push_back(thread_event(conversation(n, at), at));
    }
    return events;
  };
  ASSERT_TRUE(sync_once(ada));
  // Conversations between 1000 and 91,000 may still be unread. Saving the newest, 100,000, would
  // lose them for good.
  EXPECT_EQ(state().last_activity, 91'000);
}

TEST_F(LinkedIn, AnArchiveImportedBeforeIsUpToDateWhenLinkedInOffersANewRequest) {
  const auto ada = connection({"archive"});
  set_state({0, 1700000000, true});
  auto lines = sync_once(ada);
  ASSERT_TRUE(lines) << lines.error();
  EXPECT_EQ(*lines, std::vector<std::string>{"LinkedIn archive: up to date"});
  // The search ends here, which is why the second sync below has no line to report, not even "up
  // to date".
  EXPECT_FALSE(state().look_for_archive);
  auto again = sync_once(ada);
  EXPECT_EQ(again, std::vector<std::string>{});
}

TEST_F(LinkedIn, ASignOutOnTheArchivePageEndsTheSyncBeforeTheMessages) {
  const auto ada = connection();
  page.signed_in = false;
  EXPECT_EQ(sync(harness.desktop(), harness.drive(), ada).line, "Ada Lovelace — LinkedIn: " + std::string(kSignedOut));
  EXPECT_TRUE(page.messages_args().empty());
  // The flag is shared, so leaving it set would let a later download be caught as if a sync were
  // still waiting.
  EXPECT_FALSE(download().record.expected);
}

TEST_F(LinkedIn, AFailedDownloadEndsTheSyncAndIsNotImported) {
  const auto ada = connection({"archive"});
  page.archive = "ready";
  // The fake page writes the file before it reports the failure, so a file being there must not
  // count as an archive.
  page.download_fails = true;
  EXPECT_EQ(sync_once(ada).error(),
            "LinkedIn's archive didn't download — the next sync tries again");
  // With no archive time saved, the next sync looks for it again.
  EXPECT_FALSE(state().archive_at);
}

TEST_F(LinkedIn, TheRunIsRefusedWhileTheMemberHasTheWindowOpenAndNotRemembered) {
  const auto ada = connection();
  harness.app().linkedin_window(opening("https://www.linkedin.com/feed/"), true);
  const AccountOutcome refused = sync(harness.desktop(), harness.drive(), ada);
  EXPECT_FALSE(refused.ok);
  EXPECT_FALSE(refused.remember);
  EXPECT_EQ(refused.line, "Ada Lovelace — LinkedIn: " + std::string(kWindowOpen));
  set_mode("off");
  // Closing the window takes away the first reason to refuse, so the second sentence can only come
  // from the mode.
  harness.app().linkedin_close();
  EXPECT_EQ(sync(harness.desktop(), harness.drive(), ada).line, "Ada Lovelace — LinkedIn: " + std::string(kSwitchedOff));
}

TEST_F(LinkedIn, ArchiveModeNeverReadsMessages) {
  const auto ada = connection();
  // The archive is already in and not looked for, and the mode holds back the messages although
  // the connection lists them, so nothing is left; that still counts as a success.
  set_state({0, 1700000000, false});
  set_mode("archive");
  EXPECT_EQ(sync(harness.desktop(), harness.drive(), ada), (AccountOutcome{true, "Ada Lovelace — LinkedIn: nothing to do"}));
  EXPECT_TRUE(page.messages_args().empty());
}

TEST_F(LinkedIn, TheMailboxGoesToThePageOnlyThroughTheJsonEncoder) {
  const auto ada = connection({"messages"});
  // The quote would end a string that was pasted in raw, and the rest would then be read as
  // script. The fake page parses the argument as JSON, so a broken one would fail there.
  page.me = {{"data",
              {{"firstName", "Ada"}, {"lastName", "Lovelace"}, {"entityUrn", "urn:li:fs_miniProfile:A\"</script>),(x"}}}};
  ASSERT_TRUE(sync_once(ada));
  EXPECT_EQ(page.messages_args().at(0)["mailbox"], "urn:li:fsd_profile:A\"</script>),(x");
}

TEST_F(LinkedIn, ConnectingReplacesTheMembersEarlierConnectionAndAsksForTheArchive) {
  harness.edit([](pemrik_core::config::Config& settings) {
    // The earlier connection differs only in its capitals, so a comparison that minds case would
    // leave two connections for one member.
    settings.connection.push_back({"linkedin", "ADA LOVELACE", "persona", {"archive", "messages"}, {}, {}, {}, {}});
  });
  set_mode("archive");
  auto key = connect(harness.desktop(), "persona", true);
  ASSERT_TRUE(key) << key.error();
  EXPECT_EQ(*key, "linkedin:Ada Lovelace");
  const auto settings = harness.drive().config();
  ASSERT_EQ(settings->connection.size(), 1u);
  EXPECT_EQ(settings->connection[0].account, "Ada Lovelace");
  // The mode limits what a new connection gets: under "archive" the messages service is left out.
  EXPECT_EQ(settings->connection[0].services, std::vector<std::string>{"archive"});
  EXPECT_TRUE(state().look_for_archive);
  EXPECT_EQ(harness.app().linkedin_log().front(), "build shown");
  EXPECT_EQ(connect(harness.desktop(), "work", true).error(), "there's no vault called work");
}

TEST_F(LinkedIn, TheSignedInCheckBuildsNoWindowAndAnswersTheMember) {
  // With no window there is nobody to ask, and the empty log shows that the check didn't build one
  // to find out.
  EXPECT_EQ(harness.call("linkedin_signed_in").answer, Answer::null());
  EXPECT_TRUE(harness.app().linkedin_log().empty());
  EXPECT_EQ(harness.call("linkedin_open").answer, Answer::null());
  // A signed-out page gives the same null as a missing window, so a caller can't tell the two
  // apart from this answer.
  page.signed_in = false;
  EXPECT_EQ(harness.call("linkedin_signed_in").answer, Answer::null());
  page.signed_in = true;
  EXPECT_EQ(harness.call("linkedin_signed_in").answer, Answer::value(R"({"name":"Ada Lovelace","public_id":"ada-l"})"));
  EXPECT_EQ(harness.call("linkedin_close").answer, Answer::null());
  set_mode("off");
  EXPECT_EQ(harness.call("linkedin_open").answer, Answer::error(std::string(kSwitchedOff)));
}

TEST_F(LinkedIn, ShowingTheArchivePageMarksEveryAccount) {
  harness.edit([](pemrik_core::config::Config& settings) {
    settings.connection.push_back({"linkedin", "Ada Lovelace", "persona", {"archive"}, {}, {}, {}, {}});
    settings.connection.push_back({"linkedin", "Grace Hopper", "persona", {"archive"}, {}, {}, {}, {}});
  });
  EXPECT_EQ(harness.call("linkedin_show_archive").answer, Answer::null());
  EXPECT_TRUE(State::load(harness.drive(), "Ada Lovelace").look_for_archive);
  EXPECT_TRUE(State::load(harness.drive(), "Grace Hopper").look_for_archive);
  // The last step is an evaluation, so the page is loaded first and spoken to afterwards.
  EXPECT_EQ(harness.app().linkedin_log().back().substr(0, 5), "eval ");
  EXPECT_TRUE(std::ranges::count(harness.app().linkedin_log(),
                                 "load https://www.linkedin.com/mypreferences/d/download-my-data"));
}

TEST_F(LinkedIn, ALoadTheViewNeverSentIsAskedAgainUntilThePageComes) {
  harness.app().linkedin_window(opening("https://www.linkedin.com/login"), false);
  int loads = 0;
  int sent_from = 2;  // the load that reaches the site
  // This replaces the script FakePage installed: expressions still go to the page, but the address
  // a load ends on is now decided here.
  harness.app().script_linkedin({[this](std::string_view expression) { return page.answer(expression); },
                                 [&](std::string_view address) {
                                   // The first load stays on about:blank and the second gets
                                   // through, so open has to ask again by itself.
                                   return ++loads >= sent_from ? std::string(address) : std::string("about:blank");
                                 }});
  const std::string messaging = "https://www.linkedin.com/messaging/";
  auto shown = open(harness.desktop(), messaging);
  ASSERT_TRUE(shown) << shown.error();
  EXPECT_EQ(shown->url, messaging);
  EXPECT_EQ(std::ranges::count(harness.app().linkedin_log(), "load " + messaging), 2);

  loads = 0;
  // More loads than open ever makes, so the site is never reached and the wait runs out.
  sent_from = 100;
  EXPECT_EQ(open(harness.desktop(), messaging).error(), "LinkedIn didn't load: check your connection");
  EXPECT_EQ(loads, 5);  // at the start, then every 8 seconds of the 40
}

TEST_F(LinkedIn, SigningOutLoadsTheLogoutPageThenCloses) {
  sign_out(harness.desktop());
  const auto log = harness.app().linkedin_log();
  // Stops the test on a short log, because front() and back() below need steps to read.
  ASSERT_GE(log.size(), 3u);
  // No window was open, so signing out builds a hidden one just to load the logout page.
  EXPECT_EQ(log.front(), "build hidden");
  EXPECT_TRUE(std::ranges::count(log, "load https://www.linkedin.com/m/logout/"));
  EXPECT_EQ(log.back(), "close");
}

}  // namespace
}  // namespace pemrik_desktop::linkedin
