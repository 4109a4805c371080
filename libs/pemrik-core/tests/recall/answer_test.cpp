#include "pemrik_core/recall/answer.hpp"

#include "pemrik_core/files.hpp"
#include "pemrik_core/recall/candidates.hpp"
#include "stage_fixture.hpp"

#include <gtest/gtest.h>

namespace pemrik_core::recall {
namespace {

using RecallAnswer = testing::RecallStageTest;

// The hits of a question over the fixture's chat and notes, after the first read and the
// ranking, with `change` run on the drive between the ranking and the answer.
std::vector<std::string> answer(const Drive& drive, const RecallOptions& options,
                                const std::function<void()>& change = [] {}) {
  const auto root = recall_root(drive, Access::owner(), options);
  files::HeldRoot held(drive.root());
  auto files = candidate_files(drive, Access::owner(), options, *root);
  const Question question = analyse(options.query);
  const DateBounds bounds{options.after, options.before};
  FirstRead read = read_files(drive, *files->tree, question, bounds, 2);
  const Ranking ranking = rank(read, question, options);
  change();
  Fillings fillings(drive, read.files, ranking, bounds, 2);
  std::vector<std::string> shown;
  for (const auto& hit : select_hits(fillings, read.files, ranking, question, options))
    shown.push_back(hit.context ? context_header(hit) : header(hit) + " " + std::to_string(hit.text.size()));  // bytes
  return shown;
}

// Each ranked hit comes with its context, within the limit and the budget: the owner's turn
// with the reply, the reply with the owner's turn; the budget ends the answer at the first
// ranked hit that no longer fits; a passage gone from its file by the time the answer is made
// is left out.
TEST_F(RecallAnswer, HitsWithTheirContextWithinLimitAndBudget) {
  write("/personal/notes/boats.md", "the boats of Lisbon\n");
  const std::string you = "/personal/chats/2024-05.md:4 \u00B7 2024-05-03T09:30:00 \u00B7 You";
  const std::string reply = "\u21B3 line 7 \u00B7 2024-05-03T09:31:00 \u00B7 Assistant";
  struct Case {
    std::string query;
    std::uint64_t max_tokens, limit;
    std::vector<std::string> shown;
  };
  const std::vector<Case> cases = {
      {"which hotel should I book in Lisbon", 8000, 1, {you + " 64", reply}},
      {"hotel Avenida river rooftop", 8000, 1,
       {"/personal/chats/2024-05.md:7 \u00B7 2024-05-03T09:31:00 \u00B7 Assistant 115",
        "\u21B3 line 4 \u00B7 2024-05-03T09:30:00 \u00B7 You"}},
      {"which hotel should I book in Lisbon", 8000, 0, {}},
      {"which hotel should I book in Lisbon", 10, 5, {}},
  };
  for (const auto& c : cases) {
    RecallOptions options;
    options.query = c.query;
    options.path = path("/personal");
    options.max_tokens = c.max_tokens;
    options.limit = c.limit;
    EXPECT_EQ(answer(drive(), options), c.shown) << c.query;
  }
  RecallOptions boats;
  boats.query = "boats";
  boats.path = path("/personal/notes");
  EXPECT_EQ(answer(drive(), boats).size(), 1u);
  EXPECT_TRUE(answer(drive(), boats, [&] { write("/personal/notes/boats.md", "\n\n\nthe boats moved down\n"); })
                  .empty());
}

}  // namespace
}  // namespace pemrik_core::recall
