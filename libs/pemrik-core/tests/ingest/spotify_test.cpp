/*
 * Checks how a Spotify play is written as a line, how its ledger key is built and which key
 * prefixes are searched for the same play, and how export times are parsed.
 */
#include "pemrik_core/ingest/spotify.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace pemrik_core::ingest::spotify {
namespace {

using namespace std::chrono;

struct Line {
  std::string title;
  std::optional<std::string> artist, album;
  std::string suffix;
  std::uint64_t played;
  bool skipped;
  std::string line;
};

TEST(SpotifyLines, APlayShowsWhatIsKnownAndItsPlayedTime) {
  // The played time is in milliseconds and cut to whole seconds: 59999 shows 0:59 and 999 shows
  // 0:00, while 0 leaves the time out. Minutes aren't carried into hours, so an hour is 60:00.
  const Line cases[] = {
      {"Song", {}, {}, "", 0, false, "**Song**"},
      {" Two\n words ", {"  "}, {" "}, "", 0, false, "**Two words**"},
      {"", {}, {}, "", 0, false, "****"},
      {"S", {"A"}, {"B"}, "", 185'000, true, "**S** \u2014 A \u00b7 B (3:05) \u00b7 skipped"},
      {"E", {}, {}, " (podcast)", 59'999, false, "**E** (podcast) (0:59)"},
      {"S", {}, {}, "", 60'000, false, "**S** (1:00)"},
      {"S", {}, {}, "", 999, false, "**S** (0:00)"},
      {"S", {}, {}, "", 3'600'000, false, "**S** (60:00)"},
  };
  for (const auto& c : cases) EXPECT_EQ(play_text(c.title, c.artist, c.album, c.suffix, c.played, c.skipped), c.line);
}

TEST(SpotifyLines, ASamePlayIsLookedForInItsMinuteAndNeighboursWhenLong) {
  // Second 119 lies in minute 1, as 119 / 60 rounds down; the key holds the minute, not the
  // second.
  const sys_seconds at{seconds{119}};
  EXPECT_EQ(play_key(at, " A  b ", "Nina"), "1|A b|Nina");
  EXPECT_EQ(play_key(at, "A", std::nullopt), "1|A|");
  EXPECT_EQ(same_play(at, "A", 120'000), (std::vector<ledger::TimedPrefix>{{at, "1|A|"}}));
  // 2024-03-01 00:00:30 UTC: the minute before lies in February.
  const sys_seconds march{seconds{1709251230}};
  // One millisecond over two minutes adds the neighbours. 1709251230 / 60 rounds down to 28487520,
  // so the minute before is 28487519 and the one after 28487521.
  const auto three = same_play(march, "A", 120'001);
  ASSERT_EQ(three.size(), 3u);
  EXPECT_EQ(three[0].second, "28487520|A|");
  EXPECT_EQ(three[1], (ledger::TimedPrefix{march - seconds{60}, "28487519|A|"}));
  EXPECT_EQ(three[2].second, "28487521|A|");
  EXPECT_EQ(entry("", "", ""), "- ****");
  EXPECT_EQ(entry("N", "", "c"), "- **N** \u00b7 c");
}

TEST(SpotifyTimes, ExportTimesReadWithOrWithoutTheirZone) {
  // The readable forms all mean 09:00 UTC. A text with seconds but no zone is refused, though one
  // without seconds passes.
  const std::pair<std::string, std::optional<std::int64_t>> cases[] = {
      {"2024-03-01T09:00:00.123Z[UTC]", 1709283600},
      {" 2024-03-01T10:00:00+01:00 ", 1709283600},
      {"2024-03-01 09:00", 1709283600},
      {"2024-03-01 09:00:00", std::nullopt},
      {"[2024-03-01 09:00]", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, seconds] : cases) {
    const auto read = parse_time(text);
    EXPECT_EQ(read ? std::optional(read->time_since_epoch().count()) : std::nullopt, seconds) << text;
  }
}

}  // namespace
}  // namespace pemrik_core::ingest::spotify
