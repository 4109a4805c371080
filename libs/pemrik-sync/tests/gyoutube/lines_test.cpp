/*
 * Checks how YouTube API items become Markdown list lines, and the order of subscription lines.
 * Each function takes one JSON item and gives either a line or nothing when the item lacks what
 * the line needs.
 */
#include "pemrik_sync/gyoutube/lines.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace pemrik_sync::gyoutube {
namespace {

using nlohmann::json;

TEST(YouTubeLines, LikedVideosSubscriptionsAndPlaylistItems) {
  EXPECT_EQ(liked_line({{"id", "v1"}, {"snippet", {{"title", " A  song "}, {"channelTitle", "Band"}, {"channelId", "UC1"}}}}),
            "- [A song](https://youtu.be/v1) — [Band](https://www.youtube.com/channel/UC1)");
  // Missing parts degrade the line instead of dropping it: no title leaves empty brackets, and no
  // channel id leaves the channel name unlinked.
  EXPECT_EQ(liked_line({{"id", "v2"}, {"snippet", {{"channelTitle", "Band"}}}}), "- [](https://youtu.be/v2) — Band");
  EXPECT_FALSE(liked_line({{"id", 5}}));

  EXPECT_EQ(subscription_line({{"snippet", {{"title", "Chan"}, {"resourceId", {{"channelId", "UC2"}}}}}}),
            "- [Chan](https://www.youtube.com/channel/UC2)");
  EXPECT_EQ(subscription_line({{"snippet", {{"title", "Bare"}}}}), "- Bare");
  EXPECT_FALSE(subscription_line({{"snippet", {{"title", "  "}}}}));

  EXPECT_EQ(playlist_line({{"contentDetails", {{"videoId", "v3"}}},
                           {"snippet", {{"title", "Tune"}, {"videoOwnerChannelTitle", "Owner"},
                                        {"publishedAt", "2024-01-31T10:00:00Z"}}}}),
            "- [Tune](https://youtu.be/v3) — Owner · added 2024-01-31");
  // Without contentDetails the id comes from resourceId, and without a title the short address
  // serves as link text.
  EXPECT_EQ(playlist_line({{"snippet", {{"resourceId", {{"videoId", "v4"}}}}}}), "- [youtu.be/v4](https://youtu.be/v4)");
  // A video id of the wrong type is not looked for elsewhere.
  EXPECT_FALSE(playlist_line({{"contentDetails", {{"videoId", 4}}}, {"snippet", {{"resourceId", {{"videoId", "v4"}}}}}}));
}

TEST(YouTubeLines, SubscriptionsSortByTheirLowerCasedLines) {
  // Lower-casing matters: "[" sorts before "a" but after "A", so unlowered lines would put "-
  // Alpha" ahead of the linked ones.
  std::vector<std::string> lines = {"- beta", "- [Alpha](x)", "- Alpha", "- [alpha](y)"};
  sort_subscriptions(lines);
  EXPECT_EQ(lines, (std::vector<std::string>{"- [Alpha](x)", "- [alpha](y)", "- Alpha", "- beta"}));
}

}  // namespace
}  // namespace pemrik_sync::gyoutube
