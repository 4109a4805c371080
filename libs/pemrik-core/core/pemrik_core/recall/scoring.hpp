// The ranking of passage recall: one read of each candidate file on the walk's working
// threads counts its passages and how many hold each key (the BM25 statistics) and keeps
// what scoring needs of the passages holding a key; once every file is counted those are
// scored in memory, and only the files of the best candidates are read again for their text
// and the neighbours that give it context.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/recall/keys.hpp"
#include "pemrik_core/recall/passages.hpp"
#include "pemrik_core/recall/recall.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace pemrik_core::recall {

// A passage holding a key, as the first read leaves it for scoring.
struct KeyPassage {
  std::size_t index = 0;               // among the file's passages
  std::uint64_t length = 0;            // in tokens
  std::vector<bool> phrases;           // per phrase of the question: whether the passage holds it
  std::optional<PassageDate> date;
  std::uint64_t line = 0;
  bool own = false;
  std::uint8_t kind = kParagraphs;
};

struct FileCounts {
  std::vector<std::uint64_t> key_passages;  // per key; empty where no passage holds one
  std::uint64_t passages = 0;
  std::uint64_t length = 0;
  std::vector<KeyPassage> held;  // the passages within the date bounds holding any key
  // How often each key stands in each held passage: one row of all keys a passage, in one
  // list (the counts are made on the reading threads and let go on the calling one, so few
  // blocks of memory are better).
  std::vector<std::uint64_t> counts;
};

// The date bounds of a recall.
struct DateBounds {
  std::optional<std::chrono::year_month_day> after, before;
  bool passes(const Passage& passage) const;
};

struct Statistics {
  std::uint64_t passages = 0;
  double average_length = 1.0;
  std::vector<double> idf;
};

std::optional<std::string> date_text(const std::optional<PassageDate>& date);
// Two dates in the order of their texts (`PassageDate::text`), compared as numbers where the
// texts are of fixed width.
std::weak_ordering text_order(const PassageDate& a, const PassageDate& b);
RecallHit passage_hit(const VPath& path, const Passage& passage);
std::vector<std::size_t> context_indices(std::size_t j, const std::vector<Passage>& passages);
// The same where only some of a file's `count` passages were cut: `at(i)` gives passage i, or
// null where it was not cut.
std::vector<std::size_t> context_indices(std::size_t j, std::size_t count,
                                         const std::function<const Passage*(std::size_t)>& at);
// Keeps `item` among the best `capacity` in `heap`, a heap by `before` (the worst on top):
// with the heap full, it takes the worst one's place.
template <class T, class Before>
void keep(std::vector<T>& heap, std::size_t capacity, T item, const Before& before) {
  if (heap.size() >= capacity) {
    std::pop_heap(heap.begin(), heap.end(), before);
    heap.back() = std::move(item);
  } else {
    heap.push_back(std::move(item));
  }
  std::push_heap(heap.begin(), heap.end(), before);
}

// The counts of a file's passages; `text` is the file's text that they were cut from, `path`
// its drive path (the senders the cut left unread are read for the passages holding a key).
FileCounts count_file(std::string_view text, std::vector<Passage>& passages, const VPath& path,
                      const Question& question, const DateBounds& bounds);
// The same where `root_starts` was already asked of the text and gave `starts`.
FileCounts count_file(std::string_view text, std::vector<Passage>& passages, const VPath& path,
                      const Question& question, const DateBounds& bounds,
                      std::optional<std::vector<std::size_t>> starts);

// The same of the passages found around the places where the roots begin, without date
// bounds: the others were only measured. `starts`: the text's `key_starts`, exact there, which
// found those places; the keys are counted from them.
FileCounts count_passages(std::string_view text, PassagesAt& located, const VPath& path, const Question& question,
                          const std::vector<std::size_t>& starts);

// The BM25 score of a passage holding a key, doubled and a half for the owner's own words.
// `counts`: the passage's row of key counts.
double passage_score(const KeyPassage& passage, const std::uint64_t* counts, const Question& question,
                     const Statistics& statistics);

}  // namespace pemrik_core::recall
