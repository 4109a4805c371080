/*
 * Reads named fields out of a parsed JSON state and words each failure as a reason text. A state
 * goes through parse, then object for the record itself, then one reader per field. That order
 * matters: find on a value that is not an object reports no member, so without the object check an
 * array would look like a record whose optional fields are absent. The single-value readers touch
 * out only when the field is present and fits, so the caller can put a default there first.
 */
#include "pemrik_sync/record_reader.hpp"

#include "pemrik_core/strict_json.hpp"

#include <fmt/format.h>

namespace pemrik_sync::record {
namespace {

std::string kind(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case nlohmann::json::value_t::string: return fmt::format("string {}", value.dump());
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return fmt::format("integer `{}`", value.dump());
    case nlohmann::json::value_t::number_float: return fmt::format("floating point `{}`", value.dump());
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    default: return "value";
  }
}

}  // namespace

std::expected<nlohmann::json, std::string> parse(std::string_view text) {
  auto parsed = pemrik_core::strict_json::parse(text);
  if (parsed) return std::move(*parsed);
  constexpr std::string_view kRepeat = "duplicate key \"";
  // The parser's wording is recast by cutting off the prefix and the closing quote: duplicate key
  // "since" has 21 characters, and less 15 and 1 that leaves the 5 of the name. Other parser
  // errors pass through unchanged.
  if (parsed.error().starts_with(kRepeat) && parsed.error().ends_with("\"")) {
    const std::string name = parsed.error().substr(kRepeat.size(), parsed.error().size() - kRepeat.size() - 1);
    return std::unexpected(fmt::format("duplicate field `{}`", name));
  }
  return std::unexpected(parsed.error());
}

std::string invalid_type(const nlohmann::json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", kind(value), expected);
}

Read object(const nlohmann::json& value, std::string_view record) {
  if (value.is_object()) return {};
  return std::unexpected(invalid_type(value, fmt::format("struct {}", record)));
}

Read text(const nlohmann::json& record, std::string_view name, std::string& out, bool required) {
  const auto found = record.find(std::string(name));
  if (found == record.end()) {
    if (required) return std::unexpected(fmt::format("missing field `{}`", name));
    return {};
  }
  if (!found->is_string()) return std::unexpected(invalid_type(*found, "a string"));
  out = found->get<std::string>();
  return {};
}

Read optional_text(const nlohmann::json& record, std::string_view name, std::optional<std::string>& out) {
  const auto found = record.find(std::string(name));
  if (found == record.end() || found->is_null()) return {};
  if (!found->is_string()) return std::unexpected(invalid_type(*found, "a string"));
  out = found->get<std::string>();
  return {};
}

Read integer(const nlohmann::json& record, std::string_view name, std::int64_t& out) {
  const auto found = record.find(std::string(name));
  if (found == record.end()) return {};
  // get<int64_t> would wrap an unsigned value above INT64_MAX to a negative number, so
  // 9223372036854775808 is refused; null and 3.0 are refused too.
  if (found->is_number_integer() && !(found->is_number_unsigned() && found->get<std::uint64_t>() > INT64_MAX)) {
    out = found->get<std::int64_t>();
    return {};
  }
  return std::unexpected(invalid_type(*found, "i64"));
}

Read texts(const nlohmann::json& record, std::string_view name, std::map<std::string, std::string>& out) {
  const auto found = record.find(std::string(name));
  if (found == record.end()) return {};
  if (!found->is_object()) return std::unexpected(invalid_type(*found, "a map"));
  // Entries are added to whatever out already holds, a key already there being overwritten. A
  // wrong type stops midway and leaves the earlier entries in out.
  for (const auto& [key, value] : found->items()) {
    if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
    out[key] = value.get<std::string>();
  }
  return {};
}

}  // namespace pemrik_sync::record
