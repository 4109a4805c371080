/*
 * Opens the drive, builds a PemrikServer bound to one app or one fixed access, and runs a session
 * on a pair of descriptors. Drive and settings errors and an unknown app are returned before the
 * session starts. During it, each tool call goes through a handler to the server.
 */
#include "pemrik_mcp/serve.hpp"

#include "pemrik_mcp/server.hpp"

#include "pemrik_core/drive.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <unistd.h>

namespace pemrik_mcp {
namespace {

Served serve_server(const PemrikServer& server, int input_fd, int output_fd, const SessionLimits& limits) {
  // Holds the server by reference, so the server must outlive the session; both callers keep it in
  // their own frame. The move selects the call_tool overload that takes long texts instead of
  // copying them.
  ToolHandler tools = [&server](std::string_view name, nlohmann::json& arguments) {
    return server.call_tool(name, std::move(arguments));
  };
  return serve_session(input_fd, output_fd, tools, limits);
}

}  // namespace

Served serve_io(const std::filesystem::path& folder, std::string_view client, int input_fd, int output_fd,
                const SessionLimits& limits) {
  auto drive = pemrik_core::drive::Drive::open(folder);
  if (!drive) return std::unexpected(Error(error::Core{drive.error()}));
  auto settings = drive->config();
  if (!settings) return std::unexpected(Error(error::Core{settings.error()}));
  // Checked once, at the start. An app removed later is caught by the server, which consults the
  // settings on each call.
  if (std::ranges::none_of(settings->client, [&](const auto& app) { return app.id == client; }))
    return std::unexpected(Error(error::UnknownApp{std::string(client)}));
  const PemrikServer server(drive->root(), std::string(client));
  return serve_server(server, input_fd, output_fd, limits);
}

Served serve_stdio(const std::filesystem::path& folder, std::string_view client) {
  std::signal(SIGPIPE, SIG_IGN);  // an app that goes away ends the session, not the process
  return serve_io(folder, client, STDIN_FILENO, STDOUT_FILENO);
}

Served serve_stdio_scoped(const std::filesystem::path& folder, pemrik_core::access::Access access) {
  auto drive = pemrik_core::drive::Drive::open(folder);
  if (!drive) return std::unexpected(Error(error::Core{drive.error()}));
  std::signal(SIGPIPE, SIG_IGN);
  // The access is fixed by the caller, so no app is looked up in the settings.
  const auto server = PemrikServer::scoped(drive->root(), std::move(access));
  return serve_server(server, STDIN_FILENO, STDOUT_FILENO, {});
}

}  // namespace pemrik_mcp
