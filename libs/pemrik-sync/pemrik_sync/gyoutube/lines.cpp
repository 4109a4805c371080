/*
 * Turns JSON items of the YouTube Data API into Markdown list lines. Every lookup goes through
 * at_pointer, which gives null instead of throwing, so items with missing or oddly typed members
 * lose a part of their line or the whole line but don't stop the run. An empty optional tells the
 * caller to leave the item out.
 */
#include "pemrik_sync/gyoutube/lines.hpp"

#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/ingest/read/hosts.hpp"
#include "pemrik_core/unicode.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace pemrik_sync::gyoutube {
namespace {

using nlohmann::json;
namespace hosts = pemrik_core::ingest::hosts;
using pemrik_core::filing::doc::link;

// The result points into `value` and must not outlive it. A malformed pointer makes the JSON
// library throw, which counts as not found here.
const json* at_pointer(const json& value, std::string_view pointer) {
  try {
    const json::json_pointer where{std::string(pointer)};
    if (!value.contains(where)) return nullptr;
    return &value.at(where);
  } catch (const json::exception&) {
    return nullptr;
  }
}

std::string video_link(std::string_view id) { return std::string(hosts::kYouTubeVideoLink) + std::string(id); }

}  // namespace

std::string text(const json& value, std::string_view pointer) {
  const auto* found = at_pointer(value, pointer);
  if (!found || !found->is_string()) return {};
  return pemrik_core::unicode::collapse_white_space(found->get<std::string>());
}

std::string channel_link(std::string_view name, std::string_view channel_id) {
  if (channel_id.empty()) return std::string(name);
  return link(name, std::string(hosts::kYouTubeChannelPage) + std::string(channel_id));
}

std::optional<std::string> liked_line(const json& video) {
  const auto* id = at_pointer(video, "/id");
  // The id is what the link is built from, so a video without one gives no line; a missing channel
  // just shortens it.
  if (!id || !id->is_string()) return std::nullopt;
  std::string line = "- " + link(text(video, "/snippet/title"), video_link(id->get<std::string>()));
  if (const auto channel = text(video, "/snippet/channelTitle"); !channel.empty())
    line += " — " + channel_link(channel, text(video, "/snippet/channelId"));
  return line;
}

std::optional<std::string> subscription_line(const json& subscription) {
  const auto title = text(subscription, "/snippet/title");
  if (title.empty()) return std::nullopt;
  return "- " + channel_link(title, text(subscription, "/snippet/resourceId/channelId"));
}

std::optional<std::string> playlist_line(const json& item) {
  const json* id = at_pointer(item, "/contentDetails/videoId");
  // The second place is tried when the first is absent. An id that is there but not a string is
  // not replaced, and the item is left out.
  if (!id) id = at_pointer(item, "/snippet/resourceId/videoId");
  if (!id || !id->is_string()) return std::nullopt;
  const auto video = id->get<std::string>();
  auto title = text(item, "/snippet/title");
  // A video without a title is shown by its short address, so the link still has words to click.
  if (title.empty()) title = std::string(hosts::kYouTubeShort) + "/" + video;
  std::string line = "- " + link(title, video_link(video));
  if (const auto owner = text(item, "/snippet/videoOwnerChannelTitle"); !owner.empty()) line += " — " + owner;
  // The first ten characters of the timestamp are its YYYY-MM-DD day; a shorter text is kept
  // whole.
  if (const auto published = text(item, "/snippet/publishedAt"); !published.empty())
    line += " · added " + published.substr(0, 10);
  return line;
}

void sort_subscriptions(std::vector<std::string>& lines) {
  std::vector<std::pair<std::string, std::string>> keyed;
  // std::move is just a cast here: the lower-cased key is made from the line before emplace_back
  // empties it. The key is the whole line, link markup included.
  for (auto& line : lines) keyed.emplace_back(pemrik_core::unicode::lower(line), std::move(line));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  lines.clear();
  for (auto& [key, line] : keyed) lines.push_back(std::move(line));
}

}  // namespace pemrik_sync::gyoutube
