#include "pemrik_core/recall/recall.hpp"

#include "pemrik_core/files.hpp"

#include "pemrik_core/recall/budget.hpp"
#include "pemrik_core/recall/keys.hpp"
#include "pemrik_core/recall/scoring.hpp"
#include "pemrik_core/live/mounts.hpp"
#include "pemrik_core/walk/candidates.hpp"
#include "pemrik_core/tally/expression.hpp"
#include "pemrik_core/tally/tally.hpp"
#include "pemrik_core/walk/traverse.hpp"
#include "pemrik_core/walk/walk.hpp"
#include "pemrik_core/in_place/linked_files.hpp"
#include "pemrik_core/in_place/reading.hpp"

#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <span>
#include <utility>

namespace pemrik_core::recall {
namespace {

constexpr std::string_view kDot = " \u00B7 ";
std::string with_parts(std::string head, const RecallHit& hit) {
  if (hit.date) head += std::string(kDot) + *hit.date;
  if (hit.who) head += std::string(kDot) + *hit.who;
  return head;
}

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return std::numeric_limits<std::uint64_t>::max();
  return a * b;
}

// The characters a shown hit may keep (more for the first five), and a neighbour shown
// around it.
std::uint64_t hit_cap(std::size_t number) { return number < 5 ? 3200 : 800; }
constexpr std::uint64_t kNeighbourCap = 400;

// A file that holds no key gives only the number and length of its passages.
FileCounts measured(const PassageTotals& totals) {
  FileCounts counts;
  counts.passages = totals.passages;
  counts.length = totals.length;
  return counts;
}

}  // namespace

std::weak_ordering RecallHit::rank_cmp(const RecallHit& a, const RecallHit& b) {
  if (auto c = std::strong_order(b.score, a.score); c != 0) return c;
  if (a.date.has_value() != b.date.has_value()) return a.date ? std::weak_ordering::less : std::weak_ordering::greater;
  if (a.date && *a.date != *b.date) return *b.date <=> *a.date;
  if (auto c = a.path <=> b.path; c != 0) return c;
  return a.line <=> b.line;
}

std::string header(const RecallHit& hit) { return with_parts(hit.path.str() + ":" + std::to_string(hit.line), hit); }

std::string context_header(const RecallHit& hit) {
  return with_parts("\u21B3 line " + std::to_string(hit.line), hit);
}

bool asks_about_assistant(std::string_view query) {
  static const auto pattern = tally::Expression::compile_fixed(
      "(?i)\\byou (?:\\w+ )?(?:told|suggested|recommended|mentioned|said|gave|provided|listed|explained|shared|"
      "proposed|advised|described|outlined|helped)\\b|\\b(?:remind me|you were|your (?:suggestion|recommendation|"
      "advice|answer))\\b",
      true);
  return pattern && pattern->find(query).has_value();
}

Result<RecallResult> recall(const Drive& drive, const Access& access, const RecallOptions& options) {
  return recall(drive, access, options, walk::working_threads());
}

Result<RecallResult> recall(const Drive& drive, const Access& access, const RecallOptions& options,
                            unsigned workers) {
  // The root as spelled on disk, else as the live mount holding it spells it.
  const auto resolved = disk::resolve(drive.disk(), options.path);
  const auto holder = live::mount_of(drive, options.path);
  std::optional<VPath> mount_spelled;
  if (holder) {
    VPath spelled = holder->first.at;
    bool ok = true;
    for (const auto& name : holder->second) {
      auto next = vpath::join(spelled, name);
      if (!next) {
        ok = false;
        break;
      }
      spelled = std::move(*next);
    }
    if (ok) mount_spelled = std::move(spelled);
  }
  const VPath root = resolved ? *resolved : mount_spelled.value_or(options.path);
  if (!access.can_see_in(drive, root)) return fail(disk::not_found(options.path));

  // A folder found only inside a live mount has files here only when the mount is a linked
  // folder read in place.
  const auto settings = drive.config();
  const auto linked = [&](const VPath& mount) { return settings && in_place::folder_link(*settings, mount); };
  // Every folder and file of the call is opened below one descriptor of the drive's folder,
  // as the text search opens them.
  files::HeldRoot held_root(drive.root());
  const walk::FileFilter no_filter;  // the tree keeps a pointer to it
  std::optional<walk::CandidateTree> tree;
  if (resolved || !holder || linked(holder->first.at)) {
    // The files' times are read from the descriptors their texts are read through, not from
    // the listing: a plain text file is left by its name below its folder's descriptor.
    auto found = walk::candidate_tree(drive, access, root, nullptr, no_filter, options.include_archive, false, true);
    if (!found) return std::unexpected(found.error());
    tree = std::move(*found);
    tree->in_place_by_name = true;
  }

  RecallResult result;
  for (const auto& mount : live::mounts_below(drive, root))
    if (access.can_search_in(drive, mount.at, options.include_archive) && !linked(mount.at))
      result.unsearched.push_back(mount.at);
  if (holder && access.can_search_in(drive, root, options.include_archive) && !linked(holder->first.at))
    result.unsearched.push_back(holder->first.at);
  const Question question = analyse(options.query);
  const DateBounds bounds{options.after, options.before};

  // One read of each file: passages, lengths, the passages holding each key and what
  // scoring needs of those.
  // The files holding a key are kept, in walk order, with what their read found.
  // Their passages holding a key are gathered as they are handed back, in one list and one
  // list of key counts (a row of all keys a passage), read once all are counted: the calling
  // thread then scores them from memory of its own, and lets the reading threads' blocks go
  // while they read on.
  struct Read {
    disk::WalkItem file;
    bool text_in_place = false;
    std::size_t first = 0, count = 0;  // its passages in `held`
    // A file left by name keeps its name and its folder's listing, and lets its paths go with
    // its entry: its drive path is made again only for the files read again (`file.path`
    // empty until then), its disk path only where it is read.
    std::string name{};
    std::shared_ptr<const walk::CandidateTree::Listed> listed = nullptr;
    // The names of its drive path: its folder's and its own.
    std::span<const std::string> folder() const {
      const auto& names = listed ? listed->path.names() : file.path.names();
      return listed ? std::span<const std::string>(names) : std::span<const std::string>(names).first(names.size() - 1);
    }
    std::string_view last() const { return listed ? std::string_view(name) : file.path.name(); }
  };
  // Two kept files' drive paths in the order of `VPath`'s: name by name, a prefix first.
  const auto path_order = [](const Read& a, const Read& b) {
    const auto a_folder = a.folder(), b_folder = b.folder();
    const std::size_t a_size = a_folder.size() + 1, b_size = b_folder.size() + 1;
    for (std::size_t i = 0; i < std::min(a_size, b_size); ++i) {
      const std::string_view x = i < a_folder.size() ? std::string_view(a_folder[i]) : a.last();
      const std::string_view y = i < b_folder.size() ? std::string_view(b_folder[i]) : b.last();
      if (const auto c = x.compare(y) <=> 0; c != 0) return c;
    }
    return a_size <=> b_size;
  };
  std::vector<Read> files;
  std::vector<KeyPassage> held;
  std::vector<std::uint64_t> key_counts;
  std::vector<std::uint64_t> df(question.keys.size(), 0);
  std::uint64_t total_length = 0;
  std::uint64_t not_read_yet = 0;
  if (tree) {
    using Entry = walk::CandidateTree::Entry;
    walk::Traversal<Entry, std::optional<FileCounts>> traversal(
        std::min(std::max(1u, workers), walk::working_threads()),
        [&](Entry& entry) -> std::optional<FileCounts> {
          // A file left by name lets its drive path go here, on the thread that made it, once
          // read: what is kept of it is its name and its folder's listing.
          struct LetPathGo {
            Entry& entry;
            ~LetPathGo() {
              if (entry.by_name) entry.item.path = VPath{};
            }
          } let_path_go{entry};
          std::optional<std::string> owned;
          std::optional<OpenedText> opened;  // a file left by name, read into the thread's buffer
          std::string_view text;
          bool past_latin1 = true;
          const bool bounded = bounds.after || bounds.before;
          // Where the roots begin in a file's bytes as read, when looked for before the bytes
          // are checked as text; and whether those bytes were found to be their own text
          // holding no character that may lower-case into ASCII, yet need the file's time.
          std::optional<std::vector<std::size_t>> found_as_read;
          bool plain_needs_time = false;
          bool stamped = false;  // the file's time is read
          if (entry.by_name) {
            opened = passage_bytes_opened(entry.folder_descriptor->get(), entry.name, entry.short_reads_end);
            if (!opened) return std::nullopt;
            // Most files hold no key at all. Without date bounds, the roots are looked for in
            // the bytes as read first; where there are none, the one classification that
            // measures the file also tells whether those bytes are its text and could hold a
            // key lowered, and the file is measured without its text checked apart.
            if (question.matcher && !bounded) {
              found_as_read = question.matcher->starts_in(opened->text);
              if (found_as_read->empty()) {
                const auto as_read = passage_totals_as_read(entry.item, opened->text);
                if (as_read.plain && as_read.totals) return measured(*as_read.totals);
                plain_needs_time = as_read.plain;
              } else {
                // A file holding a root is cut around them, where the bytes are plainly its
                // text, from the same classification.
                const auto metadata = opened->metadata();
                if (!metadata) return std::nullopt;
                entry.item.metadata = *metadata;
                stamped = true;
                const auto modified = tally::local_time(entry.item.metadata.modified_seconds);
                if (auto located = passages_at_as_read(entry.item, opened->text, modified, *found_as_read))
                  return count_passages(opened->text, *located, entry.item.path, question);
              }
            }
            if (!plain_needs_time && !check_opened(*opened)) found_as_read.reset();  // decoded: looked for again
            text = opened->text;
            past_latin1 = opened->past_latin1;
          } else {
            const walk::CandidateTree::HeldFolder held(drive.root(), entry);
            auto metadata = disk::metadata(drive.disk(), entry.item.real);
            if (!metadata || !metadata->is_file()) return std::nullopt;
            entry.item.metadata = *metadata;
            owned = passage_text(drive, entry.item, entry.text_in_place);
            if (!owned) return std::nullopt;
            text = *owned;
          }
          // Most files hold no key at all: without date bounds they only give the number and
          // length of their passages, which are measured without cutting them, and without the
          // file's time where no day heading needs it for its year.
          // Roots found in bytes kept as the file's text are where they begin in it, unless a
          // character may lower-case into ASCII.
          std::optional<std::vector<std::size_t>> starts;
          if (!found_as_read) starts = root_starts(text, question, past_latin1);
          else if (plain_needs_time || !past_latin1 || !may_lower_into_ascii(text)) starts = std::move(found_as_read);
          const bool measured_only = starts && starts->empty() && !bounded;
          if (measured_only && opened && !plain_needs_time) {
            if (const auto totals = passage_totals_untimed(entry.item, text)) return measured(*totals);
          }
          if (opened && !stamped) {
            const auto metadata = opened->metadata();
            if (!metadata) return std::nullopt;
            entry.item.metadata = *metadata;
          }
          const auto modified = tally::local_time(entry.item.metadata.modified_seconds);
          if (measured_only) return measured(passage_totals(entry.item, text, modified));
          // Without date bounds the passages are cut only where a root begins.
          if (starts && !bounds.after && !bounds.before) {
            auto located = passages_at(entry.item, text, modified, *starts);
            return count_passages(text, located, entry.item.path, question);
          }
          auto passages = split(entry.item, text, modified, Senders::Later);
          return count_file(text, passages, entry.item.path, question, bounds, std::move(starts));
        },
        [&](Entry& entry, std::optional<FileCounts>& counted) {
          if (!counted) return true;
          result.searched += counted->passages;
          total_length += counted->length;
          for (std::size_t k = 0; k < counted->key_passages.size(); ++k) df[k] += counted->key_passages[k];
          if (counted->held.empty()) return true;
          Read read{{}, entry.text_in_place, held.size(), counted->held.size()};
          if (entry.by_name) {
            read.file.metadata = entry.item.metadata;
            read.name = std::move(entry.name);
            read.listed = std::move(entry.listed);
          } else {
            read.file = std::move(entry.item);
          }
          files.push_back(std::move(read));
          held.insert(held.end(), std::make_move_iterator(counted->held.begin()),
                      std::make_move_iterator(counted->held.end()));
          key_counts.insert(key_counts.end(), counted->counts.begin(), counted->counts.end());
          return true;
        });
    not_read_yet += traversal.run(*tree).not_read_yet;
  }
  Statistics statistics;
  statistics.passages = result.searched;
  const double n = static_cast<double>(result.searched == 0 ? 1 : result.searched);
  statistics.average_length = std::max(1.0, static_cast<double>(total_length) / n);
  for (auto d : df) {
    const double N = static_cast<double>(result.searched), f = static_cast<double>(d);
    statistics.idf.push_back(std::log((N - f + 0.5) / (f + 0.5) + 1.0));
  }

  // The passages scored in memory; the best candidates kept (the worst on top of the heap),
  // ranked as their hits would be (`RecallHit::rank_cmp`) from what the first read kept, so
  // that a hit is built only for those kept in the end.
  const std::uint64_t wide = saturating_mul(options.limit, 5);
  const std::size_t capacity =
      wide > std::numeric_limits<std::size_t>::max() ? std::numeric_limits<std::size_t>::max() : static_cast<std::size_t>(wide);
  struct Ranked {
    double score;
    std::size_t file, held;
  };
  const auto rank = [&](const Ranked& a, const Ranked& b) {
    if (auto c = std::strong_order(b.score, a.score); c != 0) return std::weak_ordering(c);
    const auto &a_date = held[a.held].date, &b_date = held[b.held].date;
    if (a_date.has_value() != b_date.has_value()) return a_date ? std::weak_ordering::less : std::weak_ordering::greater;
    if (a_date)
      if (auto c = text_order(*b_date, *a_date); c != 0) return c;
    if (auto c = path_order(files[a.file], files[b.file]); c != 0) return std::weak_ordering(c);
    return std::weak_ordering(held[a.held].line <=> held[b.held].line);
  };
  const auto ranks_before = [&](const Ranked& a, const Ranked& b) { return rank(a, b) < 0; };
  std::vector<Ranked> best;
  for (std::size_t i = 0; i < files.size(); ++i) {
    for (std::size_t h = files[i].first; h < files[i].first + files[i].count; ++h) {
      const KeyPassage& passage = held[h];
      const double score = passage_score(passage, key_counts.data() + h * question.keys.size(), question, statistics);
      if (!(score > 0)) continue;
      ++result.matched;
      if (capacity == 0) continue;
      const Ranked ranked{score, i, h};
      if (best.size() < capacity || ranks_before(ranked, best.front())) keep(best, capacity, ranked, ranks_before);
    }
  }
  std::sort(best.begin(), best.end(), ranks_before);
  // How many of the best candidates the budget may take, guessed from their lengths (four
  // characters a token, as the budget counts them): each within its cap and with up to four
  // neighbours within theirs, a header each. The first candidates' files are read in one
  // wave of about that many files, so that an answer that takes them starts its threads once.
  const std::uint64_t budget_chars = saturating_mul(options.max_tokens, 4);
  std::size_t expected = 0;
  for (std::uint64_t guessed = 0; expected < best.size() && expected < options.limit; ++expected) {
    const std::uint64_t chars = saturating_mul(held[best[expected].held].length, 4);
    guessed += 60 + std::min(hit_cap(expected), chars) + 4 * (40 + std::min(kNeighbourCap, chars));
    if (guessed > budget_chars) break;
  }
  // The candidates, best first: where each one's passage is. Their hits are made only as the
  // selection reaches them.
  struct Pick {
    double score;
    std::size_t file, passage;
    std::uint64_t line;
    std::uint8_t kind;
  };
  std::vector<Pick> picks;
  picks.reserve(best.size());
  for (const Ranked& ranked : best) {
    const KeyPassage& passage = held[ranked.held];
    picks.push_back(Pick{ranked.score, ranked.file, passage.index, passage.line, passage.kind});
  }
  held = {};
  key_counts = {};

  // The text of the candidates, read again file by file when the selection first reaches a
  // file: all the file's candidates are given their passage and its neighbours at once, which
  // are all that is cut of it. A file that can no longer be read, or that no longer has the
  // passage, drops its candidates. The files are read on the working threads a wave at a
  // time: the files of the candidates from the one reached on, each wave twice as many as the
  // one before.
  // The candidates of each file, in order: (file, candidate) pairs sorted.
  std::vector<std::pair<std::size_t, std::size_t>> by_file;
  by_file.reserve(picks.size());
  for (std::size_t c = 0; c < picks.size(); ++c) by_file.emplace_back(picks[c].file, c);
  std::sort(by_file.begin(), by_file.end());
  const auto of_file = [&](std::size_t f) {
    const auto first = std::lower_bound(by_file.begin(), by_file.end(), std::pair<std::size_t, std::size_t>{f, 0});
    auto last = first;
    while (last != by_file.end() && last->first == f) ++last;
    return std::span<const std::pair<std::size_t, std::size_t>>(first, last);
  };
  // What was read again of a candidate: its neighbours' hits are made without their path,
  // which is the candidate's and is given to the few shown.
  struct Filling {
    bool found = false;
    std::string text;
    std::optional<std::string> who, date;
    std::vector<RecallHit> context;
  };
  std::vector<Filling> fillings(picks.size());
  std::vector<bool> filled(picks.size(), false);
  const auto fill_file = [&](std::size_t f) {
    const disk::WalkItem& file = files[f].file;
    std::optional<std::string> text;
    if (files[f].listed) {
      // Read again by its path, as the tree would make it.
      disk::WalkItem named{file.path, files[f].listed->real / files[f].name, file.metadata};
      text = passage_text(drive, named, files[f].text_in_place);
    } else {
      text = passage_text(drive, file, files[f].text_in_place);
    }
    const auto mine = of_file(f);
    // Only the candidates' passages and their neighbours are cut.
    std::vector<std::size_t> wanted;
    for (const auto& [_, c] : mine)
      for (std::size_t i = picks[c].passage >= 2 ? picks[c].passage - 2 : 0; i <= picks[c].passage + 2; ++i)
        wanted.push_back(i);
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    auto cut = text ? passages_of(file, *text, tally::local_time(file.metadata.modified_seconds), wanted) : PassagesAt{};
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
      if (!found || found->line != picks[c].line) continue;
      Passage& passage = *found;
      read_sender(passage, *text, file.path);
      filling.found = true;
      filling.text = std::string(passage.text);
      filling.who = passage.who;
      filling.date = date_text(passage.date);
      for (auto i : context_indices(picks[c].passage, cut.totals.passages, at))
        if (Passage* neighbour = at(i); neighbour && bounds.passes(*neighbour)) {
          read_sender(*neighbour, *text, file.path);
          filling.context.push_back(passage_hit(no_path, *neighbour));
        }
    }
    return out;
  };
  std::size_t wave = 2 * walk::working_threads();
  {
    std::set<std::size_t> expected_files;
    for (std::size_t c = 0; c <= expected && c < picks.size(); ++c) expected_files.insert(picks[c].file);
    wave = std::max(wave, expected_files.size());
  }
  const auto fill = [&](std::size_t number) {
    std::vector<std::size_t> wanted;
    std::set<std::size_t> seen;
    for (std::size_t c = number; c < picks.size() && wanted.size() < wave; ++c)
      if (!filled[c] && seen.insert(picks[c].file).second) wanted.push_back(picks[c].file);
    wave *= 2;
    // The drive paths of the files read again, made before any is read.
    for (const std::size_t f : wanted)
      if (files[f].listed && files[f].file.path.is_root())
        files[f].file.path = *disk::entry_path(files[f].listed->path, files[f].name);
    std::size_t next = 0;
    walk::Traversal<std::size_t, std::vector<Filling>> reads(
        std::min(std::max(1u, workers), walk::working_threads(wanted.size())),
        [&](std::size_t& f) { return fill_file(f); },
        [&](std::size_t& f, std::vector<Filling>& read) {
          const auto mine = of_file(f);
          for (std::size_t m = 0; m < mine.size(); ++m) {
            filled[mine[m].second] = true;
            fillings[mine[m].second] = std::move(read[m]);
          }
          return true;
        });
    // Every file of the wave is known and read whole: the threads start at once.
    reads.start_at_once();
    reads.run([&]() -> std::optional<std::size_t> {
      if (next == wanted.size()) return std::nullopt;
      return wanted[next++];
    });
  };

  // Selection within the budget. The hits shown are told apart by their path and line; the
  // paths are those of `files`, which stay where they are.
  const bool about_assistant = asks_about_assistant(options.query);
  std::uint64_t budget = saturating_mul(options.max_tokens, 4);
  const auto shown_before = [](const std::pair<const VPath*, std::uint64_t>& a,
                               const std::pair<const VPath*, std::uint64_t>& b) {
    if (a.second != b.second) return a.second < b.second;
    return *a.first < *b.first;
  };
  std::set<std::pair<const VPath*, std::uint64_t>, decltype(shown_before)> shown(shown_before);
  std::uint64_t accepted = 0;
  for (std::size_t number = 0; number < picks.size() && accepted < options.limit; ++number) {
    if (!filled[number]) fill(number);
    Filling& filling = fillings[number];
    if (!filling.found) continue;
    const Pick& pick = picks[number];
    const VPath& path = files[pick.file].file.path;
    if (shown.contains({&path, pick.line})) continue;
    const std::uint64_t cap = hit_cap(number);
    auto fitted = bounded_hit(RecallHit{path, std::move(filling.text), std::move(filling.date), std::move(filling.who),
                                        pick.line, pick.score, false},
                              question.keys, cap, false, budget);
    if (!fitted) break;
    result.hits.push_back(std::move(*fitted));
    shown.insert({&path, pick.line});
    const std::uint64_t context_cap = pick.kind == kTurn && about_assistant ? cap : kNeighbourCap;
    for (auto& neighbour : filling.context) {
      if (shown.contains({&path, neighbour.line})) continue;
      const std::uint64_t line = neighbour.line;
      neighbour.path = path;
      if (auto fit = bounded_hit(std::move(neighbour), question.keys, context_cap, true, budget)) {
        result.hits.push_back(std::move(*fit));
        shown.insert({&path, line});
      }
    }
    ++accepted;
  }
  // Folders read in place whose documents were not all read yet.
  if (not_read_yet > 0)
    for (auto& folder : in_place::folders_around(drive, access, root, options.include_archive))
      result.unsearched.push_back(std::move(folder));
  std::sort(result.unsearched.begin(), result.unsearched.end());
  result.unsearched.erase(std::unique(result.unsearched.begin(), result.unsearched.end()), result.unsearched.end());
  return result;
}

}  // namespace pemrik_core::recall
