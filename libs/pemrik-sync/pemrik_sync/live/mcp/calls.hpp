// What the Notion and Slack live sources share: the blocking tool listing and call that run a
// mount's MCP session on the live runtime, the search texts made of the drive's terms, the
// shortening of titles and the choice of a tool; and two steps of the sign-in that names a new
// account (the workspace in a token answer, the account name not yet taken).
#pragma once

#include "pemrik_sync/live/mcp/session.hpp"

#include "pemrik_core/error.hpp"
#include "pemrik_core/live/source.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pemrik_sync::live::mcp {

using client::Answer;
using client::Mcp;
using client::Tool;

// The session's tools and a tool call, each one live operation of the calling thread; a
// session's failure is the core `Live` error with its sentence.
pemrik_core::Result<std::vector<Tool>> tools(const std::shared_ptr<Mcp>& mcp);
pemrik_core::Result<Answer> call(const std::shared_ptr<Mcp>& mcp, std::string_view tool, nlohmann::json arguments);

// The texts asked of a search tool: one per word of the first four for any-of terms, all the
// words in one for all-of terms; with `quote`, a word holding a space goes in double quotes.
std::vector<std::string> queries(const pemrik_core::live::Terms& terms, bool quote);

// Whether the text is empty or white space only.
bool blank(std::string_view text);
// An object's member that is a string and not blank; none for anything else.
std::optional<std::string> text_member(const nlohmann::json& object, std::string_view key);
// The core's `NotFound` of a path inside a source: its names joined by "/".
pemrik_core::Error not_found(const pemrik_core::live::Names& path);

// The first `count` characters of the text, trailing white space removed.
std::string shorten(std::string_view text, std::size_t count);

// The first tool named by the preferred names, in their order; else the first of the server's
// whose name passes `fallback`.
std::optional<Tool> pick(const std::vector<Tool>& tools, const std::vector<std::string_view>& preferred,
                         const std::function<bool(std::string_view)>& fallback);

// The workspace a token answer names: its id and its label (the id when it has none). Slack's
// is its "team" object, Notion's its "workspace_id" and "workspace_name".
struct Workspace {
  std::optional<std::string> id;
  std::optional<std::string> label;
};
Workspace workspace_of(bool slack, const nlohmann::json& answer);

// An account connected already, with the workspace of its stored sign-in.
struct Taken {
  std::string account;
  std::optional<std::string> workspace;
};

// The name of a newly signed-in account: the connected account of the same workspace when
// there is one; else the first of "{text}", "{text} ({label})", "{text} ({label}, {id})" not
// taken (letter case aside), then the last of them followed by " 2", " 3", ...
std::string account_name(std::string_view text, const std::optional<std::string>& label,
                         const std::optional<std::string>& workspace, const std::vector<Taken>& taken);

}  // namespace pemrik_sync::live::mcp
