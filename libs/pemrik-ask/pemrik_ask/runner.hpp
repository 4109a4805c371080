// The read tools the model calls during an answer: each call is announced as a step, run on
// the pool against the drive with the ask client's access, logged in the activity log and
// raced against the answer's stop flag. The tools' arguments are the drive tools' records
// shared with MCP (pemrik_core/tools/argument_records.hpp), read with Ask's own limits. Also the step
// labels the window shows, the readable name of a drive path in them, and the Anthropic content
// blocks that may be sent back.
#pragma once

#include "pemrik_ask/actions.hpp"
#include "pemrik_ask/answer.hpp"
#include "pemrik_ask/conversation.hpp"

#include "pemrik_core/access.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"

#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pemrik_ask {

// What a read tool gives: the text for the model and the drive paths it found.
struct ToolFound {
  std::string text;
  std::vector<std::string> paths;
  bool operator==(const ToolFound&) const = default;
};

// One read-tool call of an answer. Never fails: failures come back as text with the error
// flag. Paths the tool found are appended to the run list.
ToolOutcome run_step(std::string_view id, std::string_view name, const nlohmann::json& args,
                     const pemrik_core::Drive& drive, const pemrik_core::Access& access,
                     const conversation::EventSink& on_event, std::vector<std::string>& run_list,
                     const std::atomic<bool>& stop);
// The tool itself, with its activity entry. Blocks.
pemrik_core::Result<ToolFound> run_tool(const pemrik_core::Drive& drive, const pemrik_core::Access& access,
                                        std::string_view name, const nlohmann::json& args, bool include_archive,
                                        const std::vector<Attachment>& attachments);
// The one-line step label of a call.
std::string describe(std::string_view name, const nlohmann::json& args);
// The readable name of a drive path: its last name (a mail message's folder), without ".md"
// and without a leading two-digit day.
std::string pemrik_title(std::string_view path);
// The content blocks of an Anthropic answer that may be sent back in the next request.
nlohmann::json echoable(const nlohmann::json& blocks);

}  // namespace pemrik_ask
