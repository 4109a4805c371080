/*
 * Runs whole scans over linked folders in a temporary home and compares the index rows, stored
 * texts and published progress with what lies on disk. The fixture's extractor counts its calls
 * and runs a hook before each one, so a test can change settings or block in the middle of a scan.
 * Scans, exclusion edits and pruning work on the same index, and the writer lock decides which may
 * run. Tests edit the settings between or during scans and check what is kept, what is forgotten
 * and which error comes back.
 */
#include "pemrik_core/computer/scan.hpp"

#include "computer_fixture.hpp"
#include "pemrik_core/computer/switching.hpp"
#include "pemrik_core/extract/extract.hpp"
#include "pemrik_core/faces/index.hpp"
#include "pemrik_core/photos/index.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <latch>
#include <thread>

namespace pemrik_core::computer::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kData = PEMRIK_TEST_DATA;

// Fixture for scans: HOME points at the temporary home, speech is switched off and extraction goes
// through a counting wrapper around the real extractor.
class ScanTest : public ComputerTest {
protected:
  void SetUp() override {
    ComputerTest::SetUp();
    const char* home = std::getenv("HOME");
    // The value is copied into a string because the pointer from getenv may become invalid once
    // setenv replaces the variable.
    saved_home_ = home ? std::optional<std::string>(home) : std::nullopt;
    ::setenv("HOME", home_.c_str(), 1);
    set_speech_check([] { return false; });
    // The document extractor, counted; recordings give no text while speech is not allowed,
    // as they do without the recogniser.
    set_extractors({{}, [this](const fs::path& file, extract::FileKind kind) -> extract::Text {
                      ++extracted_;
                      if (on_extract_) on_extract_(file);
                      // Empty text from a recording is not a failure: the scan records state -2
                      // and asks again next time.
                      if (kind == extract::FileKind::Recording) return std::string();
                      return extract::extract_file(file, kind);
                    }});
  }
  void TearDown() override {
    // A HOME that was unset before is unset again rather than left empty, so later tests in the
    // process see the same environment.
    if (saved_home_) ::setenv("HOME", saved_home_->c_str(), 1);
    else ::unsetenv("HOME");
    ComputerTest::TearDown();
  }

  // Documents: real documents, plain texts, a disk image, tool folders and a private folder.
  VPath documents() {
    const fs::path docs = home_ / "Documents";
    fs::create_directories(docs);
    fs::copy_file(kData / "extract/letter.pdf", docs / "letter.pdf");
    fs::copy_file(kData / "extract/report.docx", docs / "report.docx");
    fs::copy_file(kData / "../../../pemrik-recognition/tests/data/speech.wav", docs / "speech.wav");
    write_file(docs / "notes.txt", "plain notes");
    write_file(docs / "readme.md", "# read me");
    write_file(docs / "backup.dmg", "disk image");
    write_file(docs / "app/node_modules/lib/doc.pdf", "%PDF");
    write_file(docs / "app/target/release/out.pdf", "%PDF");
    write_file(docs / "app/main.rs", "fn main() {}");
    write_file(docs / "Private/tax.pdf", "%PDF");
    const VPath mount = link("computer", "Documents", docs, true);
    // The exclusion is written with a tilde, so it matches the test's folder only because SetUp
    // pointed HOME there.
    edit([](config::Config& settings) { settings.reading.exclusions.push_back("~/Documents/Private"); });
    return mount;
  }

  std::optional<std::string> saved_home_;
  // Atomic because a scan can run on another thread, as in the test that starts one with
  // std::async.
  std::atomic<int> extracted_{0};
  // Called on the scanning thread before the file is extracted; a hook that blocks therefore holds
  // up the scan.
  std::function<void(const fs::path&)> on_extract_;
};

TEST_F(ScanTest, RowsAndStatesFollowEachEntryAndASecondScanChangesNothing) {
  const VPath mount = documents();
  // An older scan's row of a Markdown file, with its stored text.
  {
    auto db = open(drive());
    ASSERT_TRUE(db->run("INSERT INTO files VALUES ('/computer/local/Documents/readme.md', '/computer/local/Documents', 'f:1:1s', 1, 1)"));
  }
  write_file(text_path(drive(), at("/computer/local/Documents/readme.md")), "old text");
  // A real drive file at the same path as a linked one hides it.
  const fs::path downloads = home_ / "Downloads";
  write_file(downloads / "other.pdf", "%PDF broken");
  write_file(downloads / "shadow.pdf", "%PDF");
  link("computer", "Downloads", downloads);
  write_file(root() / "computer/local/Downloads/shadow.pdf", "the drive's own");

  ASSERT_TRUE(scan(drive()));
  const auto found = rows();
  std::map<std::string, std::int64_t> states;
  for (const auto& r : found) states[r.path] = r.state;
  // State 0 marks the folders, 1 a stored text, -2 the recording without text and -1 the broken
  // PDF. The plain texts, the source file, the disk image, the tool folders' contents, the
  // excluded folder and the shadowed PDF get no row.
  EXPECT_EQ(states, (std::map<std::string, std::int64_t>{{"/computer/local/Documents", 0},
                                                          {"/computer/local/Documents/app", 0},
                                                          {"/computer/local/Documents/letter.pdf", 1},
                                                          {"/computer/local/Documents/report.docx", 1},
                                                          {"/computer/local/Documents/speech.wav", -2},
                                                          {"/computer/local/Downloads/other.pdf", -1}}));
  EXPECT_TRUE(row("/computer/local/Documents/app")->stamp.starts_with("d:"));
  EXPECT_EQ(row("/computer/local/Documents/letter.pdf")->size, static_cast<std::int64_t>(fs::file_size(home_ / "Documents/letter.pdf")));
  EXPECT_NE(pemrik_core::testing::read_file(text_path(drive(), at("/computer/local/Documents/letter.pdf")))
                .find("The caf\u00E9 opens at nine"),
            std::string::npos);
  // The row inserted by hand is gone from the states above, and the text stored for it has to go
  // with it, or it would stay behind with no row to find it by.
  EXPECT_FALSE(fs::exists(text_path(drive(), at("/computer/local/Documents/readme.md"))));

  const auto progress = *published(drive());
  // The record stays published after the scan ends, with running turned off, so the final counts
  // and errors can still be read.
  EXPECT_FALSE(progress.running);
  // The shadowed file and the Downloads root (a real drive folder now) are not counted.
  EXPECT_EQ(progress.total, 11u);
  EXPECT_EQ(progress.done, 9u);
  ASSERT_EQ(progress.errors.size(), 1u);
  EXPECT_TRUE(progress.errors[0].starts_with("/computer/local/Downloads/other.pdf: ")) << progress.errors[0];

  // Unchanged: only the recording (waiting for speech) and the failed file are read again.
  const int before = extracted_.load();
  // The write time shows more than the content would: a text rewritten with the same bytes would
  // still fail the later comparison.
  const auto kept_time = fs::last_write_time(text_path(drive(), at("/computer/local/Documents/letter.pdf")));
  ASSERT_TRUE(scan(drive()));
  EXPECT_EQ(rows(), found);
  EXPECT_EQ(extracted_.load() - before, 2);
  EXPECT_EQ(fs::last_write_time(text_path(drive(), at("/computer/local/Documents/letter.pdf"))), kept_time);
  (void)mount;
}

TEST_F(ScanTest, WithoutFolderLinksAScanMakesNoIndexButOneLeftFromEarlierLinksIsPruned) {
  ASSERT_TRUE(scan(drive()));
  // With no folder link and no index there is nothing to do, so the scan succeeds without creating
  // a file or publishing progress.
  EXPECT_FALSE(fs::exists(index_file(drive())));
  EXPECT_FALSE(published(drive()));

  documents();
  ASSERT_TRUE(scan(drive()));
  ASSERT_FALSE(rows().empty());
  edit([](config::Config& settings) { settings.link.clear(); });
  // The index now exists, so a scan with no links left still has work: it removes the rows of the
  // links that went away.
  ASSERT_TRUE(scan(drive()));
  EXPECT_TRUE(rows().empty());
}

TEST_F(ScanTest, AScanWhileTheWriterLockIsHeldReturnsAtOnceAndABrokenLockIsAnError) {
  documents();
  {
    auto held = writer(drive())->lock();
    ASSERT_TRUE(held);
    // A busy writer lock is not an error. The scan reports success but does no work, so success
    // alone does not mean that the rows are up to date.
    EXPECT_TRUE(scan(drive()));
    EXPECT_FALSE(published(drive()));
    EXPECT_TRUE(rows().empty());
  }
  try {
    auto held = writer(drive())->lock();
    // The exception unwinds through the held guard and leaves the lock broken for good, unlike the
    // normal release at the end of the block above.
    throw std::runtime_error("a task failed");
  } catch (const std::runtime_error&) {
  }
  auto broken = scan(drive());
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().message().starts_with("invalid settings: Couldn't read the folder index: "))
      << broken.error().message();
  auto exclusions = set_exclusions(drive(), {"*.iso"});
  ASSERT_FALSE(exclusions);
  // Editing exclusions takes the same writer lock, so it fails with the very same error as the
  // scan.
  EXPECT_EQ(exclusions.error(), broken.error());
}

TEST_F(ScanTest, ALinkAddedDuringAScanStopsItAndOtherSettingsChangesDoNot) {
  documents();
  const fs::path extra = home_ / "Extra";
  fs::create_directories(extra);
  bool once = false;
  on_extract_ = [&](const fs::path&) {
    // The exchange lets the first extraction through to the edit and turns later ones away, so the
    // settings change once per scan.
    if (std::exchange(once, true)) return;
    // The same reach, written again: not a change that matters to the scan.
    edit([](config::Config& settings) { settings.vault.front().description = "changed"; });
  };
  ASSERT_TRUE(scan(drive()));
  EXPECT_TRUE(row("/computer/local/Documents/letter.pdf"));

  // The hook runs only when something is extracted, and over unchanged files that would be just
  // the waiting recording; the removed text leaves the letter without its stored copy as well.
  fs::remove(text_path(drive(), at("/computer/local/Documents/letter.pdf")));
  once = false;
  on_extract_ = [&](const fs::path&) {
    if (std::exchange(once, true)) return;
    edit([&](config::Config& settings) {
      // A new folder link changes what the scan should walk, so the running scan stops with an
      // error instead of finishing on the old list.
      settings.link.push_back(config::Link{config::LinkKind::Folder, "computer", "Extra", extra.string(), {}});
    });
  };
  auto stopped = scan(drive());
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().message(), "invalid settings: Folder settings changed. Scan again to continue.");
  // The reason for stopping is also the last published error, so a reader of the progress sees it
  // without the scan's return value.
  EXPECT_EQ(published(drive())->errors.back(), stopped.error().message());
}

TEST_F(ScanTest, ExclusionsWaitForARunningScanThenSaveAndPrune) {
  documents();
  // The first latch tells the test that the scan is inside an extraction, the second keeps it
  // there. Both are declared before the futures, which wait for their threads on destruction, so
  // the threads cannot outlive the latches.
  std::latch started(1), release(1);
  bool first = true;
  on_extract_ = [&](const fs::path&) {
    if (!std::exchange(first, false)) return;
    started.count_down();
    release.wait();
  };
  auto scanning = std::async(std::launch::async, [&] { return scan(drive()); });
  started.wait();
  auto editing = std::async(std::launch::async, [&] { return set_exclusions(drive(), {"*.pdf", "*.docx"}); });
  // An EXPECT is needed here. An ASSERT would return before the release, and the futures would
  // then wait forever for a scan that is still blocked.
  EXPECT_EQ(editing.wait_for(300ms), std::future_status::timeout);
  release.count_down();
  ASSERT_TRUE(scanning.get());
  ASSERT_TRUE(editing.get());
  // The new list replaces the old one whole: the entry for the private folder is gone.
  EXPECT_EQ(drive().config()->reading.exclusions, (std::vector<std::string>{"*.pdf", "*.docx"}));
  // Saving the exclusions also prunes: the letter's row and text vanish without another scan,
  // while the recording, which no new pattern matches, keeps its row.
  EXPECT_FALSE(row("/computer/local/Documents/letter.pdf"));
  EXPECT_FALSE(fs::exists(text_path(drive(), at("/computer/local/Documents/letter.pdf"))));
  EXPECT_TRUE(row("/computer/local/Documents/speech.wav"));

  // One bad pattern between two good ones refuses the whole list, so the saved exclusions stay as
  // they were.
  auto bad = set_exclusions(drive(), {"*.iso", "[", "*.img"});
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().is<error::Pattern>());
  EXPECT_EQ(drive().config()->reading.exclusions, (std::vector<std::string>{"*.pdf", "*.docx"}));
}

TEST_F(ScanTest, RemovingALinkThenPruningForgetsItsRowsTextsPhotosAndFaces) {
  // Pruning a drive without an index succeeds and must not create one.
  EXPECT_TRUE(prune(drive()));
  EXPECT_FALSE(fs::exists(index_file(drive())));
  documents();
  const fs::path pictures = home_ / "Pictures";
  write_file(pictures / "scan.pdf", "%PDF");
  link("computer", "Pictures", pictures);
  ASSERT_TRUE(scan(drive()));
  ASSERT_TRUE(row("/computer/local/Pictures/scan.pdf"));
  {
    // The photo is planted by hand in the photo index, the face index, the stored texts and the
    // file rows, since pruning has to clear each of these places. No picture file is needed on
    // disk.
    auto photos_db = photos::open_file(drive(), photos::kLinkedIndex);
    ASSERT_TRUE(photos_db);
    ASSERT_TRUE(photos_db->run("INSERT INTO unreadable VALUES ('/computer/local/Pictures/beach.jpg', 1, 1)"));
    auto faces_db = faces::open_file(drive(), faces::kLinkedFile);
    ASSERT_TRUE(faces_db);
    ASSERT_TRUE(faces_db->run("INSERT INTO photos VALUES ('/computer/local/Pictures/beach.jpg', 'c0ffee', NULL)"));
  }
  write_file(text_path(drive(), at("/computer/local/Pictures/beach.jpg")), "text of a photo");
  {
    auto db = open(drive());
    ASSERT_TRUE(db->run("INSERT INTO files VALUES ('/computer/local/Pictures/beach.jpg', '/computer/local/Pictures', 'f:1:1s', 1, 1)"));
  }
  // Removing the link from the settings forgets nothing by itself; the prune that follows compares
  // the indexes with the links that are left.
  edit([](config::Config& settings) { std::erase_if(settings.link, [](const auto& l) { return l.name == "Pictures"; }); });
  ASSERT_TRUE(prune(drive()));
  for (const auto& r : rows()) EXPECT_FALSE(r.path.starts_with("/computer/local/Pictures")) << r.path;
  EXPECT_TRUE(row("/computer/local/Documents/letter.pdf"));
  EXPECT_FALSE(fs::exists(text_path(drive(), at("/computer/local/Pictures/scan.pdf"))));
  EXPECT_FALSE(fs::exists(text_path(drive(), at("/computer/local/Pictures/beach.jpg"))));
  EXPECT_EQ(photos::linked_count(drive()), 0u);
  auto linked_stamps = photos::linked_stamps(drive());
  ASSERT_TRUE(linked_stamps);
  EXPECT_TRUE(linked_stamps->empty());
  auto faces_db = faces::open_file(drive(), faces::kLinkedFile);
  auto left = faces::linked_stamps(*faces_db);
  ASSERT_TRUE(left);
  EXPECT_TRUE(left->empty());
}

}  // namespace
}  // namespace pemrik_core::computer::testing
