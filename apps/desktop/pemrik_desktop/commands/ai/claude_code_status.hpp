// The Claude Code tool as the AI settings see it: its status, read at most once every 30
// seconds for the AI status and the model list and afresh for the Settings card, and the
// sign-in, which runs the tool's own `auth login` in a terminal window (or opens the tool's
// product page when it isn't installed).
#pragma once

#include "pemrik_desktop/bodies.hpp"

#include "pemrik_ask/catalog.hpp"
#include "pemrik_ask/claude_code.hpp"

#include <string>
#include <string_view>

namespace pemrik_desktop {

inline constexpr std::string_view kClaudeCodePage = "https://www.anthropic.com/claude-code";
// The script's name in the Claude Code folder; the sign-in replaces it each time.
inline constexpr std::string_view kSignInScript = "sign-in-to-claude-code";

// The tool's status: a status read less than 30 seconds ago unless `fresh`, else read now
// (and kept for the next 30 seconds).
pemrik_ask::claude_code::Status claude_code(bool fresh);
pemrik_ask::catalog::ClaudeCodeState claude_code_state(const pemrik_ask::claude_code::Status& status);

// The three lines that run the tool at `tool` with "auth login", its path quoted for the shell.
std::string sign_in_script(std::string_view tool);

void add_claude_code_commands(Bodies& bodies);

}  // namespace pemrik_desktop
