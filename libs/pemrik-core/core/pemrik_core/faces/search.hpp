// Face search: the indexed photos whose faces resemble a person given by a face of a query
// photo or by a name, best first, each a sure "match" or "borderline", narrowed by what the
// photos show and cut to a count. The MCP server's and the Ask agent's person search and the
// desktop's face search commands call `tool` and `narrow`.
#pragma once

#include "pemrik_core/access.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/faces/query.hpp"
#include "pemrik_core/sqlite.hpp"
#include "pemrik_core/vpath.hpp"

#include <optional>
#include <string>
#include <vector>

namespace pemrik_core::faces {

inline constexpr float kCandidate = 0.3f;
inline constexpr float kMatch = 0.363f;

struct PersonMatch {
  VPath path;
  std::string face_id;
  float score = 0;
  std::string classification;  // "match" or "borderline"
  bool operator==(const PersonMatch&) const = default;
};

struct SearchResult {
  std::vector<DetectedFace> faces;
  std::vector<PersonMatch> matches;
  bool operator==(const SearchResult&) const = default;
};

// {"faces":[...],"matches":[{"path","face_id","score","classification"}]}, keys in that order.
std::string to_json_text(const SearchResult& result);
nlohmann::json to_json(const SearchResult& result);

Result<std::vector<PersonMatch>> search(const Drive& drive, const Access& access, const sqlite::Database& index,
                                        const std::vector<std::vector<float>>& queries, bool include_archive);
Result<SearchResult> find_person(const Drive& drive, const Access& access, std::string_view photo,
                                 std::optional<std::uint64_t> face, bool include_archive);
Result<SearchResult> named(const Drive& drive, const Access& faces_of, const Access& answered, std::string_view person,
                           bool include_archive);
Result<SearchResult> tool(const Drive& drive, const Access& access, std::string_view image, std::string_view path,
                          std::optional<std::uint64_t> face, std::string_view person, bool include_archive);
// Sorts by the description and cuts to the limit; answers a note when photo search can't sort.
Result<std::optional<std::string>> narrow(const Drive& drive, SearchResult& result, std::string_view description,
                                          std::optional<std::uint64_t> limit);

}  // namespace pemrik_core::faces
