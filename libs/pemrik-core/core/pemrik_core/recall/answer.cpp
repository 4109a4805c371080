/*
 * Turns ranked picks into the hits of an answer, reading files only as far as the answer gets.
 * `select_hits` takes the picks in rank order and asks `Fillings::of` for each one's text; a pick
 * not filled yet starts `read_wave`, which reads a batch of files through a traversal and fills
 * all picks of those files. Accepted hits are fitted to a cap and the budget, and their
 * neighbouring passages follow them. `Fillings` keeps pointers to the files, picks and bounds it
 * was given, so these must outlive it. `select_hits` moves the texts out, so a `Fillings` serves
 * one selection.
 */
#include "pemrik_core/recall/answer.hpp"

#include "pemrik_core/recall/budget.hpp"
#include "pemrik_core/recall/passages.hpp"
#include "pemrik_core/tally/tally.hpp"
#include "pemrik_core/walk/traverse.hpp"
#include "pemrik_core/walk/walk.hpp"

#include <algorithm>
#include <set>

namespace pemrik_core::recall {

Fillings::Fillings(const Drive& drive, std::vector<KeptFile>& files, const Ranking& ranking, const DateBounds& bounds,
                   unsigned workers)
    : drive_(&drive), files_(&files), picks_(&ranking.picks), bounds_(&bounds), workers_(workers),
      fillings_(ranking.picks.size()), filled_(ranking.picks.size(), false), wave_(2 * walk::working_threads()) {
  const auto& picks = *picks_;
  by_file_.reserve(picks.size());
  for (std::size_t c = 0; c < picks.size(); ++c) by_file_.emplace_back(picks[c].file, c);
  // Sorted by file and then by pick: `of_file` needs this for its binary search, and a file's
  // picks come out in rank order.
  std::sort(by_file_.begin(), by_file_.end());
  // The first candidates' files are read in one wave of about as many files as the budget
  // may take, so that an answer that takes them starts its threads once.
  std::set<std::size_t> expected_files;
  // Takes one pick more than expected and counts a file once: with 3 expected and picks in files
  // 7, 7, 2 and 9, the wave needs 3 files.
  for (std::size_t c = 0; c <= ranking.expected && c < picks.size(); ++c) expected_files.insert(picks[c].file);
  wave_ = std::max(wave_, expected_files.size());
}

// The picks of file `f` as a part of `by_file_`, empty when it has none. {f, 0} is the smallest
// pair the file can have, so the search lands on its first pick.
std::span<const std::pair<std::size_t, std::size_t>> Fillings::of_file(std::size_t f) const {
  const auto first = std::lower_bound(by_file_.begin(), by_file_.end(), std::pair<std::size_t, std::size_t>{f, 0});
  auto last = first;
  while (last != by_file_.end() && last->first == f) ++last;
  return {first, last};
}

// Reads one file and gives one filling for each of its picks, in the order of `of_file`. A pick
// that is not found still gets an empty one, because `read_wave` matches the two lists by
// position. It runs inside the traversal and changes no member.
std::vector<Filling> Fillings::read_file(std::size_t f) const {
  const auto& picks = *picks_;
  const KeptFile& kept = (*files_)[f];
  const disk::WalkItem& file = kept.file;
  std::optional<std::string> text;
  if (kept.listed) {
    // Read again by its path, as the tree would make it.
    disk::WalkItem named{file.path, kept.listed->real / kept.name, file.metadata};
    text = passage_text(*drive_, named, kept.text_in_place);
  } else {
    text = passage_text(*drive_, file, kept.text_in_place);
  }
  const auto mine = of_file(f);
  // Only the candidates' passages and their neighbours are cut.
  std::vector<std::size_t> wanted;
  // Two passages either side, stopped at 0 because the unsigned index would wrap: passage 5 asks
  // for 3 to 7, passage 1 for 0 to 3.
  for (const auto& [_, c] : mine)
    for (std::size_t i = picks[c].passage >= 2 ? picks[c].passage - 2 : 0; i <= picks[c].passage + 2; ++i)
      wanted.push_back(i);
  // Picks close together ask for the same passages: 3 to 7 and 4 to 8 become 3 to 8, each once.
  std::sort(wanted.begin(), wanted.end());
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
  // Without text nothing is cut, and each pick of the file stays unfound.
  auto cut = text ? passages_of(file, *text, tally::local_time(file.metadata.modified_seconds), wanted) : PassagesAt{};
  // The passage of index `i`, or null when it was not cut; the pointer lives as long as `cut`.
  const auto at = [&](std::size_t i) -> Passage* {
    const auto found = std::lower_bound(cut.indexes.begin(), cut.indexes.end(), i);
    return found != cut.indexes.end() && *found == i ? &cut.passages[static_cast<std::size_t>(found - cut.indexes.begin())]
                                                     : nullptr;
  };
  const VPath no_path;
  std::vector<Filling> out;
  for (const auto& [_, c] : mine) {
    Filling& filling = out.emplace_back();
    Passage* const found = at(picks[c].passage);
    // The passage must still start at the line that was ranked. If the text no longer matches, the
    // filling keeps `found` unset and `select_hits` passes over it.
    if (!found || found->line != picks[c].line) continue;
    Passage& passage = *found;
    read_sender(passage, *text, file.path);
    filling.found = true;
    filling.text = std::string(passage.text);
    filling.who = passage.who;
    filling.date = date_text(passage.date);
    // Neighbours must pass the date bounds themselves. Their hits carry an empty path here, which
    // `select_hits` replaces.
    for (auto i : context_indices(picks[c].passage, cut.totals.passages, at))
      if (Passage* neighbour = at(i); neighbour && bounds_->passes(*neighbour)) {
        read_sender(*neighbour, *text, file.path);
        filling.context.push_back(passage_hit(no_path, *neighbour));
      }
  }
  return out;
}

// Reads the files of the unfilled picks from `number` on. The pick asked for comes first, so its
// file is sure to be in the wave.
void Fillings::read_wave(std::size_t number) {
  const auto& picks = *picks_;
  auto& files = *files_;
  std::vector<std::size_t> wanted;
  std::set<std::size_t> seen;
  // The wave is measured in files, not picks: several picks of one file take one place.
  for (std::size_t c = number; c < picks.size() && wanted.size() < wave_; ++c)
    if (!filled_[c] && seen.insert(picks[c].file).second) wanted.push_back(picks[c].file);
  // An answer that outlasts its first wave gets larger ones, for example 8, 16, then 32 files.
  wave_ *= 2;
  // The drive paths of the files read again, made before any is read.
  for (const std::size_t f : wanted)
    if (files[f].listed && files[f].file.path.is_root())
      files[f].file.path = *disk::entry_path(files[f].listed->path, files[f].name);
  std::size_t next = 0;
  walk::Traversal<std::size_t, std::vector<Filling>> reads(
      std::min(std::max(1u, workers_), walk::working_threads(wanted.size())),
      [&](std::size_t& f) { return read_file(f); },
      [&](std::size_t& f, std::vector<Filling>& read) {
        const auto mine = of_file(f);
        for (std::size_t m = 0; m < mine.size(); ++m) {
          // Marked even when the passage was not found, so the file is not read again for it.
          filled_[mine[m].second] = true;
          fillings_[mine[m].second] = std::move(read[m]);
        }
        return true;
      });
  // Every file of the wave is known and read whole: the threads start at once.
  reads.start_at_once();
  reads.run([&]() -> std::optional<std::size_t> {
    if (next == wanted.size()) return std::nullopt;
    return wanted[next++];
  });
}

// The reference stays good across later waves: `fillings_` keeps its size, and a file's picks are
// filled together, so none is written twice.
Filling& Fillings::of(std::size_t number) {
  if (!filled_[number]) read_wave(number);
  return fillings_[number];
}

std::vector<RecallHit> select_hits(Fillings& fillings, const std::vector<KeptFile>& files, const Ranking& ranking,
                                   const Question& question, const RecallOptions& options) {
  // The hits shown are told apart by their path and line; the paths are those of `files`,
  // which stay where they are.
  const bool about_assistant = asks_about_assistant(options.query);
  // Saturating, so that a huge `max_tokens` gives the largest budget instead of wrapping round to
  // a small one.
  std::uint64_t budget = saturating_mul(options.max_tokens, 4);
  const auto shown_before = [](const std::pair<const VPath*, std::uint64_t>& a,
                               const std::pair<const VPath*, std::uint64_t>& b) {
    // Lines are compared first, being cheaper than paths. Paths are compared by value, so two
    // entries with equal paths count as the same place.
    if (a.second != b.second) return a.second < b.second;
    return *a.first < *b.first;
  };
  std::set<std::pair<const VPath*, std::uint64_t>, decltype(shown_before)> shown(shown_before);
  std::vector<RecallHit> hits;
  std::uint64_t accepted = 0;
  const auto& picks = ranking.picks;
  // The limit counts accepted picks, not their neighbours, so the answer can hold more hits than
  // `limit`.
  for (std::size_t number = 0; number < picks.size() && accepted < options.limit; ++number) {
    Filling& filling = fillings.of(number);
    if (!filling.found) continue;
    const Pick& pick = picks[number];
    const VPath& path = files[pick.file].file.path;
    // Already shown as the neighbour of a better pick; it does not count towards the limit.
    if (shown.contains({&path, pick.line})) continue;
    const std::uint64_t cap = hit_cap(number);
    auto fitted = bounded_hit(RecallHit{path, std::move(filling.text), std::move(filling.date), std::move(filling.who),
                                        pick.line, pick.score, false},
                              question.keys, cap, false, budget);
    // A pick that does not fit ends the answer, whereas a neighbour that does not fit is only left
    // out.
    if (!fitted) break;
    hits.push_back(std::move(*fitted));
    shown.insert({&path, pick.line});
    // For a question about the assistant, the neighbours of a turn get as much room as the turn
    // itself.
    const std::uint64_t context_cap = pick.kind == kTurn && about_assistant ? cap : kNeighbourCap;
    for (auto& neighbour : filling.context) {
      if (shown.contains({&path, neighbour.line})) continue;
      // Copied first, because `neighbour` is moved from before its line is recorded.
      const std::uint64_t line = neighbour.line;
      neighbour.path = path;
      if (auto fit = bounded_hit(std::move(neighbour), question.keys, context_cap, true, budget)) {
        hits.push_back(std::move(*fit));
        shown.insert({&path, line});
      }
    }
    ++accepted;
  }
  return hits;
}

}  // namespace pemrik_core::recall
