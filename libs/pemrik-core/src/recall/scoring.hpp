// The ranking of passage recall: two passes over the candidate files on recall's own reading
// threads — the first counts passages and how many hold each key (the BM25 statistics), the
// second scores the passages of the files holding any key and keeps the best candidates with
// the neighbours that give them context.
#pragma once

#include "pemrik_core/whole_mac/reading.hpp"

#include "pemrik_core/drive.hpp"
#include "pemrik_core/recall/keys.hpp"
#include "pemrik_core/recall/passages.hpp"
#include "pemrik_core/recall/recall.hpp"
#include "pemrik_core/tally/tally.hpp"
#include "pemrik_core/walk/walk.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <thread>
#include <vector>

namespace pemrik_core::recall {

struct FileCounts {
  std::vector<std::uint64_t> key_passages;
  std::uint64_t passages = 0;
  std::uint64_t length = 0;
};

struct Candidate {
  RecallHit hit;
  std::vector<RecallHit> context;
  std::uint8_t kind = kParagraphs;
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

RecallHit passage_hit(const VPath& path, const Passage& passage);
std::vector<std::size_t> context_indices(std::size_t j, const std::vector<Passage>& passages);
// Worst candidate on top.
void keep(std::vector<Candidate>& heap, std::size_t capacity, Candidate candidate);
bool heap_order(const Candidate& a, const Candidate& b);

FileCounts count_file(const std::vector<Passage>& passages, const Question& question, const DateBounds& bounds);

struct FileCandidates {
  std::vector<Candidate> heap;
  std::uint64_t matched = 0;
};
FileCandidates score_file(const VPath& path, const std::vector<Passage>& passages, const Question& question,
                          const DateBounds& bounds, const Statistics& statistics, std::size_t capacity);

// Reads and splits each file on `workers` threads, handing files out one at a time, and gives
// the function's value for each file that has text, at the file's index. Each worker reads in
// a whole-Mac reading scope; the documents read in place but not read yet are added to
// `not_read_yet`.
template <typename T>
std::vector<std::optional<T>> scan(const Drive& drive, std::span<const disk::WalkItem> files, unsigned workers,
                                   const std::function<T(const VPath&, const std::vector<Passage>&)>& per_file,
                                   std::uint64_t* not_read_yet = nullptr) {
  std::vector<std::optional<T>> slots(files.size());
  std::atomic<std::size_t> next{0};
  std::atomic<std::uint64_t> unread{0};
  auto work = [&] {
    whole_mac::Reading scope;
    const std::uint64_t before = whole_mac::Reading::not_read_yet();
    for (;;) {
      const std::size_t i = next.fetch_add(1);
      if (i >= files.size()) break;
      const auto text = file_text(drive, files[i]);
      if (!text) continue;
      const auto passages = split(files[i], *text, tally::local_time(files[i].metadata.modified_seconds));
      slots[i] = per_file(files[i].path, passages);
    }
    unread += whole_mac::Reading::not_read_yet() - before;
  };
  const std::size_t count = std::clamp<std::size_t>(files.size(), 1, std::max(1u, workers));
  std::vector<std::thread> threads;
  for (std::size_t t = 1; t < count; ++t) threads.emplace_back(work);
  work();
  for (auto& thread : threads) thread.join();
  if (not_read_yet) *not_read_yet += unread.load();
  return slots;
}

}  // namespace pemrik_core::recall
