#include "pemrik_desktop/mcp_mode.hpp"

#include "pemrik_desktop/originals.hpp"
#include "pemrik_desktop/cached_secrets.hpp"

#include "pemrik_ask/answer.hpp"
#include "pemrik_lock/lock.hpp"
#include "pemrik_mcp/serve.hpp"

#include "pemrik_core/drive.hpp"

#include <fmt/format.h>

#include <cstdlib>

namespace pemrik_desktop {
namespace {

// Attaches an encrypted drive with the key the keychain holds; the drive lock's refusal is
// the sentence main prints.
std::expected<void, std::string> unlocked(const std::filesystem::path& root) {
  if (auto attached = pemrik_lock::ensure_unlocked(root, secrets::Secrets()); !attached)
    return std::unexpected(attached.error().message());
  return {};
}

}  // namespace

std::filesystem::path default_root() {
  if (const char* drive = std::getenv("PEMRIK_DRIVE")) return drive;
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home) / "Pemrik";
  return "Pemrik";
}

std::optional<std::string_view> unknown_window_argument(const std::vector<std::string_view>& args) {
  for (std::size_t i = 1; i < args.size(); ++i)
    if (args[i] != "--automation") return args[i];
  return std::nullopt;
}

McpOptions read_mcp_options(const std::vector<std::string_view>& entries) {
  McpOptions options;
  options.empty = entries.empty();
  std::optional<std::string> drive;
  bool client_seen = false;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const bool has_next = i + 1 < entries.size();
    const bool a_value = i > 0 && (entries[i - 1] == "--drive" || entries[i - 1] == "--client" || entries[i - 1] == "--ask");
    const bool an_option = entries[i] == "--drive" || entries[i] == "--client" || entries[i] == "--ask";
    if ((entries[i] == "--help" || entries[i] == "-h") && !a_value) options.help = true;
    else if (!an_option && !a_value && !options.unknown) options.unknown = std::string(entries[i]);
    if (entries[i] == "--drive" && !drive && has_next) drive = std::string(entries[i + 1]);
    if (entries[i] == "--client" && !client_seen) {
      client_seen = true;
      if (has_next) options.client = std::string(entries[i + 1]);
    }
    if (entries[i] == "--ask") {
      options.ask_given = true;
      if (has_next) options.ask.emplace_back(entries[i + 1]);
    }
  }
  // The folder is taken as it stands: an empty one is refused when the drive is opened, never
  // read as the default folder. A "--drive" in last place names nothing and leaves the default.
  options.drive = drive ? std::filesystem::path(*drive) : default_root();
  return options;
}

std::optional<std::string> unknown_mcp_argument(const std::vector<std::string_view>& entries) {
  const McpOptions options = read_mcp_options(entries);
  if (options.help || !options.unknown) return std::nullopt;
  return fmt::format("pemrik-desktop: unknown argument \"{}\"\n\n{}", *options.unknown, kMcpHelp);
}

std::expected<void, std::string> run_mcp(const std::vector<std::string_view>& entries) {
  const McpOptions options = read_mcp_options(entries);
  if (options.empty) return std::unexpected(std::string(kUsage));
  if (options.ask_given) {
    if (auto attached = unlocked(options.drive); !attached) return attached;
    install_live();
    auto drive = pemrik_core::drive::Drive::open(options.drive);
    if (!drive) return std::unexpected(drive.error().message());
    auto access = pemrik_ask::scoped_access(*drive, options.ask);
    if (!access) return std::unexpected(access.error().message());
    auto served = pemrik_mcp::serve_stdio_scoped(options.drive, std::move(*access));
    if (!served) return std::unexpected(served.error().message());
    return {};
  }
  if (!options.client) return std::unexpected(std::string(kUsage));
  if (auto attached = unlocked(options.drive); !attached) return attached;
  install_live();
  auto served = pemrik_mcp::serve_stdio(options.drive, *options.client);
  if (!served) return std::unexpected(served.error().message());
  return {};
}

}  // namespace pemrik_desktop
