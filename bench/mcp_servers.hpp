// What the benchmarks of the MCP mode over standard input and output share: a drive whose
// settings give the benchmark's app the whole vault, and the commands that start Pemrik's MCP
// mode and the npm reference filesystem server on it (installed by the build into
// build/<dir>/mcp-client-tests).
#pragma once

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace bench_mcp {

namespace fs = std::filesystem;

inline fs::path build_folder() { return fs::canonical("/proc/self/exe").parent_path().parent_path(); }

// A drive of 20 folders of 20 notes each, made once per run in a temporary folder; the
// benchmark removes it at the end.
inline const fs::path& drive() {
  static const fs::path root = [] {
    std::string pattern = (fs::temp_directory_path() / "pemrik-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    fs::path root = pattern;
    fs::create_directories(root / ".pemrik");
    std::ofstream(root / ".pemrik" / "config.toml")
        << "version = 1\n\n[[vault]]\nid = \"personal\"\nname = \"Personal\"\n\n[[client]]\nid = \"bench\"\n"
           "name = \"Bench\"\nallow = [\"/personal\"]\n";
    for (int folder = 0; folder < 20; ++folder) {
      const fs::path dir = root / "personal" / fmt::format("folder {:02}", folder);
      fs::create_directories(dir);
      for (int note = 0; note < 20; ++note) {
        std::ofstream file(dir / fmt::format("note {:02}.md", note));
        for (int line = 0; line < 50; ++line) file << fmt::format("Line {} of note {} in folder {}.\n", line, note, folder);
      }
    }
    return root;
  }();
  return root;
}

// This build's MCP mode, or another build's pemrik-desktop given as the program.
inline std::vector<std::string> pemrik_command(const fs::path& program = build_folder() / "apps/desktop/pemrik-desktop") {
  return {program.string(), "mcp", "--drive", drive().string(), "--client", "bench"};
}

inline std::vector<std::string> reference_command() {
  return {"node",
          (build_folder() / "mcp-client-tests/node_modules/@modelcontextprotocol/server-filesystem/dist/index.js").string(),
          drive().string()};
}

}  // namespace bench_mcp
