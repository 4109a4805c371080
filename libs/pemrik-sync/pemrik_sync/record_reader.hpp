// The strict reader of the sync states that are records with named fields (the GitHub and
// Spotify states): a field given twice, a required field missing or a value of the wrong
// type makes the whole state unreadable, in words that name the field or the record.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace pemrik_sync::record {

using Read = std::expected<void, std::string>;

// The JSON of a state text; a key given twice is "duplicate field `{}`".
std::expected<nlohmann::json, std::string> parse(std::string_view text);

// "invalid type: {what the value is}, expected {expected}".
std::string invalid_type(const nlohmann::json& value, std::string_view expected);

// The value is an object, else the invalid-type reason naming "struct {record}".
Read object(const nlohmann::json& value, std::string_view record);

// A text field: absent is "missing field `{}`" when required, else left as it is; null
// counts as absent for optional fields only.
Read text(const nlohmann::json& record, std::string_view name, std::string& out, bool required);
Read optional_text(const nlohmann::json& record, std::string_view name, std::optional<std::string>& out);
Read integer(const nlohmann::json& record, std::string_view name, std::int64_t& out);
// An object of texts (file name to path).
Read texts(const nlohmann::json& record, std::string_view name, std::map<std::string, std::string>& out);

}  // namespace pemrik_sync::record
