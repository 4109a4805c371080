// AI conversations (ChatGPT, Claude, Grok and DeepSeek exports) filed one Markdown document
// per conversation: the importers turn their formats into one `Conversation` record (its long
// texts parked on disk until it is filed), and `file_conversation` places each the first
// time, remembers it with a fingerprint of its content, and rewrites it on later imports only
// when the conversation changed. Also the importer of the Grok data export (the connector
// "grok"), the writer's first user.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/filing/spool.hpp"
#include "pemrik_core/state.hpp"
#include "pemrik_core/vpath.hpp"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_core::filing::archive {
class Archive;
}

namespace pemrik_core::ingest::chats::grok {

struct Turn {
  std::string speaker;
  std::optional<std::chrono::sys_seconds> time;
  std::string text;  // Markdown; empty while the text is parked
  std::optional<filing::spool::Parked> parked{};
};

struct Conversation {
  std::string id{};
  std::string title{};
  std::optional<std::chrono::sys_seconds> created{};
  std::optional<std::chrono::sys_seconds> updated{};
  std::vector<Turn> turns{};
};

// Moves each long text of the conversation (`filing::archive::kLongValue` or longer) out to
// the spool, made on first need, so that the conversation holds none of them until it is
// filed: the importers park them as each conversation is read.
Status park_long_turns(Conversation& conversation, std::shared_ptr<filing::spool::Spool>& spool);
// Whether any text of the conversation is parked.
bool has_parked(const Conversation& conversation);
// The conversation with its parked texts fetched back.
Result<Conversation> unparked(const Conversation& conversation);

// 16 hex digits of FNV-1a over the title and every turn's speaker, time and text.
std::string fingerprint(const Conversation& conversation);
// The conversation's document text.
std::string render(const Conversation& conversation, std::string_view service);
// Writes the conversation's document unless it is recorded with the same fingerprint and
// still on disk; records where it went.
Status file_conversation(const Drive& drive, const VPath& folder, std::string_view service,
                         const Conversation& conversation, state::SourceState& state, std::string_view source,
                         filing::Report& report);
// The title's words joined by single spaces, or "Untitled conversation".
std::string title_or_default(std::optional<std::string_view> title);

// The Grok export: "prod-grok-backend.json" with the conversations, the account in
// "prod-mc-auth-mgmt-api.json", uploaded files under "prod-mc-asset-server".
Result<filing::Report> import(const Drive& drive, filing::archive::Archive& archive, const filing::Target& target);

struct Export {
  std::vector<Conversation> conversations;
  std::uint64_t skipped = 0;
};
// The conversations of an export file's value; absent when it holds no list of them.
std::optional<Export> parse_export(const nlohmann::json& value);
// One element of the list: a conversation, or absent when it is not one.
std::optional<Conversation> parse_conversation(const nlohmann::json& element);
// A moment as Grok's exports write one: text, seconds or milliseconds, or wrapped in
// {"$date": ...} and {"$numberLong": ...}.
std::optional<std::chrono::sys_time<std::chrono::nanoseconds>> time(const nlohmann::json& value);
// The first e-mail address under "email" keys, at most eight levels down.
std::optional<std::string> find_email(const nlohmann::json& value, std::size_t depth = 0);

}  // namespace pemrik_core::ingest::chats::grok
