// Streamable-HTTP MCP for one AI app: sessions begun with initialize and named by the
// Mcp-Session-Id header, JSON-RPC messages by POST answered as JSON, one event stream per
// session opened by GET, sessions ended by DELETE. Tool calls go to the app's server frame;
// the catalogue is the same as over stdio.
#pragma once

#include "pemrik_mcp/http/message.hpp"
#include "pemrik_mcp/http/state.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace pemrik_mcp::http {

// A session's open event stream. This server sends no messages of its own, so the stream
// only carries keep-alives until its connection ends it; when the session ends first, the
// stream is told so and its connection woken.
class EventStream {
public:
  bool ended() const { return ended_.load(); }
  // What wakes the stream's connection when the session ends, called from any thread (at
  // once when the session has ended already).
  void on_end(std::function<void()> wake);
  void end();

private:
  std::mutex lock_;
  std::function<void()> wake_;
  std::atomic<bool> ended_{false};
};

class McpService {
public:
  McpService(std::filesystem::path root, std::string client, Tools tools);

  // Answers one request that reached the app's MCP route. May block for a tool call, which
  // works on the drive given, if any.
  Response handle(const Request& request, const pemrik_core::Drive* drive = nullptr);

  // A GET: the session's event stream, or the refusal of it. `answer` is the refusal, or
  // with `stream` set the head of the stream (its status and headers; the web server sends
  // the stream itself). handle() answers a GET with that head alone.
  struct StreamOpening {
    Response answer;
    std::shared_ptr<EventStream> stream;
  };
  StreamOpening open_stream(const Request& request);

  // Sessions kept at most; the one unused longest goes first when a new one would pass it.
  static constexpr std::size_t kMostSessions = 4096;

  std::size_t sessions() const;

private:
  Response post(const Request& request, const pemrik_core::Drive* drive);
  Response end_session(const Request& request);
  // The answer to one message, or nothing for a notification or a reply; `version` is the
  // session's protocol version (an initialize settles it).
  std::optional<std::string> answer(const nlohmann::json& message, const Request& request, bool& initialized,
                                    std::string& session_id, std::string& version, const pemrik_core::Drive* drive);
  // Runs a tool call of a session's whose message was checked; its answer, as the session's
  // protocol version wants it.
  std::string run_call(const nlohmann::json& id, std::string_view tool, const nlohmann::json& arguments,
                       std::string_view version, const Request& request, const pemrik_core::Drive* drive);

  std::filesystem::path root_;
  std::string client_;
  Tools tools_;

  struct Session {
    std::string version;
    std::chrono::steady_clock::time_point used;
    std::weak_ptr<EventStream> stream;  // while one is open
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
