// Reading the JSON an AI service sends (stream events, tool arguments, error bodies): values
// nested deeper than a model's answers ever are count as unreadable, so a hostile answer
// can't exhaust the stack when its value is later copied or written back in a request.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pemrik_ask::service_json {

inline constexpr int kDeepest = 512;

// The value, or nothing when the text is not one JSON value or nests deeper than kDeepest.
std::optional<nlohmann::json> parse(std::string_view text);

// Compact JSON text of a value for a request body or a stored part; text that is not UTF-8
// (a tool's output over a damaged file) is written with U+FFFD.
std::string dump(const nlohmann::json& value);

// Reading the members of a service's value, which may be of any kind: a member of an object
// (none for anything else), its string (empty otherwise), its non-negative integer.
const nlohmann::json* member(const nlohmann::json& object, std::string_view key);
std::string string_at(const nlohmann::json& object, std::string_view key);
std::optional<std::uint64_t> count(const nlohmann::json& value);
// The member's count, 0 when it is absent or not a non-negative integer.
std::uint64_t count_at(const nlohmann::json& object, std::string_view key);

// The first characters (not bytes) of a text, for the details that error sentences quote.
std::string first_characters(std::string_view text, std::size_t most);

}  // namespace pemrik_ask::service_json
