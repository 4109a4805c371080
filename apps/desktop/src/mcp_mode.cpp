#include "mcp_mode.hpp"

#include "pemrik_mcp/serve.hpp"

#include <cstdlib>

namespace pemrik_desktop {
namespace {

// The encrypted disk image that stands beside an encrypted drive: named after the drive
// folder, with the extension ".sparsebundle".
std::filesystem::path encrypted_image(const std::filesystem::path& root) {
  auto trimmed = root;
  if (!trimmed.has_filename()) trimmed = trimmed.parent_path();
  std::string name = trimmed.filename().string();
  if (name.empty()) name = "Pemrik";
  return trimmed.parent_path() / (name + ".sparsebundle");
}

// Makes sure the drive can be read. Attaching an encrypted drive is not part of this build:
// a drive without an encrypted image counts as unlocked, one with an image is refused.
std::expected<void, std::string> ensure_unlocked(const std::filesystem::path& root) {
  std::error_code ignored;
  if (std::filesystem::exists(encrypted_image(root), ignored))
    return std::unexpected(std::string(
        "this drive is kept encrypted, and this build of Pemrik can't unlock an encrypted drive yet"));
  return {};
}

}  // namespace

std::filesystem::path default_root() {
  if (const char* drive = std::getenv("PEMRIK_DRIVE")) return drive;
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home) / "Pemrik";
  return "Pemrik";
}

McpOptions read_mcp_options(const std::vector<std::string_view>& entries) {
  McpOptions options;
  options.empty = entries.empty();
  std::optional<std::string> drive;
  bool client_seen = false;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const bool has_next = i + 1 < entries.size();
    if (entries[i] == "--drive" && !drive && has_next) drive = std::string(entries[i + 1]);
    if (entries[i] == "--drive" && !has_next && !drive) drive = std::string();  // first --drive is last: default
    if (entries[i] == "--client" && !client_seen) {
      client_seen = true;
      if (has_next) options.client = std::string(entries[i + 1]);
    }
    if (entries[i] == "--ask") {
      options.ask_given = true;
      if (has_next) options.ask.emplace_back(entries[i + 1]);
    }
  }
  options.drive = drive && !drive->empty() ? std::filesystem::path(*drive) : default_root();
  return options;
}

std::expected<void, std::string> run_mcp(const std::vector<std::string_view>& entries) {
  const McpOptions options = read_mcp_options(entries);
  if (options.empty) return std::unexpected(std::string(kUsage));
  if (options.ask_given) {
    if (auto unlocked = ensure_unlocked(options.drive); !unlocked) return unlocked;
    return std::unexpected(std::string("the built-in ask client isn't part of this build of Pemrik yet"));
  }
  if (!options.client) return std::unexpected(std::string(kUsage));
  if (auto unlocked = ensure_unlocked(options.drive); !unlocked) return unlocked;
  auto served = pemrik_mcp::serve_stdio(options.drive, *options.client);
  if (!served) return std::unexpected(served.error().message());
  return {};
}

}  // namespace pemrik_desktop
