/*
 * Folds the JSON lines of one run into a `Reading`. `Reading::line` parses a line and hands it by
 * its "type" to a handler. A tool call in an "assistant" line becomes a part with empty output,
 * which a later "user" line fills in by id, so the lines must arrive in output order. Answer text
 * gathers in `text` and moves into a part only when a tool call follows, so what comes after the
 * last call is still in `text` at the end.
 */
#include "pemrik_ask/claude_code_stream.hpp"

#include "pemrik_ask/claude_code.hpp"
#include "pemrik_ask/runner.hpp"
#include "pemrik_ask/service_json.hpp"

#include "pemrik_core/vpath.hpp"

namespace pemrik_ask::claude_code {

namespace {

using json = nlohmann::json;
using conversation::Part;
using pemrik_core::chats::TextPart;
using pemrik_core::chats::ToolPart;

// Null when a key is missing or a value on the way isn't an object, so the handlers can probe a
// line of any shape. The pointer leads into `value` and lasts only as long as it does.
const json* at(const json& value, std::initializer_list<const char*> keys) {
  const json* node = &value;
  for (const char* key : keys) {
    if (!node->is_object()) return nullptr;
    const auto found = node->find(key);
    if (found == node->end()) return nullptr;
    node = &*found;
  }
  return node;
}

const std::string* string_at(const json& value, std::initializer_list<const char*> keys) {
  const json* node = at(value, keys);
  return node && node->is_string() ? node->get_ptr<const std::string*>() : nullptr;
}

// With this prefix "mcp__pemrik__search" is shown and stored as "search".
std::string tool_prefix() { return "mcp__" + std::string(kServer) + "__"; }

void on_assistant(Reading& reading, const json& line, const pemrik_core::Drive& drive,
                  const pemrik_core::Access& access, const conversation::EventSink& on_event) {
  if (const auto* model = string_at(line, {"message", "model"})) reading.model = *model;
  const json* content = at(line, {"message", "content"});
  if (!content || !content->is_array()) return;
  for (const auto& block : *content) {
    const auto* type = string_at(block, {"type"});
    if (!type) continue;
    if (*type == "text") {
      if (const auto* text = string_at(block, {"text"})) reading.text += *text;
      continue;
    }
    if (*type != "tool_use") continue;
    const auto* id = string_at(block, {"id"});
    if (!id) continue;
    // A call whose id is already among the parts is passed over, so it gives neither a second step
    // event nor a second part.
    const bool known = std::any_of(reading.parts.begin(), reading.parts.end(), [&](const Part& part) {
      const auto* tool = std::get_if<ToolPart>(&part);
      return tool && tool->id == *id;
    });
    if (known) continue;
    std::string name;
    if (const auto* named = string_at(block, {"name"})) name = *named;
    if (name.starts_with(tool_prefix())) name.erase(0, tool_prefix().size());
    const json* input = at(block, {"input"});
    const json args = input ? *input : json::object();
    const std::string label = describe(name, args);
    // The path is told only when it parses and `access` can see it in the drive; otherwise the
    // step goes out without one.
    std::optional<std::string> path;
    if (const auto* text = string_at(args, {"path"}))
      if (auto parsed = pemrik_core::vpath::parse(*text); parsed && access.can_see_in(drive, *parsed))
        path = parsed->str();
    if (on_event) {
      // `shown` borrows from `path`, which lives until the end of this block's turn in the loop.
      std::optional<std::string_view> shown;
      if (path) shown = *path;
      on_event(conversation::Step{shown, *id, name, label});
    }
    // Text said before the call becomes its own part first, which keeps the order of text and
    // tools. The exchange empties `text` for what follows.
    if (!reading.text.empty()) reading.parts.emplace_back(TextPart{std::exchange(reading.text, {})});
    reading.parts.emplace_back(ToolPart{*id, name, args.dump(), "", false, label});
  }
}

void on_user(Reading& reading, const json& line) {
  const json* content = at(line, {"message", "content"});
  if (!content || !content->is_array()) return;
  for (const auto& block : *content) {
    const auto* type = string_at(block, {"type"});
    if (!type || *type != "tool_result") continue;
    const auto* id = string_at(block, {"tool_use_id"});
    const json* flag = at(block, {"is_error"});
    // A missing or non-boolean "is_error" counts as success.
    const bool error = flag && flag->is_boolean() && flag->get<bool>();
    const json* output = at(block, {"content"});
    const std::string text = output ? result_text(*output) : std::string();
    // A result whose id matches no part is dropped.
    for (auto& part : reading.parts)
      if (auto* tool = std::get_if<ToolPart>(&part); tool && tool->id == (id ? *id : std::string())) {
        tool->output = text;
        tool->error = error;
      }
  }
}

void on_system(Reading& reading, const json& line) {
  const auto* subtype = string_at(line, {"subtype"});
  if (!subtype || *subtype != "init") return;
  const auto* model = string_at(line, {"model"});
  // Each "init" line sets the model and the tools flag afresh, even back to no model; parts and
  // text stay.
  reading.model = model ? std::optional<std::string>(*model) : std::nullopt;
  reading.tools_failed = false;
  const json* servers = at(line, {"mcp_servers"});
  if (!servers || !servers->is_array()) return;
  for (const auto& server : *servers) {
    const auto* name = string_at(server, {"name"});
    if (!name || *name != kServer) continue;
    const auto* status = string_at(server, {"status"});
    // Only the status "failed" raises the flag; a server that isn't listed, or has another status,
    // leaves it false.
    reading.tools_failed = status && *status == "failed";
    return;
  }
}

}  // namespace

void Reading::line(std::string_view text, const pemrik_core::Drive& drive, const pemrik_core::Access& access,
                   const conversation::EventSink& on_event) {
  auto parsed = service_json::parse(text);
  if (!parsed || !parsed->is_object()) return;
  // `type` points into `value`, so the move into `result` below has to stay after the last
  // comparison.
  json value = std::move(*parsed);
  const auto* type = string_at(value, {"type"});
  if (!type) return;
  if (*type == "stream_event") {
    const json* delta = at(value, {"event", "delta"});
    if (!delta || !delta->is_object()) return;
    const auto* kind = string_at(*delta, {"type"});
    const auto* piece = string_at(*delta, {"text"});
    // The piece goes to the sink alone. `text` grows from the whole "assistant" lines, and adding
    // the piece here too would double the answer.
    if (kind && *kind == "text_delta" && piece && on_event) on_event(conversation::Delta{*piece});
  } else if (*type == "assistant") {
    on_assistant(*this, value, drive, access, on_event);
  } else if (*type == "user") {
    on_user(*this, value);
  } else if (*type == "system") {
    on_system(*this, value);
  } else if (*type == "result") {
    result = std::move(value);
  }
}

std::string result_text(const nlohmann::json& content) {
  if (content.is_string()) return content.get<std::string>();
  if (!content.is_array()) return {};
  std::string text;
  // A flag rather than a test for empty `text`, so an empty first string still gets its line feed:
  // "" and "a" give "\na".
  bool first = true;
  for (const auto& block : content) {
    const auto* piece = string_at(block, {"text"});
    if (!piece) continue;
    if (!first) text += '\n';
    text += *piece;
    first = false;
  }
  return text;
}

}  // namespace pemrik_ask::claude_code
