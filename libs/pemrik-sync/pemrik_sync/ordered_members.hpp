// Writing a map into an ordered JSON object in linear time, for the state records the syncs
// save (the Google parts' states name up to hundreds of thousands of ids). Only the state
// writers include it; it carries the JSON library.
#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <utility>

namespace pemrik_sync {

// The members of a map, in its order, as an ordered object. The object's own insert looks
// through every member before it, which over 100,000 ids takes most of a minute; a map's keys
// are unique, so each member can go in at the end.
template <typename Value, typename Convert>
nlohmann::ordered_json ordered_members(const std::map<std::string, Value>& map, Convert convert) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  auto& members = out.get_ref<nlohmann::ordered_json::object_t&>();
  members.reserve(map.size());
  for (const auto& [key, value] : map) members.emplace_back(key, convert(value));
  return out;
}

}  // namespace pemrik_sync
