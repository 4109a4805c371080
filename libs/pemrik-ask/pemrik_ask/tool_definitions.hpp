// The tools offered to the model in every request of an answer: the eight read tools, and the
// six change actions after them when the answer can ask the user. The names, descriptions and
// schemas are what the model reads; the serialised list is the same bytes on every request.
// The read tools' arguments are the drive tools' records (pemrik_core/tools/argument_records.hpp);
// the actions' are written here with `schema`.
#pragma once

#include "pemrik_ask/actions.hpp"

#include <nlohmann/json_fwd.hpp>

#include <span>
#include <string_view>

namespace pemrik_ask {

namespace schema {

// One argument: its JSON type, its description (empty: none) and its other schema keys as a
// JSON object text (empty: none).
struct Property {
  std::string_view name;
  std::string_view type;
  std::string_view description;
  std::string_view extra;
};

struct Definition {
  std::string_view name;
  std::string_view description;
  std::span<const Property> properties;
  std::span<const std::string_view> required;
  bool closed = false;  // no arguments beyond the listed ones
};

// {"name", "description", "input_schema"} with sorted keys.
nlohmann::json to_json(const Definition& definition);

}  // namespace schema

// find_person, recall, grep, tally, find, cat, ls, stat.
nlohmann::json read_tools();
// The read tools, then the change actions when `changes` is set.
nlohmann::json tool_definitions(bool changes);

}  // namespace pemrik_ask
