// Reading the JSON records the drive keeps for itself (the activity log, import state) the
// strict way they are specified: a key given twice in one object is a fault, and so is
// anything after the value. The reason names the line and column for the user.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <expected>
#include <string>
#include <string_view>

namespace pemrik_core::strict_json {

// Says whether an object nested this many objects deep (0 for the outermost) may repeat a
// key, the later value winning.
using RepeatRule = bool (*)(std::size_t depth);

// The parsed value, or the reader's description of the fault with its line and column.
std::expected<nlohmann::json, std::string> parse(std::string_view text, RepeatRule may_repeat = nullptr);

}  // namespace pemrik_core::strict_json
