// The header block at the top of the drive's Markdown documents ("---", one "key: value"
// line per field with the value as JSON, "---"). The import writers, the mail importer and
// the note tool write it; the drive tools read it for file details, header searches,
// counting and grouping.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pemrik_core::frontmatter {

// A document's fields by key (byte order) and the text after the block. Using the fields
// needs <nlohmann/json.hpp>.
struct Document {
  std::map<std::string, nlohmann::json> fields;
  std::string body;
};

// The fields to write, in the order the block keeps.
using Pairs = std::vector<std::pair<std::string, nlohmann::json>>;

// The block at the very start of the text and the body after it; absent when the text does
// not open with "---" or the block is never closed. A value that is not JSON is kept as a
// string; a key that comes twice keeps its last value.
std::optional<Document> parse(std::string_view text);

// The block for these fields, leaving out null, empty-string and empty-array values.
std::string render(const Pairs& fields);

}  // namespace pemrik_core::frontmatter
