// The whole-computer commands over a fake home: switching the mode on and off, with photo
// search, the exclusion list, a scan asked for while one runs, and the first-run drive that
// reads the whole computer.
#include "pemrik_desktop/commands/files/reading.hpp"
#include "pemrik_desktop_testing/environment.hpp"
#include "pemrik_desktop_testing/harness.hpp"

#include "pemrik_core/computer/scan.hpp"
#include "pemrik_core/computer/switching.hpp"
#include "pemrik_core/computer/text.hpp"
#include "pemrik_core/links/install.hpp"
#include "pemrik_core/live/mounts.hpp"
#include "pemrik_embed_testing/stand_in_models.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

namespace pemrik_desktop {
namespace {

namespace fs = std::filesystem;
namespace computer = pemrik_core::computer;
using nlohmann::json;
using pemrik_core::testing::write_file;
using testing::Harness;
using namespace std::chrono_literals;

using testing::Env;

void write_picture(const fs::path& file) {
  fs::create_directories(file.parent_path());
  const std::string command =
      "/usr/bin/python3 -c 'import sys; from PIL import Image; Image.new(\"RGB\", (400, 300), (200, 30, "
      "30)).save(sys.argv[1])' '" +
      file.string() + "'";
  // A fatal assertion leaves only this helper, so the calling test goes on after a failure. It
  // also requires the function to return void.
  ASSERT_EQ(std::system(command.c_str()), 0);
}

// A home with Documents (a document and a plain text) and Pictures; the document's text comes
// from a stand-in extractor that waits while the gate is closed.
class ReadingTest : public ::testing::Test {
protected:
  // The path is made canonical so that names compared later don't differ by a symbolic link in the
  // temporary folder's path. Members are built in declaration order, so home_ is ready when the
  // three variables are made from it.
  ReadingTest()
      : home_(fs::canonical(home_folder_.path())),
        home_env_("HOME", home_.string()),
        config_env_("XDG_CONFIG_HOME", (home_ / ".config").string()),
        cache_env_("XDG_CACHE_HOME", (home_ / ".cache").string()) {}

  void SetUp() override {
    pemrik_core::links::install();
    computer::set_speech_check([] { return false; });
    // The extractor captures this fixture, so it may not stay installed once the fixture is gone;
    // TearDown takes it out.
    computer::set_extractors(
        {{}, [this](const fs::path&, pemrik_core::extract::FileKind) -> pemrik_core::extract::Text {
           std::unique_lock lock(mutex_);
           // Counted before the wait, so wait_for_extraction can see an extraction that is still
           // held at the gate. The wait releases the mutex, which lets open_gate in.
           ++extracting_;
           changed_.notify_all();
           changed_.wait(lock, [&] { return open_; });
           return std::string("quarterly figures");
         }});
    // The contents are 8 and 11 bytes long, the sizes the first test adds up. Only the PDF goes
    // through the extractor; the plain text doesn't raise its count.
    write_file(home_ / "Documents/report.pdf", "%PDF-1.4");
    write_file(home_ / "Documents/notes.txt", "plain notes");
    fs::create_directories(home_ / "Pictures");
  }
  void TearDown() override {
    // Opened first, so that an extraction still waiting can return.
    open_gate();
    computer::set_extractors({});
    computer::set_speech_check({});
    pemrik_core::live::forget_mounts();
  }

  void open_gate() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // Nothing waits for the gate to close, so nobody is notified. An extraction already past its
  // wait isn't stopped.
  void close_gate() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }
  // Counts from the start of the test, not from this call, and gives up with false after 10
  // seconds.
  bool wait_for_extraction(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return extracting_ >= count; });
  }

  json status(Harness& harness) {
    const auto called = harness.call("reading_status");
    // Not fatal: parsing goes on, and a body that isn't JSON then throws and fails the test.
    EXPECT_TRUE(called.answer.ok()) << called.answer.body;
    return json::parse(called.answer.body);
  }
  // The status once no scan runs and every folder has a finished scan.
  json scanned(Harness& harness) {
    json now;
    // 500 tries 20 ms apart give a scan about 10 seconds, plus the time the calls take.
    for (int tries = 0; tries < 500; ++tries) {
      now = status(harness);
      // An empty folder list must count as unfinished, or the loop below would find nothing to
      // object to and accept it.
      bool done = !now["progress"]["running"].get<bool>() && !now["folders"].empty();
      for (const auto& folder : now["folders"]) done = done && !folder["last_scan"].is_null();
      if (done) return now;
      std::this_thread::sleep_for(20ms);
    }
    // Marks the test failed but still returns the last status, so the caller's checks run on it.
    ADD_FAILURE() << "the scan didn't end: " << now.dump();
    return now;
  }
  // The status once a scan that ended after the one of `before` has ended.
  json scanned_after(Harness& harness, const json& before) {
    json now;
    for (int tries = 0; tries < 500; ++tries) {
      now = scanned(harness);
      // Only the first folder's scan time is compared, so `before` must come from a finished scan
      // with at least one folder. Plain scanned wouldn't do here: the earlier scan already
      // satisfies it.
      if (now["folders"][0]["last_scan"] != before["folders"][0]["last_scan"]) return now;
      std::this_thread::sleep_for(20ms);
    }
    ADD_FAILURE() << "no scan ended after " << before.dump();
    return now;
  }
  static std::vector<std::string> folder_names(const json& status) {
    std::vector<std::string> names;
    for (const auto& folder : status["folders"]) names.push_back(folder["link"]["name"].get<std::string>());
    return names;
  }

  pemrik_core::testing::TempFolder home_folder_;
  const fs::path home_;
  Env home_env_, config_env_, cache_env_;
  std::mutex mutex_;
  // Signals two things, an extraction that has begun and a gate that has opened, so both sides use
  // notify_all and test their own condition again.
  std::condition_variable changed_;
  int extracting_ = 0;
  // Open from the start, so tests that don't use the gate are never held.
  bool open_ = true;
};

TEST_F(ReadingTest, OnLinksAndScansTheHomeFoldersOffUnlinksThemAndEachAnswersAgain) {
  Harness harness;
  auto before = status(harness);
  EXPECT_FALSE(before["settings"]["whole_computer"].get<bool>());
  EXPECT_EQ(before["folders"], json::array());

  EXPECT_EQ(harness.call("reading_mode", R"({"enabled": true})").answer, Answer::null());
  auto on = scanned(harness);
  EXPECT_TRUE(on["settings"]["whole_computer"].get<bool>());
  EXPECT_TRUE(on["settings"]["owns_vault"].get<bool>());
  EXPECT_EQ(folder_names(on), (std::vector<std::string>{"Documents", "Pictures"}));
  EXPECT_EQ(on["folders"][0]["files"], 2);
  // report.pdf and notes.txt, 19 bytes together.
  EXPECT_EQ(on["folders"][0]["bytes"], 8 + 11);
  EXPECT_EQ(on["folders"][0]["link"]["vault"], "computer");
  EXPECT_EQ(on["progress"]["errors"], json::array());
  // The document's text is stored; photo search was left as it was.
  EXPECT_TRUE(
      fs::exists(computer::text_path(harness.drive(), *pemrik_core::vpath::parse("/computer/local/Documents/report.pdf"))));
  EXPECT_FALSE(harness.drive().config()->features.contains("photo_search"));

  // On again changes nothing, and its scan reads nothing again.
  EXPECT_EQ(harness.call("reading_mode", R"({"enabled": true, "photos": false})").answer, Answer::null());
  auto again = scanned_after(harness, on);
  EXPECT_EQ(folder_names(again), folder_names(on));
  EXPECT_EQ(again["folders"][0]["files"], 2);
  // Still 1 after two scans: the unchanged report wasn't extracted again.
  EXPECT_EQ(extracting_, 1);

  // The second round switches off a mode that is already off, and must give the same answer and
  // status.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(harness.call("reading_mode", R"({"enabled": false})").answer, Answer::null());
    auto off = status(harness);
    EXPECT_FALSE(off["settings"]["whole_computer"].get<bool>()) << round;
    EXPECT_EQ(off["folders"], json::array()) << round;
  }
  // The vault stays, and nothing of the home was touched.
  EXPECT_NE(harness.drive().config()->vault_for("computer"), nullptr);
  EXPECT_TRUE(fs::exists(home_ / "Documents/report.pdf"));
}

TEST_F(ReadingTest, AVaultAlreadyNamedComputerRefusesTheModeAndNothingIsLinked) {
  Harness harness;
  // The vault's name differs from the mode's own "computer" only in its capital letter, and that
  // is enough to clash.
  ASSERT_TRUE(harness.drive().add_vault("Computer"));
  EXPECT_EQ(harness.call("reading_mode", R"({"enabled": true, "photos": true})").answer,
            Answer::error("invalid settings: " + std::string(computer::kNameClash)));
  auto settings = harness.drive().config();
  EXPECT_TRUE(settings->link.empty());
  // Photos were asked for in the same call, so the refusal must come before either setting is
  // saved.
  EXPECT_FALSE(settings->features.contains("photo_search"));
}

TEST_F(ReadingTest, WithPhotosPhotoSearchIsSwitchedOnAndTheWindowHearsWhenItIsReady) {
  Env cache("XDG_CACHE_HOME", pemrik_embed::testing::stand_in_root().string());
  pemrik_embed::use_catalogue(pemrik_embed::testing::stand_in_catalogue("photo-colors", "faces-fixed"));
  write_picture(home_ / "Pictures/beach.jpg");
  Harness harness;
  write_picture(harness.root() / "persona/me.jpg");
  EXPECT_EQ(harness.call("reading_mode", R"({"enabled": true, "photos": true})").answer, Answer::null());
  EXPECT_EQ(harness.drive().config()->features.at("photo_search"), "on");
  // The call above answers before the photos are ready; this event marks the end of that work.
  ASSERT_TRUE(harness.app().wait_for_events(1, 20s));
  // The scan prepared the linked photo; the catch-up after it the drive's own.
  EXPECT_EQ(harness.app().events("photos-done"),
            (std::vector<testing::Event>{
                {"photos-done", R"({"message":"Photo search is ready: indexed 1 photos.","ok":true})"}}));
  // There are two pictures, yet both figures are 1: the status counts beach.jpg in the linked
  // folder, while the event counted me.jpg in the drive.
  EXPECT_EQ(scanned(harness)["photos_searchable"], 1);
}

TEST_F(ReadingTest, APhotoModelThatCannotBeDownloadedIsNotReportedAsReady) {
  // The catalogue points at a port on this machine where no server is expected, so the download
  // fails without any outside network. The fixture's new cache folder holds no model to use
  // instead.
  pemrik_embed::use_catalogue(
      pemrik_embed::testing::stand_in_catalogue("photo-colors", "faces-fixed", "http://127.0.0.1:1"));
  Harness harness;
  // Switching on still succeeds; the failed download is told later, by the event.
  EXPECT_EQ(harness.call("reading_mode", R"({"enabled": true, "photos": true})").answer, Answer::null());
  ASSERT_TRUE(harness.app().wait_for_events(1, 20s));
  EXPECT_EQ(harness.app().events("photos-done"),
            (std::vector<testing::Event>{
                {"photos-done", R"({"message":"Couldn't get photo search ready: couldn't download its model: )"
                                R"(invalid settings: couldn't connect to 127.0.0.1:1","ok":false})"}}));
  // The status the window shows says it failed, and why, once the work has ended.
  EXPECT_EQ(status(harness)["photo_search"],
            json({{"on", true}, {"model", "failed"}, {"failure", "couldn't connect to 127.0.0.1:1"}}));
}

TEST_F(ReadingTest, ExclusionsAreSavedWholeOrNotAtAllAndEachSavedListStartsAScan) {
  auto options = Harness::Options{};
  // Declared before the harness and so destroyed after it, because the hook keeps a reference.
  // Atomic, so the hook may run on another thread.
  std::atomic<int> scans = 0;
  options.hooks.start_folder_scan = [&](Desktop&, const pemrik_core::Drive&) { ++scans; };
  Harness harness(std::move(options));
  EXPECT_EQ(harness.call("reading_exclusions", R"({"exclusions": ["*.log", "~/Documents/Private"]})").answer,
            Answer::null());
  // The first pattern is valid, but the second spoils the whole list: the status below still shows
  // the earlier one, and the count of scans stays at 1.
  EXPECT_EQ(harness.call("reading_exclusions", R"({"exclusions": ["*.tmp", "[oops"]})").answer,
            Answer::error("invalid search pattern: error parsing glob '[oops': unclosed character class; missing ']'"));
  EXPECT_EQ(status(harness)["settings"]["exclusions"], json({"*.log", "~/Documents/Private"}));
  EXPECT_EQ(scans, 1);
  // An empty list is a valid save that clears the exclusions, so it starts the second scan.
  EXPECT_EQ(harness.call("reading_exclusions", R"({"exclusions": []})").answer, Answer::null());
  EXPECT_EQ(status(harness)["settings"]["exclusions"], json::array());
  EXPECT_EQ(scans, 2);
}

TEST_F(ReadingTest, AScanAskedForWhileOneRunsIsAnsweredAtOnceAndTheStatusFollowsTheFirst) {
  Harness harness;
  // Closed before the mode is switched on, so the scan is sure to stop inside the report.
  close_gate();
  EXPECT_EQ(harness.call("reading_mode", R"({"enabled": true})").answer, Answer::null());
  // Without this wait the status could be read before the scan had reached the file.
  ASSERT_TRUE(wait_for_extraction(1));
  auto running = status(harness);
  EXPECT_TRUE(running["progress"]["running"].get<bool>());
  const auto again = harness.call("reading_scan");
  EXPECT_EQ(again.answer, Answer::null());
  EXPECT_TRUE(again.before_return);
  open_gate();
  auto done = scanned(harness);
  EXPECT_EQ(done["folders"][0]["files"], 2);
  // The request made during the scan led to no second extraction.
  EXPECT_EQ(extracting_, 1);
}

TEST_F(ReadingTest, AFirstRunDriveThatReadsTheWholeComputerIsMadeAndScanned) {
  Harness harness(Harness::no_drive());
  EXPECT_EQ(harness.call("create_drive", R"({"wholeComputer": true})").answer, Answer::null());
  EXPECT_TRUE(harness.call("drive_status").answer.body.contains("\"exists\":true"));
  // No reading_mode call is made here: creating the drive alone links the folders and starts the
  // scan.
  auto first = scanned(harness);
  EXPECT_TRUE(first["settings"]["whole_computer"].get<bool>());
  EXPECT_EQ(folder_names(first), (std::vector<std::string>{"Documents", "Pictures"}));
  // Photo search has to be asked for; reading the whole computer doesn't bring it along.
  EXPECT_FALSE(harness.drive().config()->features.contains("photo_search"));
}

}  // namespace
}  // namespace pemrik_desktop
