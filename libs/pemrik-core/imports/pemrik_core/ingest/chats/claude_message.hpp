// One message of a Claude conversation as the text of its turn: its blocks (text, voice
// notes, tool calls told in a line or a block, artifacts with the title and language they
// were created with), or the flat text the export leaves when it has no blocks, cleaned of
// its placeholders; then pasted texts, attached files and the web pages an answer cites.
// The Claude importer calls `message_text` for each kept message.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <string>
#include <string_view>

namespace pemrik_core::ingest::chats::claude {

// What one conversation's artifacts were called when made: id to (title, code language).
struct Artifact {
  std::string title;
  std::string language;
};
using Artifacts = std::map<std::string, Artifact>;

// The Markdown of one message; empty when it shows nothing.
std::string message_text(const nlohmann::json& message, bool from_user, Artifacts& artifacts);

// A flat text without its placeholder blocks and with runs of blank lines outside code
// blocks made one.
std::string clean_flat_text(std::string_view text);

}  // namespace pemrik_core::ingest::chats::claude
