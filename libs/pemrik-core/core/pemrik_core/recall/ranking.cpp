#include "pemrik_core/recall/ranking.hpp"

#include "pemrik_core/recall/budget.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pemrik_core::recall {
namespace {

// A passage scored, with where the first read kept it.
struct Ranked {
  double score;
  std::size_t file, held;
};

// How many of the best candidates the budget may take, guessed from their lengths (four
// characters a token, as the budget counts them): each within its cap and with up to four
// neighbours within theirs, a header each.
std::size_t expected_shown(const std::vector<Ranked>& best, const FirstRead& read, const RecallOptions& options) {
  const std::uint64_t budget_chars = saturating_mul(options.max_tokens, 4);
  std::size_t expected = 0;
  for (std::uint64_t guessed = 0; expected < best.size() && expected < options.limit; ++expected) {
    const std::uint64_t chars = saturating_mul(read.held[best[expected].held].length, 4);
    guessed += 60 + std::min(hit_cap(expected), chars) + 4 * (40 + std::min(kNeighbourCap, chars));
    if (guessed > budget_chars) break;
  }
  return expected;
}

}  // namespace

Statistics statistics_of(const FirstRead& read) {
  Statistics statistics;
  statistics.passages = read.passages;
  const double n = static_cast<double>(read.passages == 0 ? 1 : read.passages);
  statistics.average_length = std::max(1.0, static_cast<double>(read.total_length) / n);
  for (auto d : read.df) {
    const double N = static_cast<double>(read.passages), f = static_cast<double>(d);
    statistics.idf.push_back(std::log((N - f + 0.5) / (f + 0.5) + 1.0));
  }
  return statistics;
}

Ranking rank(FirstRead& read, const Question& question, const RecallOptions& options) {
  const Statistics statistics = statistics_of(read);
  // The best candidates kept (the worst on top of the heap), ranked as their hits would be
  // (`RecallHit::rank_cmp`) from what the first read kept, so that a hit is built only for
  // those kept in the end.
  const std::uint64_t wide = saturating_mul(options.limit, 5);
  const std::size_t capacity = wide > std::numeric_limits<std::size_t>::max()
                                   ? std::numeric_limits<std::size_t>::max()
                                   : static_cast<std::size_t>(wide);
  const auto& held = read.held;
  const auto order = [&](const Ranked& a, const Ranked& b) {
    if (auto c = std::strong_order(b.score, a.score); c != 0) return std::weak_ordering(c);
    const auto &a_date = held[a.held].date, &b_date = held[b.held].date;
    if (a_date.has_value() != b_date.has_value()) return a_date ? std::weak_ordering::less : std::weak_ordering::greater;
    if (a_date)
      if (auto c = text_order(*b_date, *a_date); c != 0) return c;
    if (auto c = path_order(read.files[a.file], read.files[b.file]); c != 0) return std::weak_ordering(c);
    return std::weak_ordering(held[a.held].line <=> held[b.held].line);
  };
  const auto ranks_before = [&](const Ranked& a, const Ranked& b) { return order(a, b) < 0; };
  Ranking out;
  std::vector<Ranked> best;
  for (std::size_t i = 0; i < read.files.size(); ++i) {
    for (std::size_t h = read.files[i].first; h < read.files[i].first + read.files[i].count; ++h) {
      const double score =
          passage_score(held[h], read.key_counts.data() + h * question.keys.size(), question, statistics);
      if (!(score > 0)) continue;
      ++out.matched;
      if (capacity == 0) continue;
      const Ranked ranked{score, i, h};
      if (best.size() < capacity || ranks_before(ranked, best.front())) keep(best, capacity, ranked, ranks_before);
    }
  }
  std::sort(best.begin(), best.end(), ranks_before);
  out.expected = expected_shown(best, read, options);
  out.picks.reserve(best.size());
  for (const Ranked& ranked : best) {
    const KeyPassage& passage = held[ranked.held];
    out.picks.push_back(Pick{ranked.score, ranked.file, passage.index, passage.line, passage.kind});
  }
  read.held = {};
  read.key_counts = {};
  return out;
}

}  // namespace pemrik_core::recall
