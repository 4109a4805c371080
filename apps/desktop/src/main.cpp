// pemrik-desktop: without arguments the desktop window; with `mcp` the MCP server over
// standard input and output for one AI app.
#include "pemrik_apple/pdf.hpp"

#include <cstdio>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kUsage = "usage: pemrik-desktop mcp --client <id>";

int run_mcp(const std::vector<std::string_view>& args) {
  std::string_view client;
  for (std::size_t i = 0; i < args.size(); ++i)
    if (args[i] == "--client" && i + 1 < args.size()) client = args[i + 1];
  if (client.empty()) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(kUsage.size()), kUsage.data());
    return 1;
  }
  std::fprintf(stderr, "pemrik: the MCP server is not part of this build yet\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  pemrik_apple::pdf::serve_worker_if_asked(argc, argv);
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (!args.empty() && args.front() == "mcp") return run_mcp({args.begin() + 1, args.end()});
  std::printf("Pemrik: the desktop window is not part of this build yet.\n%.*s\n",
              static_cast<int>(kUsage.size()), kUsage.data());
  return 0;
}
