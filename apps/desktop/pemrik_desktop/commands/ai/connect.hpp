// Linking the Claude desktop app and Codex to the drive through their own settings files:
// an MCP server entry "pemrik" that starts this program's MCP mode for one AI app. The AI
// access screen's `desktop_link`, `connect_desktop` and `disconnect_desktop` use it, and
// `app_setup` gives the same entry as a block to paste into any other app.
#pragma once

#include "pemrik_desktop/bodies.hpp"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_desktop::connect {

enum class Kind { Claude, Codex };

// The desktop app an AI app id links to: "claude", "claude-desktop" → Claude; "codex",
// "chatgpt", "chatgpt-desktop" → Codex; any other id (case counts) none.
std::optional<Kind> desktop_for(std::string_view app);

// The app's settings file: $XDG_CONFIG_HOME/Claude/claude_desktop_config.json, or
// $CODEX_HOME/config.toml (~/.codex when CODEX_HOME is unset or empty).
std::optional<std::filesystem::path> config_path(Kind kind);

// The link as the screen shows it.
struct DesktopLink {
  std::string app_name;
  bool installed = false;
  bool connected = false;
  std::string config_path;
  std::string download_url;
};
std::string to_json(const DesktopLink& link);

// What an entry must start to count as ours for the app: this program, on this drive.
struct Program {
  std::filesystem::path executable;
  std::filesystem::path drive;
};

std::optional<DesktopLink> status(std::string_view app, const Program& program);
std::expected<DesktopLink, std::string> connect(std::string_view app, const Program& program);
std::expected<DesktopLink, std::string> disconnect(std::string_view app, const Program& program);

// True when the args hold "--client" and the app id, "--drive" and the drive folder, and the
// command is this program.
bool runs_pemrik_for(const std::optional<std::string>& command, const std::vector<std::string>& args,
                     std::string_view app, const Program& program);

// The TOML text without this program's tables (`[mcp_servers.pemrik]` in any quoting and the
// tables below it), LF line ends, no trailing blank lines; empty when nothing else is left.
std::string without_pemrik(std::string_view text);

// Writes the file whole by a rename, first keeping the file as it was in "{name}.before-pemrik"
// (once: an existing backup is kept).
std::expected<void, std::string> write_with_backup(const std::filesystem::path& path, std::string_view bytes);

// The settings block to paste into an app's MCP settings, as pretty JSON without a final line feed.
std::string setup_block(std::string_view app, const Program& program);

void add_connect_commands(Bodies& bodies);

}  // namespace pemrik_desktop::connect
