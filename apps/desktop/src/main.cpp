// pemrik-desktop: without arguments the desktop window; with `mcp` the MCP server over
// standard input and output for one AI app; any other argument is refused with the usage.
#include "pemrik_desktop/app_state.hpp"
#include "pemrik_desktop/desktop.hpp"
#include "pemrik_desktop/dispatch.hpp"
#include "pemrik_desktop/mcp_mode.hpp"
#include "pemrik_desktop/originals.hpp"
#include "pemrik_desktop/setup.hpp"
#include "pemrik_desktop/whatsapp_mac.hpp"
#include "pemrik_desktop/window/window_context.hpp"
#include "pemrik_desktop/window/window_mode.hpp"

#include "pemrik_apple/pdf.hpp"
#include "pemrik_core/links/install.hpp"
#include "pemrik_sync/google_sync.hpp"
#include "pemrik_sync/telegram/install.hpp"
#include "pemrik_sync/github_spotify_sync.hpp"
#include "pemrik_sync/live/mcp/sign_in.hpp"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

int main(int argc, char** argv) {
  // Sees the raw command line before any check below can answer or refuse it.
  pemrik_apple::pdf::serve_worker_if_asked(argc, argv);
  pemrik_desktop::install_originals_hooks();
  pemrik_core::links::install();
  pemrik_sync::live::mcp::install();
  // Views into argv, which outlives them. Entry 0 is the program's name, so a first argument
  // exists only from size 2 on.
  std::vector<std::string_view> args(argv, argv + argc);
  if (args.size() >= 2 && (args[1] == "--help" || args[1] == "-h")) {
    std::fputs(pemrik_desktop::kHelp.data(), stdout);
    return 0;
  }
  if (args.size() >= 2 && args[1] == "--version") {
    std::printf("pemrik-desktop %s\n", pemrik_desktop::window::kVersion.data());
    return 0;
  }
  // Help is looked for before the entries are checked, so asking for it wins over an entry that
  // would be refused.
  if (args.size() >= 2 && args[1] == "mcp" && pemrik_desktop::read_mcp_options({args.begin() + 2, args.end()}).help) {
    std::fputs(pemrik_desktop::kMcpHelp.data(), stdout);
    return 0;
  }
  if (args.size() >= 2 && args[1] == "mcp") {
    // A refused command line exits with 2, a failure while serving with 1. Both sentences go to
    // standard error, because standard output carries the MCP messages.
    if (const auto refused = pemrik_desktop::unknown_mcp_argument({args.begin() + 2, args.end()})) {
      std::fputs(refused->c_str(), stderr);
      return 2;
    }
    // This mode returns from main either way, so the installs further down run for the window
    // only.
    auto served = pemrik_desktop::run_mcp({args.begin() + 2, args.end()});
    if (!served) {
      std::fprintf(stderr, "pemrik: %s\n", served.error().c_str());
      return 1;
    }
    return 0;
  }
  if (const auto unknown = pemrik_desktop::unknown_window_argument(args)) {
    // A string_view needn't end in a zero, so its length is passed as the precision, which printf
    // takes as an int.
    std::fprintf(stderr, "pemrik-desktop: unknown argument \"%.*s\"\n\n%s", static_cast<int>(unknown->size()), unknown->data(),
                 pemrik_desktop::kHelp.data());
    return 2;
  }
  pemrik_desktop::install_live();
  pemrik_desktop::install_whatsapp_mac();
  pemrik_sync::google_sync::install();
  pemrik_sync::telegram::install();
  pemrik_sync::github_spotify_sync::install();
  return pemrik_desktop::window::run_window_mode(args, [](pemrik_desktop::AppHandle& app) {
    // The process's one desktop: it lives as long as the window, which is the process.
    pemrik_desktop::Desktop::Options options(pemrik_desktop::default_root(), app);
    // Has to come before the options are moved into the desktop on the next line.
    pemrik_desktop::use_endpoints_from_environment(options.hooks);
    auto* desktop = new pemrik_desktop::Desktop(std::move(options));
    // Setup finishes before the handlers are returned, so no page message reaches the desktop
    // ahead of it.
    pemrik_desktop::run_setup(*desktop);
    return pemrik_desktop::window::WindowCommands{
        [desktop](std::string_view message, pemrik_desktop::Reply reply) {
          // The reply is handed on, not answered here: the dispatcher owns it from now on.
          pemrik_desktop::dispatch_message(*desktop, message, std::move(reply));
        },
        [desktop](const std::vector<std::string>& paths) {
          for (const auto& path : paths) pemrik_desktop::remember_pick(desktop->state(), path);
        }};
  });
}
