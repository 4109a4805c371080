// The web server that web access runs on the loopback address: one accept loop, one task per
// connection on a few worker threads, time limits on idle connections, headers and slow
// bodies, a connection cap that makes room by closing the oldest idle connection (an open
// MCP event stream counts as idle), and a cap on large bodies read at once. Every request goes through the routes; a tool call or an
// upload runs on the worker that read its request when the connection has it to itself, else
// on a pool of blocking threads, within a bound on how many run at once.
#pragma once

#include "pemrik_mcp/http/state.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>

namespace pemrik_mcp::http {

class Server {
public:
  // Serves on a socket already bound and listening; the server takes the descriptor over.
  static std::expected<std::unique_ptr<Server>, std::error_code> serve_on(int listening_fd, std::filesystem::path root,
                                                                          Options options = {});
  // Binds the address and port (0: a free port the system picks), then serves.
  static std::expected<std::unique_ptr<Server>, std::error_code> listen(std::string_view address, std::uint16_t port,
                                                                        std::filesystem::path root, Options options = {});

  // Stops accepting, ends every connection and waits for running calls.
  ~Server();
  void stop();

  std::uint16_t port() const;
  State& state();

  struct Impl;

private:
  explicit Server(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace pemrik_mcp::http
