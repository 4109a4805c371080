#include "pemrik_core/recall/reading.hpp"

#include "pemrik_core/files.hpp"
#include "pemrik_core/recall/candidates.hpp"
#include "stage_fixture.hpp"

#include <gtest/gtest.h>

namespace pemrik_core::recall {
namespace {

using RecallReading = testing::RecallStageTest;

// One read of each file counts its passages and lengths, and keeps the files holding a key
// with those passages, on one thread or many alike: without bounds and with them (undated
// passages then left out), a file read in Latin-1 as its text, a binary file not at all.
TEST_F(RecallReading, CountsEveryFileAndKeepsThoseHoldingAKey) {
  write("/read/notes.md", "a quiet harbour\n\nthe harbour boats at dawn\n");
  write("/read/other.md", "nothing to see here at all\n");
  write("/read/latin1.md", "caf\xE9 by the harbour\n");
  write("/read/binary.txt", std::string("harbour\0\0\0\x01\x02", 12));
  write("/read/log.md",
        "## Monday 4 March 2024\n- 09:15 \u00B7 **Ana**: harbour walk\n- 09:20 \u00B7 **Ana**: tea\n"
        "## Monday 11 March 2024\n- 10:00 \u00B7 **Ben**: the harbour again\n");
  struct Case {
    std::string question;
    DateBounds bounds;
    std::uint64_t passages, length;
    std::vector<std::string> kept;  // in walk order
    std::vector<std::uint64_t> df;
  };
  using std::chrono::year;
  const std::vector<Case> cases = {
      // One passage each for the paragraphs of three files, three for the log's entries.
      {"harbour", {}, 6, 33, {"latin1.md", "log.md", "notes.md"}, {4}},
      {"harbour boats", {}, 6, 33, {"latin1.md", "log.md", "notes.md"}, {1, 4}},
      {"nothing", {}, 6, 33, {"other.md"}, {1}},
      {"the", {}, 6, 33, {}, {}},
      // The paragraphs are dated by their files' time, the 9th; two entries are of the 4th.
      {"harbour", {year{2024} / 3 / 1, year{2024} / 3 / 5}, 2, 9, {"log.md"}, {1}},
      {"harbour", {std::nullopt, year{2024} / 3 / 31}, 6, 33, {"latin1.md", "log.md", "notes.md"}, {4}},
  };
  RecallOptions options;
  options.path = path("/read");
  const auto root = recall_root(drive(), Access::owner(), options);
  ASSERT_TRUE(root);
  files::HeldRoot held(drive().root());
  for (const auto& c : cases) {
    for (const unsigned workers : {1u, 4u}) {
      auto files = candidate_files(drive(), Access::owner(), options, *root);
      ASSERT_TRUE(files && files->tree);
      const FirstRead read = read_files(drive(), *files->tree, analyse(c.question), c.bounds, workers);
      EXPECT_EQ(read.passages, c.passages) << c.question << " " << workers;
      EXPECT_EQ(read.total_length, c.length) << c.question << " " << workers;
      std::vector<std::string> kept;
      for (const auto& file : read.files) kept.emplace_back(file.last());
      EXPECT_EQ(kept, c.kept) << c.question << " " << workers;
      std::uint64_t held_passages = 0;
      for (const auto& file : read.files) held_passages += file.count;
      EXPECT_EQ(read.held.size(), held_passages);
      EXPECT_EQ(read.key_counts.size(), read.held.size() * analyse(c.question).keys.size());
      EXPECT_EQ(c.df.empty() ? std::vector<std::uint64_t>{} : read.df, c.df) << c.question;
    }
  }
}

}  // namespace
}  // namespace pemrik_core::recall
