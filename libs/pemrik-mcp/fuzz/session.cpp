// Feeds arbitrary bytes to an MCP session as an AI app's input, with a tool handler that
// reads every tool's arguments: nothing an app sends may crash the server.
#include "pemrik_mcp/args.hpp"
#include "pemrik_mcp/catalogue.hpp"
#include "pemrik_mcp/session.hpp"
#include "pemrik_mcp/tool.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {

pemrik_mcp::CallOutcome read_only(std::string_view name, const nlohmann::json& arguments) {
  using namespace pemrik_mcp;
  namespace core = pemrik_core::tools;
  // The Ask agent's reading of the same arguments, which refuses nothing.
  if (name == "ls") (void)core::read_ls_args(arguments, Caller::Ask);
  else if (name == "stat" || name == "get_original") (void)core::read_path_args(arguments, Caller::Ask);
  else if (name == "cat") (void)core::read_cat_args(arguments, Caller::Ask);
  else if (name == "find") (void)core::read_find_args(arguments, Caller::Ask);
  else if (name == "grep") (void)core::read_grep_args(arguments, Caller::Ask);
  else if (name == "recall") (void)core::read_recall_args(arguments, Caller::Ask);
  else if (name == "tally") (void)core::read_tally_args(arguments, Caller::Ask);
  else (void)core::read_find_person_args(arguments, Caller::Ask);
  const tools::Tool* tool = tools::find(name);
  const bool fits = tool ? tool->read(arguments).has_value() : core::read_find_person_args(arguments, Caller::Mcp).has_value();
  if (!fits) return std::unexpected(RpcError{kInvalidParams, "refused"});
  return ToolResult{{Block{Block::Kind::Text, "ok", {}}}, false};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int in[2];
  if (::pipe(in) != 0) return 0;
  // Answers go to /dev/null so a large input never blocks on a full pipe.
  int sink = ::open("/dev/null", O_WRONLY);
  std::size_t written = 0;
  std::string input(reinterpret_cast<const char*>(data), size);
  // A handshake first, so the tool calls in the input are served.
  input.insert(0, "{\"jsonrpc\":\"2.0\",\"id\":0,\"method\":\"initialize\",\"params\":{\"protocolVersion\":\"x\"}}\n");
  std::thread feeder([&] {
    while (written < input.size()) {
      auto n = ::write(in[1], input.data() + written, input.size() - written);
      if (n <= 0) break;
      written += static_cast<std::size_t>(n);
    }
    ::close(in[1]);
  });
  pemrik_mcp::SessionLimits limits;
  limits.max_line = 4096;
  (void)pemrik_mcp::serve_session(in[0], sink, read_only, limits);
  feeder.join();
  ::close(in[0]);
  ::close(sink);
  return 0;
}
