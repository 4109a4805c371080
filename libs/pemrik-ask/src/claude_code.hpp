// The Claude Code tool as an answer source: what an Asker of that kind holds to run the tool
// installed on this computer and to let it reach the drive through this program's own
// command-line MCP mode for the built-in ask client.
#pragma once

#include <string>
#include <vector>

namespace pemrik_ask::claude_code {

// How the tool starts the drive's MCP server: this program with "mcp", "--drive", the drive
// folder and "--ask" with each chosen vault.
struct DriveTools {
  std::string command;
  std::vector<std::string> args;
  bool operator==(const DriveTools&) const = default;
};

struct Setup {
  // The tool's executable, as found when the asker was built.
  std::string path;
  DriveTools tools;
  bool operator==(const Setup&) const = default;
};

}  // namespace pemrik_ask::claude_code
