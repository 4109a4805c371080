// The DeepSeek data export (a zip, a folder or one file: conversation lists whose names end
// in "conversations.json", and an optional "user.json") brought into the drive as one
// document per conversation, the branch of each edited or regenerated conversation that
// ends at its newest message. The import dispatch runs `import` for the connector "deepseek".
#pragma once

#include "pemrik_core/connectors.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/ingest/chats/grok.hpp"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pemrik_core::filing::archive {
class Archive;
}

namespace pemrik_core::ingest::chats::deepseek {

// One entry of a conversation's "mapping".
struct Node {
  std::string id;
  std::optional<std::string> parent;
  const nlohmann::json* message = nullptr;
  std::optional<std::chrono::sys_time<std::chrono::nanoseconds>> time;
};

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& archive, const filing::Target& target);

// A number's decimal text, or a string trimmed when not empty.
std::optional<std::string> id_text(const nlohmann::json& value);
// Unix seconds, or an RFC 3339 text, or one without an offset read as UTC.
std::optional<std::chrono::sys_time<std::chrono::nanoseconds>> time(const nlohmann::json& value);
// The texts that are not empty, joined with a blank line.
std::string join(const std::vector<std::string>& texts);
// The nodes of one mapping, in key order.
std::vector<Node> parse_conversation(const nlohmann::json& mapping);
// The positions of the kept branch, oldest first.
std::vector<std::size_t> current_branch(const std::vector<Node>& nodes);
// The user's text and the assistant's text of one message.
std::pair<std::string, std::string> message_texts(const nlohmann::json& message);
// The conversation of one element of a DeepSeek file, or absent when it is not one.
std::optional<grok::Conversation> read_conversation(const nlohmann::json& element);

}  // namespace pemrik_core::ingest::chats::deepseek
