// AI conversations (ChatGPT, Claude, Grok and DeepSeek exports) filed one Markdown document
// per conversation: the importers turn their formats into one `Conversation` record, and
// `file_conversation` places each the first time, remembers it with a fingerprint of its
// content, and rewrites it on later imports only when the conversation changed.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/ingest/ingest.hpp"
#include "pemrik_core/state.hpp"
#include "pemrik_core/vpath.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_core::ingest::grok {

struct Turn {
  std::string speaker;
  std::optional<std::chrono::sys_seconds> time;
  std::string text;  // Markdown
};

struct Conversation {
  std::string id{};
  std::string title{};
  std::optional<std::chrono::sys_seconds> created{};
  std::optional<std::chrono::sys_seconds> updated{};
  std::vector<Turn> turns{};
};

// 16 hex digits of FNV-1a over the title and every turn's speaker, time and text.
std::string fingerprint(const Conversation& conversation);
// The conversation's document text.
std::string render(const Conversation& conversation, std::string_view service);
// Writes the conversation's document unless it is recorded with the same fingerprint and
// still on disk; records where it went.
Status file_conversation(const Drive& drive, const VPath& folder, std::string_view service,
                         const Conversation& conversation, state::SourceState& state, std::string_view source,
                         Report& report);
// The title's words joined by single spaces, or "Untitled conversation".
std::string title_or_default(std::optional<std::string_view> title);

}  // namespace pemrik_core::ingest::grok
