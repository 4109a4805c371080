// The plain JSON interface for apps that do not speak MCP: GET ".../api" lists the tools and
// POST ".../api/<tool>" calls one with its arguments as JSON. Same tools and frame as MCP,
// plus the tools offered here alone (person search); every answer is the server's JSON reply.
#pragma once

#include "pemrik_mcp/http/message.hpp"
#include "pemrik_mcp/http/state.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace pemrik_mcp::http {

// {"ok":true,"tools":[{arguments, description, name}...]} for the tools MCP apps are offered.
Response tool_listing();

// A refusal before the tool ran: the status and the sentence.
struct ApiRefusal {
  unsigned status;
  std::string message;
};

// Looks the tool up, reads its arguments and runs it (on the drive given, if any); the tool's
// outcome or the refusal.
std::variant<CallOutcome, ApiRefusal> call_tool(const Tools& tools, const std::filesystem::path& root,
                                                const std::string& client, std::string_view name,
                                                const nlohmann::json& arguments,
                                                const std::optional<std::string>& base_address,
                                                const pemrik_core::Drive* drive = nullptr);

// The whole POST: body to arguments, the call, and the reply.
Response api_call(const Tools& tools, const std::filesystem::path& root, const std::string& client,
                  std::string_view name, std::string_view body, const std::optional<std::string>& base_address,
                  const pemrik_core::Drive* drive = nullptr);

}  // namespace pemrik_mcp::http
