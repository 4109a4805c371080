/*
 * Searches drive files for a pattern and gathers lines, files or counts into one GrepResult.
 * GrepRun holds the compiled matchers, the caps and the result: start() builds it, the search
 * methods feed files through State::search_one(), and State::add() puts each outcome into the
 * result. Reading threads run search_one() on several files at once, while the calling thread
 * alone adds outcomes, in file order, so the result does not depend on which thread finishes
 * first. grep() ties this to a drive: it picks the files, runs the search and then goes on to the
 * live mounts.
 */
#include "pemrik_core/search/search.hpp"

#include "pemrik_core/search/line_search.hpp"
#include "pemrik_core/search/linked_text.hpp"
#include "pemrik_core/search/live_grep.hpp"
#include "pemrik_core/whole_mac/reading.hpp"
#include "pemrik_core/search/line_dating.hpp"
#include "pemrik_core/walk/candidates.hpp"
#include "pemrik_core/glob.hpp"
#include "pemrik_core/walk/results.hpp"
#include "pemrik_core/walk/text_source.hpp"

#include "pemrik_core/extract/budget.hpp"
#include "pemrik_core/files.hpp"
#include "pemrik_core/extract/encoding.hpp"

#include <nlohmann/json.hpp>
#include <unicode/utf8.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace pemrik_core::search {
namespace {

std::string trimmed_lower(std::string_view word) {
  const auto first = word.find_first_not_of(" \t\n\r\f\v");
  if (first == std::string_view::npos) return {};
  word = word.substr(first, word.find_last_not_of(" \t\n\r\f\v") + 1 - first);
  std::string lower(word);
  // Lowers ASCII letters only; other bytes, UTF-8 sequences among them, stay as they are.
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

std::string decoded(std::string_view bytes) { return extract::decode_text(bytes); }

std::string_view without_trailing_space(std::string_view text) {
  const auto last = text.find_last_not_of(" \t\n\r\f\v");
  return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

// A file read whole (at most the most of one document); empty when it cannot be read.
std::string read_whole(const std::filesystem::path& file, const disk::Root* root) {
  // With a root the file is opened beneath it, otherwise by its plain path.
  auto text = root ? disk::read_start(*root, file, extract::kMaxDocument) : files::read_start(file, extract::kMaxDocument);
  return text ? std::move(*text) : std::string();
}

std::unexpected<Error> too_costly() { return fail(error::Pattern{std::string(kTooCostly)}); }

}  // namespace

Result<GrepOutput> parse_grep_output(std::string_view word) {
  const std::string lower = trimmed_lower(word);
  if (lower.empty() || lower == "lines" || lower == "content") return GrepOutput::Lines;
  if (lower == "files" || lower == "paths" || lower == "files_with_matches") return GrepOutput::Files;
  if (lower == "count" || lower == "counts") return GrepOutput::Count;
  return fail(error::Pattern{"output is \"lines\", \"files\" or \"count\", not " + error::quote(lower)});
}

void to_json(nlohmann::ordered_json& json, const GrepMatch& match) {
  json = nlohmann::ordered_json::object();
  json["path"] = match.path.str();
  json["line"] = match.line;
  json["text"] = match.text;
  if (match.context) json["context"] = true;
}

// Drops a repeated path only when it follows itself, which is enough because the matches of one
// file are added together. A result with neither files nor matches, as counting leaves it, gives
// an empty list.
std::vector<VPath> result_files(const GrepResult& result) {
  std::vector<VPath> paths;
  if (!result.files.empty()) {
    for (const auto& hit : result.files) paths.push_back(hit.path);
    return paths;
  }
  for (const auto& match : result.matches)
    if (paths.empty() || paths.back() != match.path) paths.push_back(match.path);
  return paths;
}

// Cuts a long line to `width` characters around the byte offset `anchor`, with about a third of
// the width before it. For 100 characters, width 40 and an anchor at character 50, a third is 13,
// so characters 37 to 76 are kept with an ellipsis at both ends. The ellipses come on top of the
// width. An anchor near the end gives a shorter piece: at character 95 only 82 to 99 remain.
std::string snippet(std::string_view line, std::size_t anchor, std::size_t width) {
  // Character offsets of the text, counted as UTF-8 sequences.
  std::vector<std::size_t> starts;
  starts.reserve(line.size());
  std::int32_t i = 0;
  const auto n = static_cast<std::int32_t>(line.size());
  while (i < n) {
    starts.push_back(static_cast<std::size_t>(i));
    U8_FWD_1(line.data(), i, n);
  }
  const std::size_t chars = starts.size();
  if (chars <= width) return std::string(line);
  // Turns the byte offset into a character count: the number of characters that start before it.
  const std::size_t before =
      static_cast<std::size_t>(std::lower_bound(starts.begin(), starts.end(), anchor) - starts.begin());
  const std::size_t third = width / 3;
  const std::size_t skip = before > third ? before - third : 0;
  const std::size_t stop = std::min(chars, skip + width);
  const std::size_t from = skip < chars ? starts[skip] : line.size();
  const std::size_t to = stop < chars ? starts[stop] : line.size();
  std::string out;
  if (before > third) out += "\u2026";
  out.append(line.substr(from, to - from));
  if (skip + width < chars) out += "\u2026";
  return out;
}

// Returning false from the receiver ends the search at the first line. A search that ends without
// a line, for whatever reason, gives false.
bool has_matching_line(const LineMatcher& matcher, std::string_view text) {
  bool found = false;
  search_text(matcher, text, 0, [&](const FoundLine&) {
    found = true;
    return false;
  });
  return found;
}

// What searching one file found, before it is added to the result.
struct FileOutcome {
  // Skipped is a file that was searched and gave nothing, and it still counts as searched.
  // NotSearched is a file the chooser found no text for, and it is left out of that count.
  // TooCostly ends the whole run with an error.
  enum class Kind { Skipped, Counted, TooCostly, NotSearched } kind = Kind::Skipped;
  std::uint64_t counted = 0;
  std::vector<GrepMatch> matches;
};

// The options, matchers and caps stay fixed once start() has filled them, which lets the reading
// threads use them without a lock. `lines_used` and `result` change while files are added and
// belong to the calling thread.
struct GrepRun::State {
  GrepOptions options;
  std::optional<disk::Root> root;
  LineMatcher main;
  std::vector<LineMatcher> all_of;
  unsigned context = 0;
  std::uint64_t total_cap = 1;
  std::uint64_t per_file_cap = 1;
  std::size_t width = 40;
  std::uint64_t lines_used = 0;
  GrepResult result;

  bool lines_output() const { return options.output == GrepOutput::Lines; }

  // Searches one text with `allowed` lines still to take (lines output); reads nothing of
  // the run's result, so several threads may call it at once.
  FileOutcome search_one(const VPath& path, const GrepText& text, std::uint64_t allowed) const {
    FileOutcome outcome;
    const auto run = [&](const LineMatcher& matcher, unsigned context, const LineReceiver& receive) {
      if (const auto* file = std::get_if<std::filesystem::path>(&text))
        return search_file(matcher, *file, context, receive, root ? &*root : nullptr);
      return search_text(matcher, std::get<std::string>(text), context, receive);
    };
    // Every extra word has to occur somewhere in the text, not on the matching line itself. The
    // words are tried first, each up to its first hit, so a text that lacks one is dropped before
    // the main search.
    for (const auto& word : all_of) {
      bool found = false;
      const auto end = run(word, 0, [&](const FoundLine&) {
        found = true;
        return false;
      });
      if (end == LineSearchEnd::TooCostly) return FileOutcome{FileOutcome::Kind::TooCostly, 0, {}};
      if (!found) return outcome;
    }
    // Stays empty without a date span, which saves reading and decoding the whole text a second
    // time just to date its lines.
    std::optional<std::vector<std::optional<Day>>> days;
    const walk::FileFilter& filter = options.filter;
    if (filter.has_span()) {
      std::string whole;
      if (const auto* file = std::get_if<std::filesystem::path>(&text))
        whole = decoded(read_whole(*file, root ? &*root : nullptr));
      else
        whole = decoded(std::get<std::string>(text));
      days = line_days(path, whole);
    }
    const bool lines = lines_output();
    const auto push = [&](const FoundLine& found) {
      const std::string shown(without_trailing_space(decoded(found.bytes)));
      std::size_t anchor = 0;
      // The matcher runs again on the decoded, trimmed text because the anchor has to be an offset
      // into what is shown, not into the raw bytes. When the pattern no longer matches there, the
      // snippet starts from the beginning of the line.
      if (!found.context && main.matches_line(shown, anchor) != LineMatcher::Scan::Found) anchor = 0;
      outcome.matches.push_back(GrepMatch{path, found.number, snippet(shown, anchor, width), found.context});
    };
    const auto end = run(main, context, [&](const FoundLine& found) {
      // Context lines are taken before the date check and use up none of the allowance.
      if (found.context) {
        push(found);
        return true;
      }
      // A text without dated headings is dated as a whole: its file already passed the span.
      if (filter.has_span() && days) {
        // Line numbers start at 1 and `days` at 0. A line past the end of `days`, or one without a
        // day, is left out like a line outside the span.
        const std::size_t index = found.number - 1;
        const std::optional<Day> day = index < days->size() ? (*days)[index] : std::nullopt;
        if (!day || !filter.day_ok(*day)) return true;
      }
      // Counting and file output go through all matching lines; `allowed` is 0 for them and must
      // not be looked at before this point.
      if (!lines) {
        ++outcome.counted;
        return true;
      }
      if (allowed == 0) return false;
      ++outcome.counted;
      push(found);
      --allowed;
      // With context wanted, the search runs on after the last allowed line so that the lines
      // following it still arrive. The next match then meets `allowed == 0` above and ends the
      // search.
      return allowed > 0 || context > 0;
    });
    if (end == LineSearchEnd::TooCostly) return FileOutcome{FileOutcome::Kind::TooCostly, 0, {}};
    // Lines gathered before a read failure are dropped with the file, and so are context lines
    // whose matches all fell outside the date span.
    if (end == LineSearchEnd::Unreadable || outcome.counted == 0) return FileOutcome{};
    outcome.kind = FileOutcome::Kind::Counted;
    return outcome;
  }

  // How many lines the next file may give. With a total cap of 100, 95 lines used and 20 per file,
  // that is 5. The inner min keeps the unsigned subtraction from wrapping should more lines be
  // used than the cap.
  std::uint64_t allowed_now() const {
    return lines_output() ? std::min(total_cap - std::min(total_cap, lines_used), per_file_cap) : 0;
  }

  // Adds one file's outcome to the result (the file was already counted as searched).
  Result<Next> add(const VPath& path, FileOutcome&& outcome, const std::optional<std::string>& modified) {
    if (outcome.kind == FileOutcome::Kind::TooCostly) return too_costly();
    if (outcome.kind == FileOutcome::Kind::Skipped) return Next::Continue;
    result.files_matched += 1;
    result.lines_matched += outcome.counted;
    switch (options.output) {
      case GrepOutput::Count:
        break;
      case GrepOutput::Files:
        // The cap limits the list only: the search goes on, so `files_matched` and `lines_matched`
        // still cover the files that are not listed.
        if (result.files.size() < total_cap) result.files.push_back(FileHit{path, modified, outcome.counted});
        break;
      case GrepOutput::Lines:
        std::move(outcome.matches.begin(), outcome.matches.end(), std::back_inserter(result.matches));
        lines_used += outcome.counted;
        // Reaching the cap exactly also marks the result as stopped, since the files after this
        // one are not added.
        if (lines_used >= total_cap) {
          result.stopped = true;
          return Next::Stop;
        }
        break;
    }
    return Next::Continue;
  }
};

GrepRun::GrepRun(std::unique_ptr<State> state) : state_(std::move(state)) {}
// The moves and the destructor are defaulted here, below State, because destroying a unique_ptr
// needs the complete type.
GrepRun::GrepRun(GrepRun&&) noexcept = default;
GrepRun& GrepRun::operator=(GrepRun&&) noexcept = default;
GrepRun::~GrepRun() = default;

const GrepResult& GrepRun::result() const { return state_->result; }
GrepResult& GrepRun::result() { return state_->result; }
const GrepOptions& GrepRun::options() const { return state_->options; }

// To be called before a search starts: the reading threads look at the root without a lock.
void GrepRun::read_below(const disk::Root& root) { state_->root = root; }

Result<GrepRun> GrepRun::start(const GrepOptions& options) {
  if (options.pattern.empty()) return fail(error::Pattern{"the pattern is empty"});
  auto main = line_matcher(options.pattern, options.regex, options.case_sensitive);
  if (!main) return std::unexpected(main.error());
  auto state = std::make_unique<State>();
  state->options = options;
  state->main = std::move(*main);
  for (const auto& word : options.all_of) {
    const auto first = word.find_first_not_of(" \t\n\r\f\v");
    if (first == std::string::npos) continue;
    const std::string trimmed = word.substr(first, word.find_last_not_of(" \t\n\r\f\v") + 1 - first);
    // The extra words are plain text matched without case, whatever the main pattern's own
    // settings are. Blank words were skipped above, so they demand nothing.
    auto matcher = line_matcher(trimmed, false, false);
    if (!matcher) return std::unexpected(matcher.error());
    state->all_of.push_back(std::move(*matcher));
  }
  // At most 5 lines of context, and none for the other outputs, which show no lines.
  state->context = options.output == GrepOutput::Lines ? static_cast<unsigned>(std::min<std::uint64_t>(options.context, 5)) : 0;
  // A cap of 0 is raised to 1 and a width below 40 to 40, so a run can always take at least one
  // line.
  state->total_cap = std::max<std::uint64_t>(options.max_results, 1);
  state->per_file_cap = std::max<std::uint64_t>(options.per_file, 1);
  state->width = static_cast<std::size_t>(std::max<std::uint64_t>(options.width, 40));
  return GrepRun(std::move(state));
}

Result<GrepRun::Next> GrepRun::search(const VPath& path, const GrepText& text, const std::optional<std::string>& modified) {
  state_->result.searched += 1;
  return state_->add(path, state_->search_one(path, text, state_->allowed_now()), modified);
}

Result<GrepRun::Next> GrepRun::search_all(std::span<const GrepCandidate> candidates) {
  return search_all(candidates, nullptr);
}

Result<GrepRun::Next> GrepRun::search_all(std::span<const GrepCandidate> candidates, const TextChooser& choose) {
  State& state = *state_;
  const std::size_t n = candidates.size();
  // No more threads than files: 3 files on 8 cores use 3. An empty list gives 0 and one file gives
  // 1, and both take the plain loop below. The inner max covers hardware_concurrency() answering 0
  // when it does not know.
  const unsigned threads = std::min<unsigned>({std::max(1u, std::thread::hardware_concurrency()), 12u,
                                               static_cast<unsigned>(std::min<std::size_t>(n, 64))});
  if (threads <= 1) {
    for (const auto& c : candidates) {
      std::optional<GrepText> chosen;
      if (choose && !(chosen = choose(c))) continue;
      auto next = search(c.path, chosen ? *chosen : c.text, c.modified);
      if (!next || *next == Next::Stop) return next;
    }
    return Next::Continue;
  }
  // Workers search files ahead of the one being added, each with the most lines a file may
  // give; the file at which the total cap falls is searched again with what is left, so the
  // result is the one of searching the files one after another.
  constexpr std::size_t kAhead = 4096;
  // Read once, before a file is added, and given to all workers, so they never touch `lines_used`
  // while the calling thread changes it. The allowance can only shrink from here on.
  const std::uint64_t full = state.allowed_now();
  std::vector<FileOutcome> outcomes(n);
  std::vector<std::optional<GrepText>> texts(choose ? n : 0);
  // The release store on a file's flag and the acquire wait below hand its outcome and chosen text
  // from the worker to the calling thread.
  std::vector<std::atomic<std::uint8_t>> ready(n);
  std::atomic<std::size_t> next_index{0};
  std::atomic<std::size_t> added{0};
  std::atomic<bool> quit{false};
  const auto work = [&] {
    for (;;) {
      const std::size_t i = next_index.fetch_add(1);
      if (i >= n || quit.load(std::memory_order_relaxed)) return;
      // Bounds how many outcomes pile up unadded. With nothing added yet, the worker holding file
      // 4096 sleeps until file 0 has been added.
      for (std::size_t done = added.load(); i >= done + kAhead && !quit.load(); done = added.load())
        added.wait(done);
      if (quit.load()) return;
      if (choose) {
        texts[i] = choose(candidates[i]);
        outcomes[i] = texts[i] ? state.search_one(candidates[i].path, *texts[i], full)
                               : FileOutcome{FileOutcome::Kind::NotSearched, 0, {}};
      } else {
        outcomes[i] = state.search_one(candidates[i].path, candidates[i].text, full);
      }
      ready[i].store(1, std::memory_order_release);
      ready[i].notify_one();
    }
  };
  std::vector<std::jthread> pool;
  pool.reserve(threads);
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
  Result<Next> answer = Next::Continue;
  for (std::size_t i = 0; i < n; ++i) {
    // Waits by index, not by completion, which is what keeps the result in candidate order.
    ready[i].wait(0, std::memory_order_acquire);
    FileOutcome outcome = std::move(outcomes[i]);
    if (outcome.kind == FileOutcome::Kind::NotSearched) {
      added.store(i + 1);
      added.notify_all();
      continue;
    }
    state.result.searched += 1;
    const GrepText& text = choose ? *texts[i] : candidates[i].text;
    const std::uint64_t allowed = state.allowed_now();
    // If a file may give 20 lines but only 5 are left in total, one that found 12 is searched
    // again with 5, while one that found 3 is added as it is.
    if (state.lines_output() && allowed < full && outcome.counted >= allowed)
      outcome = state.search_one(candidates[i].path, text, allowed);
    answer = state.add(candidates[i].path, std::move(outcome), candidates[i].modified);
    added.store(i + 1);
    added.notify_all();
    if (!answer || *answer == Next::Stop) break;
  }
  // The order matters: `quit` is set first, then `added` is pushed past every possible wait, so a
  // worker that wakes finds `quit` set and leaves. Clearing the pool joins the workers before the
  // arrays they write to are gone.
  quit.store(true);
  added.store(n + kAhead);
  added.notify_all();
  pool.clear();
  return answer;
}

namespace {

// Files handed over one at a time, kept in blocks that never move while reading threads use them.
struct Block {
  static constexpr std::size_t kSize = 1024;
  std::array<GrepCandidate, kSize> candidates;
  std::array<std::optional<GrepText>, kSize> texts;
  std::array<FileOutcome, kSize> outcomes;
  std::array<std::atomic<std::uint8_t>, kSize> ready{};
};

constexpr std::size_t kMostBlocks = std::size_t{1} << 14;  // 16 million files
// The top bit of `published` marks the end and the bits below hold the count, so one atomic load
// tells a reader both. After 5 files and the end, the masked value is still 5.
constexpr std::uint64_t kNoMore = std::uint64_t{1} << 63;

// Adds the files the reading threads have searched to the result in file order, from `added`
// up to `produced`; with `wait`, waits for each one, else stops at the first not searched
// yet. With `let_go`, what was added is let go at once, so the reading threads reuse the
// memory. False once the search ends, `answer` saying why.
template <class S, class B>
bool add_searched(S& state, std::vector<std::unique_ptr<B>>& blocks, std::uint64_t produced, std::uint64_t& added,
                  std::uint64_t full, bool wait, bool let_go, Result<GrepRun::Next>& answer) {
  // Called on the thread that owns the result; readers only fill slots and raise their flags.
  // `added` moves on before the outcome is judged, so a file without text is passed over and not
  // met again.
  while (added < produced) {
    Block& block = *blocks[added / Block::kSize];
    const std::size_t k = added % Block::kSize;
    if (!block.ready[k].load(std::memory_order_acquire)) {
      if (!wait) return true;
      block.ready[k].wait(0, std::memory_order_acquire);
    }
    ++added;
    FileOutcome& outcome = block.outcomes[k];
    if (outcome.kind == FileOutcome::Kind::NotSearched) continue;
    state.result.searched += 1;
    const GrepCandidate& candidate = block.candidates[k];
    const GrepText& text = block.texts[k] ? *block.texts[k] : candidate.text;
    const std::uint64_t allowed = state.allowed_now();
    if (state.lines_output() && allowed < full && outcome.counted >= allowed)
      outcome = state.search_one(candidate.path, text, allowed);
    answer = state.add(candidate.path, std::move(outcome), candidate.modified);
    // Done only now because `candidate` and `text` refer into these slots, and both the repeated
    // search and add() above still use them.
    if (let_go) {
      block.candidates[k] = GrepCandidate{};
      block.texts[k].reset();
    }
    if (!answer || *answer == GrepRun::Next::Stop) return false;
  }
  return true;
}

}  // namespace

// Searches files while the source is still producing them. `next` is called on the calling thread
// alone and ends the run by giving nothing; `choose` runs on the reading threads, several at once.
Result<GrepRun::Next> GrepRun::search_each(const CandidateSource& next, const TextChooser& choose) {
  State& state = *state_;
  const unsigned most_threads = std::min(std::max(1u, std::thread::hardware_concurrency()), 12u);
  const std::uint64_t full = state.allowed_now();
  std::vector<std::unique_ptr<Block>> blocks(kMostBlocks);
  std::atomic<std::uint64_t> published{0};  // files handed out, with kNoMore once that is all
  std::atomic<std::uint64_t> claimed{0};
  std::atomic<bool> quit{false};
  const auto work = [&] {
    for (;;) {
      // An index is claimed first and waited for afterwards. With 3 files published and the end
      // marked, a reader holding index 3 sees that no such file will come and returns.
      const std::uint64_t i = claimed.fetch_add(1);
      for (std::uint64_t p = published.load(std::memory_order_acquire); (p & ~kNoMore) <= i;
           p = published.load(std::memory_order_acquire)) {
        if (p & kNoMore) return;
        published.wait(p);
      }
      if (quit.load(std::memory_order_relaxed)) return;
      Block& block = *blocks[i / Block::kSize];
      const std::size_t k = i % Block::kSize;
      const GrepCandidate& candidate = block.candidates[k];
      if (choose) {
        block.texts[k] = choose(candidate);
        block.outcomes[k] = block.texts[k] ? state.search_one(candidate.path, *block.texts[k], full)
                                           : FileOutcome{FileOutcome::Kind::NotSearched, 0, {}};
      } else {
        block.outcomes[k] = state.search_one(candidate.path, candidate.text, full);
      }
      block.ready[k].store(1, std::memory_order_release);
      block.ready[k].notify_one();
    }
  };
  std::vector<std::jthread> pool;
  std::uint64_t produced = 0, added = 0;
  Result<Next> answer = Next::Continue;
  bool stop = false;
  const auto add_ready = [&](bool wait) {
    if (!add_searched(state, blocks, produced, added, full, wait, false, answer)) stop = true;
  };
  const auto publish = [&](bool last) {
    // The release store makes the block pointer and the candidate written before it visible to a
    // reader that loads the new count.
    published.store(produced | (last ? kNoMore : 0), std::memory_order_release);
    published.notify_all();
  };
  while (!stop) {
    auto candidate = next();
    if (!candidate) break;
    // The table of blocks is sized once and never grows, since readers index it without a lock. A
    // full table ends the intake and marks the result as stopped.
    if (produced == kMostBlocks * Block::kSize) {
      state.result.stopped = true;
      break;
    }
    auto& block = blocks[produced / Block::kSize];
    if (!block) block = std::make_unique<Block>();
    block->candidates[produced % Block::kSize] = std::move(*candidate);
    ++produced;
    // Hand files out in small batches, so that waking the readers costs little.
    if (produced % 32 == 0 || produced < 32) {
      publish(false);
      if (pool.size() < most_threads && pool.size() < produced) pool.emplace_back(work);
      add_ready(false);
    }
  }
  // Needed after a stop as well: readers asleep on `published` wake only when it changes, and the
  // end mark lets them leave.
  publish(true);
  if (pool.empty() && produced > 0) pool.emplace_back(work);
  if (!stop) add_ready(true);
  quit.store(true);
  pool.clear();
  return answer;
}

namespace {

// One folder of a walk read on the reading threads: its entries once read, and a node for
// each of its folders, in entry order.
struct TreeNode {
  walk::CandidateTree::Entry folder;
  std::vector<walk::CandidateTree::Entry> entries;
  std::vector<std::unique_ptr<TreeNode>> kids;
  // Set together with `entries` and `kids`. Once the walker has seen it under the lock, it reads
  // both without the lock, as no reader changes them again.
  bool ready = false;  // under the run's lock
};

// Files handed to the reading threads in walk order, with the modification time of each.
struct TreeBlock : Block {
  std::array<std::int64_t, Block::kSize> modified{};
  std::array<bool, Block::kSize> in_place{};  // the text is the file itself: no text to choose
};

}  // namespace

// Reads folders and searches their files on one pool of threads. The calling thread walks the tree
// depth first in entry order, numbers the files into blocks and adds finished outcomes in that
// order, so folders may be read in any order without changing the result. A single file goes
// through search_each(), and a tree with neither a file nor a top folder gives nothing.
Result<GrepRun::Next> GrepRun::search_tree(const walk::CandidateTree& tree, const TextChooser& choose) {
  if (tree.single) {
    const bool files = state_->options.output == GrepOutput::Files;
    std::optional<GrepCandidate> one = GrepCandidate{
        tree.single->path, tree.single->real,
        files ? walk::local_time_text(tree.single->metadata.modified_seconds) : std::nullopt};
    // The exchange hands the file over once and leaves nothing behind, which ends the source on
    // the second call.
    return search_each([&] { return std::exchange(one, std::nullopt); }, choose);
  }
  if (!tree.top) return Next::Continue;
  State& state = *state_;
  const unsigned most_threads = std::min(std::max(1u, std::thread::hardware_concurrency()), 12u);
  const std::uint64_t full = state.allowed_now();
  const bool files_output = state.options.output == GrepOutput::Files;
  // Readers take a folder before files while fewer than this many files wait for them.
  constexpr std::uint64_t kFolderFirst = 4096;

  std::mutex lock;
  std::condition_variable wake_readers, wake_walker;
  std::vector<TreeNode*> to_read;  // under `lock`; the last is read first
  // Mirrors the size of `to_read` so that readers can look for folders without taking the lock.
  std::atomic<std::size_t> queued{0};
  std::vector<std::unique_ptr<TreeBlock>> blocks(kMostBlocks);
  std::atomic<std::uint64_t> published{0};  // files handed out, with kNoMore once that is all
  std::atomic<std::uint64_t> claimed{0};
  std::atomic<bool> quit{false};

  const auto read_folder = [&](TreeNode& node) {
    auto entries = tree.read(node.folder);
    std::vector<std::unique_ptr<TreeNode>> kids;
    for (auto& entry : entries) {
      if (!entry.folder) continue;
      // Nodes are allocated one by one so their addresses hold while the vectors move; `to_read`
      // and the walker's stack keep plain pointers to them.
      kids.push_back(std::make_unique<TreeNode>());
      kids.back()->folder = std::move(entry);
    }
    {
      std::lock_guard guard(lock);
      node.entries = std::move(entries);
      node.kids = std::move(kids);
      // Pushed in reverse because readers take from the back: of folders a, b and c, a is read
      // first, the one the walker reaches first.
      for (auto kid = node.kids.rbegin(); kid != node.kids.rend(); ++kid) to_read.push_back(kid->get());
      queued.store(to_read.size());
      node.ready = true;
    }
    wake_walker.notify_all();
    wake_readers.notify_all();
  };
  const auto search_file = [&](std::uint64_t i) {
    TreeBlock& block = *blocks[i / Block::kSize];
    const std::size_t k = i % Block::kSize;
    GrepCandidate& candidate = block.candidates[k];
    if (choose && !block.in_place[k]) {
      block.texts[k] = choose(candidate);
      block.outcomes[k] = block.texts[k] ? state.search_one(candidate.path, *block.texts[k], full)
                                         : FileOutcome{FileOutcome::Kind::NotSearched, 0, {}};
    } else {
      block.outcomes[k] = state.search_one(candidate.path, candidate.text, full);
    }
    // The time text is made only for files that matched and only for file output, which shows it.
    // The block carries the raw seconds until then.
    if (files_output && block.outcomes[k].kind == FileOutcome::Kind::Counted)
      candidate.modified = walk::local_time_text(block.modified[k]);
    block.ready[k].store(1, std::memory_order_release);
    block.ready[k].notify_one();
  };
  const auto work = [&] {
    for (;;) {
      if (quit.load(std::memory_order_relaxed)) return;
      const std::uint64_t p = published.load(std::memory_order_acquire);
      std::uint64_t c = claimed.load();
      // `claimed` is loaded after `published` and may already be past that older count, so the
      // comparison keeps the unsigned difference from wrapping.
      const std::uint64_t waiting = (p & ~kNoMore) > c ? (p & ~kNoMore) - c : 0;
      if (queued.load() > 0 && waiting < kFolderFirst) {
        TreeNode* node = nullptr;
        {
          std::lock_guard guard(lock);
          if (!to_read.empty()) {
            node = to_read.back();
            to_read.pop_back();
            queued.store(to_read.size());
          }
        }
        if (node) {
          read_folder(*node);
          continue;
        }
      }
      if (waiting > 0) {
        // Unlike search_each(), a reader claims only an index that is already published. If
        // another reader took it first, or the weak exchange fails by itself, the loop looks at
        // everything afresh.
        if (claimed.compare_exchange_weak(c, c + 1)) search_file(c);
        continue;
      }
      // The end mark is set once the walker needs no more folders, so with none queued and no file
      // waiting there is nothing left for this reader.
      if ((p & kNoMore) && queued.load() == 0) return;
      std::unique_lock guard(lock);
      wake_readers.wait(guard, [&] {
        const std::uint64_t now = published.load(std::memory_order_acquire);
        return quit.load() || !to_read.empty() || (now & ~kNoMore) > claimed.load() || (now & kNoMore);
      });
    }
  };

  std::vector<std::jthread> pool;
  std::uint64_t produced = 0, added = 0;
  Result<Next> answer = Next::Continue;
  bool stop = false;
  const auto add_ready = [&](bool wait) {
    if (!add_searched(state, blocks, produced, added, full, wait, true, answer)) stop = true;
  };
  const auto more_readers = [&] {
    // Threads are started only up to the work in sight, unclaimed files plus queued folders, so a
    // small tree stays on few threads.
    const std::uint64_t work_now = produced - std::min(produced, claimed.load()) + queued.load();
    while (pool.size() < most_threads && pool.size() < work_now) pool.emplace_back(work);
  };
  const auto publish = [&](bool last) {
    // The lock is taken and released between the store and the notify. A reader that tested its
    // condition just before the store is then surely asleep and gets the wake-up, which would
    // otherwise be lost.
    published.store(produced | (last ? kNoMore : 0), std::memory_order_release);
    { std::lock_guard guard(lock); }
    wake_readers.notify_all();
    more_readers();
  };

  // Hands one file to the readers; false when no more files can be taken.
  const auto put = [&](disk::WalkItem&& item, bool in_place) {
    if (produced == kMostBlocks * Block::kSize) {
      state.result.stopped = true;
      return false;
    }
    auto& block = blocks[produced / Block::kSize];
    if (!block) block = std::make_unique<TreeBlock>();
    const std::size_t k = produced % Block::kSize;
    block->candidates[k] = GrepCandidate{std::move(item.path), std::move(item.real), std::nullopt};
    block->modified[k] = item.metadata.modified_seconds;
    block->in_place[k] = in_place;
    ++produced;
    if (produced % 64 == 0) {
      publish(false);
      add_ready(false);
    }
    return true;
  };

  auto root = std::make_unique<TreeNode>();
  root->folder = *tree.top;
  to_read.push_back(root.get());
  queued.store(1);
  more_readers();
  struct Frame {
    TreeNode* node;
    std::size_t entry = 0;
    std::size_t kid = 0;
    bool opened = false;
  };
  std::vector<Frame> stack{Frame{root.get()}};
  while (!stack.empty() && !stop) {
    Frame& frame = stack.back();
    TreeNode& node = *frame.node;
    if (!frame.opened) {
      // Before the walker may sleep on an unread folder, the files put since the last batch of 64
      // are handed out, so readers are not left idle and nothing waits on a half-filled batch.
      publish(false);
      add_ready(false);
      std::unique_lock guard(lock);
      wake_walker.wait(guard, [&] { return node.ready; });
      frame.opened = true;
    }
    if (frame.entry == node.entries.size()) {
      // `kid` was already advanced when the folder was entered, so the one just finished is at
      // `kid - 1`. The top folder has no parent here and stays until the function ends.
      stack.pop_back();
      // A folder is let go once walked; its files live on in the blocks.
      if (!stack.empty()) stack.back().node->kids[stack.back().kid - 1].reset();
      continue;
    }
    walk::CandidateTree::Entry& entry = node.entries[frame.entry++];
    if (entry.folder) {
      TreeNode* kid = node.kids[frame.kid++].get();
      // Adding to the stack may move its frames, so `frame` must not be used after this; the loop
      // fetches it again.
      stack.push_back(Frame{kid});
      continue;
    }
    // Leaving here keeps the stack filled, which also skips the files that come after the walk.
    if (!put(std::move(entry.item), entry.text_in_place)) break;
  }
  // Then the files of linked folders and the whole-Mac mode, after the whole walk.
  if (stack.empty() && !stop)
    for (auto& item : tree.after_walk())
      if (!put(std::move(item), false) || stop) break;
  publish(true);
  if (!stop) add_ready(true);
  quit.store(true);
  {
    std::lock_guard guard(lock);
  }
  wake_readers.notify_all();
  // The join has to happen here: `root` is declared after `pool` and would be destroyed before it,
  // while readers could still be filling its nodes.
  pool.clear();
  return answer;
}

// Searches texts the caller already chose, in the order given and without a root to read beneath.
// A pattern that proves too costly on one file fails the whole call.
Result<GrepResult> grep_candidates(const GrepOptions& options, std::span<const GrepCandidate> candidates) {
  auto run = GrepRun::start(options);
  if (!run) return std::unexpected(run.error());
  auto next = run->search_all(candidates);
  if (!next) return std::unexpected(next.error());
  return std::move(run->result());
}


Result<GrepResult> grep(const Drive& drive, const Access& access, const GrepOptions& options) {
  if (options.pattern.empty()) return fail(error::Pattern{"the pattern is empty"});
  std::optional<glob::Glob> glob;
  if (options.glob) {
    auto compiled = glob::compile(*options.glob);
    if (!compiled) return std::unexpected(compiled.error());
    glob = std::move(*compiled);
  }
  auto run = GrepRun::start(options);
  if (!run) return std::unexpected(run.error());
  run->read_below(drive.disk());
  // A path that is not a drive file or folder: one live document, or no drive files.
  const auto live_route = [&](const Error& error) -> Result<LiveRoute> {
    // Only a path that was not found is tried as a live one; other errors go back unchanged. A
    // route other than Done falls through with no drive files searched, and the live mounts are
    // still searched below.
    if (!error.is<error::NotFound>()) return std::unexpected(error);
    return grep_live_path(drive, access, *run, glob ? &*glob : nullptr);
  };
  // Files read in place are read within reading scopes of the threads that read them; what
  // those left unread is gathered in `in_place`.
  whole_mac::Reading reading;
  // Shared by all reading threads through `choose`, so its totals are read only after the search
  // has joined them.
  ReadInPlace in_place;
  // The text target of each file is chosen on the reading threads: a file without one is
  // skipped and not counted.
  const auto choose = [&](const GrepCandidate& c) -> std::optional<GrepText> {
    return search_text(drive, c.path, std::get<std::filesystem::path>(c.text), in_place);
  };
  const auto candidate_of = [](disk::WalkItem&& item) {
    return GrepCandidate{std::move(item.path), std::move(item.real), walk::local_time_text(item.metadata.modified_seconds)};
  };
  Result<GrepRun::Next> done = GrepRun::Next::Continue;
  // The other orders need the complete sorted list before the first file can be added, so they
  // collect the candidates first and use search_all().
  if (options.sort == walk::Sort::Path) {
    // In walk order the folders are read and their files searched on the same threads.
    auto tree = walk::candidate_tree(drive, access, options.path, glob ? &*glob : nullptr, options.filter,
                               options.include_archive, options.output == GrepOutput::Files, true);
    if (!tree) {
      auto route = live_route(tree.error());
      if (!route) return std::unexpected(route.error());
      if (*route == LiveRoute::Done) return std::move(run->result());
    } else {
      done = run->search_tree(*tree, choose);
    }
  } else {
    auto files = walk::candidate_files(drive, access, options.path, glob ? &*glob : nullptr, options.filter, options.sort,
                                 options.include_archive);
    if (!files) {
      auto route = live_route(files.error());
      if (!route) return std::unexpected(route.error());
      if (*route == LiveRoute::Done) return std::move(run->result());
    } else {
      std::vector<GrepCandidate> candidates;
      candidates.reserve(files->size());
      for (auto& item : *files) candidates.push_back(candidate_of(std::move(item)));
      done = run->search_all(candidates, choose);
    }
  }
  if (!done) return std::unexpected(done.error());
  // Once the line cap is reached the live mounts are not searched, and the tallies of `in_place`
  // are not added.
  if (*done == GrepRun::Next::Stop) return std::move(run->result());
  GrepResult& result = run->result();
  result.not_read_yet += in_place.not_read_yet.load();
  if (in_place.cut.load()) result.stopped = true;
  // Then the live mounts at and below the folder.
  auto live = grep_live(drive, access, *run, glob ? &*glob : nullptr);
  if (!live) return std::unexpected(live.error());
  return std::move(run->result());
}

}  // namespace pemrik_core::search
