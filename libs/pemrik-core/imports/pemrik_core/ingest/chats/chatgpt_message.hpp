// One message of a ChatGPT conversation as the drive shows it: which messages appear at all,
// how answers, tool calls (memory, web search, code, images, canvas) and tool results read
// in Markdown, and how ChatGPT's inline citation markers become links or go. Pure functions
// of the export's JSON; the ChatGPT importer calls `read_message` for each kept node.
#pragma once

#include "pemrik_core/ingest/chats.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_core::ingest::chats::chatgpt {

// What one message adds to its turn.
struct Piece {
  std::string text;
  Sources sources;
  bool from_user = false;
};

// The piece of one node of the message tree, or absent for a message the drive leaves out.
std::optional<Piece> read_message(const nlohmann::json& node);
// The line or block that tells a tool call, absent for calls it does not tell.
std::optional<std::string> tool_call(std::string_view name, std::string_view arguments,
                                     const nlohmann::json* parsed);
// The web-search queries of a call's arguments.
std::vector<std::string> search_queries(std::string_view arguments, const nlohmann::json* parsed);
// The text of a message's content.
std::string parts_text(const nlohmann::json& content, bool from_user);
// The attachment mark of a picture part, or "[image]".
std::string image_mark(const nlohmann::json& part);
// The text with citation markers turned into links or removed; an answer also loses older
// citation forms.
std::string clean_citations(std::string_view text, bool from_user);
// The text without Unicode white space at either end, cut in place: a long one isn't copied.
std::string stripped(std::string text);
// At most `count` characters, with "…" when cut.
std::string shorten(std::string_view text, std::size_t count);

}  // namespace pemrik_core::ingest::chats::chatgpt
