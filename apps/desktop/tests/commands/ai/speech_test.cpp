// Speech recognition here: the status as the recogniser's presence and the waiting flag make
// it, the three commands, and the watch that re-reads waiting recordings once the recogniser
// is installed, polled on a clock the test moves.
#include "pemrik_desktop/commands/ai/speech.hpp"
#include "pemrik_desktop_testing/harness.hpp"

#include "pemrik_core/computer/scan.hpp"
#include "pemrik_core/extract/extract.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace pemrik_desktop {
namespace {

using namespace std::chrono_literals;
using pemrik_core::extract::SPEECH_WANTED;
using testing::Harness;

class Speech : public ::testing::Test {
protected:
  void TearDown() override {
    SPEECH_WANTED.store(false);
    pemrik_core::computer::set_speech_check({});
  }
};

TEST_F(Speech, StatusIsTheRecogniserAndARecordingThatWaited) {
  struct Case {
    bool installed, wanted;
    const char* reply;
  };
  const Case cases[] = {
      {true, false, R"({"allowed":true,"can_ask":false,"undecided":false,"waiting":false})"},
      {false, false, R"({"allowed":false,"can_ask":false,"undecided":false,"waiting":false})"},
      {false, true, R"({"allowed":false,"can_ask":false,"undecided":false,"waiting":true})"},
      {true, true, R"({"allowed":true,"can_ask":false,"undecided":false,"waiting":false})"},
  };
  Harness harness;
  for (const auto& c : cases) {
    pemrik_core::computer::set_speech_check([installed = c.installed] { return installed; });
    SPEECH_WANTED.store(c.wanted);
    EXPECT_EQ(harness.call("speech_status").answer, Answer::value(c.reply));
    EXPECT_EQ(harness.call("ask_speech").answer, Answer::value(c.installed ? "true" : "false"));
  }
  EXPECT_EQ(harness.call("open_speech_settings").answer, Answer::null());
}

TEST_F(Speech, TheWatchStartsTheScanOnceARecordingWaitsAndTheRecogniserIsHere) {
  std::atomic<bool> installed{true};
  std::atomic<int> scans{0};
  Harness::Options options;
  options.hooks.speech_status = [&] { return SpeechStatus{installed.load(), false, false, false}; };
  options.hooks.start_folder_scan = [&](Desktop&, const pemrik_core::Drive&) { ++scans; };
  Harness harness(std::move(options));
  harness.desktop().pool().submit([&] { ask_for_speech_when_needed(harness.desktop()); });
  // Each change waits until the watch has looked and sleeps again.
  ASSERT_TRUE(harness.clock().wait_for_sleepers(1));  // installed, but nothing waits
  installed = false;
  SPEECH_WANTED.store(true);
  EXPECT_EQ(harness.clock().advance_to_next_wakeup(), std::optional<Clock::Duration>(15s));
  ASSERT_TRUE(harness.clock().wait_for_sleepers(1));  // a recording waits, no recogniser
  EXPECT_EQ(scans.load(), 0);
  installed = true;
  EXPECT_EQ(harness.clock().advance_to_next_wakeup(), std::optional<Clock::Duration>(15s));
  for (int i = 0; i < 250 && scans.load() == 0; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(scans.load(), 1);
  EXPECT_EQ(harness.clock().advance_to_next_wakeup(500ms), std::nullopt);
}

}  // namespace
}  // namespace pemrik_desktop
