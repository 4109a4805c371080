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

// What `pemrik-desktop --help` prints.
inline constexpr std::string_view kHelp =
    "usage: pemrik-desktop [--automation]\n"
    "       pemrik-desktop mcp [--drive <folder>] --client <id>\n"
    "       pemrik-desktop mcp [--drive <folder>] --ask <vault> [--ask <vault>...]\n"
    "\n"
    "Without arguments, opens the Pemrik window on the drive in $PEMRIK_DRIVE, else ~/Pemrik.\n"
    "With mcp, serves the drive to one AI app over MCP on standard input and output\n"
    "(see pemrik-desktop mcp --help).\n"
    "\n"
    "  --automation  let WebKitWebDriver drive the window\n"
    "  --help        print this and exit\n"
    "  --version     print the version and exit\n";

// The first of the process arguments (the program first) that the window mode doesn't take,
// if any: it takes "--automation" alone. `pemrik-desktop` refuses such an argument with
// the usage above on standard error and the status 2, before it opens any window.
std::optional<std::string_view> unknown_window_argument(const std::vector<std::string_view>& args);

// What `pemrik-desktop mcp --help` prints.
inline constexpr std::string_view kMcpHelp =
    "usage: pemrik-desktop mcp [--drive <folder>] --client <id>\n"
    "       pemrik-desktop mcp [--drive <folder>] --ask <vault> [--ask <vault>...]\n"
    "\n"
    "Serves the drive over MCP on standard input and output, for an AI app that starts\n"
    "Pemrik as its child process. Every call is written to .pemrik/activity.jsonl.\n"
    "\n"
    "  --drive <folder>  the drive (default: $PEMRIK_DRIVE, else ~/Pemrik)\n"
    "  --client <id>     the AI app, as a [[client]] of the drive's .pemrik/config.toml;\n"
    "                    it sees only what its entry allows\n"
    "  --ask <vault>     the built-in ask client instead, read only, over these vaults\n"
    "                    (once per vault)\n"
    "  --help            print this and exit\n";

// What the entries after `mcp` ask for.
struct McpOptions {
  std::filesystem::path drive;      // the first `--drive` value, else the default drive folder
  std::vector<std::string> ask;     // each `--ask` value, in order
  bool ask_given = false;           // any `--ask`, the last entry included
  std::optional<std::string> client;  // the first `--client` value
  bool empty = false;               // nothing after `mcp`
  bool help = false;                // a `--help` or `-h` that is no option's value
  std::optional<std::string> unknown;  // the first other entry that is no option's value
};

McpOptions read_mcp_options(const std::vector<std::string_view>& entries);

// For entries after `mcp` holding one that is neither an option nor an option's value (and
// no `--help`): `pemrik-desktop: unknown argument "{entry}"`, an empty line and the whole
// usage above, which main writes to standard error before it exits with status 2, as the
// window mode refuses an argument it doesn't take.
std::optional<std::string> unknown_mcp_argument(const std::vector<std::string_view>& entries);

// The drive folder when none is named: PEMRIK_DRIVE, else "Pemrik" in the home folder
// (just "Pemrik" without one).
std::filesystem::path default_root();

// Serves until the AI app closes its side; the failure is the sentence (with its causes)
// that main prints after "pemrik: ".
std::expected<void, std::string> run_mcp(const std::vector<std::string_view>& entries);

}  // namespace pemrik_desktop
