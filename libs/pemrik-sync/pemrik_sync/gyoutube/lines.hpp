// What the YouTube copy writes of an item of the YouTube Data API: the line of a liked video,
// of a subscription and of a playlist's video, with the texts read out of the items and the
// channel links. The YouTube run and the fuzz target use them.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_sync::gyoutube {

// The text at the JSON pointer with its white space collapsed; empty for anything else.
std::string text(const nlohmann::json& value, std::string_view pointer);
// The name linked to the channel's page, or the name alone without an id.
std::string channel_link(std::string_view name, std::string_view channel_id);

std::optional<std::string> liked_line(const nlohmann::json& video);
std::optional<std::string> subscription_line(const nlohmann::json& subscription);
std::optional<std::string> playlist_line(const nlohmann::json& item);
// Lines sorted by their lower-cased text, equal ones kept in order.
void sort_subscriptions(std::vector<std::string>& lines);

}  // namespace pemrik_sync::gyoutube
