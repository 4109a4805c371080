// The Ask window's stored conversations: one JSON file per chat in `.pemrik/chats`, each a
// tree of questions and answers in which no version is ever overwritten. The desktop's chat
// commands list, load, change in memory and save them whole; the Ask agent reads their
// messages as history and builds answers as lists of parts.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pemrik_core::chats {

enum class Role { User, Assistant };

// A piece of question or answer text.
struct TextPart {
  std::string text;
  bool operator==(const TextPart&) const = default;
};

// One tool call made while answering. `args` is the compact JSON text of the arguments as
// the model sent them (keys in their order), always one whole JSON value.
struct ToolPart {
  std::string id;
  std::string name;
  std::string args = "null";
  std::string output;
  bool error = false;
  std::string label;
  bool operator==(const ToolPart&) const = default;
};

using Part = std::variant<TextPart, ToolPart>;

struct Tokens {
  std::uint64_t input = 0;
  std::uint64_t output = 0;
  bool operator==(const Tokens&) const = default;
};

struct Message {
  std::string id{};
  std::optional<std::string> parent{};
  Role role = Role::User;
  std::vector<Part> parts{};
  std::string at{};
  std::vector<std::string> scope{};
  std::optional<std::string> model{};
  std::optional<std::string> model_name{};
  std::optional<std::string> provider{};
  std::vector<std::string> sources{};
  std::optional<std::string> note{};
  bool failed = false;
  std::optional<std::uint64_t> took_ms{};
  std::optional<Tokens> tokens{};

  // A new message with a new id, made now.
  static Message make(Role role, std::optional<std::string> parent, std::vector<Part> parts);
  // The texts of its text parts, joined with nothing between them.
  std::string text() const;
  bool operator==(const Message&) const = default;
};

struct Chat {
  std::string id;
  std::string title;
  std::string created;
  std::string updated;
  std::optional<std::string> current;
  std::vector<Message> messages;

  // A new, empty chat with a new id, made now.
  static Chat make(std::string title);
  // Appends the message, makes it current and stamps `updated`; gives the message's id.
  std::string push(Message message);
  // Makes current the newest end of the thread through the message; `NotFound` when no
  // message has the id (the chat is then unchanged). Ends even when parents form a loop.
  Status show(std::string_view id);
  // The messages from the root down to the message, root first, pointing into the chat;
  // empty when no message has the id. At most one more than the number of messages.
  std::vector<const Message*> branch(std::string_view id) const;
  bool operator==(const Chat&) const = default;
};

// One row of the chat list.
struct Summary {
  std::string id;
  std::string title;
  std::string updated;
  bool operator==(const Summary&) const = default;
};

// How many ids have been made in this process; its low 16 bits end every id.
inline std::atomic<std::uint32_t> id_counter{0};
// Nanoseconds since 1970 in lower-case hexadecimal, then four hexadecimal digits of the counter.
std::string new_id();
// Whether an id may name a conversation file: 1 to 64 ASCII letters, digits and "-".
bool valid_id(std::string_view id);
// The local time now as stored: RFC 3339, whole seconds, numeric offset.
std::string now_text();

// The conversation's file, or `NotFound` ("conversation {id}") for an id that may not name one.
Result<std::filesystem::path> file(const Drive& drive, std::string_view id);
// Every readable conversation whose file is named after its id, newest `updated` first.
Result<std::vector<Summary>> list(const Drive& drive);
Result<Chat> load(const Drive& drive, std::string_view id);
// Writes the whole chat through a unique flushed temporary file renamed into place, so
// overlapping saves of one chat each leave it whole.
Status save(const Drive& drive, const Chat& chat);
// Removes the conversation's file; a missing file is no failure.
Status remove(const Drive& drive, std::string_view id);

// The stored form, compact with sorted keys; `parse` reads it strictly (repeated keys,
// unknown part kinds and anything after the object are faults), giving the reason.
std::string to_json(const Chat& chat);
std::string to_json(const Message& message);
std::string to_json(const std::vector<Summary>& rows);
std::expected<Chat, std::string> parse(std::string_view text);
std::expected<Message, std::string> parse_message(std::string_view text);

}  // namespace pemrik_core::chats
