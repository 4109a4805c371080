// Web access: while the user has it on, the drive's web server runs on a free loopback port
// and a tunnel gives it a public https address, stored in the drive so command-line MCP
// processes can hand out upload links. The desktop keeps the handle while web access is on.
#pragma once

#include "pemrik_mcp/http/state.hpp"
#include "pemrik_mcp/web/error.hpp"
#include "pemrik_mcp/web/tunnel.hpp"

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pemrik_mcp::http {
class Server;
}

namespace pemrik_mcp::web {

class WebAccess {
public:
  // Starts the server and opens a tunnel through the user's ngrok agent.
  static std::expected<std::unique_ptr<WebAccess>, WebError> start_ngrok(const std::filesystem::path& root, std::string_view token,
                                                                         http::Options options = {}, NgrokAgent agent = {});
  // The same with any tunnel.
  static std::expected<std::unique_ptr<WebAccess>, WebError> start(const std::filesystem::path& root, std::string_view token,
                                                                   const OpenTunnel& open, http::Options options = {});

  // "{public address}/mcp/{key}": the app's web link.
  std::string link(std::string_view key) const;
  const std::string& public_url() const { return public_url_; }
  std::uint16_t local_port() const;

  // Once the tunnel has gone by itself, the tunnel's failure text; none while it is open.
  std::optional<std::string> ended() const;

  // Closes the tunnel, clears the stored address and ends the server. Never fails.
  void stop();
  // Dropping without stop clears the stored address, ends the server, then the tunnel.
  ~WebAccess();

private:
  WebAccess() = default;
  std::string public_url_;
  std::filesystem::path root_;
  std::unique_ptr<Tunnel> tunnel_;
  std::unique_ptr<http::Server> server_;
};

}  // namespace pemrik_mcp::web
