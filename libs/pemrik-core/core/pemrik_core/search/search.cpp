#include "pemrik_core/search/search.hpp"

#include "pemrik_core/calendar.hpp"
#include "pemrik_core/search/line_search.hpp"
#include "pemrik_core/search/linked_text.hpp"
#include "pemrik_core/search/live_grep.hpp"
#include "pemrik_core/in_place/reading.hpp"
#include "pemrik_core/search/line_dating.hpp"
#include "pemrik_core/walk/candidates.hpp"
#include "pemrik_core/glob.hpp"
#include "pemrik_core/walk/results.hpp"
#include "pemrik_core/walk/text_source.hpp"
#include "pemrik_core/walk/traverse.hpp"

#include "pemrik_core/extract/budget.hpp"
#include "pemrik_core/files.hpp"
#include "pemrik_core/unicode.hpp"
#include "pemrik_core/extract/encoding.hpp"

#include <nlohmann/json.hpp>
#include <unicode/utf8.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace pemrik_core::search {
namespace {

std::string trimmed_lower(std::string_view word) {
  const auto first = word.find_first_not_of(" \t\n\r\f\v");
  if (first == std::string_view::npos) return {};
  word = word.substr(first, word.find_last_not_of(" \t\n\r\f\v") + 1 - first);
  std::string lower(word);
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

void to_json(nlohmann::ordered_json& json, const GrepLine& line) { to_json(json, line.owned()); }

void FileLines::add(std::uint64_t line, std::string_view text, bool context) {
  if (packed_) {
    adding_text_.assign(packed_, text_size_);
    adding_.resize(count_);
    std::memcpy(adding_.data(), packed_ + text_size_, count_ * sizeof(Record));
    block_.reset();
    packed_ = nullptr;
  }
  adding_.push_back(Record{line | (context ? kContext : 0), text_size_});
  adding_text_.append(text);
  text_size_ += text.size();
  count_ += 1;
  any_context_ = any_context_ || context;
}

FileLines FileLines::exact(const VPath& path) const {
  // Freeing each file's own buffers, allocated on the search threads, cost more than all
  // the rest of letting a result of many lines go; a block holds many files' lines.
  constexpr std::size_t kBlock = std::size_t{64} << 10;
  thread_local std::shared_ptr<char[]> block;
  thread_local std::size_t used = 0, room = 0;
  const std::size_t records = count_ * sizeof(Record);
  const std::size_t need = text_size_ + records;
  if (room - used < need) {
    room = std::max(need, kBlock);
    block.reset(new char[room]);
    used = 0;
  }
  char* at = block.get() + used;
  const char* text = packed_ ? packed_ : adding_text_.data();
  if (text_size_ > 0) std::memcpy(at, text, text_size_);
  if (records > 0)
    std::memcpy(at + text_size_, packed_ ? packed_ + text_size_ : reinterpret_cast<const char*>(adding_.data()), records);
  FileLines copy(path);
  copy.packed_ = at;
  used += need;
  copy.text_size_ = text_size_;
  copy.count_ = count_;
  copy.any_context_ = any_context_;
  // A block made for one file's lines alone is not kept for the next file.
  copy.block_ = block;
  if (need >= kBlock) {
    block.reset();
    used = room = 0;
  }
  return copy;
}

void FileLines::clear() {
  block_.reset();
  packed_ = nullptr;
  adding_text_.clear();
  adding_.clear();
  text_size_ = 0;
  count_ = 0;
  any_context_ = false;
}

GrepLines::GrepLines(std::initializer_list<GrepMatch> lines) {
  for (const auto& line : lines) push_back(line);
}

void GrepLines::push_back(const GrepMatch& match) {
  if (files_.empty() || files_.back().path() != match.path) files_.emplace_back(match.path);
  files_.back().add(match.line, match.text, match.context);
  if (ends_.size() < files_.size()) ends_.push_back(ends_.empty() ? 0 : ends_.back());
  ends_.back() += 1;
  any_context_ = any_context_ || match.context;
}

void GrepLines::append(FileLines&& file) {
  if (file.empty()) return;
  ends_.push_back(size() + file.size());
  any_context_ = any_context_ || file.any_context();
  files_.push_back(std::move(file));
}

GrepLine GrepLines::operator[](std::size_t i) const {
  const auto file = static_cast<std::size_t>(std::upper_bound(ends_.begin(), ends_.end(), i) - ends_.begin());
  return files_[file][i - (file == 0 ? 0 : ends_[file - 1])];
}

std::vector<GrepMatch> GrepLines::owned() const {
  std::vector<GrepMatch> lines;
  lines.reserve(size());
  for (const auto line : *this) lines.push_back(line.owned());
  return lines;
}

bool GrepLines::operator==(const GrepLines& other) const {
  return size() == other.size() && std::equal(begin(), end(), other.begin());
}

bool GrepLines::operator==(const std::vector<GrepMatch>& other) const {
  return size() == other.size() && std::equal(begin(), end(), other.begin());
}

std::vector<VPath> result_files(const GrepResult& result) {
  std::vector<VPath> paths;
  if (!result.files.empty()) {
    for (const auto& hit : result.files) paths.push_back(hit.path);
    return paths;
  }
  for (const auto& file : result.matches.files())
    if (paths.empty() || paths.back() != file.path()) paths.push_back(file.path());
  return paths;
}

std::string snippet(std::string_view line, std::size_t anchor, std::size_t width) {
  // No more bytes than the width: no more characters either.
  if (line.size() <= width) return std::string(line);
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

bool has_matching_line(const LineMatcher& matcher, std::string_view text) {
  bool found = false;
  search_text(matcher, text, 0, [&](const FoundLine&) {
    found = true;
    return false;
  });
  return found;
}

using Found = GrepRun::Found;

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
  // `named`, when given, is the file searched instead of `text`: a name right inside an open
  // folder (never with a date span, which reads the text whole).
  Found search_one(const VPath& path, const GrepText& text, std::uint64_t allowed, const NamedFile* named = nullptr) const {
    Found outcome;
    const auto run = [&](const LineMatcher& matcher, unsigned context, const LineReceiver& receive) {
      if (named) return search_file_at(matcher, named->folder, named->name, named->short_reads_end, context, receive);
      if (const auto* file = std::get_if<std::filesystem::path>(&text))
        return search_file(matcher, *file, context, receive, root ? &*root : nullptr);
      return search_text(matcher, std::get<std::string>(text), context, receive);
    };
    for (const auto& word : all_of) {
      bool found = false;
      const auto end = run(word, 0, [&](const FoundLine&) {
        found = true;
        return false;
      });
      if (end == LineSearchEnd::TooCostly) return Found{Found::Kind::TooCostly, 0, {}};
      if (!found) return outcome;
    }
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
    // The lines are gathered in buffers this thread keeps from file to file, then copied into
    // the block it fills with one file's lines after another (`FileLines::exact`).
    thread_local FileLines lines_found;
    lines_found.clear();
    const auto push = [&](const FoundLine& found) {
      // Most lines are valid UTF-8 already, and are kept from the read buffer as they are.
      std::string decoding;
      std::string_view shown;
      if (!found.bytes.starts_with("\xEF\xBB\xBF") && unicode::is_valid_utf8(found.bytes)) {
        shown = without_trailing_space(found.bytes);
      } else {
        decoding = decoded(found.bytes);
        shown = without_trailing_space(decoding);
      }
      // A line of at most `width` bytes is shown whole, and where it is the match's place does
      // not matter: the text is kept as it is.
      if (shown.size() > width) {
        std::size_t anchor = 0;
        if (found.context || main.matches_line(shown, anchor) != LineMatcher::Scan::Found) anchor = 0;
        lines_found.add(found.number, snippet(shown, anchor, width), found.context);
      } else {
        lines_found.add(found.number, shown, found.context);
      }
    };
    const auto end = run(main, context, [&](const FoundLine& found) {
      if (found.context) {
        push(found);
        return true;
      }
      // A text without dated headings is dated as a whole: its file already passed the span.
      if (filter.has_span() && days) {
        const std::size_t index = found.number - 1;
        const std::optional<Day> day = index < days->size() ? (*days)[index] : std::nullopt;
        if (!day || !filter.day_ok(*day)) return true;
      }
      if (!lines) {
        ++outcome.counted;
        return true;
      }
      if (allowed == 0) return false;
      ++outcome.counted;
      push(found);
      --allowed;
      return allowed > 0 || context > 0;
    });
    if (end == LineSearchEnd::TooCostly) return Found{Found::Kind::TooCostly, 0, {}};
    if (end == LineSearchEnd::Unreadable || outcome.counted == 0) return Found{};
    outcome.kind = Found::Kind::Counted;
    if (!lines_found.empty()) outcome.matches = lines_found.exact(path);
    // Buffers grown for a very long answer are given back after the file.
    if (lines_found.size() > 4096 || lines_found.bytes() > (std::size_t{1} << 20)) lines_found = FileLines();
    lines_found.clear();
    return outcome;
  }

  // Whether adding what a look found means searching its text again: lines output where the
  // total cap falls inside the file.
  bool searches_again(const Found& found) const {
    if (!lines_output()) return false;
    const std::uint64_t allowed = allowed_now();
    return allowed < allowed_first() && found.counted >= allowed;
  }

  std::uint64_t allowed_now() const {
    return lines_output() ? std::min(total_cap - std::min(total_cap, lines_used), per_file_cap) : 0;
  }
  // The lines a file may give before any was added.
  std::uint64_t allowed_first() const { return lines_output() ? std::min(total_cap, per_file_cap) : 0; }

  // Adds one file's outcome to the result.
  Result<Next> add(const VPath& path, Found&& outcome, const std::optional<std::string>& modified) {
    if (outcome.kind == Found::Kind::TooCostly) return too_costly();
    if (outcome.kind == Found::Kind::Skipped) return Next::Continue;
    result.files_matched += 1;
    result.lines_matched += outcome.counted;
    switch (options.output) {
      case GrepOutput::Count:
        break;
      case GrepOutput::Files:
        if (result.files.size() < total_cap) result.files.push_back(FileHit{path, modified, outcome.counted});
        break;
      case GrepOutput::Lines:
        // A file's lines stay where the worker put them.
        result.matches.append(std::move(outcome.matches));
        lines_used += outcome.counted;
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
GrepRun::GrepRun(GrepRun&&) noexcept = default;
GrepRun& GrepRun::operator=(GrepRun&&) noexcept = default;
GrepRun::~GrepRun() = default;

const GrepResult& GrepRun::result() const { return state_->result; }
GrepResult& GrepRun::result() { return state_->result; }
const GrepOptions& GrepRun::options() const { return state_->options; }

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
    auto matcher = line_matcher(trimmed, false, false);
    if (!matcher) return std::unexpected(matcher.error());
    state->all_of.push_back(std::move(*matcher));
  }
  state->context = options.output == GrepOutput::Lines ? static_cast<unsigned>(std::min<std::uint64_t>(options.context, 5)) : 0;
  state->total_cap = std::max<std::uint64_t>(options.max_results, 1);
  state->per_file_cap = std::max<std::uint64_t>(options.per_file, 1);
  state->width = static_cast<std::size_t>(std::max<std::uint64_t>(options.width, 40));
  return GrepRun(std::move(state));
}

bool GrepRun::searches_again(const Found& found) const { return state_->searches_again(found); }

GrepRun::Found GrepRun::look(const VPath& path, const GrepText& text) const {
  return state_->search_one(path, text, state_->allowed_first());
}

std::optional<GrepRun::Found> GrepRun::look_at(const VPath& path, const NamedFile& file) const {
  if (state_->options.filter.has_span()) return std::nullopt;
  static const GrepText none;
  return state_->search_one(path, none, state_->allowed_first(), &file);
}

Result<GrepRun::Next> GrepRun::add(const VPath& path, const GrepText& text, Found&& found,
                                   const std::optional<std::string>& modified) {
  State& state = *state_;
  state.result.searched += 1;
  // Looked at with all the lines a file may give: where the total cap falls inside this
  // file, it is searched again for the lines left, as if the files were searched in turn.
  if (state.searches_again(found)) found = state.search_one(path, text, state.allowed_now());
  return state.add(path, std::move(found), modified);
}

Result<GrepRun::Next> GrepRun::search(const VPath& path, const GrepText& text, const std::optional<std::string>& modified) {
  state_->result.searched += 1;
  return state_->add(path, state_->search_one(path, text, state_->allowed_now()), modified);
}

namespace {

// What the working threads found in one file: its text (absent when the file is skipped and
// not counted), what the search found there and, for a listed file, its modification time.
struct Looked {
  std::optional<GrepText> text;
  GrepRun::Found found;
  std::optional<std::string> modified;
  bool searched = false;  // of a listed file searched in place, whose text is not kept here
  bool by_name = false;   // searched by its name below its folder's descriptor
};

// Adds a looked-at file to the run; false once the search is over, `answer` saying why.
bool add_looked(GrepRun& run, const VPath& path, Looked& looked, const std::optional<std::string>& modified,
                Result<GrepRun::Next>& answer) {
  if (!looked.text) return true;
  answer = run.add(path, *looked.text, std::move(looked.found), modified);
  return answer && *answer == GrepRun::Next::Continue;
}

}  // namespace

Result<GrepRun::Next> search_files(GrepRun& run, const CandidateSource& next, const TextChooser& choose,
                                   unsigned threads) {
  Result<GrepRun::Next> answer = GrepRun::Next::Continue;
  walk::Traversal<GrepCandidate, Looked> traversal(
      threads == 0 ? walk::working_threads() : threads,
      [&](GrepCandidate& candidate) {
        Looked looked;
        // Without a chooser the candidate's own text is searched; it is not needed again.
        looked.text = choose ? choose(candidate) : std::optional<GrepText>(std::move(candidate.text));
        if (looked.text) looked.found = run.look(candidate.path, *looked.text);
        return looked;
      },
      [&](GrepCandidate& candidate, Looked& looked) {
        return add_looked(run, candidate.path, looked, candidate.modified, answer);
      });
  if (traversal.run(next).cut) run.result().stopped = true;
  return answer;
}

Result<GrepRun::Next> search_files(GrepRun& run, std::span<const GrepCandidate> candidates, const TextChooser& choose) {
  // The files are handed over by index: a listed file's own text is searched where it stands.
  Result<GrepRun::Next> answer = GrepRun::Next::Continue;
  walk::Traversal<std::size_t, Looked> traversal(
      walk::working_threads(candidates.size()),
      [&](std::size_t& i) {
        const GrepCandidate& candidate = candidates[i];
        Looked looked;
        if (choose) {
          looked.text = choose(candidate);
          if (!looked.text) return looked;
        }
        looked.found = run.look(candidate.path, looked.text ? *looked.text : candidate.text);
        looked.searched = true;
        return looked;
      },
      [&](std::size_t& i, Looked& looked) {
        const GrepCandidate& candidate = candidates[i];
        if (!looked.searched) return true;
        answer = run.add(candidate.path, looked.text ? *looked.text : candidate.text, std::move(looked.found),
                         candidate.modified);
        return answer && *answer == GrepRun::Next::Continue;
      });
  std::size_t at = 0;
  const auto end = traversal.run([&]() -> std::optional<std::size_t> {
    if (at == candidates.size()) return std::nullopt;
    return at++;
  });
  if (end.cut) run.result().stopped = true;
  return answer;
}

namespace {

// The files of a walk, searched on the working threads that read its folders.
Result<GrepRun::Next> search_tree(GrepRun& run, const walk::CandidateTree& tree, const TextChooser& choose,
                                  const std::filesystem::path& root) {
  using Entry = walk::CandidateTree::Entry;
  const bool files_output = run.options().output == GrepOutput::Files;
  Result<GrepRun::Next> answer = GrepRun::Next::Continue;
  walk::Traversal<Entry, Looked> traversal(
      walk::working_threads(),
      [&](Entry& entry) {
        Looked looked;
        // A text file kept as it is and listed by name is opened by that name below its
        // folder's descriptor; its disk path is made only if it is reported.
        if (entry.by_name) {
          const NamedFile file{entry.folder_descriptor->get(), entry.name, entry.short_reads_end};
          if (auto found = run.look_at(entry.item.path, file)) {
            looked.found = std::move(*found);
            looked.by_name = true;
            if (files_output && looked.found.kind == GrepRun::Found::Kind::Counted)
              looked.modified = calendar::local_time_text(entry.item.metadata.modified_seconds);
            return looked;
          }
          entry.resolve_real();
        }
        // The file is opened below the descriptor its folder was listed through.
        const walk::CandidateTree::HeldFolder held(root, entry);
        // A text file kept as it is needs no text chosen. The file's name on disk is not
        // needed again, so it moves rather than being copied on every file.
        if (entry.text_in_place)
          looked.text = GrepText{std::move(entry.item.real)};
        else
          looked.text = choose(GrepCandidate{entry.item.path, std::move(entry.item.real), std::nullopt});
        if (!looked.text) return looked;
        looked.found = run.look(entry.item.path, *looked.text);
        if (files_output && looked.found.kind == GrepRun::Found::Kind::Counted)
          looked.modified = calendar::local_time_text(entry.item.metadata.modified_seconds);
        return looked;
      },
      [&](Entry& entry, Looked& looked) {
        if (looked.by_name) {
          // Its text is needed again only where the total cap falls inside a file with lines
          // found, so its disk path is made only then; otherwise it goes as an empty text, which
          // is never searched.
          if (looked.found.kind != GrepRun::Found::Kind::Skipped && run.searches_again(looked.found)) {
            entry.resolve_real();
            looked.text = GrepText{std::move(entry.item.real)};
          } else {
            looked.text = GrepText{std::in_place_type<std::string>};
          }
        }
        return add_looked(run, entry.item.path, looked, looked.modified, answer);
      });
  if (traversal.run(tree).cut) run.result().stopped = true;
  return answer;
}

}  // namespace

Result<GrepResult> grep_candidates(const GrepOptions& options, std::span<const GrepCandidate> candidates) {
  auto run = GrepRun::start(options);
  if (!run) return std::unexpected(run.error());
  auto next = search_files(*run, candidates);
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
  // Every file is opened below one descriptor of the drive's folder, taken for this search.
  files::HeldRoot held(drive.root());
  // A path that is not a drive file or folder: one live document, or no drive files.
  const auto live_route = [&](const Error& error) -> Result<LiveRoute> {
    if (!error.is<error::NotFound>()) return std::unexpected(error);
    return grep_live_path(drive, access, *run, glob ? &*glob : nullptr);
  };
  // Files read in place are read within reading scopes of the threads that read them; what
  // those left unread is gathered in `in_place`.
  in_place::Reading reading;
  ReadInPlace in_place;
  // The text target of each file is chosen on the reading threads: a file without one is
  // skipped and not counted.
  const auto choose = [&](const GrepCandidate& c) -> std::optional<GrepText> {
    return search_text(drive, c.path, std::get<std::filesystem::path>(c.text), in_place);
  };
  const auto candidate_of = [](disk::WalkItem&& item) {
    return GrepCandidate{std::move(item.path), std::move(item.real), calendar::local_time_text(item.metadata.modified_seconds)};
  };
  Result<GrepRun::Next> done = GrepRun::Next::Continue;
  if (options.sort == walk::Sort::Path) {
    // In walk order the folders are read and their files searched on the same threads.
    auto tree = walk::candidate_tree(drive, access, options.path, glob ? &*glob : nullptr, options.filter,
                               options.include_archive, options.output == GrepOutput::Files, true);
    if (!tree) {
      auto route = live_route(tree.error());
      if (!route) return std::unexpected(route.error());
      if (*route == LiveRoute::Done) return std::move(run->result());
    } else {
      tree->in_place_by_name = true;
      done = search_tree(*run, *tree, choose, drive.root());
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
      done = search_files(*run, candidates, choose);
    }
  }
  if (!done) return std::unexpected(done.error());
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
