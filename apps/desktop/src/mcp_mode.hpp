// The command-line MCP mode of pemrik-desktop: `pemrik-desktop mcp --client <id>` (or
// `--ask <vault>` for the built-in ask client), run by an AI app as its child process. It
// reads the options, picks the drive folder and serves MCP on standard input and output.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_desktop {

inline constexpr std::string_view kUsage = "usage: pemrik-desktop mcp --client <id>";

// What the entries after `mcp` ask for.
struct McpOptions {
  std::filesystem::path drive;      // the first `--drive` value, else the default drive folder
  std::vector<std::string> ask;     // each `--ask` value, in order
  bool ask_given = false;           // any `--ask`, the last entry included
  std::optional<std::string> client;  // the first `--client` value
  bool empty = false;               // nothing after `mcp`
};

McpOptions read_mcp_options(const std::vector<std::string_view>& entries);

// The drive folder when none is named: PEMRIK_DRIVE, else "Pemrik" in the home folder
// (just "Pemrik" without one).
std::filesystem::path default_root();

// Serves until the AI app closes its side; the failure is the sentence (with its causes)
// that main prints after "pemrik: ".
std::expected<void, std::string> run_mcp(const std::vector<std::string_view>& entries);

}  // namespace pemrik_desktop
