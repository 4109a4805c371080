/*
 * Checks that the folder resolves to a real path holding .pemrik/config.toml, then runs a session
 * on the given descriptors; serve_stdio does so on standard input and output.
 */
#include "pemrik_mcp/serve.hpp"

#include "pemrik_mcp/catalogue.hpp"
#include "pemrik_mcp/session.hpp"

#include <fmt/format.h>

#include <csignal>
#include <unistd.h>

namespace pemrik_mcp {

Served serve_io(const std::filesystem::path& folder, std::string_view client, int input_fd, int output_fd) {
  std::error_code failed;
  auto root = std::filesystem::canonical(folder, failed);
  if (failed) return std::unexpected(Error(error::Core{pemrik_core::Error::io(failed)}));
  // With an error code passed in, a failed lookup returns false instead of throwing, so a config
  // file that can't be examined is also reported as NotADrive.
  if (!std::filesystem::is_regular_file(root / ".pemrik" / "config.toml", failed))
    return std::unexpected(Error(error::Core{pemrik_core::error::NotADrive{root.string()}}));
  (void)client;
  ToolHandler tools = [](std::string_view name, const nlohmann::json&) -> CallOutcome {
    if (!catalogue::has_tool(name)) return std::unexpected(RpcError{kInvalidParams, "tool not found"});
    return ToolResult{{Block{Block::Kind::Text, fmt::format("{} isn't available in this build of Pemrik yet.", name), {}}},
                      true};
  };
  return serve_session(input_fd, output_fd, tools);
}

Served serve_stdio(const std::filesystem::path& folder, std::string_view client) {
  // A write to a closed pipe then fails with EPIPE, an ordinary error that the session's output
  // can handle.
  std::signal(SIGPIPE, SIG_IGN);  // an app that goes away ends the session, not the process
  return serve_io(folder, client, STDIN_FILENO, STDOUT_FILENO);
}

}  // namespace pemrik_mcp
