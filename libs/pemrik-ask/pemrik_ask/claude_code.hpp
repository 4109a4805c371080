// The Claude Code tool as an answer source: where it is installed and whether it is signed in
// (the settings screen), and one answer run as a child process that reaches the drive through
// this program's own command-line MCP mode for the built-in ask client. The Asker's Claude
// Code kind holds a `Setup` and calls `reply`.
#pragma once

#include "pemrik_ask/conversation.hpp"
#include "pemrik_ask/error.hpp"

#include "pemrik_core/drive.hpp"

#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_ask {
struct AskOptions;
}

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

// What the settings screen shows.
struct Status {
  bool installed = false;
  std::optional<std::string> version;
  bool signed_in = false;
  std::optional<std::string> email;
  std::optional<std::string> plan;
  std::optional<std::string> method;
  bool operator==(const Status&) const = default;
};
// {"installed", "version", "signed_in", "email", "plan", "method"} in that order, null for
// an absent text.
std::string to_json_text(const Status& status);

// The name the drive's MCP server has inside the tool.
inline constexpr std::string_view kServer = "pemrik";
inline constexpr std::chrono::milliseconds kTimeLimit{600'000};
inline constexpr std::chrono::milliseconds kWatchPeriod{40};

// The first "claude" that is an executable regular file in the absolute folders of PATH, then
// below HOME (".local/bin", ".claude/local", ".claude/bin", ".npm-global/bin", ".bun/bin",
// ".volta/bin"), then "/opt/homebrew/bin" and "/usr/local/bin".
std::optional<std::string> find(std::optional<std::string_view> path, std::optional<std::string_view> home);
// The same over this process's environment.
std::optional<std::string> find();

// How long each of the two status runs may take before its process group is killed.
inline constexpr std::chrono::milliseconds kStatusLimit{10'000};

// Runs the tool found at `path` with "--version" and with "auth status", each for at most
// `limit`. Blocks; never fails: a run that overruns tells nothing.
Status status_of(const std::optional<std::string>& path, std::chrono::milliseconds limit = kStatusLimit);
Status status();

// The arguments after the program name: 24, or 26 with a model id other than "" and "default".
std::vector<std::string> arguments(const DriveTools& tools, std::string_view model);

// The conversation as the one text the tool reads on its standard input.
std::string prompt(const std::vector<conversation::Turn>& turns);

// The error of a run that gave no usable result, from the tool's own error text.
Error failure(std::string_view text);

// The folder every run works in: private to this user, made on first use.
Result<std::string> working_folder();

enum class Ended { Finished, Stopped, TimedOut };

// One whole answer: the Claude Code kind of `Asker` calls it with its setup. Blocks the calling
// thread for the whole run; events arrive on it in output order.
Result<conversation::Reply> reply(const std::optional<Setup>& setup, const pemrik_core::Drive& drive,
                                  const AskOptions& options, const std::vector<conversation::Turn>& turns,
                                  const conversation::EventSink& on_event, const std::atomic<bool>& stop,
                                  std::chrono::milliseconds limit = kTimeLimit);

}  // namespace pemrik_ask::claude_code
