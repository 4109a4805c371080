/*
 * Answers the plain JSON calls: one function lists the tools, another takes a POST body through to
 * a reply. api_call turns the body into arguments, call_tool finds the tool, reads the arguments
 * and runs it, and api_call then folds the content blocks into one text and a list of images.
 * Problems found before the tool runs come back as an ApiRefusal with its own status; a failed
 * call becomes a 500, while an error the tool itself reports is a 200 with "ok" false.
 */
#include "pemrik_mcp/http/api.hpp"

#include "pemrik_mcp/tool.hpp"
#include "pemrik_mcp/catalogue.hpp"

#include "pemrik_core/error.hpp"
#include "pemrik_core/json_text.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <vector>

namespace pemrik_mcp::http {
namespace {

using nlohmann::json;

bool blank(std::string_view body) { return body.find_first_not_of(" \t\n\r") == std::string_view::npos; }

}  // namespace

Response tool_listing() {
  std::vector<std::string_view> names(catalogue::tool_names().begin(), catalogue::tool_names().end());
  std::sort(names.begin(), names.end());
  json tools = json::array();
  for (auto name : names) {
    const auto entry = catalogue::tool(name);
    // Stays null when the entry has no description, so the key is present for every tool.
    json description = nullptr;
    if (auto found = entry.find("description"); found != entry.end()) description = *found;
    tools.push_back({{"arguments", catalogue::input_schema(name)}, {"description", description}, {"name", name}});
  }
  return reply(200, json{{"ok", true}, {"tools", std::move(tools)}});
}

std::variant<CallOutcome, ApiRefusal> call_tool(const Tools& tools, const std::filesystem::path& root,
                                                const std::string& client, std::string_view name,
                                                const json& arguments,
                                                const std::optional<std::string>& base_address,
                                                const pemrik_core::Drive* drive) {
  const tools::Tool* tool = tools::find(name);
  if (!tool)
    return ApiRefusal{404, fmt::format("there's no tool called {}; GET /api lists them", pemrik_core::error::quote(name))};
  // The arguments are read once, here; a tool that reads none is handed none.
  const json none = json::object();
  const json& given = tool->reads_arguments ? arguments : none;
  // The tool's own reader checks the arguments, so a wrong one is a 400 and the tool does not run.
  auto prepared = tool->read(given);
  if (!prepared) return ApiRefusal{400, "bad arguments: " + prepared.error().message()};
  try {
    // The call gets a pointer to the prepared arguments, which live in this frame until the tool
    // has returned.
    return tools(ToolCall{root, client, std::string(name), given, base_address, &*prepared, drive});
  } catch (const std::exception& failure) {
    return CallOutcome(std::unexpected(RpcError{kInternalError, fmt::format("tool crashed: {}", failure.what())}));
  } catch (...) {
    return CallOutcome(std::unexpected(RpcError{kInternalError, "tool crashed: the call failed with an unknown fault"}));
  }
}

Response api_call(const Tools& tools, const std::filesystem::path& root, const std::string& client,
                  std::string_view name, std::string_view body, const std::optional<std::string>& base_address,
                  const pemrik_core::Drive* drive) {
  // An empty or all-blank body counts as no arguments, so a tool that needs none can be called
  // with a bare POST.
  json arguments = json::object();
  if (!blank(body)) {
    std::string report;
    if (!parse_bounded(body, arguments, report)) return refusal(400, "send the arguments as a JSON object: " + report);
  }
  auto outcome = call_tool(tools, root, client, name, arguments, base_address, drive);
  if (auto* refused = std::get_if<ApiRefusal>(&outcome)) return refusal(refused->status, refused->message);
  auto& result = std::get<CallOutcome>(outcome);
  if (!result) return refusal(500, result.error().message);
  std::string text;
  json images = json::array();
  bool first = true;
  for (const auto& block : result->content) {
    if (block.kind == Block::Kind::Text) {
      // A newline goes between text blocks, not after the last: "a" and "b" give "a\nb". Image
      // blocks in between add none.
      if (!first) text.push_back('\n');
      text += block.text;
      first = false;
    } else {
      images.push_back({{"data", block.text}, {"type", block.mime_type}});
    }
  }
  // The usual answer, a text alone, is written directly while it is well-formed UTF-8, in the
  // JSON library's own form (keys sorted); otherwise the library writes it, mending the text.
  if (images.empty()) {
    // Text "hi" gives {"ok":true,"text":"hi"}, or {"error":"hi","ok":false} for an error. The 16
    // spare bytes cover the two quotes and the longest ending, 12 bytes; escapes may still make
    // the string grow.
    std::string body = result->is_error ? R"({"error":)" : R"({"ok":true,"text":)";
    body.reserve(body.size() + text.size() + 16);
    if (pemrik_core::json_text::append_string(body, text)) {
      body += result->is_error ? R"(,"ok":false})" : "}";
      return json_response(200, std::move(body));
    }
  }
  if (result->is_error) return reply(200, json{{"ok", false}, {"error", text}});
  json value{{"ok", true}, {"text", text}};
  if (!images.empty()) value["images"] = std::move(images);
  return reply(200, value);
}

}  // namespace pemrik_mcp::http
