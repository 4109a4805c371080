/*
 * Counts how often the question's keys stand in a file's passages and scores passages from those
 * counts. `count_file` walks passages already cut and applies the date bounds, `count_passages`
 * takes those found around key places, and both hand each passage that may hold a key to
 * `count_passage`, which fills `held` and `counts` of one `FileCounts` in step. `passage_score`
 * then reads one row of `counts` with its `KeyPassage`, and needs the statistics complete by then.
 */
#include "pemrik_core/recall/scoring.hpp"

#include "pemrik_core/unicode.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace pemrik_core::recall {
namespace {

using namespace std::chrono;

// Apostrophe, hyphen and underscore belong to a word, so the phrase "art" is not found in
// "state-of-the-art".
bool boundary_char(char32_t c) {
  return !(c == '\'' || c == '-' || c == '_' || unicode::is_alphanumeric(c));
}

// The code point that ends just before byte `at`, and the one that starts at it.
char32_t before(std::string_view s, std::size_t at) {
  // Needs `at` above 0, as the loop steps back before it tests; it stops at the first byte that is
  // no UTF-8 continuation byte.
  std::size_t start = at;
  do {
    --start;
  } while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80);
  const auto cps = unicode::code_points(s.substr(start, at - start));
  return cps.empty() ? U' ' : cps.front();
}
char32_t after(std::string_view s, std::size_t at) {
  std::size_t end = at + 1;
  while (end < s.size() && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) ++end;
  const auto cps = unicode::code_points(s.substr(at, end - at));
  return cps.empty() ? U' ' : cps.front();
}

bool phrase_in(std::string_view lowered, std::string_view phrase) {
  if (phrase.empty()) return false;
  // A rejected place moves the search on by one byte, as a later one may pass: "red car" in "tired
  // car, red car" fails at byte 2, after the i, and passes at byte 11.
  for (std::size_t at = lowered.find(phrase); at != std::string_view::npos; at = lowered.find(phrase, at + 1)) {
    const std::size_t end = at + phrase.size();
    if (at > 0 && !boundary_char(before(lowered, at))) continue;
    if (end < lowered.size() && !boundary_char(after(lowered, end))) continue;
    return true;
  }
  return false;
}

// Counts the keys of passage `j` of a file and keeps it when it holds one; gives its length.
// `starts`: the text's `key_starts`, when exact there.
std::uint64_t count_passage(FileCounts& counts, std::size_t j, Passage& passage, std::string_view text,
                            const VPath& path, const Question& question,
                            const std::vector<std::size_t>* starts = nullptr) {
  auto c = starts ? passage_counts_at(text, passage.text, passage.length, *starts, question)
                  : passage_counts(passage.text, question);
  if (!c.any()) return c.length;
  if (counts.key_passages.empty()) counts.key_passages.assign(question.keys.size(), 0);
  // A passage adds 1 for a key however often the key stands in it.
  for (std::size_t k = 0; k < c.counts.size(); ++k)
    if (c.counts[k] != 0) ++counts.key_passages[k];
  KeyPassage held;
  held.index = j;
  held.length = c.length;
  // The row goes in with the `held` entry below, so the row of `held[h]` begins at `h *
  // question.keys.size()`; adding one without the other would shift all later rows.
  counts.counts.insert(counts.counts.end(), c.counts.begin(), c.counts.end());
  if (!question.phrases.empty()) {
    const std::string lowered = unicode::lower(passage.text);
    for (const auto& phrase : question.phrases) held.phrases.push_back(phrase_in(lowered, phrase));
  }
  read_sender(passage, text, path);
  held.date = passage.date;
  held.line = passage.line;
  held.own = passage.own;
  held.kind = passage.kind;
  counts.held.push_back(std::move(held));
  return c.length;
}

}  // namespace

std::optional<std::string> date_text(const std::optional<PassageDate>& date) {
  if (!date) return std::nullopt;
  return date->text();
}

std::weak_ordering text_order(const PassageDate& a, const PassageDate& b) {
  // Years 0..9999 and times under 100 hours are written in digits of fixed width: the
  // days then compare as their texts, a day's text alone before the same day with a time,
  // and times as their texts.
  const auto fixed = [](const PassageDate& d) {
    const int y = static_cast<int>(year_month_day{d.day}.year());
    return y >= 0 && y <= 9999 && (!d.timed || (d.time >= seconds{0} && d.time < hours{100}));
  };
  // Outside the fixed widths text and number disagree: as text the year 10000 comes before 9999.
  if (!fixed(a) || !fixed(b)) return a.text() <=> b.text();
  if (a.day != b.day) return a.day <=> b.day;
  if (a.timed != b.timed) return a.timed ? std::weak_ordering::greater : std::weak_ordering::less;
  return a.timed ? a.time <=> b.time : std::weak_ordering::equivalent;
}

bool DateBounds::passes(const Passage& passage) const {
  if (!after && !before) return true;
  const auto d = passage.date ? passage.date->bounded_day() : std::nullopt;
  // With a bound set, a passage without a usable day is left out; with none set, undated passages
  // pass.
  if (!d) return false;
  return (!after || *d >= *after) && (!before || *d <= *before);
}

RecallHit passage_hit(const VPath& path, const Passage& passage) {
  return RecallHit{path, std::string(passage.text), date_text(passage.date), passage.who, passage.line, 0.0, false};
}

std::vector<std::size_t> context_indices(std::size_t j, const std::vector<Passage>& passages) {
  return context_indices(j, passages.size(), [&](std::size_t i) { return &passages[i]; });
}

std::vector<std::size_t> context_indices(std::size_t j, std::size_t count,
                                         const std::function<const Passage*(std::size_t)>& at) {
  std::vector<std::size_t> out;
  const Passage* p = at(j);
  if (!p) return out;
  const auto own = [&](std::size_t i) {
    const Passage* other = at(i);
    return other && other->own;
  };
  if (p->kind == kEntry) {
    // Up to two entries on each side, clamped so that `j - 2` can't wrap below zero: entry 1 of 5
    // gets 0, 2 and 3.
    for (std::size_t i = j >= 2 ? j - 2 : 0; i <= j + 2 && i < count; ++i)
      if (i != j) out.push_back(i);
  } else if (p->kind == kTurn) {
    // Pairs a question with its answer: an own turn takes the next turn if that is someone else's,
    // another's turn takes the own turn just before it.
    if (p->own) {
      if (j + 1 < count && !own(j + 1)) out.push_back(j + 1);
    } else if (j > 0 && own(j - 1)) {
      out.push_back(j - 1);
    }
  }
  return out;
}

FileCounts count_file(std::string_view text, std::vector<Passage>& passages, const VPath& path,
                      const Question& question, const DateBounds& bounds) {
  return count_file(text, passages, path, question, bounds, root_starts(text, question));
}

FileCounts count_file(std::string_view text, std::vector<Passage>& passages, const VPath& path,
                      const Question& question, const DateBounds& bounds,
                      std::optional<std::vector<std::size_t>> starts) {
  FileCounts counts;
  // Most files hold no key at all: their passages then keep the length the cut measured.
  const bool may_hold = starts ? !starts->empty() : may_hold_key(text, question);
  const auto passage_may_hold = [&](const Passage& passage) {
    if (!may_hold) return false;
    if (!starts || passage.text.empty()) return !passage.text.empty() && may_hold_key(passage.text, question);
    // Relies on `passage.text` being a view into `text`; a copy would make this subtraction
    // meaningless.
    const auto offset = static_cast<std::size_t>(passage.text.data() - text.data());
    // `starts` must be ascending. With starts 40 and 900, a passage over bytes 100 to 300 finds
    // 900, which is past its end, so it holds no key.
    const auto first = std::lower_bound(starts->begin(), starts->end(), offset);
    return first != starts->end() && *first < offset + passage.text.size();
  };
  for (std::size_t j = 0; j < passages.size(); ++j) {
    auto& passage = passages[j];
    if (!bounds.passes(passage)) continue;
    // Comes before the key test because the average length is taken over passages without a key
    // too.
    ++counts.passages;
    if (!passage_may_hold(passage)) {
      counts.length += passage.length;
      continue;
    }
    counts.length += count_passage(counts, j, passage, text, path, question);
  }
  return counts;
}

FileCounts count_passages(std::string_view text, PassagesAt& located, const VPath& path, const Question& question,
                          const std::vector<std::size_t>& starts) {
  FileCounts counts;
  // The totals already include the passages counted below, so the lengths `count_passage` returns
  // are dropped there; adding them would count those passages twice.
  counts.passages = located.totals.passages;
  counts.length = located.totals.length;
  // Most passages cut around the places hold a key: room for all at once.
  counts.held.reserve(located.passages.size());
  counts.counts.reserve(located.passages.size() * question.keys.size());
  for (std::size_t p = 0; p < located.passages.size(); ++p)
    count_passage(counts, located.indexes[p], located.passages[p], text, path, question, &starts);
  return counts;
}

double passage_score(const KeyPassage& passage, const std::uint64_t* counts, const Question& question,
                     const Statistics& statistics) {
  // Each key's score, kept for the phrases that add it again; on the stack for the few keys
  // of most questions, as every held passage is scored on the calling thread.
  constexpr std::size_t kOnStack = 16;
  const std::size_t keys = question.keys.size();
  std::array<double, kOnStack> kept{};
  std::vector<double> many(keys > kOnStack ? keys : 0);
  double* const s = keys > kOnStack ? many.data() : kept.data();
  double score = 0;
  const double dl = static_cast<double>(passage.length);
  for (std::size_t k = 0; k < keys; ++k) {
    const double tf = static_cast<double>(counts[k]);
    // BM25 with k1 = 1.8 and b = 0.9. In a passage of average length one occurrence gives 2.8 /
    // 2.8, the plain idf, and three give 8.4 / 4.8 = 1.75 times it; at twice the average length
    // one gives only 2.8 / 4.42, about 0.63.
    s[k] = statistics.idf[k] * tf * 2.8 / (tf + (0.9 * dl / statistics.average_length + 0.09999999999999998) * 1.8);
    score += s[k];
  }
  for (std::size_t ph = 0; ph < passage.phrases.size(); ++ph) {
    if (!passage.phrases[ph]) continue;
    // A phrase held adds its keys' scores once more: two keys of 1.2 and 0.8 make 2.0 apart and
    // 4.0 as a phrase, which the own factor below raises to 10.
    for (auto k : question.phrase_keys[ph]) score += s[k];
  }
  if (passage.own) score *= 2.5;
  return score;
}

}  // namespace pemrik_core::recall
