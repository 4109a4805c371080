/*
 * Writes a path's details as text, one padded row per field that is set, with the headers last.
 * Header values arrive as JSON text and are unwrapped by `header_text` before `labelled_row` lays
 * them out.
 */
#include "pemrik_core/render/details.hpp"

#include "pemrik_core/format.hpp"

#include <nlohmann/json.hpp>

namespace pemrik_core::render {
namespace {

// A header value kept as JSON text: a text is shown as itself, anything else compactly.
std::string header_text(const std::string& json) {
  // Parses without exceptions; a value that is not valid JSON is shown as it stands.
  const auto value = nlohmann::json::parse(json, nullptr, false);
  if (value.is_discarded()) return json;
  if (value.is_string()) return value.get<std::string>();
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string labelled_row(std::string_view label, std::string_view value) {
  std::size_t characters = 0;
  // Counts characters, not bytes, by skipping UTF-8 continuation bytes: "größe" has 7 bytes but 5
  // characters and gets 4 spaces of padding. Labels over nine characters are kept whole.
  for (unsigned char c : label) characters += (c & 0xC0) != 0x80;
  std::string out = "  ";
  out += label;
  if (characters < 9) out.append(9 - characters, ' ');
  out += ' ';
  out += value;
  out += '\n';
  return out;
}

std::string stat(const walk::Stat& stat) {
  std::string out = stat.path.str() + "\n";
  out += labelled_row("kind", walk::to_string(stat.kind));
  if (stat.vault) out += labelled_row("vault", *stat.vault);
  if (stat.service) out += labelled_row("service", *stat.service);
  if (stat.account) out += labelled_row("account", *stat.account);
  if (stat.size) out += labelled_row("size", format::bytes(*stat.size));
  if (stat.items) out += labelled_row("items", std::to_string(*stat.items));
  if (stat.modified) out += labelled_row("modified", *stat.modified);
  if (stat.file_type) out += labelled_row("type", *stat.file_type);
  if (stat.text) out += labelled_row("text", walk::to_string(*stat.text));
  for (const auto& [key, value] : stat.headers) out += labelled_row(key, header_text(value));
  return out;
}

}  // namespace pemrik_core::render
