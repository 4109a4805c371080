// What one Claude Code run has said so far: its stream-json output lines folded into answer
// parts, the reported model, the final result and whether the drive's tools started. The run
// in claude_code.cpp feeds it line by line; the fuzz target feeds it anything.
#pragma once

#include "pemrik_ask/conversation.hpp"

#include "pemrik_core/access.hpp"
#include "pemrik_core/drive.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_ask::claude_code {

struct Reading {
  std::vector<conversation::Part> parts;
  // Answer text not yet moved into a text part.
  std::string text;
  std::optional<std::string> model;
  // The last "result" event, whole.
  std::optional<nlohmann::json> result;
  // The drive's MCP server failed to start inside the tool.
  bool tools_failed = false;

  // Folds one output line in; lines that aren't a JSON object with a string "type" are ignored.
  void line(std::string_view text, const pemrik_core::Drive& drive, const pemrik_core::Access& access,
            const conversation::EventSink& on_event);
};

// The text of a tool result's "content": a string, or the "text" strings of an array joined
// with line feeds.
std::string result_text(const nlohmann::json& content);

}  // namespace pemrik_ask::claude_code
