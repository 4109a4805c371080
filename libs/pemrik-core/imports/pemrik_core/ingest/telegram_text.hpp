// The Markdown text of one message of a Telegram Desktop JSON export: service notices in
// words, formatting entities as Markdown, forwards, replies quoted from earlier messages of
// the chat, polls, places and contacts, and the message's photo or file as a link to its copy
// (or a note where the export lacks it). The Telegram importer calls it for every message;
// copying the file is the caller's step, handed in.
#pragma once

#include "pemrik_core/error.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_core::ingest::telegram {

// What the chat's earlier messages say, for the replies to them: message id → quote.
using Quotes = std::map<std::int64_t, std::string>;

// A message's photo or file: how it is named, and its path as the export gives it.
struct MediaRef {
  std::string label;
  std::string path;
};

// The text standing for the media, and whether the file is missing from what was copied.
struct MediaPart {
  std::string text;
  bool partial = false;
};

// Copies the file of a media path that lies inside the export ("photos/x.jpg"), or says why
// it cannot be there.
using CopyMedia = std::function<Result<MediaPart>(const MediaRef& media)>;

struct Text {
  std::string text;
  bool partial = false;
};

// The text of a message; a service notice when `service`. Fails only when copying its file does.
Result<Text> message_text(const nlohmann::json& message, bool service, const Quotes& quotes, const CopyMedia& copy);
// Remembers the quote of a filed message: "{sender}: “{first 60 characters…}”".
void remember_quote(Quotes& quotes, std::int64_t id, std::string_view sender, std::string_view text);

// A service notice: "{actor} {what happened}".
std::string service_text(const nlohmann::json& message);
// The message's photo or file, when it has one.
std::optional<MediaRef> media_of(const nlohmann::json& message);
// The note for a file the export names but lacks; the caller's copy step uses it too.
std::string not_in_export(std::string_view label);
// The pieces of a media path inside the export: "/" and "\" separate them, empty pieces and
// "." are dropped; none when nothing is left or a piece is "..".
std::optional<std::vector<std::string>> relative_entry(std::string_view path);

// A text array's elements joined: strings as they are, entities as Markdown.
std::string rich_text(const nlohmann::json& array);
// One formatting entity as Markdown.
std::string piece(const nlohmann::json& entity);
// The texts found in a rich message, at most 16 levels down.
std::vector<std::string> all_text(const nlohmann::json& value, int depth = 0);
// The poll, place and contact lines of a message.
std::vector<std::string> extras(const nlohmann::json& message);
// A key's string value trimmed, when not empty.
std::optional<std::string> text_of(const nlohmann::json& message, std::string_view key);

}  // namespace pemrik_core::ingest::telegram
