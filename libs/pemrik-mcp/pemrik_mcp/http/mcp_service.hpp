// Streamable-HTTP MCP for one AI app: sessions begun with initialize and named by the
// Mcp-Session-Id header, JSON-RPC messages by POST answered as JSON, sessions ended by
// DELETE. Tool calls go to the app's server frame; the catalogue is the same as over stdio.
#pragma once

#include "pemrik_mcp/http/message.hpp"
#include "pemrik_mcp/http/state.hpp"

#include <chrono>
#include <cstddef>
#include <mutex>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace pemrik_mcp::http {

class McpService {
public:
  McpService(std::filesystem::path root, std::string client, Tools tools);

  // Answers one request that reached the app's MCP route. May block for a tool call, which
  // works on the drive given, if any.
  Response handle(const Request& request, const pemrik_core::Drive* drive = nullptr);

  // Sessions kept at most; the one unused longest goes first when a new one would pass it.
  static constexpr std::size_t kMostSessions = 4096;

  std::size_t sessions() const;

private:
  Response post(const Request& request, const pemrik_core::Drive* drive);
  Response end_session(const Request& request);
  // The answer to one message, or nothing for a notification or a reply.
  std::optional<std::string> answer(const nlohmann::json& message, const Request& request, bool& initialized,
                                    std::string& session_id, const pemrik_core::Drive* drive);
  // Runs a tool call of a session's whose message was checked; its answer.
  std::string run_call(const nlohmann::json& id, std::string_view tool, const nlohmann::json& arguments,
                       const Request& request, const pemrik_core::Drive* drive);

  std::filesystem::path root_;
  std::string client_;
  Tools tools_;

  struct Session {
    std::string version;
    std::chrono::steady_clock::time_point used;
  };
  // Looked up by the header's text as it is, without a copy.
  struct IdHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view id) const { return std::hash<std::string_view>{}(id); }
  };
  mutable std::mutex lock_;
  std::unordered_map<std::string, Session, IdHash, std::equal_to<>> sessions_;
};

}  // namespace pemrik_mcp::http
