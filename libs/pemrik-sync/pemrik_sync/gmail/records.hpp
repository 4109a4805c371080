// The Gmail API's answers as the Gmail copy and the live Gmail source read them: a JSON reader
// that notes repeated members, the three records (a label, a message added in the history, a
// raw message) read from an object or from an array of their values, and the ids of a listing
// page. Only the Gmail modules include this header; it carries the JSON library.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_sync::gmail {

struct Label {
  std::string id;
  std::string name;
};

struct MessageRef {
  std::string id;
  std::vector<std::string> labelIds;
};

struct RawMessage {
  std::string id;
  std::string threadId;
  std::vector<std::string> labelIds;
  std::optional<std::string> internalDate;
  std::string raw;
};

// The member under which `parse_reply` notes the first repeated member of an object; no
// JSON text from a service names a member so.
inline constexpr std::string_view kRepeatedMember{"\0repeated", 9};

// The JSON text as a value, or nothing when it is not one JSON value (white space around it
// allowed). An object that names a member twice keeps the later value and notes the name
// under `kRepeatedMember`, for the record readers to refuse.
std::optional<nlohmann::json> parse_reply(std::string_view text);
// `parse_reply` of a raw message's answer, the same value for every text, faster: the
// top-level "raw" member's base64url text, most of the answer, is taken as it stands when it
// holds only printable ASCII with no escape, and only the rest is read as JSON.
std::optional<nlohmann::json> parse_raw_reply(std::string_view text);

// The record, or the reader's reason ("missing field `raw`", "duplicate field `id`",
// "invalid type: number, expected struct Label", ...).
template <typename T>
struct Reading {
  std::optional<T> value;
  std::string why;
};
Reading<Label> read_label(const nlohmann::json& value);
Reading<MessageRef> read_message_ref(const nlohmann::json& value);
Reading<RawMessage> read_raw_message(const nlohmann::json& value);
// The "labels" member of a label list as labels; nothing when it is absent or one element
// does not read.
std::optional<std::vector<Label>> read_label_list(const nlohmann::json& reply);

// The "id" strings of a listing page's "messages", in page order; other elements skipped.
std::vector<std::string> page_ids(const nlohmann::json& page);
// A member that is a string; nothing for any other type or when absent.
std::optional<std::string> string_member(const nlohmann::json& value, std::string_view name);

}  // namespace pemrik_sync::gmail
