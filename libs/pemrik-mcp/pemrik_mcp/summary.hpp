// The one-line activity summaries of the tools, as the activity log and the desktop's AI
// access screen show them: the tool's name and its main argument as the app gave it.
#pragma once

#include "pemrik_mcp/args.hpp"

#include <string>

namespace pemrik_mcp::summary {

std::string ls(const LsArgs& args);
std::string stat(const PathArgs& args);
std::string get_original(const PathArgs& args);
std::string cat(const CatArgs& args);
std::string add_note(const NoteArgs& args);
std::string find(const FindArgs& args);
std::string grep(const GrepArgs& args);
std::string recall(const RecallArgs& args);
std::string tally(const TallyArgs& args);

}  // namespace pemrik_mcp::summary
