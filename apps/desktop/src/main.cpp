// pemrik-desktop: without arguments the desktop window; with `mcp` the MCP server over
// standard input and output for one AI app.
#include "mcp_mode.hpp"
#include "window/window_mode.hpp"

#include "pemrik_apple/pdf.hpp"

#include <cstdio>
#include <string_view>
#include <vector>

int main(int argc, char** argv) {
  pemrik_apple::pdf::serve_worker_if_asked(argc, argv);
  std::vector<std::string_view> args(argv, argv + argc);
  if (args.size() >= 2 && args[1] == "mcp") {
    auto served = pemrik_desktop::run_mcp({args.begin() + 2, args.end()});
    if (!served) {
      std::fprintf(stderr, "pemrik: %s\n", served.error().c_str());
      return 1;
    }
    return 0;
  }
  return pemrik_desktop::window::run_window_mode(args, [](pemrik_desktop::AppHandle&) {
    return [](const std::string&, const std::string&, pemrik_desktop::Reply) { return false; };
  });
}
