// The YouTube copy of one Google account: the liked videos, the subscriptions and each of
// the account's playlists as Markdown documents in its YouTube folder, read whole on every
// run; a playlist keeps the file it was first given. The Google account sync runs it as its
// "youtube" part.
#pragma once

#include "pemrik_sync/error.hpp"
#include "pemrik_sync/google/google.hpp"
#include "pemrik_sync/gyoutube/lines.hpp"
#include "pemrik_sync/services.hpp"

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_sync::gyoutube {

// Pages stop once this many items are in.
inline constexpr std::size_t kMostItems = 20'000;

struct YouTubeState {
  std::map<std::string, std::string> playlists;  // playlist id → drive path of its document
  bool operator==(const YouTubeState&) const = default;
};
// "sync youtube {vault} {account}".
std::string state_key(std::string_view vault, std::string_view account);
std::string to_text(const YouTubeState& state);
Result<YouTubeState> from_text(std::string_view text);

struct Items {
  std::vector<nlohmann::json> items;
  bool capped = false;  // more pages were left unread
};
// Every page of one list: the query, then maxResults 50 and the page token. A first page
// that is not found is an empty list.
Result<Items> all(const google::Google& client, std::string_view address, const google::Query& query);

Result<services::Report> sync_youtube(const services::GooglePart& part);

}  // namespace pemrik_sync::gyoutube
