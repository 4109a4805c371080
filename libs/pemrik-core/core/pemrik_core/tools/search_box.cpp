/*
 * Answers a typed query with ranked files. The query is cut into terms, each term into a stem, and
 * the stems are joined into one regular expression for a single grep over the drive; files that
 * match only by path are added from a walk. Each file then gets the stems it holds and its best
 * lines, and files are ranked by how rare their stems are among the files found. Terms and stems
 * stay parallel by index throughout, which is how a found stem is turned back into the term shown.
 */
#include "pemrik_core/tools/search_box.hpp"

#include "pemrik_core/unicode.hpp"
#include "pemrik_core/recall/keys.hpp"
#include "pemrik_core/walk/walk.hpp"

#include <nlohmann/json.hpp>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace pemrik_core::tools {
namespace {

constexpr std::uint64_t kMaxLines = 20000;
constexpr std::uint64_t kPerFile = 40;
constexpr std::uint64_t kLineWidth = 4000;
// Much narrower than the width asked of grep, so a snippet can be cut around a stem that stands
// far into a long line.
constexpr std::size_t kSnippetWidth = 300;
constexpr std::size_t kLinesShown = 3;

// Unicode's alphabetic or numeric characters.
bool alphanumeric(UChar32 c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::string trim_space(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\n\r\f\v");
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(" \t\n\r\f\v") + 1 - first));
}

// Gives a negative value for empty text and for malformed UTF-8, which alphanumeric answers with
// false.
UChar32 first_char(std::string_view text) {
  if (text.empty()) return -1;
  std::int32_t at = 0;
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), at, static_cast<std::int32_t>(text.size()), c);
  return c;
}

// Empty terms are dropped here, so callers need not check for blank phrases such as two quotes
// with nothing between them.
void add_term(std::vector<std::string>& out, std::string term) {
  if (term.empty() || std::find(out.begin(), out.end(), term) != out.end()) return;
  out.push_back(std::move(term));
}

// Counts how many stems occur at least once, not how often: "tax tax form" with the stems "tax"
// and "form" gives 2.
std::size_t occurrences(std::string_view text, const std::vector<std::string>& stems) {
  std::size_t count = 0;
  for (const auto& stem : stems) count += text.find(stem) != std::string_view::npos;
  return count;
}

}  // namespace

std::vector<std::string> terms(std::string_view query) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < query.size()) {
    const auto open = query.find('"', at);
    // Without an opening quote, close is npos too, so no quote and an unclosed quote share the
    // branch below, where the whole rest is read as plain words.
    const auto close = open == std::string_view::npos ? open : query.find('"', open + 1);
    if (close == std::string_view::npos) {
      for (auto& word : recall::box_words(query.substr(at))) add_term(out, std::move(word));
      break;
    }
    for (auto& word : recall::box_words(query.substr(at, open - at))) add_term(out, std::move(word));
    // A phrase stays one term with its inner spaces. In tax "Annual Report" due, the quotes are at
    // 4 and 18, the phrase becomes "annual report", and reading goes on at 19.
    add_term(out, unicode::lower(trim_space(query.substr(open + 1, close - open - 1))));
    at = close + 1;
  }
  return out;
}

std::string escape(std::string_view text) {
  static constexpr std::string_view kSpecial = "\\.+*?()|[]{}^$#&-~";
  std::string out;
  out.reserve(text.size());
  // Going byte by byte leaves UTF-8 intact, since the special characters are all ASCII and never
  // occur inside a multi-byte character.
  for (char c : text) {
    if (kSpecial.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

Result<SearchResult> search_with_archive(const Drive& drive, const Access& access, std::string_view query,
                                         std::uint64_t limit, bool include_archive) {
  SearchResult result;
  result.terms = terms(query);
  // Without terms the pattern would be an empty group, which matches every line.
  if (result.terms.empty()) return result;
  for (const auto& term : result.terms) result.stems.push_back(recall::plural_stem(term));
  const auto& stems = result.stems;

  std::string pattern = "(?:";
  for (std::size_t i = 0; i < stems.size(); ++i) {
    if (i > 0) pattern += '|';
    // The word boundary is asked for only before a letter or digit; before punctuation it would
    // demand a word character in front. The stems "report" and ".env" give (?:\breport|\.env). No
    // boundary follows a stem, so "reports" is matched as well.
    if (alphanumeric(first_char(stems[i]))) pattern += "\\b";
    pattern += escape(stems[i]);
  }
  pattern += ')';

  search::GrepOptions options;
  options.pattern = pattern;
  options.path = VPath();
  options.regex = true;
  options.case_sensitive = false;
  options.output = search::GrepOutput::Lines;
  options.context = 0;
  options.max_results = kMaxLines;
  options.per_file = kPerFile;
  options.width = kLineWidth;
  options.include_archive = include_archive;
  options.sort = walk::Sort::Path;
  auto found = search::grep(drive, access, options);
  if (!found) return std::unexpected(found.error());
  result.files_searched = found->searched;

  std::map<VPath, std::vector<search::GrepMatch>> files;
  for (const auto& match : found->matches)
    if (!match.context) files[match.path].push_back(match.owned());

  // Files whose path holds a term come in even when their text does not.
  for (const auto& item : walk::walk(drive, access, VPath())) {
    // Files that grep already found keep their lines; the ones added here have none, so their line
    // count is 0.
    if (!item.metadata.is_file() || files.contains(item.path)) continue;
    if (!access.can_search_in(drive, item.path, include_archive)) continue;
    const std::string text = unicode::lower(item.path.str());
    if (occurrences(text, stems) > 0) files.emplace(item.path, std::vector<search::GrepMatch>{});
  }

  std::vector<Scored> scored;
  scored.reserve(files.size());
  for (auto& [path, lines] : files) {
    Scored file;
    file.path = path;
    // Taken before the lines are cut to the few shown, because it breaks ties in the ranking.
    file.line_count = lines.size();
    const std::string path_text = unicode::lower(path.str());
    std::vector<std::string> lowered;
    lowered.reserve(lines.size());
    for (const auto& line : lines) lowered.push_back(unicode::lower(line.text));
    for (const auto& stem : stems) {
      bool held = path_text.find(stem) != std::string::npos;
      for (std::size_t i = 0; !held && i < lowered.size(); ++i) held = lowered[i].find(stem) != std::string::npos;
      if (held) file.stems.push_back(stem);
    }
    file.path_hits = occurrences(path_text, stems);

    // Indexes are sorted instead of the lines, so that lines, lowered and weight keep matching
    // positions.
    std::vector<std::size_t> order(lines.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::vector<std::size_t> weight(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) weight[i] = occurrences(lowered[i], stems);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      if (weight[a] != weight[b]) return weight[a] > weight[b];
      return lines[a].line < lines[b].line;
    });
    if (order.size() > kLinesShown) order.resize(kLinesShown);
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return lines[a].line < lines[b].line; });
    for (std::size_t i : order) {
      search::GrepMatch line = lines[i];
      std::size_t anchor = std::string::npos;
      // Lower-casing can change the byte length, as it does for "İ", and an offset in the lowered
      // text would then not fit the original. A stem that is not found gives npos, the largest
      // value, so it never wins the minimum.
      if (lowered[i].size() == line.text.size())
        for (const auto& stem : stems) anchor = std::min(anchor, lowered[i].find(stem));
      if (anchor == std::string::npos) anchor = 0;
      line.text = search::snippet(line.text, anchor, kSnippetWidth);
      file.lines.push_back(std::move(line));
    }
    scored.push_back(std::move(file));
  }

  const double total = static_cast<double>(std::max<std::size_t>(scored.size(), 1));
  std::map<std::string, double> weights;
  for (const auto& stem : stems) {
    if (weights.contains(stem)) continue;
    std::size_t documents = 0;
    for (const auto& file : scored)
      documents += std::find(file.stems.begin(), file.stems.end(), stem) != file.stems.end();
    // Rare stems weigh more: among 10 files, a stem held by all gives ln 2, about 0.69, and one
    // held by a single file ln 11, about 2.40. The lower bound of 1 avoids a division by zero.
    weights[stem] = std::log(total / static_cast<double>(std::max<std::size_t>(documents, 1)) + 1.0);
  }
  std::vector<double> scores(scored.size(), 0.0);
  for (std::size_t i = 0; i < scored.size(); ++i)
    for (const auto& stem : scored[i].stems) scores[i] += weights[stem];

  std::vector<std::size_t> ranked(scored.size());
  for (std::size_t i = 0; i < ranked.size(); ++i) ranked[i] = i;
  // Paths are unique, being keys of the map, so the last comparison settles every tie and the
  // order is the same on each run.
  std::sort(ranked.begin(), ranked.end(), [&](std::size_t a, std::size_t b) {
    if (const auto order = std::strong_order(scores[a], scores[b]); order != 0) return order > 0;
    if (scored[a].path_hits != scored[b].path_hits) return scored[a].path_hits > scored[b].path_hits;
    if (scored[a].line_count != scored[b].line_count) return scored[a].line_count > scored[b].line_count;
    return scored[a].path < scored[b].path;
  });
  // A limit of 0 still gives one hit.
  if (ranked.size() > std::max<std::uint64_t>(limit, 1)) ranked.resize(std::max<std::uint64_t>(limit, 1));

  for (std::size_t i : ranked) {
    auto& file = scored[i];
    SearchHit hit;
    hit.path = file.path;
    for (const auto& stem : file.stems)
      hit.terms_found.push_back(result.terms[static_cast<std::size_t>(
          std::find(stems.begin(), stems.end(), stem) - stems.begin())]);
    // Moving is possible because each index stands in ranked only once.
    hit.lines = std::move(file.lines);
    result.hits.push_back(std::move(hit));
  }
  return result;
}

nlohmann::ordered_json to_json(const SearchHit& hit) {
  nlohmann::ordered_json json;
  json["path"] = hit.path.str();
  json["terms_found"] = hit.terms_found;
  json["lines"] = nlohmann::ordered_json::array();
  for (const auto& line : hit.lines) {
    nlohmann::ordered_json one;
    search::to_json(one, line);
    json["lines"].push_back(std::move(one));
  }
  return json;
}

nlohmann::ordered_json to_json(const SearchResult& result) {
  nlohmann::ordered_json json;
  json["terms"] = result.terms;
  json["stems"] = result.stems;
  json["hits"] = nlohmann::ordered_json::array();
  for (const auto& hit : result.hits) json["hits"].push_back(to_json(hit));
  json["files_searched"] = result.files_searched;
  return json;
}

}  // namespace pemrik_core::tools
