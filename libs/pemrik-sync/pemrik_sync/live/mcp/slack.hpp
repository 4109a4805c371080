// A connected Slack workspace as a live folder of its vault: an explanation file and one
// folder per channel in which searches found messages ("#{name} {channel id}"), each holding
// one file per thread found ("{date} {ts}.md"), read and searched through the workspace's
// hosted MCP server and never copied. The mounts make one per Slack connection; the sign-in
// borrows `find_text` to find the user's e-mail address.
#pragma once

#include "pemrik_sync/live/mcp/workspace.hpp"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_sync::live::mcp::slack {

// Where Slack opens a message by channel and time ("{base}/archives/{channel}/p{digits}").
inline constexpr std::string_view kWebBase = "https://slack.com";

std::string_view about_text();

// One message a search answer names.
struct Found {
  std::string channel;
  std::string ts;  // the thread's (the message's own when it isn't a reply)
  std::optional<std::string> channel_name;
  std::optional<std::string> permalink;
  bool operator==(const Found&) const = default;
};

// What searches found: channel names, and the threads of each channel with their addresses.
struct Seen {
  std::map<std::string, std::string> names;
  std::map<std::string, std::map<std::string, std::optional<std::string>>> threads;
  std::size_t count = 0;  // (channel, thread) pairs held; at most 1000
};

// 8 to 16 capital letters and digits, the first C, D or G.
bool is_channel_id(std::string_view text);
// Digits, ".", digits.
bool is_timestamp(std::string_view text);
// The time stamp a file name ends with ("… {ts}.md").
std::optional<std::string> ts_of(std::string_view name);
// The UTC moment of a time stamp's whole seconds.
std::optional<std::chrono::sys_seconds> moment(std::string_view ts);
// The moment's date as "YYYY-MM-DD".
std::optional<std::string> date_of(std::string_view ts);
// "#{name} {id}", the name made safe and cut to 60 characters; the id alone without a name.
std::string channel_folder(std::string_view id, const std::optional<std::string>& name);
// "{date} {ts}.md", or "{ts}.md" when the time stamp has no moment.
std::string thread_file(std::string_view ts);

// Adds the messages found in a JSON answer, each object before those nested in it.
void walk(const nlohmann::json& value, std::vector<Found>& out);
// The messages named by Slack archive addresses in a text answer.
std::vector<Found> found_in_text(std::string_view text);
// Adds a message unless its thread is held (then only a missing channel name is filled).
void push(std::vector<Found>& out, Found found);
// The array of messages in an answer (one holding an object with "text").
const nlohmann::json* find_messages(const nlohmann::json& value);
// The first string under the key anywhere in the value.
std::optional<std::string> find_text(const nlohmann::json& value, std::string_view key);

class SlackSource final : public WorkspaceSource {
public:
  SlackSource(std::string account, std::shared_ptr<Mcp> mcp);

  pemrik_core::Result<std::vector<pemrik_core::live::LiveEntry>> list(
      const pemrik_core::live::Names& folder) const override;
  pemrik_core::Result<pemrik_core::live::LiveDoc> read(const pemrik_core::live::Names& path) const override;
  pemrik_core::Result<std::vector<pemrik_core::live::LiveHit>> search(
      const pemrik_core::live::LiveQuery& query) const override;
  pemrik_core::Result<pemrik_core::live::LiveEntry> stat(const pemrik_core::live::Names& path) const override;

  // The channel's folder name, with the name searches found for it.
  std::string folder(std::string_view channel) const;

private:
  mutable Seen seen_;
};

}  // namespace pemrik_sync::live::mcp::slack
