/*
 * Checks how a Reddit permalink becomes a labelled Markdown list item and how Reddit's exported
 * times are read. The tests call the reader directly with literal input and share no state.
 */
#include "pemrik_core/ingest/reddit.hpp"

#include <gtest/gtest.h>

namespace pemrik_core::ingest::reddit {
namespace {

TEST(RedditPermalinks, AreLabelledByTheirSubredditAndPost) {
  // The label comes from the URL path alone: underscores in the title part become spaces, and an
  // id after the title, or after the word comment, adds "(comment)". A link of another shape is
  // its own label, and a bare path gets the www host.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"/r/cooking/comments/abc123/best_bread/",
       "- [r/cooking: best bread](https://www.reddit.com/r/cooking/comments/abc123/best_bread/)"},
      {"https://www.reddit.com/r/cooking/comments/abc123/best_bread/def456/?context=3",
       "- [r/cooking: best bread (comment)](https://www.reddit.com/r/cooking/comments/abc123/best_bread/def456/?context=3)"},
      {"https://old.reddit.com/r/cooking/comments/abc123/comment/def456/",
       "- [r/cooking (comment)](https://old.reddit.com/r/cooking/comments/abc123/comment/def456/)"},
      {"https://www.reddit.com/r/cooking/comments/abc123/", "- [r/cooking](https://www.reddit.com/r/cooking/comments/abc123/)"},
      {"https://www.reddit.com/user/ann/", "- [https://www.reddit.com/user/ann/](https://www.reddit.com/user/ann/)"},
      {"https://example.com/a", "- [https://example.com/a](https://example.com/a)"},
      {"  ", std::nullopt},
  };
  for (const auto& [permalink, line] : cases)
    EXPECT_EQ(permalink_line({{"permalink", permalink}}), line) << permalink;
  EXPECT_FALSE(permalink_line({}));
}

TEST(RedditTimes, AreUtcWithOrWithoutAnOffset) {
  using namespace std::chrono;
  const sys_seconds noon = sys_days{year{2023} / May / day{1}} + hours{12} + minutes{34} + seconds{56};
  EXPECT_EQ(parse_time("2023-05-01 12:34:56 UTC"), noon);
  EXPECT_EQ(parse_time(" 2023-05-01 12:34:56 UTC UTC "), noon);
  // 14:34:56 at +02:00 is two hours earlier in UTC, so it equals noon's 12:34:56.
  EXPECT_EQ(parse_time("2023-05-01T14:34:56+02:00"), noon);
  EXPECT_FALSE(parse_time("2023-05-01"));
}

}  // namespace
}  // namespace pemrik_core::ingest::reddit
