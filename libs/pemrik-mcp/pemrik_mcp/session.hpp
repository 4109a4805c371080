// One MCP session over a pair of byte streams: JSON-RPC 2.0 messages, one per line, read
// from the AI app and answered on the other stream. It does the handshake, the catalogue,
// ping and error replies itself and hands every tools/call to the server's tool handler,
// each call on its own thread, so slow calls do not hold up the others.
#pragma once

#include "pemrik_mcp/error.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_mcp {

// JSON-RPC error codes the session and the tools answer with.
inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;

struct RpcError {
  int code;
  std::string message;
  // Arguments that fail the tool's checks (-32602): a session on a protocol version that
  // wants those as tool results answers an error result with the message instead.
  bool arguments = false;
};

// One content block of a tool result: text, or a picture in Base64.
struct Block {
  enum class Kind { Text, Image } kind = Kind::Text;
  std::string text;       // the text, or the Base64 data of a picture
  std::string mime_type;  // pictures only
};

struct ToolResult {
  std::vector<Block> content;
  bool is_error = false;
};

using CallOutcome = pemrik_core::Expected<ToolResult, RpcError>;

// The refusal of a tool's arguments, in the reader's words.
RpcError argument_error(std::string message);

// The outcome as a session on the protocol version answers it: from 2025-11-25 on, arguments
// that fail the tool's checks are an error result with the same sentence, so the model can
// correct its call; before, and for every other refusal (an unknown tool), an RPC error.
CallOutcome as_answered(CallOutcome outcome, std::string_view version);

// The `result` member of a tools/call answer, as JSON text: its content blocks and error flag.
std::string tool_result_json(const ToolResult& result);
// The same appended to a text, and about how many bytes it takes (room to reserve).
void append_tool_result_json(std::string& out, const ToolResult& result);
std::size_t result_size(const ToolResult& result);
// The start of an answer up to its result, `{"jsonrpc":"2.0","id":<id>,"result":`, with room
// reserved for `room` bytes more. A whole-number id (the usual one) is written as its digits.
std::string result_head(const nlohmann::json& id, std::size_t room);

// Runs one tool by name with the call's arguments (an object), which are the handler's to
// take from. May block; may throw, which the session answers as a crashed tool.
using ToolHandler = std::function<CallOutcome(std::string_view name, nlohmann::json& arguments)>;

// The longest message taken by default: room for a 256 MB file in Base64 and its call.
inline constexpr std::size_t kLongestMessage = 360u << 20;

struct SessionLimits {
  // Longest message line taken; a longer one is skipped without being held in memory and
  // answered with an error.
  std::size_t max_line = kLongestMessage;
  // Tool calls running at once; further requests wait to be read until one ends.
  std::size_t max_running_calls = 32;
};

// Serves one session until the input ends. Calls still running when it ends finish and
// their answers are written before this returns. Fails only when the input ends (or cannot
// be read) before the handshake completed.
Served serve_session(int input_fd, int output_fd, const ToolHandler& tools, const SessionLimits& limits = {});

// The protocol versions this server speaks, newest first; the first is offered to a peer
// that asks for one it does not know.
std::vector<std::string_view> protocol_versions();

}  // namespace pemrik_mcp
