// The desktop's search box: one line of words and quoted phrases, answered with the drive's
// files that hold them, best first, each with the terms it holds and up to three of its best
// lines. The desktop's search command runs it with the owner's access or one limited to
// folders the user chose, and sends the result to the front end as JSON.
#pragma once

#include "pemrik_core/access.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/search/search.hpp"
#include "pemrik_core/vpath.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_core::tools {

struct SearchHit {
  VPath path;
  std::vector<std::string> terms_found;
  std::vector<search::GrepMatch> lines;  // at most three, in line order, cut to snippets
  bool operator==(const SearchHit&) const = default;
};

struct SearchResult {
  std::vector<std::string> terms;
  std::vector<std::string> stems;  // one per term, in the same order
  std::vector<SearchHit> hits;     // best first
  std::uint64_t files_searched = 0;
  bool operator==(const SearchResult&) const = default;
};

// The working record of one file while the hits are ranked.
struct Scored {
  std::vector<std::string> stems;  // the found stems, in stem-list order
  VPath path;
  std::vector<search::GrepMatch> lines;
  std::uint64_t path_hits = 0;
  std::uint64_t line_count = 0;
};

Result<SearchResult> search_with_archive(const Drive& drive, const Access& access, std::string_view query,
                                         std::uint64_t limit, bool include_archive);

// The query's words (`recall::box_words`) and quoted phrases, lower-cased, each once, in order
// of first appearance. A term's stem, searched for in the files, is `recall::plural_stem` of it.
std::vector<std::string> terms(std::string_view query);
// The text with regular-expression characters escaped by a backslash.
std::string escape(std::string_view text);

nlohmann::ordered_json to_json(const SearchHit& hit);
nlohmann::ordered_json to_json(const SearchResult& result);

}  // namespace pemrik_core::tools
