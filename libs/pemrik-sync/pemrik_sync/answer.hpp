// Reading a service's answer (Google, GitHub, Spotify, Telegram, an OAuth or MCP server) as
// JSON under the bounds the importers read their files with: a value nested deeper than
// `json_stream::kMaxDepth` is unreadable, and is refused before it is built, so a hostile
// answer of millions of opening brackets costs no more than its own bytes.
#pragma once

#include "pemrik_sync/error.hpp"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string_view>

namespace pemrik_sync::answer {

// The value, or nothing when the text is not one JSON value within the bounds.
std::optional<nlohmann::json> parse(std::string_view text);

// `Service` "{service} sent an answer Pemrik couldn't read".
Error unreadable(std::string_view service);

// `parse`, an unreadable text failing with `unreadable(service)`.
Result<nlohmann::json> read(std::string_view text, std::string_view service);

}  // namespace pemrik_sync::answer
