// The importer of a Slack workspace export (the .zip an admin downloads, or its folder):
// channels, private channels, group and direct messages become conversation threads in the
// vault's Slack source, one document per month, with Slack's markup (mentions, channel
// references, links) made readable. A newer export of the same workspace merges into the
// same folders.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/ingest/read/threads.hpp"

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pemrik_core::ingest::slack {

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& picked, const filing::Target& target);

inline constexpr std::string_view kNotAnExport =
    "this doesn't look like a Slack export: ask a workspace admin for the .zip from Workspace settings \u2192 Import "
    "& export data";
// The service's own web domain, in the addresses of files and message archives.
inline constexpr std::string_view kDomain = "slack.com";

// Who and which channel an export's ids name.
struct Names {
  std::map<std::string, std::string> users;
  std::map<std::string, std::string> channels;

  // Slack's markup made readable: "<@U1>" as "@Ana", "<#C1|general>" as "#general",
  // "<https://x|label>" as a Markdown link, HTML character references decoded.
  std::string readable(std::string_view text) const;
};

// One listed conversation, or a folder of day files that no list names.
struct Conversation {
  std::string id;  // the conversation's key: its id, or "folder {name}"
  std::string export_folder;
  std::string title;
  std::string folder_name;
  std::string about;
  std::string kind;
};

// One day file's element as a message: its key (the `ts` text) and what it says; none for
// join and leave notices, deleted messages, values without a usable time and empty messages.
std::optional<std::pair<std::string, threads::Said>> said(const nlohmann::json& value, const Names& names);

// The workspace's sub-domain in the first day file that names one, read in this order.
std::optional<std::string> workspace_in(filing::archive::Archive& picked, const std::vector<std::string>& day_files);

}  // namespace pemrik_core::ingest::slack
