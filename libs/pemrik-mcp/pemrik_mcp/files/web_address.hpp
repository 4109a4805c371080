// The public address of this program's web server. Web access stores the tunnel's address in
// the drive (`.pemrik/web.json`) so that a command-line MCP process can hand out upload links
// under it; a call that came over HTTP uses the address of its own request instead.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pemrik_mcp::files {

// Stores the address (written as given) or, without one, removes `web.json`. Failures are
// ignored: a reader that finds nothing usable gets nothing.
void set_web_address(const std::filesystem::path& root, const std::optional<std::string>& address);

// The stored address when it is an https address, else nothing.
std::optional<std::string> web_address(const std::filesystem::path& root);

// "{proto}://{host}" from a request's first Host value and its "x-forwarded-proto" ("https"
// or "http" exactly, else "http"); nothing without a usable Host.
std::optional<std::string> base_url(std::optional<std::string_view> host, std::optional<std::string_view> forwarded_proto);

// Whether a header value holds only visible ASCII characters and tabs.
bool visible_ascii(std::string_view value);

}  // namespace pemrik_mcp::files
