// Typed load and save of sync states for the syncs that keep a record of their own (Gmail,
// Drive, Calendar, GitHub, ...): any type that reads from and writes to JSON and has an empty
// default. Kept apart from state.hpp so that only those syncs see the JSON library.
#pragma once

#include "pemrik_sync/state.hpp"

#include <nlohmann/json.hpp>

namespace pemrik_sync::state {

// The record of a key, or its empty default when nothing is stored; a text that does not
// read as the record is a damaged state.
template <typename T>
Result<T> load_state(const pemrik_core::Drive& drive, std::string_view key) {
  auto text = load_text(drive, key);
  if (!text) return fail(text.error());
  if (!*text) return T{};
  try {
    return nlohmann::json::parse(**text).template get<T>();
  } catch (const nlohmann::json::exception& e) {
    return fail(damaged(key, e.what()));
  }
}

template <typename T>
Status save_state(const pemrik_core::Drive& drive, std::string_view key, const T& record) {
  std::string text;
  try {
    text = nlohmann::json(record).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (const nlohmann::json::exception& e) {
    return fail(error::Service{e.what()});
  }
  return save_text(drive, key, text);
}

}  // namespace pemrik_sync::state
