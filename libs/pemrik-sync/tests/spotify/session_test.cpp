#include "pemrik_sync/spotify/session.hpp"

#include "pemrik_sync/state.hpp"

#include "pemrik_core/ingest/spotify.hpp"

#include "spotify_fixture.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace pemrik_sync::spotify {
namespace {

using nlohmann::json;
using pemrik_sync::testing::answer;
using pemrik_sync::testing::read_file;
using pemrik_sync::testing::route;
using pemrik_sync::testing::write_file;
namespace fs = std::filesystem;

class SpotifySync : public testing::SpotifyTest {
protected:
  std::unique_ptr<Session> open() {
    auto session = Session::open(client(), drive(), "personal", "Alex", [this](const Progress& p) { said_.push_back(p.phase); });
    EXPECT_TRUE(session) << session.error().message();
    return session ? std::move(*session) : nullptr;
  }
  Result<Report> run(std::string_view part) { return open()->sync(part); }
  fs::path account() const { return root() / "personal" / "spotify" / "Alex"; }
  std::size_t asked(std::string_view path) const {
    const auto paths = api_->paths();
    return static_cast<std::size_t>(std::count(paths.begin(), paths.end(), path));
  }
  std::vector<std::string> said_;
};

json artist(std::string name) { return {{"name", name}}; }
json song(std::string name, std::string by) {
  json s = {{"name", name}, {"artists", json::array()}};
  if (!by.empty()) s["artists"].push_back(artist(by));
  return s;
}

TEST_F(SpotifySync, TopListsEveryRangeThatHasLines) {
  api_->script({route("/v1/me/top/artists", {answer(200, {{"items", json::array({artist("Nina"), artist("Otis")})}})},
                      {{"time_range", "short_term"}}),
                route("/v1/me/top/tracks", {answer(200, {{"items", json::array({song("Feeling  Good", "Nina"), song("Alone", "")})}})},
                      {{"time_range", "short_term"}}),
                route("/v1/me/top/artists", {answer(200, {{"items", json::array()}})}),
                route("/v1/me/top/tracks", {answer(200, {{"items", json::array({song("Try", "Otis")})}})},
                      {{"time_range", "medium_term"}}),
                route("/v1/me/top/tracks", {answer(200, json::object())})});
  auto got = run("top");
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(read_file(account() / "top.md"),
            "---\nservice: \"Spotify\"\n---\n\n# Spotify top artists and songs\n\n"
            "## Top artists — last 4 weeks\n\n1. Nina\n2. Otis\n\n"
            "## Top songs — last 4 weeks\n\n1. **Feeling Good** — Nina\n2. **Alone** — \n\n"
            "## Top songs — last 6 months\n\n1. **Try** — Otis\n");
  EXPECT_EQ(api_->log().size(), 6u);
  EXPECT_EQ(api_->log()[0]["query"], json({{"time_range", "short_term"}, {"limit", "50"}}));
}

TEST_F(SpotifySync, UnknownPartsFailButTheStateIsSaved) {
  for (const auto* part : {"Top", "podcasts"}) {
    auto got = run(part);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), fmt::format("Spotify has nothing called \"{}\"", part));
  }
  EXPECT_TRUE(fs::exists(state::state_file(drive(), state_key("personal", "Alex"))));
}

TEST_F(SpotifySync, APartialLibraryIsWrittenOnlyWhenThereIsNoneYet) {
  const json songs = {{"items", json::array({{{"track", {{"name", "Song"}, {"artists", json::array({artist("Ann")})}, {"album", {{"name", "LP"}}}}}}})}};
  api_->script({route("/v1/me/tracks", {answer(200, songs)}), route("/v1/me/albums", {answer(200, {{"items", json::array()}})}),
                route("/v1/me/following", {answer(200, {{"artists", {{"items", json::array({artist("Bo")})}}}})}),
                route("/v1/me/shows", {answer(404, {{"error", {{"status", 404}, {"message", "gone"}}}})})});
  auto first = run("library");
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(first->warnings, std::vector<std::string>{"Spotify couldn't find it (404 Not Found: gone)"});
  const std::string written = read_file(account() / "library.md");
  EXPECT_NE(written.find("## Saved songs (1)\n\n- **Song** — Ann · LP"), std::string::npos) << written;
  EXPECT_EQ(written.find("Podcasts"), std::string::npos);

  auto second = run("library");
  ASSERT_FALSE(second);
  EXPECT_EQ(read_file(account() / "library.md"), written);

  // A saved-episodes section an import wrote survives the rewrite.
  api_->script({route("/v1/me/tracks", {answer(200, songs)}), route("/v1/me/albums", {answer(200, {{"items", json::array()}})}),
                route("/v1/me/following", {answer(200, {{"artists", {{"items", json::array()}}}})}),
                route("/v1/me/shows", {answer(200, {{"items", json::array()}})})});
  write_file(account() / "library.md", written + "## Saved episodes (1)\n\n- **Ep** — Show  \n\n## Other (1)\n\nx\n");
  ASSERT_TRUE(run("library"));
  const std::string kept = read_file(account() / "library.md");
  EXPECT_TRUE(kept.ends_with("## Saved episodes (1)\n\n- **Ep** — Show\n")) << kept;
  EXPECT_EQ(kept.find("## Other"), std::string::npos);
}

TEST_F(SpotifySync, ALibraryListCutAtItsBoundSaysSoInTheReport) {
  json songs = json::array();
  for (int i = 0; i < 50'000; ++i) songs.push_back({{"track", {{"name", fmt::format("s{}", i)}}}});
  const json empty = {{"items", json::array()}};
  api_->script({route("/v1/me/tracks", {answer(200, {{"items", songs}, {"next", "{base}/v1/me/tracks?offset=50000"}})}),
                route("/v1/me/albums", {answer(200, empty)}),
                route("/v1/me/following", {answer(200, {{"artists", empty}})}),
                route("/v1/me/shows", {answer(200, empty)})});
  auto got = run("library");
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->warnings,
            std::vector<std::string>{"Spotify's saved songs went on past 50,000, so only the first 50,000 were kept"});
  EXPECT_EQ(asked("/v1/me/tracks"), 1u);
}

TEST_F(SpotifySync, RecentPlaysAreFiledOnceIntoTheLedger) {
  const json plays = {{"items",
                       json::array({{{"played_at", "2026-02-03T10:00:30.250Z"},
                                     {"track", {{"name", "Long"}, {"duration_ms", 200000}, {"artists", json::array({artist("Ann")})},
                                                {"album", {{"name", "LP"}, {"artists", json::array({artist("Various")})}}}}}},
                                    {{"played_at", "2026-02-03T11:00:00Z"},
                                     {"track", {{"name", "Chapter 1"}, {"type", "episode"}, {"show", {{"name", "The Show"}}}}}},
                                    {{"played_at", "yesterday"}, {"track", {{"name", "Bad time"}}}},
                                    {{"played_at", "2026-02-03T12:00:00Z"}, {"track", nullptr}},
                                    {{"played_at", "2026-02-03T13:00:00Z"}, {"track", {{"name", " "}}}}})}};
  api_->script({route("/v1/me/player/recently-played", {answer(200, plays)})});
  auto first = run("listening");
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(first->added, 2u);
  EXPECT_EQ(first->unchanged, 0u);
  std::string month;
  for (const auto& entry : fs::recursive_directory_iterator(account() / "listening")) {
    if (entry.is_regular_file()) month += read_file(entry.path());
  }
  EXPECT_NE(month.find("**Long** — Ann · LP"), std::string::npos) << month;
  EXPECT_NE(month.find("**Chapter 1** — The Show (podcast)"), std::string::npos) << month;
  EXPECT_EQ(load_state(drive(), state_key("personal", "Alex"))->last_played, 1'770'116'400'000);

  auto second = run("listening");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->added, 0u);
  EXPECT_EQ(second->unchanged, 2u);
}

TEST_F(SpotifySync, PlaylistsAreReadOnlyWhenChangedAndForeignOnesGetANote) {
  const auto playlist = [](std::string id, std::string name, std::string owner, std::string snapshot) {
    return json{{"id", id}, {"name", name}, {"owner", {{"id", owner}}}, {"snapshot_id", snapshot},
                {"description", "Fish &amp; chips"}, {"items", {{"total", 7}}}};
  };
  json list = json::array({playlist("p2", "Mix", "me", "s1"), playlist("p1", "Mix", "me", "s1"),
                           playlist("p3", "", "someone", "s1"), playlist("p4", "Broken", "me", "s1"),
                           playlist("../p5", "Hostile", "me", "s1")});
  const json items = {{"items", json::array({{{"added_at", "2021-03-04T05:06:07Z"}, {"item", nullptr},
                                              {"track", {{"name", "Song"}, {"artists", json::array({artist("Ann")})}, {"album", {{"name", "LP"}}}}}},
                                             {{"added_at", "2021-03-05T00:00:00Z"}}})}};
  const auto script = [&] {
    api_->script({route("/v1/me", {answer(200, {{"id", "me"}})}), route("/v1/me/playlists", {answer(200, {{"items", list}})}),
                  route("/v1/playlists/p1/items", {answer(200, items)}), route("/v1/playlists/p2/items", {answer(200, items)}),
                  route("/v1/playlists/p4/items", {answer(404, {{"error", {{"status", 404}, {"message", "gone"}}}})})});
  };
  script();
  auto first = run("playlists");
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_TRUE(fs::exists(account() / "playlists" / "Mix.md"));
  EXPECT_TRUE(fs::exists(account() / "playlists" / "Mix (2).md"));
  EXPECT_NE(read_file(account() / "playlists" / "Mix.md").find("- **Song** — Ann · LP · added 2021-03-04"), std::string::npos)
      << read_file(account() / "playlists" / "Mix.md");
  const std::string foreign = read_file(account() / "playlists" / "Untitled playlist.md");
  EXPECT_NE(foreign.find("Fish & chips"), std::string::npos) << foreign;
  EXPECT_NE(foreign.find("(this one has 7)."), std::string::npos) << foreign;
  EXPECT_EQ(asked("/v1/playlists/p3/items"), 0u);
  ASSERT_EQ(first->warnings.size(), 2u);
  EXPECT_EQ(first->warnings[1], "Broken: Spotify couldn't find it (404 Not Found: gone)");
  for (const auto& path : api_->paths()) EXPECT_EQ(path.find(".."), std::string::npos) << path;
  auto state = load_state(drive(), state_key("personal", "Alex")).value();
  EXPECT_EQ(state.user_id, "me");
  EXPECT_EQ(state.playlists.at("p4").snapshot, "");
  EXPECT_EQ(state.playlists.at("p1").path, "/personal/spotify/Alex/playlists/Mix.md");

  // Unchanged playlists cost no request; the failed one and a deleted document are read again.
  fs::remove(account() / "playlists" / "Mix (2).md");
  api_->clear_log();
  said_.clear();
  script();
  auto second = run("playlists");
  ASSERT_TRUE(second);
  EXPECT_EQ(asked("/v1/playlists/p1/items"), 0u);
  EXPECT_EQ(asked("/v1/playlists/p2/items"), 1u);
  EXPECT_EQ(asked("/v1/playlists/p4/items"), 1u);
  EXPECT_EQ(std::count(said_.begin(), said_.end(), "Reading Mix"), 1);
  EXPECT_TRUE(fs::exists(account() / "playlists" / "Mix (2).md"));
}

TEST_F(SpotifySync, FinishNamesTheFoldersUserOnlyOnceItIsKnown) {
  api_->script({route("/v1/me", answer(200, {{"id", "u1"}})), route("/v1/me/playlists", answer(200, {{"items", json::array()}}))});
  auto unknown = open();
  ASSERT_TRUE(unknown->finish());
  EXPECT_EQ(folder_user(drive(), "personal", "Alex").value(), std::nullopt);
  auto known = open();
  ASSERT_TRUE(known->sync("playlists"));
  ASSERT_TRUE(known->finish());
  EXPECT_EQ(pemrik_core::ingest::spotify::folder_user(drive(), "personal", "Alex").value(), "u1");
}

TEST_F(SpotifySync, SectionAndExportItems) {
  EXPECT_EQ(section("## Saved episodes (3)\na\n## Next", "Saved episodes"), "## Saved episodes (3)\na");
  EXPECT_EQ(section("x\n## Saved episodes (1)\n\nb  \n", "Saved episodes"), "## Saved episodes (1)\n\nb");
  EXPECT_FALSE(section("## Saved episodes\n", "Saved episodes"));
  EXPECT_EQ(export_item({{"is_local", true}, {"track", {{"uri", ""}, {"name", "Home demo"}}}}),
            json({{"localTrack", {{"uri", "Home demo"}}}, {"addedDate", ""}}));
  EXPECT_EQ(export_item({{"item", {{"type", "episode"}, {"name", "E"}, {"show", {{"name", "S"}}}}}, {"added_at", "2021-03-04T05:06:07Z"}}),
            json({{"episode", {{"episodeName", "E"}, {"showName", "S"}}}, {"addedDate", "2021-03-04"}}));
  EXPECT_FALSE(export_item({{"item", nullptr}}));
  EXPECT_FALSE(export_item(json::array()));
}

}  // namespace
}  // namespace pemrik_sync::spotify
