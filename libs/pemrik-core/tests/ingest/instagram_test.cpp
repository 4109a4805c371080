/*
 * Passes activity_items one JSON document with records in several layouts and checks that they
 * reduce to the same time, owner and address.
 */
#include "pemrik_core/ingest/instagram.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace pemrik_core::ingest::instagram {
namespace {

using nlohmann::json;

TEST(InstagramActivity, TheOlderAndTheNewerFormGiveTheSameItem) {
  const auto items = activity_items(json::parse(R"({"likes_media_likes": [
      {"title": "bob", "string_list_data": [{"href": "https://i/p/A/", "timestamp": 1700000000}]},
      {"timestamp": 1700000000, "label_values": [
         {"label": "URL", "value": "https://i/p/A/"},
         {"title": "Owner", "dict": [{"dict": [{"label": "Name", "value": "Bob"}, {"label": "Username", "value": " bob "}]}]}]},
      {"string_map_data": {"Saved on": {"timestamp": 1700000001}}},
      {"title": "no time", "string_list_data": [{"href": "https://i/p/B/"}]}]})"),
                                    {"likes_media_likes"});
  // Four records go in and three come out: the one without a timestamp is dropped.
  ASSERT_EQ(items.size(), 3u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(items[i].at, 1700000000);
    // In the newer form the owner sits two "dict" levels down; the trimmed Username is taken, not
    // the display name "Bob".
    EXPECT_EQ(items[i].owner, "bob");
    EXPECT_EQ(items[i].address, "https://i/p/A/");
  }
  EXPECT_EQ(items[2].at, 1700000001);
  EXPECT_FALSE(items[2].owner);
  EXPECT_FALSE(items[2].address);
}

}  // namespace
}  // namespace pemrik_core::ingest::instagram
