/*
 * Puts the drive's web server behind a public address and takes it away again. start works in a
 * fixed order: listen on loopback, open the tunnel to that port, allow the public host on the
 * server, then store the address in the drive; a failure on the way stores nothing. The resulting
 * object owns server and tunnel until stop or the destructor ends them and clears the address.
 */
#include "pemrik_mcp/web/access.hpp"

#include "pemrik_mcp/files/web_address.hpp"
#include "pemrik_mcp/http/keys.hpp"
#include "pemrik_mcp/http/server.hpp"

#include <fmt/format.h>

namespace pemrik_mcp::web {
namespace {

// The host of an address such as "https://name.example:443/".
std::string host_of(std::string_view url) {
  if (auto scheme = url.find("://"); scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
  return std::string(url.substr(0, url.find('/')));
}

}  // namespace

std::expected<std::unique_ptr<WebAccess>, WebError> WebAccess::start_ngrok(const std::filesystem::path& root, std::string_view token,
                                                                           http::Options options, NgrokAgent agent) {
  return start(root, token, ngrok_agent(std::move(agent)), std::move(options));
}

std::expected<std::unique_ptr<WebAccess>, WebError> WebAccess::start(const std::filesystem::path& root, std::string_view token,
                                                                     const OpenTunnel& open, http::Options options) {
  // Port 0 lets the system pick a free one, so the target can be written only after listen has
  // succeeded.
  auto server = http::Server::listen("127.0.0.1", 0, root, std::move(options));
  if (!server) return std::unexpected(error::Server{server.error()});
  const std::string target = fmt::format("http://127.0.0.1:{}", (*server)->port());
  auto tunnel = open(http::trim_space(token), target);
  if (!tunnel) return std::unexpected(ngrok_error(tunnel.error()));  // the server ends with its handle
  std::string url = (*tunnel)->public_url();
  while (url.ends_with('/')) url.pop_back();
  (*server)->state().allow_host(host_of(url));

  // Made only once server and tunnel both work, so a failed start never runs the destructor, which
  // clears the address stored for this root.
  std::unique_ptr<WebAccess> access(new WebAccess());
  access->public_url_ = url;
  access->root_ = root;
  access->tunnel_ = std::move(*tunnel);
  access->server_ = std::move(*server);
  files::set_web_address(root, url);
  return access;
}

std::string WebAccess::link(std::string_view key) const {
  std::string_view base = public_url_;
  while (base.ends_with('/')) base.remove_suffix(1);
  return fmt::format("{}/mcp/{}", base, http::trim_space(key));
}

std::uint16_t WebAccess::local_port() const { return server_ ? server_->port() : 0; }

std::optional<std::string> WebAccess::ended() const { return tunnel_ ? tunnel_->ended() : std::nullopt; }

void WebAccess::stop() {
  // The public side goes first, so the tunnel no longer forwards requests when the server ends.
  // The destructor later clears the address once more and finds both handles empty.
  if (tunnel_) tunnel_->close();
  tunnel_.reset();
  files::set_web_address(root_, std::nullopt);
  server_.reset();
}

WebAccess::~WebAccess() {
  files::set_web_address(root_, std::nullopt);
  server_.reset();
  tunnel_.reset();
}

}  // namespace pemrik_mcp::web
