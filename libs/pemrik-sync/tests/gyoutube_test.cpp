// The YouTube copy end to end through sync-driver: liked videos, subscriptions and two
// playlists of one title, then a rename that keeps the file and a list that fails.
#include "pemrik_sync/gyoutube.hpp"

#include "google_fixture.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace pemrik_sync {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::kGoogleAccount;
using testing::read_file;

json playlist(std::string id, std::string title) { return {{"id", id}, {"snippet", {{"title", title}}}}; }
json item(std::string video, std::string title) {
  return {{"contentDetails", {{"videoId", video}}}, {"snippet", {{"title", title}}}};
}

class YouTubeSync : public testing::GoogleSyncTest {
protected:
  YouTubeSync() : GoogleSyncTest({"youtube"}) {}
  fs::path folder() { return part_folder("youtube"); }
};

TEST_F(YouTubeSync, ListsBecomeDocumentsAndPlaylistsKeepTheirFiles) {
  json liked = json::array();
  for (int i = 0; i < 60; ++i) liked.push_back({{"id", "v" + std::to_string(i)}, {"snippet", {{"title", "Song " + std::to_string(i)}}}});
  start_fake({{"youtube",
               {{"liked", liked},
                {"subscriptions", {{{"snippet", {{"title", "beta"}}}}, {{"snippet", {{"title", "Alpha"}}}}}},
                {"playlists", {playlist("PL2", "Mix"), playlist("PL1", "Mix"), playlist("PL3", "Gone list")}},
                {"items", {{"PL1", {item("a", "First")}}, {"PL2", {item("b", "Second")}}}}}}});
  const auto first = run_part("youtube");
  EXPECT_TRUE(first["ok"]) << first;
  const auto m = folder();
  const auto likes = read_file(m / "liked videos.md");
  EXPECT_NE(likes.find("videos: 60"), std::string::npos) << likes;
  EXPECT_NE(likes.find("- [Song 59](https://youtu.be/v59)"), std::string::npos);
  EXPECT_NE(read_file(m / "subscriptions.md").find("- Alpha\n- beta"), std::string::npos);
  EXPECT_NE(read_file(m / "playlists" / "Mix.md").find("[First]"), std::string::npos);
  EXPECT_NE(read_file(m / "playlists" / "Mix (2).md").find("[Second]"), std::string::npos);
  // The first page of a playlist's items is not found: an empty playlist.
  EXPECT_NE(read_file(m / "playlists" / "Gone list.md").find("videos: 0"), std::string::npos);

  // A renamed playlist keeps its file; a failing list is a warning and its document stays.
  control({{"youtube", {{"rename", {{"PL1", "Road trip"}}}}},
           {"fail", json::array({{{"path", "/youtube/v3/subscriptions"}, {"status", 400}, {"times", 9}}})}});
  const auto second = run_part("youtube");
  EXPECT_TRUE(second["ok"]) << second;
  ASSERT_EQ(second["warnings"].size(), 1u) << second;
  EXPECT_NE(read_file(m / "playlists" / "Mix.md").find("# Road trip"), std::string::npos);
  EXPECT_FALSE(fs::exists(m / "playlists" / "Road trip.md"));
  EXPECT_TRUE(fs::exists(m / "subscriptions.md"));
}

}  // namespace
}  // namespace pemrik_sync
