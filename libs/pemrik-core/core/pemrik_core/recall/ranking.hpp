// Ranking and selection of recall's candidates: the BM25 statistics of all passages counted,
// every passage holding a key scored from memory, and the best `limit` × 5 kept in the order
// their hits rank, with a guess of how many of them the answer's budget may take.
#pragma once

#include "pemrik_core/recall/keys.hpp"
#include "pemrik_core/recall/reading.hpp"
#include "pemrik_core/recall/recall.hpp"
#include "pemrik_core/recall/scoring.hpp"

#include <cstdint>
#include <vector>

namespace pemrik_core::recall {

// A candidate, best first: where its passage is. Its hit is made only as the selection
// reaches it.
struct Pick {
  double score;
  std::size_t file, passage;  // in `FirstRead::files`, and among the file's passages
  std::uint64_t line;
  std::uint8_t kind;
};

struct Ranking {
  std::vector<Pick> picks;   // best first
  std::uint64_t matched = 0;  // passages with a positive score
  // How many of the best the budget may take, guessed from their lengths.
  std::size_t expected = 0;
};

Statistics statistics_of(const FirstRead& read);
// Lets the read's passages and counts go once ranked; its files stay.
Ranking rank(FirstRead& read, const Question& question, const RecallOptions& options);

}  // namespace pemrik_core::recall
