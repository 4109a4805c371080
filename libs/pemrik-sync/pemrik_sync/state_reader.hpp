// The strict reading the Google parts' state records share: members of the right type, a
// record naming one of its own members twice refused, a map's repeated key keeping its later
// value, and the damaged-state sentence for a text that does not read. Only the state modules
// of the Drive, Calendar, Contacts and YouTube copies include it; it carries the JSON library.
#pragma once

#include "pemrik_sync/error.hpp"
#include "pemrik_sync/gmail/records.hpp"
#include "pemrik_sync/state.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_sync::state_reader {

using nlohmann::json;

// Why a text does not read as the record; thrown inside a reader, caught by `read`.
struct Unreadable {
  std::string why;
};

// Refuses a value that is no object, or that names one of the record's own members twice.
inline void check_object(const json& value, std::string_view what, std::initializer_list<std::string_view> members) {
  if (!value.is_object()) throw Unreadable{fmt::format("{} must be an object", what)};
  const auto repeated = value.find(gmail::kRepeatedMember);
  if (repeated == value.end()) return;
  const auto name = repeated->get<std::string>();
  for (const auto member : members) {
    if (name == member) throw Unreadable{fmt::format("duplicate field `{}`", name)};
  }
}

inline const json* member(const json& object, std::string_view name) {
  const auto found = object.find(name);
  return found == object.end() ? nullptr : &*found;
}

// A required text.
inline std::string text_of(const json* value, std::string_view name) {
  if (value == nullptr) throw Unreadable{fmt::format("missing field `{}`", name)};
  if (!value->is_string()) throw Unreadable{fmt::format("`{}` must be a string", name)};
  return value->get<std::string>();
}

// A text that may be absent or null.
inline std::optional<std::string> nullable_text(const json* value, std::string_view name) {
  if (value == nullptr || value->is_null()) return std::nullopt;
  return text_of(value, name);
}

inline std::vector<std::string> texts_of(const json* value, std::string_view name) {
  if (value == nullptr) return {};
  if (!value->is_array()) throw Unreadable{fmt::format("`{}` must be an array of strings", name)};
  std::vector<std::string> out;
  for (const auto& element : *value) out.push_back(text_of(&element, name));
  return out;
}

inline bool flag_of(const json* value, std::string_view name) {
  if (value == nullptr) return false;
  if (!value->is_boolean()) throw Unreadable{fmt::format("`{}` must be a boolean", name)};
  return value->get<bool>();
}

// A required signed 64-bit integer.
inline std::int64_t integer_of(const json* value, std::string_view name) {
  if (value == nullptr) throw Unreadable{fmt::format("missing field `{}`", name)};
  if (value->is_number_integer() && !value->is_number_unsigned()) return value->get<std::int64_t>();
  if (value->is_number_unsigned() && value->get<std::uint64_t>() <= INT64_MAX) return value->get<std::int64_t>();
  throw Unreadable{fmt::format("`{}` must be a 64-bit integer", name)};
}

// Each member of a map, a repeated key keeping its later value.
template <typename F>
void each_entry(const json* value, std::string_view name, F&& read) {
  if (value == nullptr) return;
  if (!value->is_object()) throw Unreadable{fmt::format("`{}` must be an object", name)};
  for (const auto& [key, entry] : value->items()) {
    if (key != gmail::kRepeatedMember) read(key, entry);
  }
}

// The record of a JSON text through `reader`, or the reason it does not read.
template <typename T, typename F>
Result<T> read(std::string_view text, F&& reader) {
  const auto value = gmail::parse_reply(text);
  if (!value) return fail(error::Service{"the text is not one JSON value"});
  try {
    return reader(*value);
  } catch (const Unreadable& bad) {
    return fail(error::Service{bad.why});
  }
}

// The record stored under the key (empty when none), or the damaged-state sentence.
template <typename T>
Result<T> load(const pemrik_core::Drive& drive, std::string_view key, Result<T> (*from_text)(std::string_view)) {
  auto text = state::load_text(drive, key);
  if (!text) return fail(text.error());
  if (!*text) return T{};
  auto record = from_text(**text);
  if (!record) return fail(state::damaged(key, record.error().message()));
  return record;
}

}  // namespace pemrik_sync::state_reader
