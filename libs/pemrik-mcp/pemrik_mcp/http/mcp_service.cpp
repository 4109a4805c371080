/*
 * Serves MCP over HTTP: POST carries JSON-RPC messages, GET opens a session's event stream and
 * DELETE ends the session. A client must send initialize first, alone in its POST; the session id
 * it gets back is needed on every later request. post checks headers and session, then sends a
 * plain tool call straight to run_call and any other message through answer, which may end in
 * run_call too. The session table is shared between requests and guarded by lock_, which is
 * released before a tool runs or a stream is ended.
 */
#include "pemrik_mcp/http/mcp_service.hpp"

#include "pemrik_mcp/catalogue.hpp"
#include "pemrik_mcp/plain_json.hpp"
#include "pemrik_mcp/session.hpp"
#include "pemrik_mcp/files/web_address.hpp"
#include "pemrik_mcp/http/keys.hpp"

#include "pemrik_core/error.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace pemrik_mcp::http {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Invalid UTF-8 is replaced in the output; the library's default would throw while an answer is
// being written.
std::string dump(const ordered_json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// The result must already be JSON text, as it is pasted in unparsed. The extra 1 in the size is
// the closing brace.
std::string result_text(const json& id, std::string_view result_json) {
  std::string out = result_head(id, result_json.size() + 1);
  out += result_json;
  out += '}';
  return out;
}

// A tool call's answer, its result written in place after the head.
std::string tool_answer(const json& id, const ToolResult& result) {
  std::string out = result_head(id, 1 + result_size(result));
  append_tool_result_json(out, result);
  out += '}';
  return out;
}

// Whether the text holds the lowercase ASCII word, in any letter case.
bool holds(std::string_view text, std::string_view lower_word) {
  if (lower_word.empty()) return true;
  // Clients write media types in lowercase: that case is one plain search.
  if (text.find(lower_word) != std::string_view::npos) return true;
  // Setting bit 0x20 turns 'A' (0x41) into 'a' (0x61), so one cheap test skips most positions
  // before the full comparison. It needs a word whose first character has that bit set, as
  // lowercase letters do.
  const char first = lower_word.front();
  for (std::size_t at = 0; at + lower_word.size() <= text.size(); ++at)
    if ((text[at] | 0x20) == first && pemrik_core::unicode::ascii_istarts_with(text.substr(at), lower_word)) return true;
  return false;
}

std::string error_text(const json& id, int code, std::string_view message) {
  return dump(ordered_json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}});
}

Response rpc_response(unsigned status, std::string body, Headers extra = {}) {
  Response response = json_response(status, std::move(body), extra.size());
  for (auto& header : extra) response.headers.push_back(std::move(header));
  return response;
}

// The id is null because these refusals concern the HTTP request as a whole and not one message in
// it.
Response rpc_refusal(unsigned status, int code, std::string_view message) {
  return rpc_response(status, error_text(nullptr, code, message));
}

// Whether the Accept value lets the answer be JSON and an event stream, as clients of this
// transport must say; no Accept header at all is taken as accepting anything.
bool accepts_both(std::optional<std::string_view> accept) {
  if (!accept) return true;
  const std::string_view value = *accept;
  const bool any = value.find("*/*") != std::string_view::npos;
  const bool json_ok = any || holds(value, "application/json") || holds(value, "application/*");
  const bool stream_ok = any || holds(value, "text/event-stream") || holds(value, "text/*");
  return json_ok && stream_ok;
}

bool known_version(std::string_view version) {
  for (auto known : protocol_versions())
    if (known == version) return true;
  return false;
}

}  // namespace

void EventStream::on_end(std::function<void()> wake) {
  {
    // The check and the store share one lock with end(), so a wake-up cannot be lost: either the
    // callback is stored in time for end() to take it, or the stream is seen as ended and the
    // callback runs at once, on the caller's thread.
    std::lock_guard guard(lock_);
    if (!ended_.load()) {
      wake_ = std::move(wake);
      return;
    }
  }
  wake();
}

void EventStream::end() {
  std::function<void()> wake;
  {
    std::lock_guard guard(lock_);
    ended_.store(true);
    wake = std::move(wake_);
  }
  // Called after the lock is released, so the callback may use this stream again without a
  // deadlock.
  if (wake) wake();
}

McpService::McpService(std::filesystem::path root, std::string client, Tools tools)
    : root_(std::move(root)), client_(std::move(client)), tools_(std::move(tools)) {}

std::size_t McpService::sessions() const {
  std::lock_guard guard(lock_);
  return sessions_.size();
}

Response McpService::handle(const Request& request, const pemrik_core::Drive* drive) {
  if (request.method == "POST") return post(request, drive);
  // Only the answer is kept here. The stream's one owner goes away with the temporary, so the
  // session does not count as having an open stream afterwards; a caller that wants to hold it
  // open uses open_stream.
  if (request.method == "GET") return open_stream(request).answer;
  if (request.method == "DELETE") return end_session(request);
  Response response = rpc_refusal(405, kInvalidRequest, "Method not allowed: use POST for messages");
  // HTTP requires a 405 to name the methods that are allowed.
  response.headers.emplace_back("Allow", "GET, POST, DELETE");
  return response;
}

McpService::StreamOpening McpService::open_stream(const Request& request) {
  const auto accept = request.header("Accept");
  // Unlike for POST, a missing Accept header is refused here.
  if (!accept || !holds(*accept, "text/event-stream"))
    return {rpc_refusal(406, kInvalidRequest, "Not Acceptable: the client must accept text/event-stream"), nullptr};
  const auto id = request.header("Mcp-Session-Id");
  if (!id) return {rpc_refusal(400, kInvalidRequest, "Bad Request: Mcp-Session-Id header is required"), nullptr};
  if (auto version = request.header("MCP-Protocol-Version"); version && !known_version(*version))
    return {rpc_refusal(400, kInvalidRequest,
                        fmt::format("Bad Request: unsupported protocol version {}", pemrik_core::error::quote(*version))),
            nullptr};
  // Held to the end, so that looking for an open stream and recording the new one are a single
  // step. Two GETs at the same moment cannot both get a stream for one session.
  std::lock_guard guard(lock_);
  auto found = sessions_.find(*id);
  if (found == sessions_.end()) return {rpc_refusal(404, kInvalidRequest, "Session not found"), nullptr};
  // The session holds its stream weakly: once the connection's owner lets go of it, the pointer
  // expires and the client may open a new one.
  if (!found->second.stream.expired())
    return {rpc_refusal(409, kInvalidRequest, "Conflict: only one event stream is allowed per session"), nullptr};
  found->second.used = std::chrono::steady_clock::now();
  auto stream = std::make_shared<EventStream>();
  found->second.stream = stream;
  return {{200,
           {{"Content-Type", "text/event-stream"}, {"Cache-Control", "no-store"}, {"Mcp-Session-Id", found->first}},
           {}},
          std::move(stream)};
}

Response McpService::end_session(const Request& request) {
  const auto id = request.header("Mcp-Session-Id");
  if (!id) return rpc_refusal(400, kInvalidRequest, "Bad Request: Mcp-Session-Id header is required");
  std::shared_ptr<EventStream> stream;
  {
    std::lock_guard guard(lock_);
    auto found = sessions_.find(*id);
    if (found == sessions_.end()) return rpc_refusal(404, kInvalidRequest, "Session not found");
    // Taken before the erase, because the session's weak pointer goes with it. The stream is then
    // ended outside the lock, since ending runs a callback from elsewhere.
    stream = found->second.stream.lock();
    sessions_.erase(found);
  }
  if (stream) stream->end();
  return {200, {{"Cache-Control", "no-store"}}, {}};
}

Response McpService::post(const Request& request, const pemrik_core::Drive* drive) {
  if (!accepts_both(request.header("Accept")))
    return rpc_refusal(406, kInvalidRequest, "Not Acceptable: the client must accept application/json and text/event-stream");
  const auto type = request.header("Content-Type");
  if (!type || !holds(*type, "application/json"))
    return rpc_refusal(415, kInvalidRequest, "Unsupported Media Type: send the message as application/json");

  // The usual tool call is read straight into what running it takes; any other message is
  // parsed whole.
  std::optional<plain_json::ToolCall> call;
  // Gives nothing for a body over the bound or one the short reader does not take; the full parse
  // below then decides whether it is valid and words the error.
  if (within_value_bound(request.body)) call = plain_json::tool_call(request.body);
  json message;
  std::string report;
  if (!call && !parse_bounded(request.body, message, report))
    return rpc_refusal(400, kParseError, "the message is not valid JSON: " + report);

  const bool batch = message.is_array();
  // Read in place: the method is not copied to be compared.
  bool opens = false;
  // Only a lone initialize may come without a session. One inside a batch does not count: the
  // batch needs a session id like any other message, and answer then refuses the initialize as a
  // repeat.
  if (!call && !batch && message.is_object())
    if (const auto method = message.find("method"); method != message.end() && method->is_string())
      opens = method->get_ref<const std::string&>() == "initialize";
  std::string session_id;
  std::string version;  // the session's, as settled at its initialize
  bool initialized = false;
  if (!opens) {
    const auto id = request.header("Mcp-Session-Id");
    if (!id) return rpc_refusal(400, kInvalidRequest, "Bad Request: Mcp-Session-Id header is required");
    {
      std::lock_guard guard(lock_);
      auto found = sessions_.find(*id);
      if (found == sessions_.end()) return rpc_refusal(404, kInvalidRequest, "Session not found");
      found->second.used = std::chrono::steady_clock::now();
      // Copied while the lock is held, as another request may end or evict the session before this
      // one is answered.
      version = found->second.version;
    }
    // The session's id is only written for an initialize, which this is not.
    initialized = true;
    // The header is only checked for a version this server knows. The call itself goes on with the
    // version settled at initialize, which this inner name hides for the length of the check.
    if (auto version = request.header("MCP-Protocol-Version"); version && !known_version(*version))
      return rpc_refusal(400, kInvalidRequest,
                         fmt::format("Bad Request: unsupported protocol version {}", pemrik_core::error::quote(*version)));
  }

  // One message's answer is the body as it is; a batch's are gathered into an array.
  std::optional<std::string> body;
  if (batch) {
    if (message.empty()) return rpc_refusal(400, kInvalidRequest, "an empty batch holds no message");
    // Answers are joined as they come: two requests and a notification give "[a,b]". If no item
    // needs an answer, body stays unset and the reply is a 202 without content.
    for (const auto& item : message)
      if (auto line = answer(item, request, initialized, session_id, version, drive)) {
        if (body)
          *body += ',';
        else
          body.emplace("[");
        *body += *line;
      }
    if (body) *body += ']';
  } else if (call) {
    // Skips answer, whose work is already done: the reader has picked out id, tool and arguments,
    // and the session was checked above.
    body = run_call(call->id, call->tool, call->arguments, version, request, drive);
  } else {
    body = answer(message, request, initialized, session_id, version, drive);
  }

  Headers extra;
  // The id is still empty when the initialize was refused, so a failed one hands out no session.
  if (opens && !session_id.empty()) extra.emplace_back("Mcp-Session-Id", session_id);
  if (!body) {
    Response accepted{202, {{"Cache-Control", "no-store"}}, {}};
    for (auto& header : extra) accepted.headers.push_back(std::move(header));
    return accepted;
  }
  return rpc_response(200, std::move(*body), std::move(extra));
}

std::optional<std::string> McpService::answer(const json& message, const Request& request, bool& initialized,
                                              std::string& session_id, std::string& version,
                                              const pemrik_core::Drive* drive) {
  if (!message.is_object()) return error_text(nullptr, kInvalidRequest, "a message must be a JSON object");
  json id = nullptr;
  const auto given_id = message.find("id");
  const bool has_id = given_id != message.end();
  if (has_id) {
    id = *given_id;
    // An id that is present but null is refused here too, as is a fraction such as 1.5. Leaving
    // the id out is what makes a message a notification.
    if (!id.is_string() && !id.is_number_integer() && !id.is_number_unsigned())
      return error_text(nullptr, kInvalidRequest, "a request id must be a string or a whole number");
  }
  // Compared in place, without a JSON value made of the text.
  const auto jsonrpc = message.find("jsonrpc");
  if (jsonrpc == message.end() || !jsonrpc->is_string() || jsonrpc->get_ref<const std::string&>() != "2.0")
    return error_text(id, kInvalidRequest, "the message is not JSON-RPC 2.0: \"jsonrpc\" must be \"2.0\"");
  const auto method = message.find("method");
  if (method == message.end()) {
    if (message.contains("result") || message.contains("error")) return std::nullopt;  // a reply; none expected
    return error_text(id, kInvalidRequest, "the message has no method");
  }
  if (!method->is_string()) return error_text(id, kInvalidRequest, "the method must be a string");
  // Comes after the checks of form, so a malformed message without an id is still answered, with a
  // null id.
  if (!has_id) return std::nullopt;  // notifications need nothing from this server
  // Read in place: the parameters (and the arguments in them) are not copied.
  static const json kNone = json::object();
  const auto given = message.find("params");
  const json& params = given == message.end() ? kNone : *given;
  const auto& name = method->get_ref<const std::string&>();

  if (name == "ping") return result_text(id, "{}");
  if (name == "initialize") {
    // True for any message that came in under an existing session, so a session's version cannot
    // be settled twice.
    if (initialized) return error_text(id, kInvalidRequest, "the session is already initialized");
    if (!params.is_object()) return error_text(id, kInvalidParams, "failed to deserialize parameters: expected an object");
    const auto asked = params.find("protocolVersion");
    if (asked == params.end())
      return error_text(id, kInvalidParams, "failed to deserialize parameters: missing field `protocolVersion`");
    if (!asked->is_string())
      return error_text(id, kInvalidParams, "failed to deserialize parameters: protocolVersion must be a string");
    // A version this server does not know is no error: the first of its own list is offered, and
    // the client decides whether to go on with it.
    std::string settled(protocol_versions().front());
    if (known_version(asked->get_ref<const std::string&>())) settled = asked->get<std::string>();
    // 16 random bytes, written as 32 hex digits. The id is the caller's variable, from which post
    // makes the response header.
    session_id = random_hex(16);
    std::shared_ptr<EventStream> dropped;
    {
      std::lock_guard guard(lock_);
      const auto now = std::chrono::steady_clock::now();
      // A full table gives up the session that has gone unused longest, so the count never passes
      // the limit. Every POST and opened stream renews a session's time. A client whose session
      // was dropped gets a 404 on its next request and has to initialize again.
      if (sessions_.size() >= kMostSessions) {
        auto oldest = std::min_element(sessions_.begin(), sessions_.end(),
                                       [](const auto& a, const auto& b) { return a.second.used < b.second.used; });
        dropped = oldest->second.stream.lock();
        sessions_.erase(oldest);
      }
      sessions_[session_id] = Session{settled, now, {}};
    }
    // Ended only now that the lock is released, so the stream's callback can call this service
    // without a deadlock.
    if (dropped) dropped->end();
    initialized = true;
    version = settled;
    return result_text(id, dump(catalogue::initialize_result(settled)));
  }
  if (!initialized) return error_text(id, kInvalidRequest, "the session is not initialized: send initialize first");
  // The list is JSON text already and goes into the answer without being parsed or written again.
  if (name == "tools/list") return result_text(id, catalogue::tools_list_json());
  if (name != "tools/call") return error_text(id, kMethodNotFound, "method not found: " + pemrik_core::error::quote(name));

  if (!params.is_object()) return error_text(id, kInvalidParams, "failed to deserialize parameters: expected an object");
  const auto tool = params.find("name");
  if (tool == params.end()) return error_text(id, kInvalidParams, "failed to deserialize parameters: missing field `name`");
  if (!tool->is_string())
    return error_text(id, kInvalidParams, "failed to deserialize parameters: the tool name must be a string");
  const auto named = params.find("arguments");
  // Null arguments count as none; any other value that is not an object, such as a list, is
  // refused next.
  const json& arguments = named == params.end() || named->is_null() ? kNone : *named;
  if (!arguments.is_object())
    return error_text(id, kInvalidParams, "failed to deserialize parameters: the arguments must be an object");
  return run_call(id, tool->get_ref<const std::string&>(), arguments, version, request, drive);
}

std::string McpService::run_call(const json& id, std::string_view tool, const json& arguments, std::string_view version,
                                 const Request& request, const pemrik_core::Drive* drive) {
  CallOutcome outcome;
  try {
    // The address comes from this request's own headers and is empty without a usable Host. The
    // null pointer stands where call_tool passes arguments it has already read; here none were
    // read beforehand.
    outcome = as_answered(tools_(ToolCall{root_, client_, std::string(tool), arguments,
                                          files::base_url(request.header("Host"), request.header("x-forwarded-proto")),
                                          nullptr, drive}),
                          version);
  } catch (const std::exception& failure) {
    // A throwing tool becomes an error answer under its own id. Let through, the exception would
    // leave post and take the other answers of a batch with it.
    outcome = std::unexpected(RpcError{kInternalError, fmt::format("tool crashed: {}", failure.what())});
  } catch (...) {
    outcome = std::unexpected(RpcError{kInternalError, "tool crashed: the call failed with an unknown fault"});
  }
  // Only a failed call becomes a JSON-RPC error. An error the tool reports within its result is
  // still a result and goes out through tool_answer.
  if (!outcome) return error_text(id, outcome.error().code, outcome.error().message);
  return tool_answer(id, *outcome);
}

}  // namespace pemrik_mcp::http
