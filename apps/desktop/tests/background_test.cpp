// The setup step (which starts the speech watch) and the background loop over fake hooks and a clock the test moves: the
// cycle's order, pauses caught by the watcher, the WhatsApp polls, the cloud pass line, the
// `work` lock shared with commands, and an encrypted drive mounted again for a cycle.
#include "pemrik_desktop/background.hpp"
#include "pemrik_desktop/setup.hpp"
#include "pemrik_desktop_testing/harness.hpp"

#include "pemrik_lock/lock.hpp"
#include "pemrik_lock_testing/lock_testing.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>

namespace pemrik_desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Harness;

// Hooks that record what the loop asks of them and behave as the test sets.
struct Fakes {
  // The hooks take this mutex because they run on the desktop's threads while the test changes and
  // reads the fields.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> synced;      // in the order the syncs started
  std::vector<std::string> remembered;  // "{account} {ok} {line}"
  std::vector<std::string> abandoned;   // syncs whose stop came
  std::set<std::string> paused;
  // Accounts whose pause flag gives an error; checked before `paused`, so a key in both sets is
  // unreadable.
  std::set<std::string> unreadable_pause;
  std::set<std::string> held;  // syncs that wait for `release` (or their stop)
  bool released = false;
  int scans = 0;
  int cloud_passes = 0;
  int web_starts = 0;
  int speech_watches = 0;
  std::optional<std::string> cloud_failure;
  bool whatsapp_starts = false;
  std::vector<std::string> stamps;  // given in turn, the last one repeated
  // Keeps counting past the end of `stamps`, so it tells how often the data was looked at.
  std::size_t stamp_calls = 0;

  // The lambdas capture `this`, so the fakes must outlive the harness that is given these hooks.
  Hooks hooks() {
    Hooks hooks;
    hooks.start_folder_scan = [this](Desktop&, const pemrik_core::Drive&) { note([&] { ++scans; }); };
    hooks.sync_cloud = [this](Desktop&, const pemrik_core::Drive&) {
      std::lock_guard lock(mutex);
      ++cloud_passes;
      changed.notify_all();
      // Copied while the lock is held; none means the pass went well.
      return cloud_failure;
    };
    hooks.is_paused = [this](const pemrik_core::Drive&, std::string_view account) -> std::expected<bool, std::string> {
      std::lock_guard lock(mutex);
      if (unreadable_pause.contains(std::string(account))) return std::unexpected(std::string("pause flags unreadable"));
      return paused.contains(std::string(account));
    };
    hooks.sync_account = [this](Desktop&, const pemrik_core::Drive&, std::string_view account,
                                const std::optional<pemrik_core::config::Connection>& linkedin, std::stop_token stop) {
      const std::string key(account);
      std::unique_lock lock(mutex);
      // The suffix shows whether the loop handed over a connection, as in "linkedin:ann with its
      // connection".
      synced.push_back(key + (linkedin ? " with its connection" : ""));
      changed.notify_all();
      // A held sync has already been listed in `synced`, so a test can wait for its start and then
      // act while it hangs. If both the release and the stop have come, it counts as abandoned.
      if (held.contains(key)) {
        std::stop_callback wake(stop, [this] { changed.notify_all(); });
        changed.wait(lock, [&] { return released || stop.stop_requested(); });
        if (stop.stop_requested()) abandoned.push_back(key);
        changed.notify_all();
      }
      // Returned after a stop as well, so a test can tell that the loop drops the outcome of an
      // abandoned sync.
      return AccountOutcome{true, key + ": 3 new"};
    };
    hooks.remember = [this](const pemrik_core::Drive&, std::string_view account, bool ok, std::string_view line) {
      note([&] { remembered.push_back(std::string(account) + (ok ? " ok " : " failed ") + std::string(line)); });
    };
    hooks.start_whatsapp_hidden = [this] {
      std::lock_guard lock(mutex);
      return whatsapp_starts;
    };
    hooks.whatsapp_stamp = [this](const fs::path&) {
      std::lock_guard lock(mutex);
      // With stamps a, a, b the calls read a, a, b, b, b and so on. An empty list gives an empty
      // stamp each time.
      const std::size_t at = std::min(stamp_calls++, stamps.empty() ? 0 : stamps.size() - 1);
      return stamps.empty() ? std::string() : stamps[at];
    };
    hooks.open_web = [this](Desktop&) -> std::expected<void, std::string> {
      note([&] { ++web_starts; });
      return {};
    };
    hooks.ask_for_speech = [this](Desktop&) { note([&] { ++speech_watches; }); };
    return hooks;
  }

  // Takes the mutex itself, so it must not be called by code that already holds it, such as a
  // predicate passed to `wait`.
  template <typename F>
  void note(F change) {
    {
      std::lock_guard lock(mutex);
      change();
    }
    changed.notify_all();
  }

  // `done` runs with the mutex held and can read the fields directly. A patience of zero makes
  // this a single check.
  template <typename P>
  bool wait(P done, std::chrono::seconds patience = 5s) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, patience, done);
  }

  // Stays in force: a held sync that starts later passes straight through.
  void release() {
    note([&] { released = true; });
  }
};

// Runs the real background loop on the harness's pool. The loop sleeps on the manual clock before
// its first cycle, so a test can connect accounts and set the fakes before it lets time move.
class Loop : public ::testing::Test {
protected:
  void SetUp() override { start({}); }

  void start(const std::vector<std::string>& accounts, bool make_drive = true) {
    // The old harness has to be gone first: its loop uses the same fakes and would mix its calls
    // with the new one's.
    harness_.reset();
    auto options = make_drive ? Harness::Options{} : Harness::no_drive();
    options.hooks = fakes_.hooks();
    // Takes the `work` lock and answers, which is enough to see whether a command waits for the
    // cycle.
    options.bodies.emplace_back("import_data", Body{[](Desktop& desktop, const Arguments&) {
                                  auto work = desktop.state().work.lock();
                                  return Answer::value("\"imported\"");
                                }});
    harness_ = std::make_unique<Harness>(std::move(options));
    // The settings live in the drive, so without one the accounts are ignored.
    if (make_drive) connect(accounts);
    // The loop occupies one pool worker for as long as it runs.
    desktop().pool().submit([&desktop = desktop()] { run_background_loop(desktop); });
  }

  void connect(const std::vector<std::string>& accounts, std::vector<std::string> services = {}) {
    harness_->edit([&](pemrik_core::config::Config& settings) {
      settings.connection.clear();
      for (const auto& key : accounts) {
        const auto colon = key.find(':');
        const auto provider = key.substr(0, colon);
        auto listed = services;
        // With no services named, the provider's first one is taken. The provider has to be one
        // that `services_for` knows, since its result is used unchecked.
        if (listed.empty()) listed.emplace_back(pemrik_core::config::services_for(provider)->front());
        settings.connection.push_back({provider, key.substr(colon + 1), "persona", listed, {}, {}, {}, {}});
      }
    });
  }

  Desktop& desktop() { return harness_->desktop(); }
  testing::ManualClock& timer() { return harness_->clock(); }

  // The lines announced so far.
  std::vector<std::string> lines() {
    // Payloads are JSON text, so the expected lines carry their own quotes.
    std::vector<std::string> out;
    for (const auto& event : harness_->app().events("sync-done")) out.push_back(event.payload);
    return out;
  }

  // Runs one cycle from the wait before it to the wait after it.
  void run_cycle_to_its_end() {
    // Counted before the clock moves, so the wait below can't be met by an earlier cycle's pass. A
    // cycle that never reaches the cloud pass can't use this helper.
    const int passes = fakes_.cloud_passes;
    ASSERT_EQ(timer().advance_to_next_wakeup(), std::optional<Clock::Duration>(timer().elapsed() == 0s ? 30s : 900s));
    ASSERT_TRUE(fakes_.wait([&] { return fakes_.cloud_passes > passes; }));
  }

  // Declared before the harness and so destroyed after it; the hooks point into it until the loop
  // has stopped.
  Fakes fakes_;
  std::unique_ptr<Harness> harness_;
};

TEST_F(Loop, ACycleScansSyncsEveryAccountThatIsNotPausedThenPassesTheCloud) {
  connect({"github:ann", "google:ann@example.com", "slack:team", "spotify:ann"});
  fakes_.paused = {"slack:team"};
  run_cycle_to_its_end();
  EXPECT_EQ(fakes_.scans, 1);
  EXPECT_EQ(fakes_.synced, (std::vector<std::string>{"github:ann", "google:ann@example.com", "spotify:ann"}));
  EXPECT_EQ(lines(), (std::vector<std::string>{R"("github:ann: 3 new")", R"("google:ann@example.com: 3 new")", R"("spotify:ann: 3 new")"}));
  EXPECT_EQ(fakes_.remembered, (std::vector<std::string>{"github:ann ok github:ann: 3 new", "google:ann@example.com ok google:ann@example.com: 3 new",
                                                         "spotify:ann ok spotify:ann: 3 new"}));
  // The next cycle starts 900 seconds after this one ended.
  run_cycle_to_its_end();
  // 30 s before the first cycle plus 900 s before the second. The cycles add nothing, because the
  // clock stands still while they run.
  EXPECT_EQ(timer().elapsed(), 930s);
  EXPECT_EQ(fakes_.scans, 2);
}

TEST_F(Loop, APauseDuringASyncAbandonsItWithinHalfASecond) {
  connect({"github:ann"});
  // Without the hold the sync would be over before the watcher's first check.
  fakes_.held = {"github:ann"};
  ASSERT_EQ(timer().advance_to_next_wakeup(), std::optional<Clock::Duration>(30s));
  ASSERT_TRUE(fakes_.wait([&] { return !fakes_.synced.empty(); }));
  // A check finds it still running, the next one finds it paused.
  ASSERT_EQ(timer().advance_to_next_wakeup(), std::optional<Clock::Duration>(500ms));
  // The watcher being asleep again means its first check is over. Pausing earlier could let that
  // check see the flag, and the second 500 ms step would never come.
  ASSERT_TRUE(timer().wait_for_sleepers(1));
  fakes_.note([&] { fakes_.paused.insert("github:ann"); });
  ASSERT_EQ(timer().advance_to_next_wakeup(), std::optional<Clock::Duration>(500ms));
  ASSERT_TRUE(fakes_.wait([&] { return fakes_.cloud_passes == 1; }));
  EXPECT_EQ(lines(), (std::vector<std::string>{R"("github:ann: paused")"}));
  // The hook did return a good outcome, but a paused sync leaves no record.
  EXPECT_TRUE(fakes_.remembered.empty());
  // Waited for, because the abandoned sync winds up by itself and may do so after the cloud pass.
  EXPECT_TRUE(fakes_.wait([&] { return fakes_.abandoned == std::vector<std::string>{"github:ann"}; }));
}

TEST_F(Loop, GoogleSpotifyAndAKnownLinkedInRunToTheirEndUnwatched) {
  connect({"google:ann@example.com", "linkedin:ann", "linkedin:bob"});
  // Takes out the third connection, "linkedin:bob", leaving one Google and one LinkedIn account.
  harness_->edit([](pemrik_core::config::Config& settings) { settings.connection.erase(settings.connection.begin() + 2); });
  fakes_.held = {"google:ann@example.com"};
  fakes_.paused = {};
  ASSERT_EQ(timer().advance_to_next_wakeup(), std::optional<Clock::Duration>(30s));
  ASSERT_TRUE(fakes_.wait([&] { return !fakes_.synced.empty(); }));
  // Nothing watches the pause flag meanwhile.
  EXPECT_FALSE(timer().wait_for_sleepers(1, 200ms));
  // The sync was still held through the wait above, so the missing sleeper doesn't come from a
  // sync that had already ended.
  fakes_.release();
  ASSERT_TRUE(fakes_.wait([&] { return fakes_.cloud_passes == 1; }));
  // Only the LinkedIn sync is handed its connection.
  EXPECT_EQ(fakes_.synced, (std::vector<std::string>{"google:ann@example.com", "linkedin:ann with its connection"}));
}

TEST_F(Loop, AnUnreadablePauseFlagIsThatAccountsLineAndTheRestStillRun) {
  connect({"github:ann", "github:bob", "github:cat"});
  // The middle of three accounts, so a loop that gave up at the error would miss "github:cat".
  fakes_.unreadable_pause = {"github:bob"};
  run_cycle_to_its_end();
  EXPECT_EQ(lines(), (std::vector<std::string>{R"("github:ann: 3 new")", R"("github:bob — pause flags unreadable")",
                                               R"("github:cat: 3 new")"}));
  EXPECT_EQ(fakes_.synced, (std::vector<std::string>{"github:ann", "github:cat"}));
}

TEST_F(Loop, AccountsReadLiveAreNeverSynced) {
  connect({"notion:ann", "slack:team", "github:ann"});
  run_cycle_to_its_end();
  EXPECT_EQ(fakes_.synced, (std::vector<std::string>{"github:ann"}));
  EXPECT_EQ(lines(), (std::vector<std::string>{R"("github:ann: 3 new")"}));
  // Nor when asked for by name.
  auto drive = desktop().state().drive();
  ASSERT_TRUE(drive) << drive.error();
  // Called straight from the test thread while the loop sleeps. The result is an empty list, not
  // an error.
  EXPECT_EQ(sync_accounts(desktop(), *drive, "notion:ann"), std::vector<std::string>{});
  // Still the one sync from the cycle above.
  EXPECT_EQ(fakes_.synced.size(), 1u);
}

TEST_F(Loop, AGivenKeyIsSyncedAloneThenTheCloudPassRuns) {
  connect({"github:ann", "github:bob"});
  auto drive = desktop().state().drive();
  ASSERT_TRUE(drive) << drive.error();
  fakes_.cloud_failure = "The bucket answered 403.";
  // "github:ann" is connected too but not asked for. The failed cloud pass adds a line after the
  // account's and doesn't turn the result into an error.
  EXPECT_EQ(sync_accounts(desktop(), *drive, "github:bob"),
            (std::vector<std::string>{"github:bob: 3 new", "Cloud copy: The bucket answered 403."}));
  EXPECT_EQ(fakes_.synced, (std::vector<std::string>{"github:bob"}));
  // A given key whose flag can't be read (one that names no connection among them) is the
  // step's answer: no run, no record, no cloud pass.
  fakes_.unreadable_pause = {"github:zed"};
  EXPECT_EQ(sync_accounts(desktop(), *drive, "github:zed"), std::unexpected(std::string("pause flags unreadable")));
  // The one pass belongs to the first call.
  EXPECT_EQ(fakes_.cloud_passes, 1);
  EXPECT_EQ(fakes_.remembered, (std::vector<std::string>{"github:bob ok github:bob: 3 new"}));
}

TEST_F(Loop, AFailedCloudPassAnnouncesOneLineAndAGoodOneNone) {
  // The good pass goes first, so the single line expected at the end must come from the failing
  // one.
  run_cycle_to_its_end();
  EXPECT_TRUE(lines().empty());
  fakes_.cloud_failure = "The bucket answered 403.";
  run_cycle_to_its_end();
  // The cycle helper returns once the cloud hook was called, which is before its failure is
  // announced.
  ASSERT_TRUE(harness_->app().wait_for_events(1));
  EXPECT_EQ(lines(), (std::vector<std::string>{R"("Cloud copy: The bucket answered 403.")"}));
}

TEST_F(Loop, UnreadableSettingsSkipTheSyncsAndAnnounceNothing) {
  connect({"github:ann"});
  // Puts a string where the version goes, so the settings no longer load although the drive folder
  // is there.
  std::ofstream(harness_->root() / ".pemrik" / "config.toml") << "version = \"one\"\n";
  ASSERT_EQ(timer().advance_to_next_wakeup(), std::optional<Clock::Duration>(30s));
  ASSERT_TRUE(fakes_.wait([&] { return fakes_.scans == 1; }));
  // The loop being asleep again shows the cycle is over; otherwise the checks for things that
  // didn't happen could pass too early.
  ASSERT_TRUE(timer().wait_for_sleepers(1));
  EXPECT_TRUE(fakes_.synced.empty());
  EXPECT_EQ(fakes_.cloud_passes, 0);
  EXPECT_TRUE(lines().empty());
  // A cycle cut short is followed by the usual wait, not a quick retry.
  EXPECT_EQ(timer().advance_to_next_wakeup(), std::optional<Clock::Duration>(900s));
}

TEST_F(Loop, NoDriveOrALockedOneSkipsEveryCycleQuietly) {
  // Replaces the loop from `SetUp`, which had a drive, so the first wait is 30 s again.
  start({}, false);
  // Each skipped cycle ends with the loop asleep again.
  auto skip_cycle = [&](Clock::Duration after) {
    // A skipped cycle calls no hook that could be waited for, so the loop's sleep is the sign that
    // it ended.
    ASSERT_EQ(timer().advance_to_next_wakeup(), std::optional<Clock::Duration>(after));
    ASSERT_TRUE(timer().wait_for_sleepers(1));
  };
  skip_cycle(30s);
  skip_cycle(900s);
  // A locked drive: its image beside a folder without settings, and no key for it here.
  fs::create_directories(harness_->root());
  fs::create_directories(harness_->folder() / "Pemrik.encrypted");
  skip_cycle(900s);
  EXPECT_EQ(fakes_.scans, 0);
  fs::remove_all(harness_->folder() / "Pemrik.encrypted");
  // The same loop finds the new drive at its next cycle, without a restart.
  ASSERT_TRUE(pemrik_core::Drive::create(harness_->root()));
  run_cycle_to_its_end();
  EXPECT_EQ(fakes_.scans, 1);
  // Covers the whole test, the cycle that ran included: with no accounts connected it announces
  // nothing either.
  EXPECT_EQ(harness_->app().event_count(), 0u);
}

TEST_F(Loop, AnEncryptedDriveLeftDetachedIsAttachedForTheCycle) {
  if (auto why = pemrik_lock::testing::why_no_fuse()) GTEST_SKIP() << "mounts an encrypted drive, but " << *why;
  const fs::path root = harness_->root();
  auto done = pemrik_lock::encrypt(root, *harness_->state().secrets, {10});
  ASSERT_TRUE(done) << done.error().message();
  // Unmounted by something other than the lock: no marker, so work attaches it again.
  ASSERT_EQ(std::system(("fusermount3 -u '" + root.string() + "'").c_str()), 0);
  // Makes sure of the starting point, so the unlocked state at the end is the cycle's doing.
  ASSERT_EQ(pemrik_lock::state(root), pemrik_lock::State::Locked);
  run_cycle_to_its_end();
  EXPECT_EQ(fakes_.scans, 1);
  EXPECT_EQ(pemrik_lock::state(root), pemrik_lock::State::Unlocked);
}

TEST_F(Loop, ACommandThatNeedsWorkWaitsForTheCycle) {
  connect({"google:ann@example.com"});
  // Keeps the cycle inside its sync, and so holding the `work` lock, while the command is sent.
  fakes_.held = {"google:ann@example.com"};
  ASSERT_EQ(timer().advance_to_next_wakeup(), std::optional<Clock::Duration>(30s));
  ASSERT_TRUE(fakes_.wait([&] { return !fakes_.synced.empty(); }));
  auto import = harness_->start("import_data", R"({"connector": "chatgpt", "source": "/x.zip", "vault": "persona"})");
  // Real time, giving the command a chance to finish if it didn't wait.
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(import.answered());
  fakes_.release();
  EXPECT_EQ(import.wait().answer, Answer::value("\"imported\""));
  // The import was answered after the cycle had gone on to its cloud pass, so the lock covers more
  // than the syncs.
  EXPECT_EQ(fakes_.cloud_passes, 1);
}

// Points HOME into the temporary folder for the test and puts it back afterwards, unsetting it if
// it wasn't set before. The sync is held, so the cycle stops there and the clock steps before it
// can be counted.
class WhatsApp : public Loop {
protected:
  void SetUp() override {
    Loop::SetUp();
    const char* home = std::getenv("HOME");
    saved_home_ = home ? std::optional<std::string>(home) : std::nullopt;
    ::setenv("HOME", harness_->folder().c_str(), 1);
    connect({"whatsapp:me"}, {"chats", "background"});
    fakes_.held = {"whatsapp:me"};
  }
  void TearDown() override {
    // Lets the held sync end before the harness is taken down.
    fakes_.release();
    if (saved_home_) ::setenv("HOME", saved_home_->c_str(), 1);
    else ::unsetenv("HOME");
  }

  // Moves the clock on until the sync starts; the number of one-second polls before it.
  std::size_t polls_before_the_sync() {
    EXPECT_EQ(timer().advance_to_next_wakeup(), std::optional<Clock::Duration>(30s));
    // Looks without waiting whether the sync has started, and otherwise moves to the next poll. If
    // nobody goes to sleep within a real second, it gives up, so a stuck loop can't hang the test.
    while (!fakes_.wait([&] { return !fakes_.synced.empty(); }, 0s))
      if (!timer().advance_to_next_wakeup(1s)) break;
    std::lock_guard lock(fakes_.mutex);
    // The first stamp is the one later stamps are compared with, so 6 readings are 5 polls. Zero
    // stands for no reading as well as for a single one.
    return fakes_.stamp_calls == 0 ? 0 : fakes_.stamp_calls - 1;
  }

  std::optional<std::string> saved_home_;
};

TEST_F(WhatsApp, AStartedAppIsWatchedUntilItsDataChangedAndHeldStillThreeTimes) {
  fakes_.whatsapp_starts = true;
  // The first reading is a, poll 1 still a, poll 2 the change to b; polls 3, 4 and 5 find b
  // unchanged, which makes five.
  fakes_.stamps = {"a", "a", "b"};
  EXPECT_EQ(polls_before_the_sync(), 5u);
}

TEST_F(WhatsApp, DataThatNeverChangesEndsTheWatchAfterThirtyPolls) {
  fakes_.whatsapp_starts = true;
  // The one stamp is repeated for each call: 31 readings, of which the first is no poll.
  fakes_.stamps = {"a"};
  EXPECT_EQ(polls_before_the_sync(), 30u);
}

TEST_F(WhatsApp, AnAppAlreadyRunningIsSyncedAtOnce) {
  // `whatsapp_starts` stays false, so the hook reports that it started nothing. The stamps would
  // change if they were watched.
  fakes_.stamps = {"a", "b"};
  EXPECT_EQ(polls_before_the_sync(), 0u);
}

TEST_F(WhatsApp, WithoutTheBackgroundServiceTheAppIsLeftAlone) {
  // Connects the same account without "background", replacing the connection from `SetUp`.
  connect({"whatsapp:me"}, {"chats"});
  fakes_.whatsapp_starts = true;
  EXPECT_EQ(polls_before_the_sync(), 0u);
  // Checked separately, because the helper gives 0 for a single reading too.
  EXPECT_EQ(fakes_.stamp_calls, 0u);
}

TEST(Setup, EnsuresTheAboutMeFileTitlesTheWindowAndStartsWebAccessAndTheLoop) {
  // Declared before the harness so that the hooks stay valid until its desktop is gone.
  Fakes fakes;
  Harness::Options options;
  options.hooks = fakes.hooks();
  Harness harness(std::move(options));
  harness.edit([](pemrik_core::config::Config& settings) { settings.web = pemrik_core::config::WebSettings{true}; });
  // Removed so that its presence after setup proves setup wrote it.
  fs::remove(harness.root() / "persona" / "about-me.md");
  run_setup(harness.desktop());
  EXPECT_TRUE(fs::exists(harness.root() / "persona" / "about-me.md"));
  EXPECT_EQ(harness.app().titles(), (std::vector<std::pair<std::string, std::string>>{{"main", "Pemrik"}}));
  // Waited for instead of compared, so the test doesn't depend on the hook having run when setup
  // returns.
  EXPECT_TRUE(fakes.wait([&] { return fakes.web_starts == 1; }));
  EXPECT_TRUE(fakes.wait([&] { return fakes.speech_watches == 1; }));
  // The loop's first wait, which shows that setup started the loop.
  EXPECT_EQ(harness.clock().advance_to_next_wakeup(), std::optional<Clock::Duration>(30s));
  EXPECT_TRUE(fakes.wait([&] { return fakes.scans == 1; }));
}

TEST(Setup, AnAboutMeFileThatCantBeMadeIsReportedAndSetupGoesOn) {
  Harness harness;
  // A plain file takes the folder's place, so nothing can be created below it.
  fs::remove_all(harness.root() / "persona");
  std::ofstream(harness.root() / "persona") << "in the way";
  ::testing::internal::CaptureStderr();
  run_setup(harness.desktop());
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(printed.starts_with("persona: ")) << printed;
  // One newline: the problem is reported in a single line.
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1);
  EXPECT_EQ(harness.app().titles().size(), 1u);
  // The loop starts all the same.
  EXPECT_TRUE(harness.clock().wait_for_sleepers(1));
}

TEST(Setup, WebAccessWaitsForTheSettingsToAskForIt) {
  Harness harness;
  // The settings don't ask for web access yet, so this returns without leaving an error.
  start_web_access(harness.desktop());
  EXPECT_EQ(harness.state().web_state.lock()->last_error, std::nullopt);
  harness.edit([](pemrik_core::config::Config& settings) { settings.web = pemrik_core::config::WebSettings{true}; });
  start_web_access(harness.desktop());
  // The same call now goes on until it misses the token, which the harness's empty secret store
  // can't supply. The error proves that the setting was read.
  EXPECT_EQ(harness.state().web_state.lock()->last_error, "Paste your ngrok token first (step 2 below).");
}

}  // namespace
}  // namespace pemrik_desktop
