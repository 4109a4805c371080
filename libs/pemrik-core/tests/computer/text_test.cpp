/*
 * Asks for the text of single files in a linked folder and checks when it is extracted, taken from
 * the store or put off. A manual clock and counting extractors make the time budget exact: quick
 * reads use it up, eager ones go round it. Each outcome leaves a state in the index row, which
 * decides what the next request does. Reading scopes hold the index connection open across
 * requests, which is checked through the process's open descriptors.
 */
#include "pemrik_core/computer/text.hpp"

#include "computer_fixture.hpp"
#include "pemrik_core/extract/extract.hpp"
#include "pemrik_core/in_place/reading.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

namespace pemrik_core::computer::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kLetter = fs::path(PEMRIK_TEST_DATA) / "extract" / "letter.pdf";

// Descriptors of this process open on the drive's index file itself.
int index_descriptors(const fs::path& index) {
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    // The whole path must match, so the WAL companions are not counted. A descriptor that closes
    // during the walk gives an error and an empty path instead of an exception.
    if (fs::read_symlink(entry.path(), error) == index) ++count;
  }
  return count;
}

// Fixture with one linked folder and a clock that moves only when a test or its extractor advances
// it.
class OnDemandTest : public ComputerTest {
protected:
  void SetUp() override {
    ComputerTest::SetUp();
    mount_ = link("personal", "Docs", home_ / "Docs");
    clock_.install();
  }
  // A quick extractor that takes a second of the clock per file and counts its calls.
  void slow_extractor() {
    set_extractors({[this](const fs::path& file, extract::FileKind) -> std::optional<extract::Text> {
                      ++quick_calls_;
                      clock_.advance(1s);
                      return extract::Text("text of " + file.filename().string());
                    },
                    [this](const fs::path& file, extract::FileKind) -> extract::Text {
                      ++full_calls_;
                      // The wording differs from the quick extractor's, so a stored text shows
                      // which of the two produced it. This one leaves the clock alone.
                      return "all of " + file.filename().string();
                    }});
  }
  fs::path file(const std::string& name, std::string_view bytes = "%PDF-1.4") {
    write_file(home_ / "Docs" / name, bytes);
    return home_ / "Docs" / name;
  }
  OnDemand ask(const std::string& name, bool eager = false) {
    // The drive path and the real path must name the same file: the first finds the row and the
    // stored text, the second is what gets read.
    return text_on_demand(drive(), at(mount_.str() + "/" + name), home_ / "Docs" / name, eager);
  }

  VPath mount_;
  ManualClock clock_;
  std::atomic<int> quick_calls_{0};
  std::atomic<int> full_calls_{0};
};

TEST_F(OnDemandTest, ThreeSecondsOfQuickExtractionEveryThirtySecondsAndWhatWaitsIsCounted) {
  slow_extractor();
  for (int i = 0; i < 6; ++i) file("doc" + std::to_string(i) + ".pdf");
  in_place::Reading scope;
  // The counter can already hold a value from earlier work on this thread, so the test compares
  // the difference.
  const std::uint64_t before = in_place::Reading::not_read_yet();
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(ask("doc" + std::to_string(i) + ".pdf").file) << i;
  // Three reads of one second each use up the three seconds, so the next two requests run no
  // extractor and are counted as waiting.
  EXPECT_EQ(quick_calls_.load(), 3);
  EXPECT_FALSE(in_place::extracted_text(drive(), at(mount_.str() + "/doc3.pdf"), home_ / "Docs/doc3.pdf", false));
  EXPECT_FALSE(in_place::extracted_text(drive(), at(mount_.str() + "/doc4.pdf"), home_ / "Docs/doc4.pdf", false));
  EXPECT_EQ(in_place::Reading::not_read_yet() - before, 2u);
  EXPECT_EQ(quick_calls_.load(), 3);
  // The count belongs to a thread: a new one starts at 0 although two files wait on this one.
  std::thread([] { EXPECT_EQ(in_place::Reading::not_read_yet(), 0u); }).join();

  clock_.advance(27s);  // exactly 30 seconds after the window began: still spent
  EXPECT_TRUE(ask("doc3.pdf").deferred);
  clock_.advance(1s);
  // The clock now stands at 31 seconds, past the window, so a new budget begins and the same file
  // is read.
  const auto later = ask("doc3.pdf");
  ASSERT_TRUE(later.file);
  EXPECT_EQ(pemrik_core::testing::read_file(*later.file), "text of doc3.pdf");
  // An eager read is not held to the budget.
  EXPECT_TRUE(ask("doc5.pdf", true).file);
  EXPECT_EQ(full_calls_.load(), 1);
}

TEST_F(OnDemandTest, AChangedPdfIsExtractedOnceStoredAndReadFromTheStoreAfter) {
  std::atomic<int> calls{0};
  set_extractors({[&](const fs::path& path, extract::FileKind kind) {
                    ++calls;
                    return extract::quick_text(path, kind);
                  },
                  {}});
  // The helper first writes a placeholder so that the path exists, and the copy then replaces it
  // with a real PDF.
  fs::copy_file(kLetter, file("letter.pdf"), fs::copy_options::overwrite_existing);
  const auto first = ask("letter.pdf");
  ASSERT_TRUE(first.file);
  EXPECT_EQ(*first.file, root() / ".pemrik/text/.linked/personal/local/Docs/letter.pdf.txt");
  EXPECT_NE(pemrik_core::testing::read_file(*first.file).find("The caf\u00E9 opens at nine"), std::string::npos);
  const auto stored = row("/personal/local/Docs/letter.pdf");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->state, 1);
  EXPECT_EQ(stored->mount, "/personal/local/Docs");
  // The row keeps the stamp of the file as it was read; an equal stamp later means that the stored
  // text still fits.
  EXPECT_EQ(stored->stamp, *in_place::stamp(home_ / "Docs/letter.pdf"));
  EXPECT_TRUE(ask("letter.pdf").file);
  // The second request is answered from the store, so the count stays at one.
  EXPECT_EQ(calls.load(), 1);

  fs::remove(*first.file);  // the row says stored, the text is gone: extracted again
  EXPECT_TRUE(ask("letter.pdf").file);
  EXPECT_EQ(calls.load(), 2);
}

TEST_F(OnDemandTest, FailedRecordingBigAndChangingFilesAreStoredAsThePartsOfTheirStateSay) {
  std::atomic<int> quick{0}, full{0};
  fs::path changing;
  set_extractors({[&](const fs::path& path, extract::FileKind kind) -> std::optional<extract::Text> {
                    ++quick;
                    if (path.filename() == "broken.pdf") return extract::Text(extract::message("could not read it: bad"));
                    // The path is empty until the last part of the test sets it, so no earlier
                    // file takes this branch.
                    if (path == changing) {
                      // Rewriting the file during its own extraction makes the returned text older
                      // than the file.
                      write_file(path, "%PDF-1.4 changed meanwhile");
                      return extract::Text("the letter as it was");
                    }
                    return extract::quick_text(path, kind);
                  },
                  [&](const fs::path&, extract::FileKind) -> extract::Text {
                    ++full;
                    return "read in full";
                  }});
  file("broken.pdf");
  EXPECT_FALSE(ask("broken.pdf").file);
  EXPECT_EQ(row("/personal/local/Docs/broken.pdf")->state, -1);
  EXPECT_FALSE(ask("broken.pdf").file);  // passed over while unchanged
  // A failed file keeps state -1, and a plain request does not try it again while its stamp is the
  // same, which spares the budget.
  EXPECT_EQ(quick.load(), 1);
  EXPECT_TRUE(ask("broken.pdf", true).file);  // an eager read tries again
  EXPECT_EQ(full.load(), 1);

  file("speech.wav", "RIFF");
  EXPECT_FALSE(ask("speech.wav", true).file);
  const auto recording = ask("speech.wav");
  EXPECT_FALSE(recording.file);
  // Without the eager flag a recording is put off rather than recorded as failed.
  EXPECT_TRUE(recording.deferred);

  const fs::path big = file("big.pdf");
  // One byte over the limit. Extending the file this way adds zero bytes without having to build
  // the content in memory.
  fs::resize_file(big, kMaxExtracted + 1);
  const int before = quick.load();
  EXPECT_FALSE(ask("big.pdf").file);
  // The size is checked before the extractor runs, so the count does not move; the row gets state
  // 0, not the -1 of a failure.
  EXPECT_EQ(quick.load(), before);
  EXPECT_EQ(row("/personal/local/Docs/big.pdf")->state, 0);

  changing = file("moving.pdf");
  EXPECT_TRUE(ask("moving.pdf").file);  // the text is kept, the row is not
  // A row here would tie the old text to a file that has already changed, and later requests would
  // take it as current.
  EXPECT_FALSE(row("/personal/local/Docs/moving.pdf"));
}

TEST_F(OnDemandTest, ATextThatCannotBeStoredIsTriedAgainLater) {
  slow_extractor();
  file("doc.pdf");
  // A plain file stands where a directory is needed, so extraction works but storing its text
  // fails. The row must then not claim state 1, since no text is there to read.
  write_file(root() / ".pemrik/text/.linked/personal", "a file where the folder goes");
  EXPECT_FALSE(ask("doc.pdf").file);
  EXPECT_EQ(row("/personal/local/Docs/doc.pdf")->state, -1);
}

TEST_F(OnDemandTest, NestedReadingScopesShareOneConnectionUntilTheOutermostEnds) {
  slow_extractor();
  file("a.pdf");
  file("b.pdf");
  const fs::path index = index_file(drive());
  {
    in_place::Reading outer;
    {
      in_place::Reading inner;
      EXPECT_TRUE(in_place::extracted_text(drive(), at(mount_.str() + "/a.pdf"), home_ / "Docs/a.pdf", false));
      EXPECT_TRUE(in_place::extracted_text(drive(), at(mount_.str() + "/b.pdf"), home_ / "Docs/b.pdf", false));
      // Two reads share one open index file; a connection for each would show as more than one
      // descriptor.
      EXPECT_EQ(index_descriptors(index), 1);
    }
    // Ending the inner scope must not close the connection, because the outer one may still read
    // through it.
    EXPECT_EQ(index_descriptors(index), 1);
  }
  EXPECT_EQ(index_descriptors(index), 0);
  EXPECT_TRUE(in_place::extracted_text(drive(), at(mount_.str() + "/a.pdf"), home_ / "Docs/a.pdf", false));
  // Outside a scope the request opens the index for itself and closes it again before returning.
  EXPECT_EQ(index_descriptors(index), 0);
}

}  // namespace
}  // namespace pemrik_core::computer::testing
