// The Gmail copy end to end, as a user's sync runs it: sync-driver in its own process with
// the real Secret Service, and a fake of Google's token endpoint and Gmail API on loopback
// serving messages made by Python's email package.
#include "pemrik_sync/gmail.hpp"

#include "node_fake.hpp"
#include "sync_fixture.hpp"

#include "pemrik_sync/gmail/state.hpp"
#include "pemrik_sync/state.hpp"

#include "pemrik_core/ingest/mbox.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>

namespace pemrik_sync {
namespace {

using nlohmann::json;
using testing::read_file;
using testing::shell;
using testing::write_file;
using namespace std::chrono;

// A connection is named by service and address, while the state key and the line of a good run use
// the address alone, so both forms are kept.
const std::string kAccount = "ann.example@example.com";
const std::string kName = "google:" + kAccount;

// The path is put between single quotes for the shell and not escaped further, so it must not
// contain one itself.
std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// Counts whole days in UTC. The driver runs with TZ=UTC, so both sides agree on which day it is.
std::string day_ago(int days) {
  const year_month_day day{floor<std::chrono::days>(system_clock::now()) - std::chrono::days(days)};
  return day_text(day);
}
// Gmail's search takes a date with slashes, so 2024-05-01 becomes 2024/05/01.
std::string query_day(int days) {
  std::string text = day_ago(days);
  std::replace(text.begin(), text.end(), '-', '/');
  return text;
}

TEST(GmailRun, TheFetchListTakesNewIdsInOrderThenRetriesOnce) {
  gmail::GmailState state;
  state.fetched = {"done"};
  state.retry = {"r2", "new", "done", "r1"};
  // `done` is already fetched and is dropped from both lists, the second `x` is dropped, and `new`
  // is not taken again from `retry`. The remaining retries follow in the set's order, r1 before
  // r2, however they were written.
  EXPECT_EQ(gmail::fetch_list({"new", "done", "x", "x"}, state), (std::vector<std::string>{"new", "x", "r1", "r2"}));
  EXPECT_TRUE(gmail::fetch_list({}, gmail::GmailState{}).empty());
}

TEST(GmailRun, TheListingQueryLeavesOutDraftsAndStartsAtTheDate) {
  EXPECT_EQ(gmail::listing_query(std::nullopt), "-in:drafts");
  EXPECT_EQ(gmail::listing_query(2024y / May / 1d), "-in:drafts after:2024/05/01");
}

// What one run of the driver gave: the result object from its stdout and the progress reports from
// its stderr. `ok` stays false when the output could not be read, so a test that checks it fails.
struct SyncRun {
  bool ok = false;
  std::string line;
  std::vector<json> progress;
  json gmail;  // the Gmail part's info and warnings
  // Keeps the reports in the order they were written, so a test can read a series of counts from
  // them.
  std::vector<json> phase(std::string_view name) const {
    std::vector<json> out;
    for (const auto& p : progress) {
      if (p["phase"] == name) out.push_back(p);
    }
    return out;
  }
};

// The driver runs as its own process against the fake. A test calls start() first, then control()
// to plant mail or failures, then run_sync(), and checks the outcome with requests(), state() and
// filed(). Both control() and requests() talk to the fake, so they work only after start().
class GmailSync : public testing::SyncDriveTest {
protected:
  void SetUp() override {
    // A skip here returns before the base class has set up a drive, and the test body does not
    // run. TearDown still runs, which is why it asks for the same variable.
    if (!std::getenv("PEMRIK_SECRET_SERVICE")) GTEST_SKIP() << "runs inside the keyring session of pemrik_sync_gmail";
    SyncDriveTest::SetUp();
    edit([](pemrik_core::config::Config& s) {
      s.google = pemrik_core::config::GoogleApp{"test-client", "test-secret"};
    });
    connect("google", kAccount, "personal", {"gmail"});
    // This comes before start() has written endpoints.json, so the `secret` command must succeed
    // while the file named by --endpoints does not exist.
    ASSERT_EQ(driver("secret set " + kName + " refresh-1").status, 0);
  }
  void TearDown() override {
    // The secret is in the session's keyring and not in the test's folder, so it has to be deleted
    // by name or it would still be there for the next test.
    if (std::getenv("PEMRIK_SECRET_SERVICE")) (void)driver("secret delete " + kName);
  }

  // Makes the messages (arguments of make_gmail_messages.py), lets `change` edit the
  // scenario, and starts the fake on it.
  void start(const std::string& make, const std::function<void(json&)>& change = {}) {
    // The script's stderr is joined to its stdout, so the failure message below shows what went
    // wrong.
    const auto made = shell("python3 " PEMRIK_SYNC_SOURCE "/tests/scripts/make_gmail_messages.py " + quoted(mail_) +
                            " " + make + " 2>&1");
    ASSERT_EQ(made.status, 0) << made.out;
    // The edit comes before the fake starts, because the fake is handed the scenario file on its
    // command line. Later changes go through control().
    if (change) {
      auto scenario = json::parse(read_file(mail_ / "scenario.json"));
      change(scenario);
      write_file(mail_ / "scenario.json", scenario.dump());
    }
    fake_.emplace("fake-google-api.mjs", std::vector<std::string>{(mail_ / "scenario.json").string()});
    ASSERT_TRUE(fake_->port()) << "the Google fake did not start";
    // The addresses contain the fake's port, so this file can be written only once the fake is
    // running.
    write_file(folder_.path() / "endpoints.json",
               json{{"google_token", fake_->url("/token")}, {"gmail_api", fake_->url("")}}.dump());
  }
  // The result carries stdout, while stderr goes to a file that each call overwrites: read it
  // before calling the driver again.
  testing::Shell driver(const std::string& args) {
    return shell("TZ=UTC " PEMRIK_SYNC_DRIVER " --drive " + quoted(root()) + " --endpoints " +
                 quoted(folder_.path() / "endpoints.json") + " " + args + " 2>" + quoted(folder_.path() / "stderr"));
  }
  SyncRun run_sync(const std::string& options = "") {
    const auto done = driver("sync " + kName + " " + options);
    SyncRun run;
    // Status 0 is expected even of a sync that fails: an expired sign-in shows in `ok` and `line`,
    // not in the exit status.
    EXPECT_EQ(done.status, 0) << read_file(folder_.path() / "stderr");
    // With exceptions turned off, bad text gives a discarded value, which is not an object. Broken
    // output thus becomes a test failure that shows both streams.
    const auto out = json::parse(done.out, nullptr, false);
    if (!out.is_object()) {
      ADD_FAILURE() << done.out << read_file(folder_.path() / "stderr");
      return run;
    }
    run.ok = out["ok"];
    run.line = out["line"];
    // A result without a Gmail part gets empty lists, so tests can read `info` and `warnings`
    // either way.
    run.gmail = out.value("gmail", json{{"info", json::array()}, {"warnings", json::array()}});
    std::ifstream lines(folder_.path() / "stderr");
    for (std::string line; std::getline(lines, line);) {
      auto parsed = json::parse(line, nullptr, false);
      // Lines that are not JSON objects with a `phase` are passed over, so other output on stderr
      // does not disturb the progress.
      if (parsed.is_object() && parsed.contains("phase")) run.progress.push_back(parsed);
    }
    return run;
  }
  // The order travels in a file, so its quotes need no escaping for the shell. With -f, curl turns
  // an HTTP error into a non-zero status, which the check below reports.
  json control(const json& order) {
    write_file(folder_.path() / "order.json", order.dump());
    const auto done = shell("curl -sf -XPOST --data-binary @" + quoted(folder_.path() / "order.json") + " " +
                            fake_->url("/_control"));
    EXPECT_EQ(done.status, 0);
    return json::parse(done.out, nullptr, false);
  }
  // The requests the fake answered, of one path below the mailbox when given.
  std::vector<json> requests(std::string_view below = "") {
    // The log covers everything since the fake started or since the last `clear_log`, so a test
    // that counts one run's requests clears it first.
    const auto done = shell("curl -sf " + fake_->url("/_control/log"));
    std::vector<json> out;
    for (auto& entry : json::parse(done.out)) {
      const std::string path = entry["path"];
      // `/messages` matches the listing alone, by its exact path. `/messages/` with the final
      // slash matches the requests for single messages, by prefix.
      if (below.empty() || path == "/gmail/v1/users/me" + std::string(below) ||
          (below == "/messages/" && path.starts_with("/gmail/v1/users/me/messages/"))) {
        out.push_back(entry);
      }
    }
    return out;
  }
  // The window check also asks for single messages, in the `minimal` format. Only `raw` requests
  // are downloads, so only those are kept.
  std::vector<json> raw_fetches() {
    std::vector<json> out;
    for (auto& r : requests("/messages/")) {
      if (r["query"].value("format", "") == "raw") out.push_back(r);
    }
    return out;
  }
  // Reads the state from the drive, so it shows what a finished run saved. A failed load is
  // reported and gives an empty state, and the test goes on.
  gmail::GmailState state() {
    auto loaded = gmail::load_gmail_state(drive(), gmail::state_key("personal", kAccount));
    EXPECT_TRUE(loaded) << loaded.error().message();
    return loaded.value_or(gmail::GmailState{});
  }
  // Each copy is counted by its message.md, so other files do not matter. A folder that does not
  // exist yet means no copies, where the iterator would throw. The paths are sorted because
  // directory iteration has no fixed order.
  std::vector<std::filesystem::path> filed() {
    std::vector<std::filesystem::path> out;
    const auto folder = root() / "personal";
    if (!std::filesystem::exists(folder)) return out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
      if (entry.path().filename() == "message.md") out.push_back(entry.path());
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  // A number makes the connection read Gmail live and keep copies of that many days, with 0
  // keeping none; nullopt goes back to copying everything. The two settings are changed together.
  void live(std::optional<std::uint32_t> recent_days) {
    edit([&](pemrik_core::config::Config& s) {
      for (auto& c : s.connection) {
        c.live = recent_days ? std::vector<std::string>{"gmail"} : std::vector<std::string>{};
        c.recent_days = recent_days;
      }
    });
  }

  std::filesystem::path mail_ = folder_.path() / "mail";
  std::optional<testing::NodeFake> fake_;
};

// Every file of the drive: its bytes and modification time.
std::map<std::string, std::pair<std::string, std::filesystem::file_time_type>> snapshot(
    const std::filesystem::path& root) {
  // Names are relative to `root`, so two snapshots can be compared name by name. Because the time
  // is kept as well, a file rewritten with the same bytes counts as changed.
  std::map<std::string, std::pair<std::string, std::filesystem::file_time_type>> out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    out[std::filesystem::relative(entry.path(), root).string()] = {read_file(entry.path()), entry.last_write_time()};
  }
  return out;
}

TEST_F(GmailSync, AFirstRunCopiesTheMailboxPageByPageAndASecondRunChangesNothing) {
  start("--count 1200");
  const auto first = run_sync();
  EXPECT_TRUE(first.ok) << first.line;
  EXPECT_EQ(first.line, kAccount + " — Gmail: 1200 new emails") << first.line;

  ASSERT_FALSE(first.progress.empty());
  EXPECT_EQ(first.progress.front(), (json{{"account", kAccount},
                                          {"service", "gmail"},
                                          {"phase", "Checking for new email"},
                                          {"done", 0},
                                          {"total", 0}}));
  std::vector<int> listed, downloaded;
  for (const auto& p : first.phase("Listing your mailbox")) listed.push_back(p["done"]);
  for (const auto& p : first.phase("Downloading email")) {
    downloaded.push_back(p["done"]);
    EXPECT_EQ(p["total"], 1200);
  }
  // At 500 messages a page, 1200 take three pages, and each report gives the running total.
  EXPECT_EQ(listed, (std::vector<int>{500, 1000, 1200}));
  // There is a report for every 25 messages: 1200 / 25 = 48, and the one at index i says 25 * (i +
  // 1), so the last says 1200.
  ASSERT_EQ(downloaded.size(), 48u);
  for (std::size_t i = 0; i < downloaded.size(); ++i) EXPECT_EQ(downloaded[i], 25 * static_cast<int>(i + 1));
  EXPECT_EQ(first.progress.back()["phase"], "Up to date");
  EXPECT_EQ(first.progress.back()["done"], 1200);

  const auto pages = requests("/messages");
  ASSERT_EQ(pages.size(), 3u);
  // The first page is asked for without a token, and the later ones carry 500 and 1000.
  EXPECT_EQ(pages[0]["query"], (json{{"maxResults", "500"}, {"q", "-in:drafts"}}));
  EXPECT_EQ(pages[1]["query"]["pageToken"], "500");
  EXPECT_EQ(pages[2]["query"]["pageToken"], "1000");
  EXPECT_EQ(raw_fetches().size(), 1200u);

  const auto files = filed();
  ASSERT_EQ(files.size(), 1200u);
  auto saved = state();
  EXPECT_EQ(saved.fetched.size(), 1200u);
  EXPECT_EQ(saved.paths.size(), 1200u);
  EXPECT_TRUE(saved.retry.empty());
  // The history point here is 1000 more than the number of messages: 1200 give 2200, as 80 give
  // 1080 and 150 give 1150 in later tests.
  EXPECT_EQ(saved.history_id, "2200");
  // Message 0: the shared thread, the user label and the named category; unread left out.
  const std::string first_message = read_file(root() / saved.paths.at("m00000").substr(1) / "message.md");
  EXPECT_NE(first_message.find("thread_id: \"t-shared\""), std::string::npos) << first_message;
  EXPECT_NE(first_message.find("labels: [\"Inbox\",\"Work\",\"Promotions\"]"), std::string::npos) << first_message;
  EXPECT_EQ(first_message.find("UNREAD"), std::string::npos) << first_message;

  // From here on the log holds the second run alone.
  control({{"clear_log", true}});
  const auto before = snapshot(root());
  const auto second = run_sync();
  EXPECT_TRUE(second.ok) << second.line;
  ASSERT_EQ(second.progress.size(), 2u);
  EXPECT_EQ(second.progress[0]["phase"], "Checking for new email");
  EXPECT_EQ(second.progress[1],
            (json{{"account", kAccount}, {"service", "gmail"}, {"phase", "Up to date"}, {"done", 0}, {"total", 0}}));
  EXPECT_TRUE(raw_fetches().empty());
  // With a history point stored, the run asks once for what was added since and neither lists the
  // mailbox nor downloads anything.
  EXPECT_TRUE(requests("/messages").empty());
  ASSERT_EQ(requests("/history").size(), 1u);
  EXPECT_EQ(requests("/history")[0]["query"],
            (json{{"startHistoryId", "2200"}, {"historyTypes", "messageAdded"}, {"maxResults", "500"}}));
  const auto after = snapshot(root());
  std::vector<std::string> changed;
  for (const auto& [name, file] : after) {
    const auto was = before.find(name);
    if (was == before.end() || was->second != file) changed.push_back(name);
  }
  // The loop finds new and changed files but not missing ones. Equal sizes, together with the
  // check below that admits no new names, rule those out.
  EXPECT_EQ(before.size(), after.size());
  const std::string gmail_state =
      std::filesystem::relative(state::state_file(drive(), gmail::state_key("personal", kAccount)), root());
  // The Gmail state is saved again (same bytes) and the settings stamp the connection synced.
  for (const auto& name : changed) EXPECT_TRUE(name == gmail_state || name == ".pemrik/config.toml") << name;
  EXPECT_EQ(after.at(gmail_state).first, before.at(gmail_state).first);
}

TEST_F(GmailSync, AMessageGmailHoldsUnderTwoIdsIsFiledOnceForBoth) {
  // The copy comes in the same group as the first, before that group is recorded.
  start("--count 3", [](json& scenario) {
    // Only the id differs from message 0, so both ids have to end at the same path.
    json copy = scenario["messages"][0];
    copy["id"] = "copy";
    scenario["messages"].push_back(copy);
  });
  const auto run = run_sync();
  EXPECT_TRUE(run.ok) << run.line;
  const auto saved = state();
  // Four ids are dealt with, but only three copies are on the drive, since two ids share one.
  EXPECT_EQ(saved.fetched.size(), 4u);
  EXPECT_TRUE(saved.retry.empty());
  ASSERT_TRUE(saved.paths.contains("copy"));
  EXPECT_EQ(saved.paths.at("copy"), saved.paths.at("m00000"));
  EXPECT_EQ(filed().size(), 3u);
}

TEST_F(GmailSync, LaterRunsFollowTheHistoryAndAnUnknownHistoryPointListsAgain) {
  start("--count 5");
  ASSERT_TRUE(run_sync().ok);
  const json new1 = {{"id", "new1"},
                     {"labelIds", {"INBOX"}},
                     {"text",
                      "Message-ID: <new1@example.org>\r\nDate: Tue, 2 Jan 2024 10:00:00 +0000\r\n"
                      "From: a@example.org\r\nSubject: New\r\n\r\nhello\r\n"}};
  // Spam, drafts and trash are ruled out by the labels in the history and are not downloaded.
  // `late` still looks like Inbox mail there, so it is downloaded and only then found to be in the
  // Trash.
  control({{"clear_log", true},
           {"add", json::array({{{"id", "spam1"}, {"labelIds", {"SPAM"}}, {"text", "Subject: s\r\n\r\nx"}},
                                {{"id", "draft1"}, {"labelIds", {"DRAFT"}}, {"text", "Subject: d\r\n\r\nx"}},
                                {{"id", "trash1"}, {"labelIds", {"TRASH"}}, {"text", "Subject: t\r\n\r\nx"}},
                                {{"id", "late"}, {"labelIds", {"INBOX"}}, {"file", "messages/m00001.eml"}},
                                new1})}});
  // "late" is trashed after the history saw it in the Inbox; "new1" is named twice.
  control({{"trash", {"late"}}, {"add", json::array({new1})}});
  const auto second = run_sync();
  EXPECT_TRUE(second.ok) << second.line;
  // Downloads run several at once: the log holds them in the order they finished.
  std::multiset<std::string> fetched;
  // A multiset keeps repeats, so a second download of `new1` would fail the comparison.
  for (const auto& r : raw_fetches()) fetched.insert(r["path"]);
  EXPECT_EQ(fetched,
            (std::multiset<std::string>{"/gmail/v1/users/me/messages/late", "/gmail/v1/users/me/messages/new1"}));
  auto saved = state();
  // `late` was dealt with but not filed: it is in `fetched` and has no path. The five first copies
  // and `new1` make six, and the line counts one new email.
  EXPECT_TRUE(saved.fetched.contains("late"));
  EXPECT_FALSE(saved.paths.contains("late"));
  EXPECT_TRUE(saved.paths.contains("new1"));
  EXPECT_EQ(filed().size(), 6u);
  EXPECT_EQ(second.line, kAccount + " — Gmail: 1 new email") << second.line;

  // Gmail no longer knows the stored point: the run lists everything, fetching only the new.
  control({{"clear_log", true},
           {"history_floor", "now"},
           {"add", json::array({{{"id", "new2"},
                                 {"text",
                                  "Message-ID: <new2@example.org>\r\nDate: Wed, 3 Jan 2024 10:00:00 +0000\r\n"
                                  "From: a@example.org\r\nSubject: Newer\r\n\r\nhi\r\n"}}})}});
  ASSERT_TRUE(run_sync().ok);
  // The stored point is tried once and answered with 404, and the run then asks for the profile
  // and lists everything. Ids in `fetched` are not downloaded again, which leaves `new2`.
  ASSERT_EQ(requests("/history").size(), 1u);
  EXPECT_EQ(requests("/history")[0]["status"], 404);
  EXPECT_EQ(requests("/profile").size(), 1u);
  ASSERT_EQ(raw_fetches().size(), 1u);
  EXPECT_EQ(raw_fetches()[0]["path"], "/gmail/v1/users/me/messages/new2");
}

TEST_F(GmailSync, AFailedDownloadIsRetriedByTheNextRunEvenWithNothingNew) {
  start("--count 3");
  // The first run uses up all six failures on this message, so the second run needs a single
  // request. The path is a pattern, which is why its question mark is escaped.
  control({{"fail", json::array({{{"path", "/messages/m00001\\?format=raw"}, {"status", 500}, {"times", 6}}})}});
  const auto first = run_sync();
  // One message that cannot be downloaded does not fail the run: it becomes a warning and its id
  // goes into `retry`.
  EXPECT_TRUE(first.ok) << first.line;
  EXPECT_EQ(
      first.gmail["warnings"],
      json::array({"Google said: 500 Internal Server Error: Internal error encountered. (will try again next time)"}));
  EXPECT_EQ(state().retry, std::set<std::string>{"m00001"});
  EXPECT_EQ(filed().size(), 2u);
  control({{"clear_log", true}});
  const auto second = run_sync();
  EXPECT_TRUE(second.ok) << second.line;
  // Nothing was added to the mailbox, so this request can only come from `retry`.
  ASSERT_EQ(raw_fetches().size(), 1u);
  EXPECT_EQ(raw_fetches()[0]["path"], "/gmail/v1/users/me/messages/m00001");
  EXPECT_TRUE(state().retry.empty());
  EXPECT_EQ(filed().size(), 3u);
}

TEST_F(GmailSync, AnExpiredSignInOnTheThirtiethResultKeepsWhatWasFiled) {
  start("--count 40");
  // With `after` at 29, that many downloads succeed and the thirtieth is answered with 401.
  control(
      {{"fail",
        json::array({{{"path", "format=raw"}, {"after", 29}, {"times", 100}, {"status", 401}, {"revoke", true}}})}});
  // With one download at a time no other is under way when the thirtieth fails, so the counts
  // below are exact.
  const auto run = run_sync("--fetches 1");
  EXPECT_FALSE(run.ok);
  EXPECT_EQ(run.line, kName + ": the Google sign-in has expired or was revoked — connect the account again");
  const auto saved = state();
  EXPECT_EQ(saved.fetched.size(), 29u);
  EXPECT_EQ(saved.paths.size(), 29u);
  // 40 listed less 29 filed leaves 11, the failed one included. No history point is saved, so the
  // next run starts from a listing again.
  EXPECT_EQ(saved.retry.size(), 11u);
  EXPECT_FALSE(saved.history_id);
  EXPECT_EQ(filed().size(), 29u);
}

TEST_F(GmailSync, TheStateIsSavedAtEveryTwoHundredthMessage) {
  start("--count 560");
  // With one download at a time, the 301st and the 501st begin once the 300th and the 500th
  // were dealt with: the state then is what the saves at 200 and 400 wrote, each written
  // beside the hundred downloads after it.
  const auto state_file = state::state_file(drive(), gmail::state_key("personal", kAccount));
  const auto at = [&](int handled) { return folder_.path() / ("state at " + std::to_string(handled)); };
  json rules = json::array();
  // `pass` lets the request be answered as usual, so the rule only copies the state file at that
  // moment and does not disturb the run.
  for (int handled : {300, 500})
    rules.push_back({{"path", "format=raw"},
                     {"after", handled},
                     {"pass", true},
                     {"copy", {{"from", state_file.string()}, {"to", at(handled).string()}}}});
  control({{"fail", rules}});
  const auto run = run_sync("--fetches 1");
  ASSERT_TRUE(run.ok) << run.line;
  std::vector<std::string> order;
  constexpr std::string_view kMessages = "/gmail/v1/users/me/messages/";
  // With one download at a time the log is in download order. Cutting off the common prefix leaves
  // the bare ids.
  for (const auto& fetch : raw_fetches()) order.push_back(fetch["path"].get<std::string>().substr(kMessages.size()));
  ASSERT_EQ(order.size(), 560u);
  const auto saved = [&](int handled) {
    const auto text = read_file(at(handled));
    // An empty copy has to be reported here, because an empty state would pass the `within` checks
    // below unnoticed.
    EXPECT_FALSE(text.empty()) << "no state was saved before download " << handled + 1;
    auto value = json::parse(text, nullptr, false);
    gmail::GmailState out;
    if (value.is_object()) gmail::from_json(value, out);
    return out;
  };
  // Holds when every fetched id is among the first `first` downloads, so a save may not name a
  // message handled after it. It may name fewer, since messages are recorded only after the filer
  // hands them back.
  const auto within = [&](const gmail::GmailState& state, std::size_t first) {
    const std::set<std::string> ids(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(first));
    return std::ranges::all_of(state.fetched, [&](const std::string& id) { return ids.contains(id); });
  };
  const auto at_200 = saved(300), at_400 = saved(500);
  EXPECT_TRUE(within(at_200, 200));
  EXPECT_TRUE(within(at_400, 400));
  // The filer hands back the first group of messages once the next one is handed over, which
  // has happened by the 400th.
  EXPECT_FALSE(at_400.fetched.empty());
  // The history point is not in a state saved midway. A run cut off there would otherwise go on
  // from the history and miss what it had not yet downloaded.
  EXPECT_FALSE(at_400.history_id);
  EXPECT_EQ(state().fetched.size(), 560u);
}

TEST_F(GmailSync, APauseStopsTheDownloadsAtTheNextTwentyFifth) {
  start("--count 80");
  // The driver prints where the pause flag for this connection is kept; only the first line of its
  // output is used.
  const auto flag = driver("state-file 'paused " + kName + "'").out;
  const std::string pause_file = flag.substr(0, flag.find('\n'));
  // The fake writes the flag in the middle of the run, so the folder is made beforehand.
  std::filesystem::create_directories(std::filesystem::path(pause_file).parent_path());
  // The flag appears with the 31st download, and the run looks for it at multiples of 25. It
  // therefore stops at 50, and 80 - 50 = 30 ids go into `retry`.
  control({{"fail", json::array({{{"path", "format=raw"},
                                  {"after", 30},
                                  {"pass", true},
                                  {"write", {{"file", pause_file}, {"text", "true"}}}}})}});
  const auto run = run_sync("--fetches 1");
  EXPECT_TRUE(run.ok) << run.line;
  const auto saved = state();
  EXPECT_EQ(saved.fetched.size(), 50u);
  EXPECT_EQ(saved.retry.size(), 30u);
  // The listing was complete and the rest is in `retry`, so the history point is kept, unlike
  // after an expired sign-in.
  EXPECT_EQ(saved.history_id, "1080");
  EXPECT_EQ(run.phase("Downloading email").back()["done"], 50);
}

TEST_F(GmailSync, DownloadsAtOnceFollowTheOptionAndZeroMeansOne) {
  start("--count 24");
  // The delay holds each answer back long enough for downloads to overlap; with instant answers,
  // fewer than six might be seen at once.
  control({{"raw_delay_ms", 40}});
  ASSERT_TRUE(run_sync("--fetches 0").ok);
  EXPECT_EQ(json::parse(shell("curl -sf " + fake_->url("/_control/stats")).out)["most_inflight"], 1);
  // Without its state the next run knows of nothing fetched and downloads all 24 again.
  std::filesystem::remove(state::state_file(drive(), gmail::state_key("personal", kAccount)));
  ASSERT_TRUE(run_sync("--fetches 6").ok);
  EXPECT_EQ(json::parse(shell("curl -sf " + fake_->url("/_control/stats")).out)["most_inflight"], 6);
}

TEST_F(GmailSync, AMessageCapLeavesTheListingIncompleteSoTheNextRunListsAgain) {
  start("--count 150");
  ASSERT_TRUE(run_sync("--max-messages 100").ok);
  auto saved = state();
  EXPECT_EQ(saved.fetched.size(), 100u);
  // The 50 messages beyond the cap are older than any point saved now, so the history would not
  // name them. Leaving the point unset makes the next run list.
  EXPECT_FALSE(saved.history_id);
  control({{"clear_log", true}});
  ASSERT_TRUE(run_sync().ok);
  EXPECT_EQ(requests("/profile").size(), 1u);
  // The second listing meets the 100 known ids again and skips them: 150 - 100 = 50.
  EXPECT_EQ(raw_fetches().size(), 50u);
  EXPECT_EQ(state().history_id, "1150");
}

TEST_F(GmailSync, TheRecentWindowListsFromTheLaterOfSinceAndItsStart) {
  // The window starts 30 days back. A `since` of 10 days is later and wins, which leaves only the
  // message of 5 days ago. A `since` of 60 days gives way to the window, which leaves those of 5
  // and 20 days.
  start("--days-ago 5,20,45");
  live(30);
  ASSERT_TRUE(run_sync("--since " + day_ago(10)).ok);
  EXPECT_EQ(requests("/messages").at(0)["query"]["q"], "-in:drafts after:" + query_day(10));
  EXPECT_EQ(filed().size(), 1u);
  EXPECT_TRUE(state().recent_only);
  // The state is removed so that the second run lists from scratch and does not follow the
  // history.
  std::filesystem::remove(state::state_file(drive(), gmail::state_key("personal", kAccount)));
  control({{"clear_log", true}});
  ASSERT_TRUE(run_sync("--since " + day_ago(60)).ok);
  EXPECT_EQ(requests("/messages").at(0)["query"]["q"], "-in:drafts after:" + query_day(30));
  EXPECT_EQ(filed().size(), 2u);
}

TEST_F(GmailSync, TheWindowRemovesOlderCopiesGmailHoldsAndAWholeCopyBringsThemBack) {
  start("--days-ago 10,20,45,60,90");
  ASSERT_TRUE(run_sync().ok);
  ASSERT_EQ(filed().size(), 5u);
  // The paths are kept from before the window, because the windowed run drops some of them from
  // the state.
  const auto paths = state().paths;
  live(30);
  // Three copies are older than 30 days. One is now in the Trash, one is gone from Gmail and one
  // is still held; only the last can be read from Gmail instead, so only it may go.
  control({{"trash", {"m00002"}}, {"delete", {"m00003"}}});
  const auto windowed = run_sync();
  EXPECT_TRUE(windowed.ok) << windowed.line;
  EXPECT_EQ(windowed.gmail["info"],
            json::array({"1 email older than 30 days removed from the copy (read from Gmail instead)"}));
  auto saved = state();
  EXPECT_TRUE(saved.recent_only);
  EXPECT_FALSE(std::filesystem::exists(root() / paths.at("m00004").substr(1)));  // held in the Inbox: removed
  EXPECT_TRUE(std::filesystem::exists(root() / paths.at("m00002").substr(1)));   // in the Trash: kept
  EXPECT_TRUE(std::filesystem::exists(root() / paths.at("m00003").substr(1)));   // gone from Gmail: kept
  // The trashed message keeps its path. The deleted one loses its path but stays in `fetched`. The
  // removed one leaves both, which is what lets the whole copy below download it again.
  EXPECT_TRUE(saved.paths.contains("m00002"));
  EXPECT_FALSE(saved.paths.contains("m00003"));
  EXPECT_TRUE(saved.fetched.contains("m00003"));
  EXPECT_FALSE(saved.fetched.contains("m00004"));
  EXPECT_EQ(filed().size(), 4u);

  live(std::nullopt);
  control({{"clear_log", true}});
  ASSERT_TRUE(run_sync().ok);
  // Leaving the window makes the run list without a date, and of all the ids listed only m00004 is
  // not in `fetched`.
  EXPECT_EQ(requests("/messages").at(0)["query"]["q"], "-in:drafts");
  std::set<std::string> fetched;
  for (const auto& r : raw_fetches()) fetched.insert(r["path"]);
  EXPECT_EQ(fetched, (std::set<std::string>{"/gmail/v1/users/me/messages/m00004"}));
  EXPECT_TRUE(std::filesystem::exists(root() / paths.at("m00004").substr(1)));
  EXPECT_FALSE(state().recent_only);
  EXPECT_EQ(filed().size(), 5u);
}

TEST_F(GmailSync, AnExpiredSignInDuringTheWindowCheckEndsTheRunAfterTheStateIsSaved) {
  start("--days-ago 5,45");
  live(30);
  ASSERT_TRUE(run_sync().ok);  // the window lists only the recent message
  live(std::nullopt);
  ASSERT_TRUE(run_sync().ok);  // a whole copy brings the older one
  ASSERT_EQ(filed().size(), 2u);
  live(30);
  // `fresh` has the same text as m00000 and shares its copy, so the number of copies stays at two.
  // Only the window check asks for the `minimal` format, so the download succeeds and the sign-in
  // fails afterwards.
  control({{"add", json::array({{{"id", "fresh"}, {"file", "messages/m00000.eml"}}})},
           {"fail", json::array({{{"path", "format=minimal"}, {"times", 100}, {"status", 401}, {"revoke", true}}})}});
  const auto run = run_sync();
  EXPECT_EQ(run.line, kName + ": the Google sign-in has expired or was revoked — connect the account again");
  const auto saved = state();
  // What was downloaded before the failed check is on disk, and the copy that could not be checked
  // is still there.
  EXPECT_TRUE(saved.fetched.contains("fresh"));
  EXPECT_TRUE(saved.recent_only);
  EXPECT_EQ(filed().size(), 2u);
}

TEST_F(GmailSync, ClearingCopiesListsOnceAndLooksUpAtMostAHundred) {
  // 120 messages that the dated listing does not return (Gmail dated them long before).
  start("--count 250 --first 2024-03-10", [](json& scenario) {
    // Every second message from 0 to 238 gets the date 0, which makes 120 of the 250. Their copies
    // are still filed under days in 2024.
    for (std::size_t i = 0; i < 120; ++i) scenario["messages"][i * 2]["internalDate"] = "0";
  });
  ASSERT_TRUE(run_sync().ok);
  ASSERT_EQ(filed().size(), 250u);
  // A window of zero days holds no message, so all 250 copies are up for removal.
  live(0);
  control({{"clear_log", true}});
  const auto first = run_sync();
  EXPECT_TRUE(first.ok) << first.line;
  EXPECT_EQ(first.line.find("Gmail"), std::string::npos) << first.line;
  const auto removing = first.phase("Removing copied email (it's read live now)");
  ASSERT_EQ(removing.size(), 1u);
  EXPECT_EQ(removing[0]["total"], 250);
  ASSERT_EQ(requests("/messages").size(), 1u);
  EXPECT_EQ(requests("/messages")[0]["query"]["q"], "-in:drafts after:2024/03/08");
  // The listing vouches for 250 - 120 = 130 copies. Of the other 120, a hundred are looked up one
  // by one and removed, and 20 wait for the next run.
  EXPECT_EQ(requests("/messages/").size(), 100u);
  EXPECT_EQ(filed().size(), 20u);
  EXPECT_EQ(state().paths.size(), 20u);
  EXPECT_TRUE(state().recent_only);
  control({{"clear_log", true}});
  ASSERT_TRUE(run_sync().ok);
  // The 20 left over are below the limit, so this run finishes the clearing.
  EXPECT_EQ(requests("/messages/").size(), 20u);
  EXPECT_TRUE(filed().empty());
  EXPECT_TRUE(state().paths.empty());
}

TEST_F(GmailSync, RemovalStandsFirmAgainstAnswersAboutOtherMessages) {
  start("--days-ago 5,45,50");
  ASSERT_TRUE(run_sync().ok);
  // Mail imported from an mbox file into the same place: never removed by the window.
  const std::string held =
      "Message-ID: <held9@example.org>\nDate: Mon, 1 Jan 2024 09:00:00 +0000\nFrom: d@example.org\n"
      "Subject: Held\n\nGmail has this one\n";
  const std::string mbox =
      "From a@example.org Mon Jan  1 09:00:00 2024\n" + held +
      "\nFrom a@example.org Mon Jan  1 09:00:00 2024\n"
      "Message-ID: <x OR from:bank>\nDate: Mon, 1 Jan 2024 09:00:00 +0000\nFrom: b@example.org\n"
      "Subject: Bank\n\nstatement\n"
      "\nFrom a@example.org Mon Jan  1 09:00:00 2024\n"
      "Message-ID: <lookalike@example.org>\nDate: Mon, 1 Jan 2024 09:00:00 +0000\nFrom: c@example.org\n"
      "Subject: Lookalike\n\nnot the same\n";
  write_file(folder_.path() / "old.mbox", mbox);
  // The import does not go through a sync, so the Gmail state holds no ids for these copies, and
  // Gmail can be asked about them only by Message-ID.
  auto imported =
      pemrik_core::ingest::mbox::import_gmail_mbox(drive(), folder_.path() / "old.mbox", "personal", kAccount);
  ASSERT_TRUE(imported) << imported.error().message();
  const std::size_t copies = filed().size();
  // Three copies were downloaded and three imported.
  ASSERT_EQ(copies, 6u);

  // Gmail answers a lookup by id about another message: nothing is removed.
  live(30);
  // The answer names another message, and one in the Inbox. Going by its labels without comparing
  // the id would remove a copy that Gmail was never shown to hold.
  control({{"fail", json::array({{{"path", "format=minimal"},
                                  {"times", 100},
                                  {"body", {{"id", "other"}, {"labelIds", {"INBOX"}}}}}})}});
  const auto windowed = run_sync();
  EXPECT_TRUE(windowed.ok) << windowed.line;
  ASSERT_EQ(windowed.gmail["info"].size(), 1u);
  // The expected text stops before the last digit of the id, because either of the two older
  // messages, m00001 or m00002, may be the one asked about first.
  EXPECT_TRUE(windowed.gmail["info"][0].get<std::string>().starts_with(
      "older copies kept for now: couldn't check Gmail still has them (Google said: Gmail answered about another "
      "message than m0000"))
      << windowed.gmail.dump();
  EXPECT_EQ(filed().size(), copies);

  // Switching to Gmail live removes by Message-ID only what Gmail shows it holds: the search
  // for the lookalike finds a message whose Message-ID is another, and "x OR from:bank" is
  // not asked; the copies of the Gmail copy, and the mbox copy Gmail holds, go.
  control({{"clear_failures", true},
           {"clear_log", true},
           {"add", json::array({{{"id", "m9"}, {"text", held}}})},
           {"fail", json::array({{{"path", "rfc822msgid%3Alookalike"},
                                  {"times", 100},
                                  {"body", {{"messages", json::array({{{"id", "m00000"}}})}}}}})}});
  const auto switched = driver("set-live " + kName + " --recent 0 --remove gmail");
  ASSERT_EQ(switched.status, 0) << read_file(folder_.path() / "stderr");
  // A Message-ID with spaces in it would turn into extra search terms. check_for gives no check
  // for such an id, so ` OR ` may not appear in any query.
  for (const auto& r : requests("/messages")) {
    EXPECT_EQ(r["query"]["q"].get<std::string>().find(" OR "), std::string::npos) << r.dump();
  }
  std::vector<std::string> left;
  for (const auto& file : filed()) left.push_back(read_file(file));
  // The three downloaded copies and the imported one that Gmail now holds are gone. The remaining
  // two are looked for by content, whatever order they are in.
  ASSERT_EQ(left.size(), 2u);
  EXPECT_TRUE(
      std::any_of(left.begin(), left.end(), [](const std::string& t) { return t.find("Bank") != std::string::npos; }));
  EXPECT_TRUE(std::any_of(left.begin(), left.end(),
                          [](const std::string& t) { return t.find("Lookalike") != std::string::npos; }));
}

}  // namespace
}  // namespace pemrik_sync
