// The answer of a recall: the texts of its best candidates, read again file by file as the
// selection reaches them, and the hits that fit the answer's budget, each ranked one with
// the neighbouring passages that give it context.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/recall/keys.hpp"
#include "pemrik_core/recall/ranking.hpp"
#include "pemrik_core/recall/reading.hpp"
#include "pemrik_core/recall/recall.hpp"
#include "pemrik_core/recall/scoring.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace pemrik_core::recall {

// What was read again of a candidate: its neighbours' hits are made without their path,
// which is the candidate's and is given to the few shown.
struct Filling {
  bool found = false;  // the file still holds the passage
  std::string text;
  std::optional<std::string> who, date;
  std::vector<RecallHit> context;
};

// The candidates' texts, read again file by file when the selection first reaches a file:
// all the file's candidates are given their passage and its neighbours at once, which are
// all that is cut of it. A file that can no longer be read, or no longer has the passage,
// drops its candidates. The files are read on the working threads a wave at a time: the
// files of the candidates from the one reached on, each wave twice as many as the one before.
class Fillings {
public:
  Fillings(const Drive& drive, std::vector<KeptFile>& files, const Ranking& ranking, const DateBounds& bounds,
           unsigned workers);
  // Candidate `number`'s, read with its wave when not read yet.
  Filling& of(std::size_t number);
  // The fillings of the candidates of file `f`, in the order of `of_file(f)`.
  std::vector<Filling> read_file(std::size_t f) const;

private:
  std::span<const std::pair<std::size_t, std::size_t>> of_file(std::size_t f) const;
  void read_wave(std::size_t number);

  const Drive* drive_;
  std::vector<KeptFile>* files_;
  const std::vector<Pick>* picks_;
  const DateBounds* bounds_;
  unsigned workers_;
  std::vector<std::pair<std::size_t, std::size_t>> by_file_;  // (file, candidate), sorted
  std::vector<Filling> fillings_;
  std::vector<bool> filled_;
  std::size_t wave_;
};

// The hits shown, within `max_tokens` × 4 characters and `limit` ranked hits.
std::vector<RecallHit> select_hits(Fillings& fillings, const std::vector<KeptFile>& files, const Ranking& ranking,
                                   const Question& question, const RecallOptions& options);

}  // namespace pemrik_core::recall
