/*
 * Runs sync steps against scripted services and checks the report line, the calls made and which
 * connections get a last_sync stamp. SyncRun goes through sync_step with a name, as a whole step
 * over stored connections. GoogleStep calls sync_google directly with a connection made by hand
 * and looks at the report it fills. In both, a test scripts the outcome of a part under a name
 * such as "google gmail", sometimes with a callback that pauses or stops the run midway, and the
 * shared call log shows what ran and in which order.
 */
#include "pemrik_sync/account_step.hpp"
#include "pemrik_sync/state.hpp"
#include "pemrik_sync/syncer.hpp"

#include "../sync_fixture.hpp"
#include "fake_services.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace pemrik_sync {
namespace {

using testing::added;
using testing::FakeServices;

class SyncRun : public testing::SyncDriveTest {
protected:
  // The time zone is fixed so that a stamp's offset is known; in this notation the sign is turned
  // round, so XYZ-2 means +02:00. The Google app is stored here because a Google step without one
  // may end before it reaches any part.
  void SetUp() override {
    SyncDriveTest::SetUp();
    ::setenv("TZ", "XYZ-2", 1);  // two hours ahead of UTC all year
    ::tzset();
    edit([](pemrik_core::config::Config& s) { s.google = pemrik_core::config::GoogleApp{"client", "secret"}; });
    syncer_.emplace(Syncer::with_endpoints(drive(), secrets_, Endpoints::defaults()));
  }
  // The zone belongs to the whole process, so it is put to UTC for the tests that follow.
  void TearDown() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  // The pointer leads into settings_, which each call replaces: use it before calling stored()
  // again and don't keep it. Reading the settings anew is what makes a stamp written by the run
  // visible.
  const pemrik_core::config::Connection* stored(std::string_view provider, std::string_view account) {
    settings_ = settings();
    return settings_.connection_for(provider, account);
  }
  // The default token has no stop source behind it, so a run without one can't be stopped.
  StepOutcome step(std::string_view name, std::stop_token stop = {}) { return sync_step(*syncer_, name, {}, stop); }

  pemrik_secrets::testing::MemorySecrets secrets_;
  FakeServices fakes_;
  std::optional<Syncer> syncer_;
  pemrik_core::config::Config settings_;
};

// One bare account name reaches two providers here. A part that fails gets its reason in the line
// and makes the whole outcome not ok, but the parts after it still run.
TEST_F(SyncRun, ALineAndAFlagPerNameAndFinishedServicesStamped) {
  connect("google", "Ann@Example.com", "personal", {"gmail", "drive"});
  connect("github", "ann@example.com", "personal", {"repos"});
  ASSERT_TRUE(secrets_.set("google:ann@example.com", "refresh-ann"));
  ASSERT_TRUE(secrets_.set("github:ann@example.com", "gh-token"));
  fakes_.set("google gmail", {added(2)});
  fakes_.set("google drive", {fail(error::Network{"timed out"})});
  fakes_.set("github repos", {added(1)});

  // The account alone runs both connections; the report names it as the settings spell it.
  const auto outcome = step("ANN@example.com");
  EXPECT_EQ(outcome.line,
            "Ann@Example.com \u2014 Gmail: 2 new emails \u00b7 Google Drive: couldn't reach Google: timed out \u00b7 "
            "GitHub repos: 1 new repo");
  EXPECT_FALSE(outcome.ok);
  // Google's parts each get the token, while GitHub opens a session with it once, runs its parts
  // and finishes. The GitHub calls come after the Drive failure, which shows that the run went on.
  EXPECT_EQ(fakes_.calls(), (std::vector<std::string>{"google gmail refresh-ann", "google drive refresh-ann",
                                                      "github open ann@example.com gh-token", "github repos",
                                                      "github finish"}));
  // Local time with its numeric offset, never "Z".
  const std::regex stamp(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\+02:00)");
  // Google is stamped although Drive failed: a failed part doesn't hold back the stamp of its
  // connection.
  ASSERT_TRUE(stored("google", "ann@example.com")->last_sync);
  EXPECT_TRUE(std::regex_match(*stored("google", "ann@example.com")->last_sync, stamp))
      << *stored("google", "ann@example.com")->last_sync;
  EXPECT_TRUE(stored("github", "ann@example.com")->last_sync);

  fakes_.set("google drive", {added(0)});
  // Zero new files is a success, so the outcome is ok again once Drive no longer fails.
  EXPECT_TRUE(step("google:ann@example.com").ok);
}

// The same expired sign-in is reported in two ways. Named with its provider, the connection's
// error is the whole line, after a colon; named by account alone, it is one part among the others,
// after a dash.
TEST_F(SyncRun, AFailingServiceEndsAOneConnectionRunButIsAPartOfAnAccountsRun) {
  connect("github", "ann", "personal", {"repos", "issues", "starred", "code"});
  connect("whatsapp", "ann", "personal", {"chats"});
  ASSERT_TRUE(secrets_.set("github:ann", "t"));
  fakes_.set("github issues", {fail(error::Expired{"GitHub"})});
  fakes_.set("whatsapp", {fail(pemrik_core::Error(pemrik_core::error::Import{"the chats couldn't be read"}))});

  const auto one = step("github:ann");
  EXPECT_EQ(one.line, "github:ann: the GitHub sign-in has expired or was revoked \u2014 connect the account again");
  EXPECT_FALSE(one.ok);
  // "starred" never ran, "code" is read live, and the session was not finished (nothing saved).
  EXPECT_EQ(fakes_.calls(), (std::vector<std::string>{"github open ann t", "github repos", "github issues"}));
  EXPECT_FALSE(stored("github", "ann")->last_sync);

  // The scripted failures are still in force, so GitHub expires again in this run, and WhatsApp
  // gets its turn all the same.
  const auto both = step("ann");
  // The parts that ran before the sign-in expired keep their lines.
  EXPECT_EQ(both.line, "ann \u2014 GitHub repos: 0 new repos \u00b7 GitHub: the GitHub sign-in has expired or was "
                       "revoked \u2014 connect the account again \u00b7 WhatsApp: the chats couldn't be read");
  EXPECT_FALSE(both.ok);
  // A failed WhatsApp import still stamps its connection; the failed GitHub step does not.
  EXPECT_TRUE(stored("whatsapp", "ann")->last_sync);
  EXPECT_FALSE(stored("github", "ann")->last_sync);
}

// A paused connection and one with nothing to copy are left out without an error: the line ends
// after the dash, the outcome is ok and neither is stamped.
TEST_F(SyncRun, PausedAndLiveOnlyConnectionsAreSkipped) {
  connect("github", "bo", "personal", {"repos"});
  connect("slack", "bo", "personal", {"messages"});
  ASSERT_TRUE(syncer_->set_paused("github:bo", true));
  const auto outcome = step("bo");
  EXPECT_EQ(outcome.line, "bo \u2014 ");
  EXPECT_TRUE(outcome.ok);
  EXPECT_TRUE(fakes_.calls().empty());
  EXPECT_FALSE(stored("github", "bo")->last_sync);
  EXPECT_FALSE(stored("slack", "bo")->last_sync);

  connect("linkedin", "cy", "personal", {"archive"});
  EXPECT_EQ(step("linkedin:cy").line, "linkedin:cy: LinkedIn syncs in the Pemrik app, while it's open");
  // The name appears twice because the step puts it before the colon and the error names it once
  // more.
  EXPECT_EQ(step("github:nobody").line, "github:nobody: github:nobody isn't connected");
}

// The second value of a scripted outcome is a callback that runs while the part does, so the pause
// arrives in the middle of the run. The settings have to be looked at again before the stamp is
// written.
TEST_F(SyncRun, APauseDuringAServiceLeavesItUnstamped) {
  connect("github", "dee", "personal", {"repos"});
  connect("google", "dee", "personal", {"gmail", "drive", "calendar"});
  ASSERT_TRUE(secrets_.set("github:dee", "t"));
  ASSERT_TRUE(secrets_.set("google:dee", "r"));
  fakes_.set("github repos", {added(1), [&] { ASSERT_TRUE(syncer_->set_paused("github:dee", true)); }});
  fakes_.set("google gmail", {added(3), [&] { ASSERT_TRUE(syncer_->set_paused("google:dee", true)); }});
  const auto outcome = step("dee");
  // GitHub finished but is paused now; Google stopped after Gmail, whose outcome stays.
  EXPECT_EQ(outcome.line, "dee \u2014 Gmail: 3 new emails \u00b7 GitHub repos: 1 new repo");
  EXPECT_FALSE(stored("github", "dee")->last_sync);
  EXPECT_FALSE(stored("google", "dee")->last_sync);
  const auto calls = fakes_.calls();
  // The pause is noticed between two Google parts: Gmail had begun and keeps its line, Drive no
  // longer starts.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "google drive r"), 0);
}

TEST_F(SyncRun, AStopWritesNothingMore) {
  connect("github", "eve", "personal", {"repos", "gists"});
  ASSERT_TRUE(secrets_.set("github:eve", "t"));
  std::stop_source stop;
  // Asks for the stop from inside the first part, so gists is the first thing that must not
  // happen.
  fakes_.set("github repos", {added(1), [&] { stop.request_stop(); }});
  const auto outcome = step("github:eve", stop.get_token());
  // A stop takes the place of the report: the one new repo isn't mentioned. No "github finish" is
  // called and no stamp is written, so the session's work isn't marked as complete.
  EXPECT_EQ(outcome.line, "github:eve: paused");
  EXPECT_TRUE(outcome.stopped);
  EXPECT_EQ(fakes_.calls(), (std::vector<std::string>{"github open eve t", "github repos"}));
  EXPECT_FALSE(stored("github", "eve")->last_sync);
}

// Takes away what a step needs, one thing at a time. For Spotify both the app and the sign-in are
// missing at first, and the app is the one reported, so it is checked earlier.
TEST_F(SyncRun, StepsNeedTheirAppsAndStoredSignIns) {
  connect("github", "fay", "personal", {"repos"});
  connect("spotify", "fay", "personal", {"top"});
  connect("telegram", "fay", "personal", {"chats"});
  connect("google", "fay", "personal", {"gmail"});
  EXPECT_EQ(step("github:fay").line, "github:fay: the GitHub sign-in has expired or was revoked \u2014 connect the "
                                     "account again");
  EXPECT_EQ(step("spotify:fay").line, "spotify:fay: " + Error(error::NoSpotifyApp{}).message());
  edit([](pemrik_core::config::Config& s) {
    s.spotify = pemrik_core::config::SpotifyApp{"spotify-client"};
    s.telegram = pemrik_core::config::TelegramApp{12345, "0123456789abcdef0123456789abcdef"};
  });
  EXPECT_EQ(step("spotify:fay").line, "spotify:fay: the Spotify sign-in has expired or was revoked \u2014 connect the "
                                      "account again");
  // Telegram with its app but no stored session: expired, and no connection is opened.
  EXPECT_EQ(step("telegram:fay").line, "telegram:fay: the Telegram sign-in has expired or was revoked \u2014 connect "
                                       "the account again");
  EXPECT_EQ(step("google:fay").line, "google:fay: " + Error(error::SignInExpired{}).message());
  // A keyring that can't be read must not look like a missing sign-in, or the user would be told
  // to connect again for nothing.
  secrets_.failing = true;
  EXPECT_EQ(step("google:fay").line, "google:fay: keyring: the keyring is locked");
  secrets_.failing = false;
  // Spotify runs every part; none is read live.
  ASSERT_TRUE(secrets_.set("spotify:fay", "sr"));
  EXPECT_TRUE(step("spotify:fay").ok);
  // These are the only calls of the test, so none of the failed steps above opened a session.
  EXPECT_EQ(fakes_.calls(), (std::vector<std::string>{"spotify open fay sr", "spotify top", "spotify finish"}));
}

// Works one level below SyncRun, on a connection that isn't in the settings, so live parts, recent
// days and start dates can be varied without saving them.
class GoogleStep : public SyncRun {
protected:
  // Starts each run with an empty report, since sync_google adds its part lines to the one it is
  // given and earlier lines would stay in summary().
  Status run(const pemrik_core::config::Connection& connection, SyncOptions options = {}) {
    report_ = AccountReport{};
    report_.account = connection.account;
    return syncer_->sync_google(settings(), connection, options, {}, report_, {});
  }
  pemrik_core::config::Connection google(std::vector<std::string> services) {
    pemrik_core::config::Connection c;
    c.provider = "google";
    c.account = "Gus@Example.com";
    c.vault = "personal";
    c.services = std::move(services);
    return c;
  }
  // Cuts off the last word of a call, which is the token: "google gmail r" becomes "google gmail".
  // The log isn't emptied between runs, so the list covers all runs of the test so far.
  std::vector<std::string> parts_run() const {
    std::vector<std::string> out;
    for (const auto& call : fakes_.calls()) out.push_back(call.substr(0, call.rfind(' ')));
    return out;
  }
  AccountReport report_;
};

// The services are listed as drive, gmail, youtube, photos, calendar, but Gmail runs before
// Calendar, so the order is the step's own. Drive and YouTube are left out as live, and photos
// neither runs nor gets a line.
TEST_F(GoogleStep, PartsRunInOrderWithLivePartsLeftOut) {
  ASSERT_TRUE(secrets_.set("google:gus@example.com", "refresh-gus"));  // the account in lower case
  auto c = google({"drive", "gmail", "youtube", "photos", "calendar"});
  c.live = {"drive", "youtube"};
  fakes_.set("google calendar", {added(4)});
  ASSERT_TRUE(run(c));
  EXPECT_EQ(parts_run(), (std::vector<std::string>{"google gmail", "google calendar"}));
  EXPECT_EQ(report_.summary(), "Gus@Example.com \u2014 Gmail: 0 new emails \u00b7 Google Calendar: 4 new events");
}

// A live Gmail part isn't synced: its copies are cleared instead. That adds no line when it works,
// a "Gmail" line when it fails, and Contacts runs either way.
TEST_F(GoogleStep, GmailReadLiveClearsItsCopiesUnlessRecentMailStays) {
  ASSERT_TRUE(secrets_.set("google:gus@example.com", "r"));
  auto c = google({"gmail", "contacts"});
  c.live = {"gmail"};
  ASSERT_TRUE(run(c));
  EXPECT_EQ(parts_run(), (std::vector<std::string>{"google clear", "google contacts"}));
  EXPECT_EQ(report_.summary(), "Gus@Example.com \u2014 Google Contacts: 0 new contacts");
  fakes_.set("google clear", {fail(error::Service{"the copies stay"})});
  ASSERT_TRUE(run(c));
  EXPECT_EQ(report_.summary(), "Gus@Example.com \u2014 Gmail: the copies stay \u00b7 Google Contacts: 0 new contacts");
  // With recent days set, part of the mail is still copied, and the fake must see both the live
  // flag and the 30 days.
  c.recent_days = 30;
  ASSERT_TRUE(run(c));
  EXPECT_TRUE(fakes_.live_seen);
  EXPECT_EQ(fakes_.recent_seen, 30u);
  EXPECT_EQ(parts_run().back(), "google contacts");
}

TEST_F(GoogleStep, AnExpiredSignInEndsTheAccountOtherFailuresArePartLines) {
  ASSERT_TRUE(secrets_.set("google:gus@example.com", "r"));
  fakes_.set("google drive", {fail(error::Network{"cut"})});
  // The run as a whole succeeds: the cut connection is Drive's own line, and Calendar still
  // follows it.
  ASSERT_TRUE(run(google({"drive", "calendar"})));
  EXPECT_EQ(report_.summary(), "Gus@Example.com \u2014 Google Drive: couldn't reach Google: cut \u00b7 Google "
                               "Calendar: 0 new events");
  fakes_.set("google drive", {fail(error::SignInExpired{})});
  // An expired sign-in would fail for each later part too, so it ends the run as an error. Gmail's
  // line from before stays, Drive gets none and Calendar isn't started.
  auto expired = run(google({"gmail", "drive", "calendar"}));
  ASSERT_FALSE(expired);
  EXPECT_TRUE(expired.error().is<error::SignInExpired>());
  EXPECT_EQ(report_.summary(), "Gus@Example.com \u2014 Gmail: 0 new emails");
}

TEST_F(GoogleStep, TheConnectionsStartDateFillsTheOptionsUnlessGiven) {
  ASSERT_TRUE(secrets_.set("google:gus@example.com", "r"));
  auto c = google({"gmail"});
  struct Case { std::optional<std::string> since; std::optional<std::chrono::year_month_day> given; std::optional<std::chrono::year_month_day> seen; };
  using std::chrono::year, std::chrono::month, std::chrono::day;
  const std::chrono::year_month_day may{year(2024), month(5), day(1)};
  const std::chrono::year_month_day june{year(2024), month(6), day(2)};
  // A stored date that can't be read, such as the 30th of February or "last week", counts as no
  // date and doesn't fail the run. A date given in the options wins over the stored one:
  // 2024-05-01 with 2 June given syncs from 2 June.
  const std::vector<Case> cases = {
      {"2024-05-01", std::nullopt, may}, {"2024-02-30", std::nullopt, std::nullopt},
      {"last week", std::nullopt, std::nullopt}, {"2024-05-01", june, june}, {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& k : cases) {
    c.since = k.since;
    // Made anew for each case, so a date from the case before can't carry over.
    SyncOptions options;
    options.since = k.given;
    ASSERT_TRUE(run(c, options));
    EXPECT_EQ(fakes_.since_seen, k.seen) << k.since.value_or("none");
  }
}

// The sign-in and the app are checked before the list of parts is looked at, so even an empty list
// reports what is missing, and with both present it succeeds with an empty report.
TEST_F(GoogleStep, EvenNoPartsNeedTheAppAndTheStoredSignIn) {
  auto c = google({});
  auto expired = run(c);
  ASSERT_FALSE(expired);
  EXPECT_TRUE(expired.error().is<error::SignInExpired>());
  ASSERT_TRUE(secrets_.set("google:gus@example.com", "r"));
  ASSERT_TRUE(run(c));
  EXPECT_EQ(report_.summary(), "Gus@Example.com \u2014 ");
  edit([](pemrik_core::config::Config& s) { s.google.reset(); });
  // google_app may still find an app after the settings entry is gone, so the error is expected
  // only when it finds none. The sign-in is stored by now, which leaves the app as the one thing
  // missing.
  if (!google::google_app(settings())) {
    auto no_app = run(c);
    ASSERT_FALSE(no_app);
    EXPECT_TRUE(no_app.error().is<error::NoGoogleApp>());
  }
  EXPECT_TRUE(fakes_.calls().empty());
}

TEST_F(GoogleStep, UnbuiltPartsSaySo) {
  ASSERT_TRUE(secrets_.set("google:gus@example.com", "r"));
  // Puts an empty set of parts in the place of the fakes. A part without an implementation must
  // give a line of its own, and the run still succeeds.
  services::install(services::GoogleParts{});
  ASSERT_TRUE(run(google({"youtube"})));
  EXPECT_EQ(report_.summary(), "Gus@Example.com \u2014 YouTube: YouTube isn't available in this build yet");
}

}  // namespace
}  // namespace pemrik_sync
