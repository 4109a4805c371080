// Building a command's answer from JSON, for the bodies' own source files (it brings in the
// JSON library, so no widely included header includes it).
#pragma once

#include "pemrik_desktop/answer.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace pemrik_desktop {

// The value as compact JSON; text that isn't UTF-8 is mended, never refused.
inline std::string json_text(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

inline Answer json_answer(const nlohmann::ordered_json& value) { return Answer::value(json_text(value)); }

// A JSON string holding the text: the payload of events that carry one line.
inline std::string json_string(std::string_view text) { return json_text(nlohmann::ordered_json(std::string(text))); }

}  // namespace pemrik_desktop
