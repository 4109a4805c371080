// pemrik-mcp-only: pemrik-desktop's MCP mode on its own, as main's `mcp` branch runs it, linked
// against the desktop's library so that the linker brings in only what that mode reaches. It
// is built with the tests so the build can check that the MCP mode holds no importer
// (cmake/no_importers.cmake); it serves as `pemrik-desktop mcp` does, and is never installed.
#include "pemrik_desktop/mcp_mode.hpp"
#include "pemrik_desktop/originals.hpp"

#include "pemrik_apple/pdf.hpp"
#include "pemrik_core/links/install.hpp"

#include <cstdio>
#include <string_view>
#include <vector>

int main(int argc, char** argv) {
  pemrik_apple::pdf::serve_worker_if_asked(argc, argv);
  pemrik_desktop::install_originals_hooks();
  pemrik_core::links::install();
  std::vector<std::string_view> args(argv, argv + argc);
  if (const auto refused = pemrik_desktop::unknown_mcp_argument({args.begin() + 1, args.end()})) {
    std::fputs(refused->c_str(), stderr);
    return 2;
  }
  auto served = pemrik_desktop::run_mcp({args.begin() + 1, args.end()});
  if (!served) {
    std::fprintf(stderr, "pemrik: %s\n", served.error().c_str());
    return 1;
  }
  return 0;
}
