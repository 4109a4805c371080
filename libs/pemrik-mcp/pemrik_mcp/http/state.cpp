#include "pemrik_mcp/http/state.hpp"

#include "pemrik_mcp/server.hpp"
#include "pemrik_mcp/http/keys.hpp"
#include "pemrik_mcp/http/mcp_service.hpp"
#include "pemrik_mcp/http/upload_save.hpp"

#include "pemrik_core/config/cache.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/hash.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace pemrik_mcp::http {
namespace {

using pemrik_core::unicode::ascii_lower;

// A Host value ("name", "name:port", "[v6]:port") taken apart: its name lower-cased and its
// port when one is given.
struct HostPart {
  std::string name;
  std::optional<std::uint16_t> port;
};

// Nothing when the value is not of that form.
std::optional<HostPart> host_part(std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  std::string_view name = value;
  std::string_view port;
  if (value.starts_with('[')) {
    const auto close = value.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    name = value.substr(0, close + 1);
    port = value.substr(close + 1);
    if (!port.empty() && !port.starts_with(':')) return std::nullopt;
  } else if (auto colon = value.find(':'); colon != std::string_view::npos) {
    name = value.substr(0, colon);
    port = value.substr(colon);
  }
  std::optional<std::uint16_t> number;
  if (!port.empty()) {
    port.remove_prefix(1);
    if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
      return std::nullopt;
    const unsigned long value = std::stoul(std::string(port));
    if (value > 65535) return std::nullopt;
    number = static_cast<std::uint16_t>(value);
  }
  if (name.empty()) return std::nullopt;
  return HostPart{ascii_lower(name), number};
}

// How a public host is kept among the allowed ones: "name", or "name:port" for one port only.
std::string host_text(std::string_view name, std::optional<std::uint16_t> port) {
  return port ? fmt::format("{}:{}", name, *port) : std::string(name);
}

bool loopback(std::string_view name) {
  if (name == "localhost" || name == "[::1]") return true;
  // 127.0.0.0/8 written as four decimal parts.
  if (!name.starts_with("127.")) return false;
  int parts = 0;
  std::size_t digits = 0;
  for (char c : name) {
    if (c == '.') {
      if (digits == 0) return false;
      ++parts;
      digits = 0;
    } else if (std::isdigit(static_cast<unsigned char>(c)) && digits < 3) {
      ++digits;
    } else {
      return false;
    }
  }
  return parts == 3 && digits > 0;
}

}  // namespace

Tools default_tools() {
  // One server frame per app, kept between calls: each call still reads the settings, and the
  // app's access is built again only when they changed (as in the standard-input session).
  // A few apps at most: found by comparing the texts, without a copy of the path.
  struct Frame {
    std::filesystem::path root;
    std::string client;
    std::shared_ptr<const PemrikServer> server;
  };
  struct Frames {
    std::mutex lock;
    std::vector<Frame> by_app;
  };
  auto frames = std::make_shared<Frames>();
  return [frames](const ToolCall& call) -> CallOutcome {
    std::shared_ptr<const PemrikServer> server;
    {
      std::lock_guard guard(frames->lock);
      for (const auto& frame : frames->by_app)
        if (frame.client == call.client && frame.root.native() == call.root.native()) server = frame.server;
      if (!server) {
        server = std::make_shared<const PemrikServer>(call.root, call.client);
        frames->by_app.push_back({call.root, call.client, server});
      }
    }
    if (call.prepared) return server->run_prepared(*call.prepared, CallFrom{call.base_address, call.drive});
    return server->call_tool(call.name, call.arguments, CallFrom{call.base_address, call.drive});
  };
}

SaveUpload default_save_upload() { return add_to_drive(); }

State::State(std::filesystem::path root, Options options) : root_(std::move(root)), options_(std::move(options)) {
  if (!options_.tools) options_.tools = default_tools();
  if (!options_.save_upload) options_.save_upload = default_save_upload();
  const std::set<std::string> hosts = std::move(options_.public_hosts);
  options_.public_hosts.clear();
  for (const auto& host : hosts) allow_host(host);
  if (const auto drive = pemrik_core::Drive::open(root_)) {
    drive_root_ = drive->root();
    settings_file_ = drive->config_file();
  }
}

std::optional<State::KeyedApp> State::app_for_key(std::string_view key) const {
  if (!settings_file_) {
    auto client = http::client_for_key(root_, key);
    if (!client) return std::nullopt;
    return KeyedApp{std::move(*client), nullptr};
  }
  key = trim_space(key);
  const auto stamp = pemrik_core::config::settings_stamp(*settings_file_);
  // A settled identity stands for the text the key passed against; the key is compared in
  // constant time.
  const bool quiet = stamp && pemrik_core::config::settled(*stamp);
  if (quiet) {
    std::lock_guard guard(passed_lock_);
    for (const auto& passed : passed_)
      if (passed.stamp == *stamp && pemrik_core::hash::same(passed.key, key)) return passed.app;
  }
  auto keyed = app_for_key_in(*settings_file_, key, stamp ? &*stamp : nullptr);
  if (!keyed) return std::nullopt;
  const pemrik_core::files::Stamp read = keyed->settings.stamp;
  KeyedApp app{std::move(keyed->client), std::make_shared<const pemrik_core::Drive>(
                                             pemrik_core::Drive::with_reading(*drive_root_, std::move(keyed->settings)))};
  if (quiet && read == *stamp) {
    std::lock_guard guard(passed_lock_);
    // Keys that passed under another identity may not pass under this one.
    std::erase_if(passed_, [&](const Passed& passed) { return passed.stamp != read || pemrik_core::hash::same(passed.key, key); });
    if (passed_.size() >= kMostPassed) passed_.erase(passed_.begin());
    passed_.push_back(Passed{read, std::string(key), app});
  }
  return app;
}

State::~State() = default;

std::shared_ptr<McpService> State::mcp_for(const std::string& client) {
  std::lock_guard guard(services_lock_);
  auto& service = services_[client];
  if (!service) service = std::make_shared<McpService>(root_, client, options_.tools);
  return service;
}

void State::allow_host(std::string host) {
  const auto part = host_part(host);
  if (!part) return;
  std::lock_guard guard(hosts_lock_);
  options_.public_hosts.insert(host_text(part->name, part->port));
}

void State::set_port(std::uint16_t port) { port_.store(port); }

bool State::host_allowed(std::string_view host_header) const {
  const auto part = host_part(host_header);
  if (!part) return false;
  // A loopback name with a port must name this server's own: another port is another site.
  if (loopback(part->name)) return !part->port || *part->port == port_.load();
  // The public address without a port stands for its scheme's own port (80 or 443), which
  // may also be named; a public host allowed with a port of its own must name that one.
  std::lock_guard guard(hosts_lock_);
  if (!part->port) return options_.public_hosts.contains(part->name);
  if (options_.public_hosts.contains(host_text(part->name, part->port))) return true;
  return (*part->port == 80 || *part->port == 443) && options_.public_hosts.contains(part->name);
}

bool State::origin_allowed(std::optional<std::string_view> origin, std::string_view host_header) const {
  if (!origin) return true;
  // Only the server's own origin as the request names it (a loopback page on another port is
  // another site), or the tunnel's public address; "null" and other opaque origins are not.
  std::string_view authority;
  if (origin->starts_with("http://")) {
    authority = origin->substr(7);
  } else if (origin->starts_with("https://")) {
    authority = origin->substr(8);
  } else {
    return false;
  }
  if (authority.find_first_of("/@") != std::string_view::npos) return false;
  if (!pemrik_core::unicode::ascii_iequal(authority, host_header)) return false;
  return host_allowed(authority);
}

}  // namespace pemrik_mcp::http
