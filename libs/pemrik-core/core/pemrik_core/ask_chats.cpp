/*
 * Keeps each conversation as one JSON file in the drive's program folder and converts between that
 * JSON and the Chat, Message and part structures. Reading passes simdjson elements through Reader,
 * which checks the known keys and throws a Fault naming the place; read_padded catches it and
 * returns its text, so the read functions have to run inside it. Writing builds ordered JSON and
 * dumps it compactly. Messages form a tree through their parent ids, and current names the message
 * whose thread is selected. Changes made by push or show stay in memory until save is called.
 */
#include "pemrik_core/ask_chats.hpp"

#include "pemrik_core/activity.hpp"
#include "pemrik_core/calendar.hpp"
#include "pemrik_core/files.hpp"
#include "pemrik_core/strict_json.hpp"
#include "pemrik_core/walk/results.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <simdjson.h>

#include <array>

#include <algorithm>
#include <chrono>
#include <unordered_map>

#include <unistd.h>

#include <cerrno>

namespace pemrik_core::chats {
namespace {

namespace fs = std::filesystem;
// Objects keep the order their keys are set in: a conversation is written in its fixed key
// order, and a tool call's arguments in the order the model sent them.
using json = nlohmann::ordered_json;

constexpr std::size_t kMaxIdLength = 64;

// A fault in the shape of a stored conversation, naming where it is.
struct Fault {
  std::string text;
};

using simdjson::dom::element;
using simdjson::dom::element_type;

// Invalid UTF-8 is replaced by the replacement character instead of throwing, so one bad byte in a
// tool's output does not stop a conversation from being written.
std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// The value as the given type; callers look at the element's type first.
template <typename T>
T as(const element& value) {
  T out{};
  if (value.get(out) != simdjson::SUCCESS) throw Fault{"a value of an unexpected kind"};
  return out;
}

// Any JSON value as the JSON library holds it, keys in their order (a repeated key: the last
// value counts, at the place of the first).
json to_library(const element& value) {
  // Lists and objects recurse, so the depth of the value is the depth of the calls.
  switch (value.type()) {
    case element_type::ARRAY: {
      json out = json::array();
      for (const element item : as<simdjson::dom::array>(value)) out.push_back(to_library(item));
      return out;
    }
    case element_type::OBJECT: {
      json out = json::object();
      for (const auto field : as<simdjson::dom::object>(value)) out[std::string(field.key)] = to_library(field.value);
      return out;
    }
    case element_type::INT64: return as<std::int64_t>(value);
    // simdjson uses this type for whole numbers above the signed 64-bit range, such as
    // 18446744073709551615; reading them as signed would fail.
    case element_type::UINT64: return as<std::uint64_t>(value);
    case element_type::DOUBLE: return as<double>(value);
    case element_type::STRING: return std::string(as<std::string_view>(value));
    case element_type::BOOL: return as<bool>(value);
    case element_type::NULL_VALUE: return nullptr;
  }
  return nullptr;
}

// Serves both as the stored form of a tool call's arguments and as the way a wrong value is quoted
// in a fault.
std::string shown(const element& value) { return dump(to_library(value)); }

// The reading of one object: each known key at most once, by its rules; the rest ignored.
template <std::size_t N>
class Reader {
public:
  // The place is the object's path in the document, empty for the conversation itself. The key
  // array is held by reference and must outlive the reader, and the found elements stay tied to
  // the parser's document.
  Reader(const element& value, std::string where, const std::array<std::string_view, N>& keys)
      : where_(std::move(where)), keys_(keys) {
    if (value.type() != element_type::OBJECT)
      throw Fault{(where_.empty() ? "the conversation" : where_) + " is not an object"};
    for (const auto field : as<simdjson::dom::object>(value)) {
      for (std::size_t i = 0; i < N; ++i) {
        if (field.key != keys_[i]) continue;
        // Only known keys are checked for repeats; a second "title" at the top gives the fault:
        // duplicate key "title".
        if (found_[i]) throw Fault{fmt::format("duplicate key \"{}\"{}", field.key, in())};
        found_[i] = field.value;
        break;
      }
    }
  }

  // The pointer leads into this reader and is null only when the key is missing; a JSON null is
  // still found.
  const element* find(std::size_t key) const { return found_[key] ? &*found_[key] : nullptr; }
  // Under "messages[2]" the key "role" gives "messages[2].role"; at the top level the key stands
  // alone.
  std::string place(std::size_t key) const {
    return where_.empty() ? std::string(keys_[key]) : where_ + "." + std::string(keys_[key]);
  }
  // A JSON null counts as present here, so text() reports it as not text instead of missing.
  const element& required(std::size_t key) const {
    if (!found_[key]) throw Fault{fmt::format("missing field \"{}\"{}", keys_[key], in())};
    return *found_[key];
  }
  std::string text(std::size_t key) const { return text_of(required(key), key); }
  // The fallback covers only a missing key; a null is a fault, unlike in optional_text.
  std::string text_or(std::size_t key, std::string otherwise) const {
    return found_[key] ? text_of(*found_[key], key) : otherwise;
  }
  std::optional<std::string> optional_text(std::size_t key) const {
    if (!found_[key] || found_[key]->is_null()) return std::nullopt;
    return text_of(*found_[key], key);
  }
  // A missing key reads as false, which lets message_json leave out a false "failed".
  bool flag(std::size_t key) const {
    if (!found_[key]) return false;
    if (found_[key]->type() != element_type::BOOL) throw Fault{place(key) + " is not true or false"};
    return as<bool>(*found_[key]);
  }
  std::uint64_t count(std::size_t key) const { return count_of(required(key), key); }
  std::optional<std::uint64_t> optional_count(std::size_t key) const {
    if (!found_[key] || found_[key]->is_null()) return std::nullopt;
    return count_of(*found_[key], key);
  }
  std::vector<std::string> texts(std::size_t key) const {
    std::vector<std::string> out;
    const auto items = list(key);
    if (!items) return out;
    // The index goes into the fault, so a wrong third entry of a scope is named as "scope[2]"
    // under its message.
    for (std::size_t i = 0; const element item : *items) {
      if (item.type() != element_type::STRING) throw Fault{fmt::format("{}[{}] is not text", place(key), i)};
      out.emplace_back(as<std::string_view>(item));
      ++i;
    }
    return out;
  }
  // The list under the key (empty when missing); not a list is a fault.
  std::optional<simdjson::dom::array> list(std::size_t key) const {
    if (!found_[key]) return std::nullopt;
    if (found_[key]->type() != element_type::ARRAY) throw Fault{place(key) + " is not a list"};
    return as<simdjson::dom::array>(*found_[key]);
  }

private:
  std::string in() const { return where_.empty() ? std::string() : " in " + where_; }
  std::string text_of(const element& value, std::size_t key) const {
    if (value.type() != element_type::STRING) throw Fault{place(key) + " is not text"};
    return std::string(as<std::string_view>(value));
  }
  // simdjson gives ordinary whole numbers as signed and only the very large ones as unsigned, so
  // both are accepted. 0 and 12 pass; -1 and 2.0 are faults.
  std::uint64_t count_of(const element& value, std::size_t key) const {
    if (value.type() == element_type::UINT64) return as<std::uint64_t>(value);
    if (value.type() == element_type::INT64 && as<std::int64_t>(value) >= 0)
      return static_cast<std::uint64_t>(as<std::int64_t>(value));
    throw Fault{place(key) + " is not a whole number of at least zero"};
  }

  std::string where_;
  const std::array<std::string_view, N>& keys_;
  std::array<std::optional<element>, N> found_{};
};

// The position of a key in this array is its index in Reader, so the array and PartKey must change
// together and in the same order.
constexpr std::array<std::string_view, 8> kToolKeys = {"type", "text", "id", "name", "args", "output", "error", "label"};
enum PartKey : std::size_t { kType, kText, kToolId, kName, kArgs, kOutput, kError, kLabel };

Part read_part(const element& value, const std::string& where) {
  Reader part(value, where, kToolKeys);
  const element* type = part.find(kType);
  if (!type) throw Fault{"missing field \"type\" in " + where};
  // A type that is not text leaves the kind empty and ends at the last fault, which quotes the
  // value: 5 gives "type is 5, not "text" or "tool"" after the part's place.
  const std::string_view kind = type->type() == element_type::STRING ? as<std::string_view>(*type) : "";
  if (kind == "text" && type->type() == element_type::STRING) return TextPart{part.text(kText)};
  if (kind == "tool" && type->type() == element_type::STRING) {
    ToolPart tool;
    tool.id = part.text(kToolId);
    tool.name = part.text(kName);
    // Arguments must be present but may be any JSON value; they are kept as compact text with
    // their keys in order and turned back into JSON by part_json.
    tool.args = shown(part.required(kArgs));
    tool.output = part.text(kOutput);
    tool.error = part.flag(kError);
    tool.label = part.text_or(kLabel, "");
    return tool;
  }
  throw Fault{fmt::format("{}.type is {}, not \"text\" or \"tool\"", where, shown(*type))};
}

// Same order as MessageKey; a key inserted in one but not the other would make the fields read
// each other's values.
constexpr std::array<std::string_view, 14> kMessageKeys = {"id",      "parent",     "role",     "parts",  "at",
                                                           "scope",   "model",      "model_name", "provider", "sources",
                                                           "note",    "failed",     "took_ms",  "tokens"};
enum MessageKey : std::size_t {
  kId, kParent, kRole, kParts, kAt, kScope, kModel, kModelName, kProvider, kSources, kNote, kFailed, kTookMs, kTokens
};
constexpr std::array<std::string_view, 2> kTokenKeys = {"input", "output"};

// Id, role and at are required. Missing lists become empty, missing optional fields stay unset,
// and the first problem met in reading order is the one reported.
Message read_message(const element& value, const std::string& where) {
  Reader in(value, where, kMessageKeys);
  Message message;
  message.id = in.text(kId);
  message.parent = in.optional_text(kParent);
  const std::string role = in.text(kRole);
  if (role == "user") {
    message.role = Role::User;
  } else if (role == "assistant") {
    message.role = Role::Assistant;
  } else {
    throw Fault{fmt::format("{} is {}, not \"user\" or \"assistant\"", in.place(kRole), dump(json(role)))};
  }
  const std::string parts_place = in.place(kParts);
  if (const auto parts = in.list(kParts))
    for (std::size_t i = 0; const element part : *parts)
      message.parts.push_back(read_part(part, fmt::format("{}[{}]", parts_place, i++)));
  message.at = in.text(kAt);
  message.scope = in.texts(kScope);
  message.model = in.optional_text(kModel);
  message.model_name = in.optional_text(kModelName);
  message.provider = in.optional_text(kProvider);
  message.sources = in.texts(kSources);
  message.note = in.optional_text(kNote);
  message.failed = in.flag(kFailed);
  message.took_ms = in.optional_count(kTookMs);
  // Missing and null both mean no token counts, but once an object is given, both counts in it are
  // required.
  if (const element* tokens = in.find(kTokens); tokens && !tokens->is_null()) {
    Reader counts(*tokens, in.place(kTokens), kTokenKeys);
    message.tokens = Tokens{counts.count(0), counts.count(1)};
  }
  return message;
}

// read_chat addresses these keys by plain position, 0 to 5, so reordering them means changing the
// numbers there.
constexpr std::array<std::string_view, 6> kChatKeys = {"id", "title", "created", "updated", "current", "messages"};

Chat read_chat(const element& value) {
  Reader in(value, "", kChatKeys);
  Chat chat;
  // The id is only required to be text here; its characters are checked when file builds a path
  // from it.
  chat.id = in.text(0);
  chat.title = in.text(1);
  chat.created = in.text(2);
  chat.updated = in.text(3);
  chat.current = in.optional_text(4);
  if (const auto messages = in.list(5)) {
    chat.messages.reserve(messages->size());
    for (std::size_t i = 0; const element message : *messages)
      chat.messages.push_back(read_message(message, fmt::format("messages[{}]", i++)));
  }
  return chat;
}

// Reads padded bytes with simdjson; a fault that is the JSON itself is described by the JSON
// library's reader, which names its line and column.
template <typename Record, typename Read>
std::expected<Record, std::string> read_padded(simdjson::padded_string_view bytes, Read read) {
  // One parser per thread lets its buffers be reused. The root lives in the parser, so read must
  // copy what it keeps, and the same parser must not parse again until read has returned.
  thread_local simdjson::dom::parser parser;
  element root;
  if (const auto failed = parser.parse(bytes).get(root); failed != simdjson::SUCCESS) {
    // The second parse runs only after a failure, to get a better description; should it accept
    // the text, simdjson's own message is used.
    auto detailed = strict_json::parse(std::string_view(bytes.data(), bytes.length()));
    return std::unexpected(detailed ? std::string(simdjson::error_message(failed)) : detailed.error());
  }
  try {
    return read(root);
  } catch (const Fault& fault) {
    return std::unexpected(fault.text);
  }
}

json text_or_null(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

json part_json(const Part& part) {
  if (const auto* text = std::get_if<TextPart>(&part)) return json{{"type", "text"}, {"text", text->text}};
  const auto& tool = std::get<ToolPart>(part);
  // Parsing runs without exceptions, and argument text that is not JSON is written as null, so the
  // rest of the message can still be saved.
  json args = json::parse(tool.args, nullptr, false);
  if (args.is_discarded()) args = nullptr;
  return json{{"type", "tool"},     {"id", tool.id},         {"name", tool.name}, {"args", std::move(args)},
              {"output", tool.output}, {"error", tool.error}, {"label", tool.label}};
}

// Parent is always written, as null for a first message, while empty lists, unset values and a
// false "failed" are left out; read_message restores the same values from the missing keys.
json message_json(const Message& message) {
  json out = json::object();
  out["id"] = message.id;
  out["parent"] = text_or_null(message.parent);
  out["role"] = message.role == Role::User ? "user" : "assistant";
  json parts = json::array();
  for (const auto& part : message.parts) parts.push_back(part_json(part));
  out["parts"] = std::move(parts);
  out["at"] = message.at;
  if (!message.scope.empty()) out["scope"] = message.scope;
  if (message.model) out["model"] = *message.model;
  if (message.model_name) out["model_name"] = *message.model_name;
  if (message.provider) out["provider"] = *message.provider;
  if (!message.sources.empty()) out["sources"] = message.sources;
  if (message.note) out["note"] = *message.note;
  if (message.failed) out["failed"] = true;
  if (message.took_ms) out["took_ms"] = *message.took_ms;
  if (message.tokens) out["tokens"] = json{{"input", message.tokens->input}, {"output", message.tokens->output}};
  return out;
}

json chat_json(const Chat& chat) {
  json messages = json::array();
  for (const auto& message : chat.messages) messages.push_back(message_json(message));
  return json{{"id", chat.id},           {"title", chat.title},
              {"created", chat.created}, {"updated", chat.updated},
              {"current", text_or_null(chat.current)}, {"messages", std::move(messages)}};
}

Error not_found(std::string_view id) { return error::NotFound{fmt::format("conversation {}", id)}; }

// The extension of a file name: what follows its last dot, when that dot is not its first
// character.
std::string_view extension(std::string_view name) {
  // "a.b.json" gives "json"; ".json", "notes" and "name." all give an empty extension.
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

}  // namespace

// The parent id is taken as given, without a check that such a message exists.
Message Message::make(Role role, std::optional<std::string> parent, std::vector<Part> parts) {
  Message message;
  message.id = new_id();
  message.parent = std::move(parent);
  message.role = role;
  message.parts = std::move(parts);
  message.at = now_text();
  return message;
}

// Text parts are joined with no separator and tool parts are skipped, so a message of tool calls
// alone gives empty text.
std::string Message::text() const {
  std::string out;
  for (const auto& part : parts)
    if (const auto* text = std::get_if<TextPart>(&part)) out += text->text;
  return out;
}

Chat Chat::make(std::string title) {
  Chat chat;
  chat.id = new_id();
  chat.title = std::move(title);
  chat.created = now_text();
  // Copied instead of asking the clock again, so a new conversation starts with two equal times.
  chat.updated = chat.created;
  return chat;
}

std::string Chat::push(Message message) {
  // The id is copied before the message is moved into the list, as it is needed for both current
  // and the return value. The message's parent is left as it is, so the caller has to link it
  // beforehand.
  std::string id = message.id;
  messages.push_back(std::move(message));
  current = id;
  updated = now_text();
  return id;
}

// Selects the newest thread through a message. With a, then b and c both answering a, then d
// answering c, showing a goes to c and on to d, while showing b stays at b. The updated time does
// not change.
Status Chat::show(std::string_view id) {
  // The newest reply of each message: the child stored last.
  std::unordered_map<std::string_view, std::size_t> newest_child;
  bool found = false;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    if (messages[i].id == id) found = true;
    // Later messages overwrite earlier ones, which leaves the child stored last.
    if (messages[i].parent) newest_child[*messages[i].parent] = i;
  }
  // An unknown id returns here, before current is touched.
  if (!found) return fail(error::NotFound{fmt::format("message {}", id)});
  std::string_view leaf = id;
  // The step limit ends the walk when stored parent links form a loop; without a loop it stops at
  // a message that has no child.
  for (std::size_t step = 0; step <= messages.size(); ++step) {
    auto child = newest_child.find(leaf);
    if (child == newest_child.end()) break;
    leaf = messages[child->second].id;
  }
  current = std::string(leaf);
  return {};
}

// Gives the thread from its first message down to the given one, or nothing for an unknown id. The
// pointers lead into messages, so they must not be used after a push, which may move the list in
// memory.
std::vector<const Message*> Chat::branch(std::string_view id) const {
  std::unordered_map<std::string_view, const Message*> first;
  // When two messages share an id, the one stored first counts.
  for (const auto& message : messages) first.try_emplace(message.id, &message);
  std::vector<const Message*> thread;
  auto at = first.find(id);
  if (at == first.end()) return thread;
  thread.push_back(at->second);
  // The size bound ends a loop in the parent links, which would otherwise grow the thread without
  // end.
  while (thread.back()->parent && thread.size() < messages.size() + 1) {
    auto parent = first.find(*thread.back()->parent);
    // A parent that is not stored ends the thread at its child instead of failing.
    if (parent == first.end()) break;
    thread.push_back(parent->second);
  }
  std::reverse(thread.begin(), thread.end());
  return thread;
}

// An id is the clock in hexadecimal nanoseconds followed by four counter digits: 255 ns and
// counter 10 would give "ff000a". It uses only characters that valid_id accepts.
std::string new_id() {
  using namespace std::chrono;
  const auto since = system_clock::now().time_since_epoch();
  // A clock set before 1970 counts as zero, since a negative number would turn into a huge
  // unsigned one.
  const unsigned __int128 nanos = since.count() < 0 ? 0 : static_cast<unsigned __int128>(duration_cast<nanoseconds>(since).count());
  // The counter separates ids made within the same clock reading; the mask keeps it to four
  // digits, so it wraps after 65,536. Relaxed order is enough because only distinct numbers
  // matter, not their order against other memory.
  const std::uint32_t count = id_counter.fetch_add(1, std::memory_order_relaxed) & 0xffff;
  std::string digits;
  unsigned __int128 rest = nanos;
  // Digits come out lowest first and are reversed below; the loop runs at least once, so zero
  // gives "0".
  do {
    digits.push_back("0123456789abcdef"[static_cast<unsigned>(rest & 0xf)]);
    rest >>= 4;
  } while (rest != 0);
  std::reverse(digits.begin(), digits.end());
  return digits + fmt::format("{:04x}", count);
}

// The id becomes a file name, so dots and slashes are refused and it stays a single name inside
// the chats folder. The length may be 1 to 64.
bool valid_id(std::string_view id) {
  if (id.empty() || id.size() > kMaxIdLength) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

std::string now_text() {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::system_clock::now().time_since_epoch()).count();
  // When the local time cannot be worked out, the epoch stands in, so the field still holds a
  // readable time.
  return calendar::local_time_text(seconds).value_or("1970-01-01T00:00:00+00:00");
}

Result<fs::path> file(const Drive& drive, std::string_view id) {
  // An id that cannot be valid is answered like a conversation that does not exist.
  if (!valid_id(id)) return fail(not_found(id));
  return drive.program_folder() / "chats" / (std::string(id) + ".json");
}

// Reads every conversation in full to get three fields, so the cost grows with their total size. A
// file that cannot be read or parsed is left out and does not fail the list.
Result<std::vector<Summary>> list(const Drive& drive) {
  if (!drive.is_open()) return fail(error::Closed{});
  struct Row {
    Summary summary;
    std::optional<__int128> instant;
  };
  std::vector<Row> rows;
  std::error_code failed;
  fs::directory_iterator entries(drive.program_folder() / "chats", failed);
  // A folder that cannot be opened, as when no conversation was ever saved, gives an empty list.
  if (failed) return std::vector<Summary>{};
  for (auto it = entries; it != fs::directory_iterator(); it.increment(failed)) {
    if (failed) break;
    const std::string name = it->path().filename().string();
    if (extension(name) != "json") continue;
    // simdjson may read a little past the end of its input, so the file is loaded into a buffer
    // with spare bytes.
    simdjson::padded_string content;
    if (simdjson::padded_string::load(it->path().string()).get(content) != simdjson::SUCCESS) continue;
    auto chat = read_padded<Chat>(content, [](const element& value) { return read_chat(value); });
    // A copy saved under another name would list one chat twice and load another file.
    if (!chat || chat->id + ".json" != name) continue;
    // Times are compared as instants because their offsets may differ: 10:00+02:00 is earlier than
    // 09:00+00:00, though its text sorts after it.
    auto instant = activity::parse_rfc3339(chat->updated);
    rows.push_back(Row{Summary{std::move(chat->id), std::move(chat->title), std::move(chat->updated)}, instant});
  }
  // Newest instant first; times that cannot be read come last. Equal ones keep listing order.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    if (a.instant && b.instant) return *a.instant > *b.instant;
    // Two unreadable times compare as equal, which the sort needs for a consistent order.
    return a.instant.has_value() && !b.instant.has_value();
  });
  std::vector<Summary> out;
  out.reserve(rows.size());
  for (auto& row : rows) out.push_back(std::move(row.summary));
  return out;
}

Result<Chat> load(const Drive& drive, std::string_view id) {
  if (!drive.is_open()) return fail(error::Closed{});
  auto path = file(drive, id);
  if (!path) return fail(path.error());
  auto content = files::read_whole(*path);
  // A failed read and an absent file both come back as not found; only content that does not parse
  // gets the import error with its reason.
  if (!content || !*content) return fail(not_found(id));
  auto chat = parse(**content);
  if (!chat) return fail(error::Import{"that conversation couldn't be read: " + chat.error()});
  return std::move(*chat);
}

// The conversation is written as it stands, without setting updated, and its id must pass valid_id
// through file.
Status save(const Drive& drive, const Chat& chat) {
  if (!drive.is_open()) return fail(error::Closed{});
  auto path = file(drive, chat.id);
  if (!path) return fail(path.error());
  return files::write_beneath(drive.root(), *path, to_json(chat), {.privacy = files::Privacy::Private});
}

Status remove(const Drive& drive, std::string_view id) {
  if (!drive.is_open()) return fail(error::Closed{});
  auto path = file(drive, id);
  if (!path) return fail(path.error());
  if (auto gone = files::remove_beneath(drive.root(), *path); !gone) return gone;
  return {};
}

std::string to_json(const Chat& chat) { return dump(chat_json(chat)); }
std::string to_json(const Message& message) { return dump(message_json(message)); }

std::string to_json(const std::vector<Summary>& rows) {
  json out = json::array();
  for (const auto& row : rows) out.push_back(json{{"id", row.id}, {"title", row.title}, {"updated", row.updated}});
  return dump(out);
}

std::expected<Chat, std::string> parse(std::string_view text) {
  // The caller's text may end right at its last byte, so it is copied into a padded buffer, which
  // must live until read_padded returns.
  const simdjson::padded_string padded(text);
  return read_padded<Chat>(padded, [](const element& value) { return read_chat(value); });
}

std::expected<Message, std::string> parse_message(std::string_view text) {
  const simdjson::padded_string padded(text);
  // The place name "message" stands in front of faults, as in "message.role", since there is no
  // list index to give.
  return read_padded<Message>(padded, [](const element& value) { return read_message(value, "message"); });
}

}  // namespace pemrik_core::chats
