// The fields of an export's JSON as the importers read them: a member by its key, or a
// string member, absent when the value is not an object, the key is missing or the member
// has another type. Included by importer sources, which use the JSON library anyway.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace pemrik_core::ingest::json_fields {

inline const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it != object.end() ? &*it : nullptr;
}

inline const std::string* text_at(const nlohmann::json& object, std::string_view key) {
  const auto* value = member(object, key);
  return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

// A JSON integer that fits 64 signed bits; absent for any other value or none.
inline std::optional<std::int64_t> fitting_integer(const nlohmann::json* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_number_unsigned()) {
    const auto n = value->get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(n);
  }
  if (value->is_number_integer()) return value->get<std::int64_t>();
  return std::nullopt;
}

}  // namespace pemrik_core::ingest::json_fields
