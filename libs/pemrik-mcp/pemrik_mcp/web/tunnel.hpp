// The tunnel that gives the local web server a public https address while web access is on.
// Web access sees only this interface; its real backing runs the user's own ngrok agent as a
// child process and asks the agent's local interface for the address it got.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pemrik_mcp::web {

class Tunnel {
public:
  virtual ~Tunnel() = default;
  // The public base address, such as "https://name.ngrok-free.app".
  virtual const std::string& public_url() const = 0;
  // Closes the tunnel; waits for it to end. Never fails.
  virtual void close() = 0;
  // Once the tunnel has gone by itself (its agent exited), why; none while it is open.
  virtual std::optional<std::string> ended() { return std::nullopt; }
};

// Opens a tunnel to the local server ("http://127.0.0.1:<port>") with the auth token; on
// failure the tunnel service's (or agent's) own failure text.
using OpenTunnel = std::function<std::expected<std::unique_ptr<Tunnel>, std::string>(std::string_view token,
                                                                                  std::string_view target)>;

struct NgrokAgent {
  // The agent program; a bare name is looked up on PATH.
  std::filesystem::path program = "ngrok";
  // The address of the agent's local interface ("127.0.0.1:<port>"); empty picks a free port.
  std::string api_address;
  // How long the agent may take to report its public address.
  std::chrono::milliseconds wait{20'000};
};

// Tunnels through the ngrok agent: started with the token in its environment (never on its
// command line), its endpoint named "Pemrik web access", stopped when the tunnel closes.
OpenTunnel ngrok_agent(NgrokAgent settings = {});

}  // namespace pemrik_mcp::web
