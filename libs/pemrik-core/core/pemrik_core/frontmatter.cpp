/*
 * Reads and writes the header block so that values keep their types: render puts each one down as
 * JSON, and parse hands it to field_value, which reads it back as JSON or else keeps the raw text.
 * parse goes line by line, gathers fields until the closing line and takes all that follows as the
 * body.
 */
#include "pemrik_core/frontmatter.hpp"

#include <nlohmann/json.hpp>

namespace pemrik_core::frontmatter {
namespace {

nlohmann::json field_value(std::string_view text) {
  // Without exceptions a text that is not one complete JSON value comes back discarded.
  auto value = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (value.is_discarded()) return nlohmann::json(std::string(text));
  return value;
}

bool left_out(const nlohmann::json& value) {
  return value.is_null() || (value.is_string() && value.get_ref<const std::string&>().empty()) ||
         (value.is_array() && value.empty());
}

}  // namespace

std::optional<Document> parse(std::string_view text) {
  if (text.size() < 4) return std::nullopt;
  std::size_t pos;
  if (text.starts_with("---\n")) pos = 4;
  else if (text.starts_with("---\r\n")) pos = 5;
  else return std::nullopt;

  Document out;
  while (pos < text.size()) {
    const auto feed = text.find('\n', pos);
    const auto next = feed == std::string_view::npos ? text.size() : feed + 1;
    auto line = text.substr(pos, (feed == std::string_view::npos ? text.size() : feed) - pos);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (line == "---") {
      out.body = std::string(text.substr(next));
      return out;
    }
    // Splits at the first colon and space: `title: a: b` gives the key `title` and the string `a:
    // b`. A line without that pair is skipped.
    if (const auto colon = line.find(": "); colon != std::string_view::npos)
      out.fields.insert_or_assign(std::string(line.substr(0, colon)), field_value(line.substr(colon + 2)));
    pos = next;
  }
  return std::nullopt;
}

std::string render(const Pairs& fields) {
  std::string out = "---\n";
  for (const auto& [key, value] : fields) {
    if (left_out(value)) continue;
    out += key;
    out += ": ";
    // JSON escapes line breaks, so a value stays on its line. With `replace`, invalid UTF-8
    // becomes U+FFFD; the default handler would throw.
    out += value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    out += '\n';
  }
  out += "---\n";
  return out;
}

}  // namespace pemrik_core::frontmatter
