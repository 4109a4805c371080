/*
 * Each function here turns a call's arguments into its activity line, which prepared_call builds
 * before the work runs, so a path the work then refuses still appears as it was sent. Paths and
 * the tally's `by` go in bare, while names, titles, patterns and queries pass through quote.
 */
#include "pemrik_mcp/summary.hpp"

#include "pemrik_core/error.hpp"

#include <fmt/format.h>

namespace pemrik_mcp::summary {
namespace {

using pemrik_core::error::quote;

// The path as the app sent it; "/" when it sent none or an empty one.
std::string shown(const std::optional<std::string>& path) { return path && !path->empty() ? *path : "/"; }

}  // namespace

std::string ls(const LsArgs& args) { return "ls " + shown(args.path); }
std::string stat(const PathArgs& args) { return "stat " + shown(args.path); }
std::string get_original(const PathArgs& args) { return "get_original " + shown(args.path); }
std::string cat(const CatArgs& args) { return "cat " + shown(args.path); }
std::string add_note(const NoteArgs& args) { return "add_note " + quote(args.title); }

// Only the path and `name` are shown: a search by `like` under /photos reads just "find /photos".
std::string find(const FindArgs& args) {
  std::string text = "find " + shown(args.path);
  if (args.name) text += " -name " + quote(*args.name);
  return text;
}

std::string grep(const GrepArgs& args) { return fmt::format("grep {} in {}", quote(args.pattern), shown(args.path)); }
std::string recall(const RecallArgs& args) { return fmt::format("recall {} in {}", quote(args.query), shown(args.path)); }

std::string tally(const TallyArgs& args) {
  std::string text = "tally " + shown(args.path);
  if (args.by) text += " by " + *args.by;
  return text;
}

}  // namespace pemrik_mcp::summary
