// The importer of Discord's data package (the .zip Discord sends on request, or its folder):
// every channel of the messages folder (direct and group messages, server channels) becomes
// a conversation thread in the vault's Discord source, with mentions, custom emoji and time
// tags in words. The package holds only the messages the user sent, and each thread says so.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/filing/report.hpp"

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_core::filing::archive {
class Archive;
}

namespace pemrik_core::ingest::discord {

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& picked, const filing::Target& target);

inline constexpr std::string_view kNotAPackage =
    "this doesn't look like a Discord data package: request it under User Settings \u2192 Data & Privacy, then "
    "import the .zip";

// One message as the package lists it.
struct Row {
  std::string id;
  std::string timestamp;
  std::string contents;
  std::string attachments;
};

// Who and what the package names, for mentions.
struct Names {
  std::map<std::string, std::string> users;     // user id → name
  std::map<std::string, std::string> channels;  // channel id → name
};

// An id: a JSON number in decimal, or a string trimmed when not empty.
std::optional<std::string> id_text(const nlohmann::json& value);
// The rows of a messages.json array and of a messages.csv text; rows without an id are dropped.
std::vector<Row> rows_from_json(const nlohmann::json& array);
std::vector<Row> rows_from_csv(std::string_view text);
// A row's time in Unix seconds: RFC 3339, or a space between date and time, with or without
// an offset (none is UTC).
std::optional<std::int64_t> row_time(std::string_view timestamp);
// Mentions of users, roles and channels, custom emoji and time tags, in words.
std::string readable(std::string_view contents, const Names& names);

}  // namespace pemrik_core::ingest::discord
