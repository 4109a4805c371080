/*
 * Checks how watch and search histories, comment tables and playlists are recognised and read from
 * small inputs built in place. Titles lose their verb, file names and captions are matched in
 * several languages, and HTML cells and JSON elements become activities plus counts of what was
 * skipped. Tables are tried both with known headers and with nothing but the shape of their values
 * to go by. The tests share no state; page_cell builds the HTML for the one page test.
 */
#include "pemrik_core/ingest/youtube.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>

namespace pemrik_core::ingest::youtube {
namespace {

// The verb goes from one side at most: "Angesehen: Brot angesehen" loses its prefix and keeps the
// ending. Where nothing would be left, as with "Watched" alone, the trimmed title stays, so a
// cleaned title isn't empty.
TEST(YouTubeTitles, TheVerbIsTakenFromEitherSideInTheExportsLanguages) {
  const std::pair<std::string, std::string> cases[] = {
      {"Watched Bread", "Bread"},
      {"Watched", "Watched"},
      {"Watched   ", "Watched"},
      {"Sie haben Brot angesehen", "Brot"},
      {"Je hebt Brood bekeken", "Brood"},
      {"Angesehen: Brot angesehen", "Brot angesehen"},
      {"Pan を視聴しました", "Pan"},
      {"Pan을(를) 시청함", "Pan"},
      {" angesehen", "angesehen"},
      {"Vous avez regardé Pain", "Pain"},
      {"已观看 面包", "面包"},
      {"Plain title", "Plain title"},
  };
  for (const auto& [title, cleaned] : cases) EXPECT_EQ(without_verb(title), cleaned) << title;
  // No-break spaces and line breaks count as blanks, and a run of them becomes one space.
  EXPECT_EQ(clean_title("a\u00a0\u00a0b \n c"), "a b c");
}

TEST(YouTubeHistories, FilesAreToldByTheirNamesInManyLanguages) {
  EXPECT_EQ(history_by_name("wiedergabeverlauf.html"), Kind::Watch);
  EXPECT_EQ(history_by_name("historique des vide\u0301os regarde\u0301es.json"), Kind::Watch);  // decomposed
  EXPECT_EQ(history_by_name("検索履歴.html"), Kind::Search);
  // The name must match as a whole, extension included: neither a .csv nor a copy numbered "(1)"
  // passes.
  EXPECT_EQ(history_by_name("watch-history.csv"), Kind::Neither);
  EXPECT_EQ(history_by_name("watch-history (1).json"), Kind::Neither);
  EXPECT_TRUE(says_ads("Von GOOGLE-ANZEIGEN"));
  EXPECT_TRUE(says_ads("Реклама"));
  EXPECT_FALSE(says_ads("YouTube"));
}

// Builds one activity cell: the body holds link and time, the caption the product or ad note.
// Without a caption that part is still there, but empty.
std::string page_cell(const std::string& body, const std::string& caption = "") {
  return "<div class=\"outer-cell x\"><div class=\"header-cell a\"><p class=\"t\">YouTube</p></div>"
         "<div class=\"content-cell b mdl-typography--body-1\">" + body + "</div>"
         "<div class=\"content-cell c mdl-typography--caption\">" + caption + "</div></div>";
}

TEST(YouTubeHistories, CellsAreReadAloneAndAdsLeftOutUncounted) {
  const std::string link = "Watched <a href=\"https://www.youtube.com/watch?v=a\">A &amp; B</a>";
  const auto page = page_cell(link + "<br>Jan 5, 2025, 9:30:12 AM UTC", "<b>Products:</b> YouTube") +
                    page_cell(link + "<br>Jan 5, 2025, 9:31:00 AM UTC", "<b>D\u00e9tails&nbsp;:</b>") +
                    page_cell(link + "<br>Jan 5, 2025, 9:32:00 AM UTC", "<b>Why</b> <i>From</i> Google Ads") +
                    page_cell(link) +
                    // A cell cut off before its end gives nothing and costs the next cell nothing.
                    "<div class=\"outer-cell\"><div class=\"content-cell mdl-typography--body-1\">" + link +
                    page_cell("no link<br>Jan 5, 2025, 9:33:00 AM UTC");
  const auto read = activities_from_page(page);
  // Of the cells, one is a plain activity. The two with a details or ads caption and the one cut
  // off appear in no count, so the two counts below belong to the cell without a time and the cell
  // without a link.
  ASSERT_EQ(read.activities.size(), 1u);
  EXPECT_EQ(read.activities[0].title, "A & B");
  // 5 January 2025 begins at 1736035200 in UTC; 9:30:12 adds 34212 seconds.
  EXPECT_EQ(read.activities[0].at, std::chrono::sys_seconds{std::chrono::seconds{1736069412}});
  EXPECT_EQ(read.skipped.undated, 1u);
  EXPECT_EQ(read.skipped.unlinked, 1u);
  EXPECT_TRUE(activities_from_page("<html>no cells</html>").activities.empty());
}

TEST(YouTubeHistories, AJsonHistoryNeedsTheShapeAmongItsFirstTwentyElements) {
  auto history = nlohmann::json::array();
  for (int i = 0; i < 20; ++i) history.push_back({{"time", "2025-01-01T00:00:00Z"}});
  history.push_back({{"time", "2025-01-01T00:00:00Z"}, {"title", "Watched x"}, {"titleUrl", "https://y"}});
  EXPECT_TRUE(activities_from_json(history).activities.empty());
  // With one element gone, the complete one moves from place 21 to place 20 and the array is
  // accepted. The other 19 then count as unlinked.
  history.erase(history.begin());
  EXPECT_EQ(activities_from_json(history).activities.size(), 1u);
  EXPECT_EQ(activities_from_json(history).skipped.unlinked, 19u);
}

using Rows = std::vector<std::vector<std::string>>;

TEST(YouTubeTables, CommentsAreFoundByHeaderOrByContent) {
  const Rows english = {{"Comment ID", "Comment Create Timestamp", "Video ID", "Comment Text"},
                        {"c", "2025-01-05T12:00:00Z", "AAAAAAAAAAA", "{\"text\":\"a\"},{\"text\":\"b\"}"},
                        {"c", "2025-01-05T12:00:00Z", "", "{\"text\":\"no video\"}"},
                        {"c", "2025-01-05T12:00:00Z", "AAAAAAAAAAA", "  "}};
  const auto read = comments_from_rows(english);
  ASSERT_TRUE(read);
  // The row without a video and the row with blank text are dropped; the remaining text is joined
  // from its two JSON fragments.
  ASSERT_EQ(read->size(), 1u);
  EXPECT_EQ((*read)[0].text, "ab");
  const Rows foreign = {{"x", "y", "z"}, {"AAAAAAAAAAA", "{\"text\":\"hi\"}", "2025-01-05T12:00:00+01:00"}};
  ASSERT_TRUE(comments_from_rows(foreign));
  // No header is known here, so the columns are found by their values. 12:00 at +01:00 is 11:00
  // UTC.
  EXPECT_EQ(comments_from_rows(foreign)->front().at.time_since_epoch().count(), 1736074800);
  // Without a timestamp column the rows aren't taken for comments.
  EXPECT_FALSE(comments_from_rows(Rows{{"a", "b"}, {"AAAAAAAAAAA", "text"}}));
}

TEST(YouTubeTables, APlaylistIsToldByItsFolderOrItsDatedRows) {
  const Rows bare = {{"Video ID"}, {"AAAAAAAAAAA"}};
  const Rows dated = {{"AAAAAAAAAAA", "2025-01-01T10:00:00+00:00"}};
  EXPECT_TRUE(is_playlist("takeout/youtube/playlists/road trip.csv", bare));
  EXPECT_FALSE(is_playlist("takeout/youtube/other/road trip.csv", bare));
  EXPECT_TRUE(is_playlist("anywhere/road trip.csv", dated));
  // The list of playlists itself is refused by its name, even with dated rows in the right folder.
  EXPECT_FALSE(is_playlist("takeout/youtube/playlists/playlists.csv", dated));
  EXPECT_FALSE(is_playlist("x.csv", Rows{{"AAAAAAAAAAA", "2025/01/01"}}));
  EXPECT_FALSE(is_video_id("AAAAAAAAAA"));
  // An id has eleven characters, counted after the blanks around it are trimmed; ten are too few.
  EXPECT_TRUE(is_video_id(" a-_AAAAAAA9 "));
}

}  // namespace
}  // namespace pemrik_core::ingest::youtube
