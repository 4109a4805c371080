#include "pemrik_core/chats.hpp"

#include "pemrik_core/activity.hpp"
#include "pemrik_core/files.hpp"
#include "pemrik_core/strict_json.hpp"
#include "pemrik_core/tools/stat.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <unordered_map>

#include <unistd.h>

#include <cerrno>

namespace pemrik_core::chats {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

constexpr std::size_t kMaxIdLength = 64;

// A fault in the shape of a stored conversation, naming where it is.
struct Fault {
  std::string text;
};

std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// The reading of one object: known keys by their rules, the rest ignored.
class Reader {
public:
  Reader(const json& object, std::string where) : object_(object), where_(std::move(where)) {
    if (!object_.is_object()) throw Fault{(where_.empty() ? "the conversation" : where_) + " is not an object"};
  }

  const json* find(const char* key) const {
    auto at = object_.find(key);
    return at == object_.end() ? nullptr : &*at;
  }
  std::string place(const char* key) const { return where_.empty() ? key : where_ + "." + key; }

  std::string text(const char* key) const {
    const json* value = find(key);
    if (!value) throw Fault{fmt::format("missing field \"{}\"{}", key, where_.empty() ? "" : " in " + where_)};
    if (!value->is_string()) throw Fault{place(key) + " is not text"};
    return value->get<std::string>();
  }
  std::string text_or(const char* key, std::string otherwise) const {
    const json* value = find(key);
    if (!value) return otherwise;
    if (!value->is_string()) throw Fault{place(key) + " is not text"};
    return value->get<std::string>();
  }
  std::optional<std::string> optional_text(const char* key) const {
    const json* value = find(key);
    if (!value || value->is_null()) return std::nullopt;
    if (!value->is_string()) throw Fault{place(key) + " is not text"};
    return value->get<std::string>();
  }
  bool flag(const char* key) const {
    const json* value = find(key);
    if (!value) return false;
    if (!value->is_boolean()) throw Fault{place(key) + " is not true or false"};
    return value->get<bool>();
  }
  std::uint64_t count(const char* key) const {
    const json* value = find(key);
    if (!value) throw Fault{fmt::format("missing field \"{}\" in {}", key, where_)};
    return count_of(*value, place(key));
  }
  std::optional<std::uint64_t> optional_count(const char* key) const {
    const json* value = find(key);
    if (!value || value->is_null()) return std::nullopt;
    return count_of(*value, place(key));
  }
  std::vector<std::string> texts(const char* key) const {
    std::vector<std::string> out;
    const json* value = find(key);
    if (!value) return out;
    if (!value->is_array()) throw Fault{place(key) + " is not a list"};
    for (std::size_t i = 0; i < value->size(); ++i) {
      if (!(*value)[i].is_string()) throw Fault{fmt::format("{}[{}] is not text", place(key), i)};
      out.push_back((*value)[i].get<std::string>());
    }
    return out;
  }
  // The list under the key (empty when missing); not a list is a fault.
  const json* list(const char* key) const {
    const json* value = find(key);
    if (value && !value->is_array()) throw Fault{place(key) + " is not a list"};
    return value;
  }

private:
  static std::uint64_t count_of(const json& value, const std::string& where) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return value.get<std::uint64_t>();
    throw Fault{where + " is not a whole number of at least zero"};
  }

  const json& object_;
  std::string where_;
};

Part read_part(const json& value, const std::string& where) {
  Reader part(value, where);
  const json* type = part.find("type");
  if (!type) throw Fault{"missing field \"type\" in " + where};
  if (*type == "text") return TextPart{part.text("text")};
  if (*type == "tool") {
    ToolPart tool;
    tool.id = part.text("id");
    tool.name = part.text("name");
    const json* args = part.find("args");
    if (!args) throw Fault{"missing field \"args\" in " + where};
    tool.args = dump(*args);
    tool.output = part.text("output");
    tool.error = part.flag("error");
    tool.label = part.text_or("label", "");
    return tool;
  }
  throw Fault{fmt::format("{}.type is {}, not \"text\" or \"tool\"", where, dump(*type))};
}

Message read_message(const json& value, const std::string& where) {
  Reader in(value, where);
  Message message;
  message.id = in.text("id");
  message.parent = in.optional_text("parent");
  const std::string role = in.text("role");
  if (role == "user") {
    message.role = Role::User;
  } else if (role == "assistant") {
    message.role = Role::Assistant;
  } else {
    throw Fault{fmt::format("{} is {}, not \"user\" or \"assistant\"", in.place("role"), dump(json(role)))};
  }
  if (const json* parts = in.list("parts"))
    for (std::size_t i = 0; i < parts->size(); ++i)
      message.parts.push_back(read_part((*parts)[i], fmt::format("{}[{}]", in.place("parts"), i)));
  message.at = in.text("at");
  message.scope = in.texts("scope");
  message.model = in.optional_text("model");
  message.model_name = in.optional_text("model_name");
  message.provider = in.optional_text("provider");
  message.sources = in.texts("sources");
  message.note = in.optional_text("note");
  message.failed = in.flag("failed");
  message.took_ms = in.optional_count("took_ms");
  if (const json* tokens = in.find("tokens"); tokens && !tokens->is_null()) {
    Reader counts(*tokens, in.place("tokens"));
    message.tokens = Tokens{counts.count("input"), counts.count("output")};
  }
  return message;
}

Chat read_chat(const json& value) {
  Reader in(value, "");
  Chat chat;
  chat.id = in.text("id");
  chat.title = in.text("title");
  chat.created = in.text("created");
  chat.updated = in.text("updated");
  chat.current = in.optional_text("current");
  if (const json* messages = in.list("messages")) {
    chat.messages.reserve(messages->size());
    for (std::size_t i = 0; i < messages->size(); ++i)
      chat.messages.push_back(read_message((*messages)[i], fmt::format("messages[{}]", i)));
  }
  return chat;
}

json text_or_null(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

json part_json(const Part& part) {
  if (const auto* text = std::get_if<TextPart>(&part)) return json{{"type", "text"}, {"text", text->text}};
  const auto& tool = std::get<ToolPart>(part);
  json args = json::parse(tool.args, nullptr, false);
  if (args.is_discarded()) args = nullptr;
  return json{{"type", "tool"},     {"id", tool.id},         {"name", tool.name}, {"args", std::move(args)},
              {"output", tool.output}, {"error", tool.error}, {"label", tool.label}};
}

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

template <typename Record, typename Read>
std::expected<Record, std::string> parse_with(std::string_view text, Read read) {
  auto value = strict_json::parse(text);
  if (!value) return std::unexpected(value.error());
  try {
    return read(*value);
  } catch (const Fault& fault) {
    return std::unexpected(fault.text);
  }
}

Error not_found(std::string_view id) { return error::NotFound{fmt::format("conversation {}", id)}; }

// The extension of a file name: what follows its last dot, when that dot is not its first
// character.
std::string_view extension(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

}  // namespace

Message Message::make(Role role, std::optional<std::string> parent, std::vector<Part> parts) {
  Message message;
  message.id = new_id();
  message.parent = std::move(parent);
  message.role = role;
  message.parts = std::move(parts);
  message.at = now_text();
  return message;
}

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
  chat.updated = chat.created;
  return chat;
}

std::string Chat::push(Message message) {
  std::string id = message.id;
  messages.push_back(std::move(message));
  current = id;
  updated = now_text();
  return id;
}

Status Chat::show(std::string_view id) {
  // The newest reply of each message: the child stored last.
  std::unordered_map<std::string_view, std::size_t> newest_child;
  bool found = false;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    if (messages[i].id == id) found = true;
    if (messages[i].parent) newest_child[*messages[i].parent] = i;
  }
  if (!found) return fail(error::NotFound{fmt::format("message {}", id)});
  std::string_view leaf = id;
  for (std::size_t step = 0; step <= messages.size(); ++step) {
    auto child = newest_child.find(leaf);
    if (child == newest_child.end()) break;
    leaf = messages[child->second].id;
  }
  current = std::string(leaf);
  return {};
}

std::vector<const Message*> Chat::branch(std::string_view id) const {
  std::unordered_map<std::string_view, const Message*> first;
  for (const auto& message : messages) first.try_emplace(message.id, &message);
  std::vector<const Message*> thread;
  auto at = first.find(id);
  if (at == first.end()) return thread;
  thread.push_back(at->second);
  while (thread.back()->parent && thread.size() < messages.size() + 1) {
    auto parent = first.find(*thread.back()->parent);
    if (parent == first.end()) break;
    thread.push_back(parent->second);
  }
  std::reverse(thread.begin(), thread.end());
  return thread;
}

std::string new_id() {
  using namespace std::chrono;
  const auto since = system_clock::now().time_since_epoch();
  const unsigned __int128 nanos = since.count() < 0 ? 0 : static_cast<unsigned __int128>(duration_cast<nanoseconds>(since).count());
  const std::uint32_t count = id_counter.fetch_add(1, std::memory_order_relaxed) & 0xffff;
  std::string digits;
  unsigned __int128 rest = nanos;
  do {
    digits.push_back("0123456789abcdef"[static_cast<unsigned>(rest & 0xf)]);
    rest >>= 4;
  } while (rest != 0);
  std::reverse(digits.begin(), digits.end());
  return digits + fmt::format("{:04x}", count);
}

bool valid_id(std::string_view id) {
  if (id.empty() || id.size() > kMaxIdLength) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

std::string now_text() {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::system_clock::now().time_since_epoch()).count();
  return tools::local_time_text(seconds).value_or("1970-01-01T00:00:00+00:00");
}

Result<fs::path> file(const Drive& drive, std::string_view id) {
  if (!valid_id(id)) return fail(not_found(id));
  return drive.program_folder() / "chats" / (std::string(id) + ".json");
}

Result<std::vector<Summary>> list(const Drive& drive) {
  if (!drive.is_open()) return fail(error::Closed{});
  struct Row {
    Summary summary;
    std::optional<__int128> instant;
  };
  std::vector<Row> rows;
  std::error_code failed;
  fs::directory_iterator entries(drive.program_folder() / "chats", failed);
  if (failed) return std::vector<Summary>{};
  for (auto it = entries; it != fs::directory_iterator(); it.increment(failed)) {
    if (failed) break;
    const std::string name = it->path().filename().string();
    if (extension(name) != "json") continue;
    auto content = files::read_whole(it->path());
    if (!content || !*content) continue;
    auto chat = parse(**content);
    // A copy saved under another name would list one chat twice and load another file.
    if (!chat || chat->id + ".json" != name) continue;
    auto instant = activity::parse_rfc3339(chat->updated);
    rows.push_back(Row{Summary{std::move(chat->id), std::move(chat->title), std::move(chat->updated)}, instant});
  }
  // Newest instant first; times that cannot be read come last. Equal ones keep listing order.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    if (a.instant && b.instant) return *a.instant > *b.instant;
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
  if (!content || !*content) return fail(not_found(id));
  auto chat = parse(**content);
  if (!chat) return fail(error::Import{"that conversation couldn't be read: " + chat.error()});
  return std::move(*chat);
}

Status save(const Drive& drive, const Chat& chat) {
  if (!drive.is_open()) return fail(error::Closed{});
  auto path = file(drive, chat.id);
  if (!path) return fail(path.error());
  return files::write_atomic(*path, to_json(chat), files::Privacy::Private);
}

Status remove(const Drive& drive, std::string_view id) {
  if (!drive.is_open()) return fail(error::Closed{});
  auto path = file(drive, id);
  if (!path) return fail(path.error());
  if (::unlink(path->c_str()) != 0 && errno != ENOENT) return fail(Error::from_errno(errno));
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
  return parse_with<Chat>(text, [](const json& value) { return read_chat(value); });
}

std::expected<Message, std::string> parse_message(std::string_view text) {
  return parse_with<Message>(text, [](const json& value) { return read_message(value, "message"); });
}

}  // namespace pemrik_core::chats
