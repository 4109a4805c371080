// The GitHub and Spotify syncs end to end, as a user runs them: sync-driver in its own
// process with the real Secret Service (GNOME Keyring in a private D-Bus session), the
// scripted fake as GitHub's and Spotify's APIs and oauth2-mock-server as Spotify's token
// address.
#include "../node_fake.hpp"
#include "../scripted_fake.hpp"
#include "../sync_fixture.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <thread>

namespace pemrik_sync {
namespace {

using nlohmann::json;
using testing::answer;
using testing::read_file;
using testing::route;
using testing::shell;
using testing::write_file;
namespace fs = std::filesystem;

// The path goes into a shell command, where the single quotes keep a path with spaces in one
// argument. Nothing inside is escaped, so the path itself must hold no single quote.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Works from outside the program: a test runs commands through the shell and then looks at what
// they left behind, which is vault files, keyring entries and the requests the fakes logged.
class GitHubSpotifyRuns : public testing::SyncDriveTest {
protected:
  // GTEST_SKIP returns before the drive is made, yet GoogleTest still calls TearDown after a skip.
  // That is why both methods start with the same check of the variable.
  void SetUp() override {
    if (!std::getenv("PEMRIK_SECRET_SERVICE")) GTEST_SKIP() << "runs inside the keyring session of its CTest";
    SyncDriveTest::SetUp();
    ASSERT_TRUE(api_.ready());
    ASSERT_TRUE(tokens_.port());
    // Both services can share one fake because their paths don't meet: the GitHub routes begin
    // with /user, /repos, /search or /gists, the Spotify ones with /v1. The token address goes to
    // the other server.
    write_file(folder_.path() / "endpoints.json",
               json{{"github_api", api_.base()}, {"spotify_api", api_.base()}, {"spotify_token", tokens_.url("/token")}}.dump());
  }
  void TearDown() override {
    if (!std::getenv("PEMRIK_SECRET_SERVICE")) return;
    // Secrets sit in the keyring, not in the drive's folder, so one left behind would still be
    // there for a later test of the same session. The result is dropped because a test may have
    // stored neither name, or deleted it already.
    for (const auto* name : {"github:ann", "spotify:alex"}) (void)driver(std::string("secret delete ") + name);
  }
  // Standard error is thrown away, so the output is standard output alone, which sync() parses as
  // JSON. The command is spliced in as it stands: an argument with spaces brings its own quotes,
  // as in --token ' tok '.
  testing::Shell driver(const std::string& command) {
    return shell(PEMRIK_SYNC_DRIVER " --drive " + quoted(root()) + " --endpoints " +
                 quoted(folder_.path() / "endpoints.json") + " " + command + " 2>/dev/null");
  }
  // One sync run of the name; its report line.
  json sync(const std::string& name) {
    const auto ran = driver("sync " + name);
    EXPECT_EQ(ran.status, 0) << ran.out;
    // With exceptions switched off, output that isn't JSON gives a discarded value here instead of
    // throwing.
    return json::parse(ran.out, nullptr, false);
  }
  // A failed lookup gives an empty string, which is how a test sees that a secret is gone. On
  // success the first line is taken, without its line break.
  std::string secret(const std::string& name) {
    const auto got = driver("secret get " + name);
    return got.status == 0 ? got.out.substr(0, got.out.find('\n')) : std::string();
  }
  // Every file of the vault with its modification time.
  std::map<std::string, fs::file_time_type> files() const {
    // Two of these maps differ when a file was added, removed or rewritten; the time gives a
    // rewrite away even when the bytes came out the same.
    std::map<std::string, fs::file_time_type> out;
    for (const auto& entry : fs::recursive_directory_iterator(root() / "personal")) {
      if (entry.is_regular_file()) out[fs::relative(entry.path(), root()).string()] = entry.last_write_time();
    }
    return out;
  }
  // The closing slash of a prefix matters: "/gists/" counts "/gists/g1" but not the list at
  // "/gists", and "/repos/" doesn't count "/user/repos".
  std::size_t asked(std::string_view prefix) const {
    std::size_t count = 0;
    for (const auto& path : api_.paths()) count += path.starts_with(prefix) ? 1 : 0;
    return count;
  }

  testing::ScriptedFake api_;
  // Has to be declared before tokens_, whose initialiser takes the log's path from it: members are
  // built in the order of their declaration.
  testing::TempFolder token_log_{"pemrik-spotify-tokens"};
  testing::NodeFake tokens_{"fake-spotify-token.mjs", {(token_log_.path() / "log").string()}};
};

json repo(int id, const std::string& name) {
  return {{"id", id},
          {"name", name},
          {"full_name", "Ann/" + name},
          {"html_url", "https://github.com/Ann/" + name},
          {"pushed_at", "2026-01-01T00:00:00Z"}};
}

// Number and title make the file name and repository_url the folder: issue("N1", 1) ends up as "1
// Bug N1.md" in Ann/github.
json issue(const std::string& node, int number) {
  return {{"node_id", node},
          {"number", number},
          {"title", "Bug " + node},
          {"state", "open"},
          {"repository_url", "https://api.github.com/repos/Ann/github"},
          {"updated_at", "2026-02-01T00:00:00Z"}};
}

// The two scripts differ in one answer: the raw text of b.txt is a 502 with part_fails and "B"
// without it. The rest, dates included, stays equal, so a later run finds nothing else changed.
json github_script(bool part_fails) {
  // a.txt carries its text in the answer. b.txt is marked truncated and has none, so its text
  // takes a second request, to raw_url.
  const json gist = {{"id", "g1"},
                     {"description", "Notes"},
                     {"files", {{"a.txt", {{"content", "A"}}}, {"b.txt", {{"truncated", true}, {"size", 1}, {"raw_url", "{other}/b"}}}}}};
  json raw = {{"path", "/b"}, {"port", "other"}, {"answers", json::array({part_fails ? answer(502) : json{{"status", 200}, {"body", "B"}}})}};
  // GitHub's search hands out at most 1000 results, so a total of 1200 makes the sync ask again
  // year by year, from 2025, when the account was created. N2 is in the 2025 answer alone, so its
  // file proves the split. The last search route names no query and answers other searches with
  // nothing.
  return json::array({
      route("/user", answer(200, {{"login", "Ann"}, {"created_at", "2025-05-05T00:00:00Z"}})),
      route("/user/repos", answer(200, json::array({repo(2, ".github"), repo(1, "github")}))),
      route("/repos/Ann/github/readme", json::array({{{"status", 200}, {"body", "Read me"}, {"headers", {{"ETag", "\"e\""}}}}})),
      route("/user/starred", answer(200, json::array({{{"starred_at", "2025-04-05T06:07:08Z"},
                                                        {"repo", {{"full_name", "x/y"}, {"html_url", "https://github.com/x/y"},
                                                                  {"description", "Y"}, {"language", "Go"}}}}}))),
      route("/search/issues", answer(200, {{"total_count", 1200}, {"items", json::array({issue("N1", 1)})}}),
            {{"q", "author:Ann is:issue"}}),
      route("/search/issues", answer(200, {{"total_count", 2}, {"items", json::array({issue("N1", 1), issue("N2", 2)})}}),
            {{"q", "author:Ann is:issue created:2025"}}),
      route("/search/issues", answer(200, {{"total_count", 1}, {"items", json::array({issue("N1", 1)})}}),
            {{"q", "author:Ann is:issue created:2026"}}),
      route("/search/issues", answer(200, {{"total_count", 0}, {"items", json::array()}})),
      route("/gists", answer(200, json::array({{{"id", "g1"}, {"updated_at", "2026-01-02T00:00:00Z"}}}))),
      route("/gists/g1", answer(200, gist)),
      raw,
  });
}

TEST_F(GitHubSpotifyRuns, GitHubConnectsSyncsAndLeavesAnUnchangedAccountAlone) {
  api_.script(github_script(true));
  // The command names no account: "Ann" comes from the login in the /user answer, and the secret's
  // name has it in lower case. The spaces around the token must be gone when it is stored.
  const auto connected = driver("connect-github personal --token ' tok '");
  ASSERT_EQ(connected.status, 0) << connected.out;
  EXPECT_EQ(secret("github:ann"), "tok");

  sync("github:Ann");
  const fs::path account = root() / "personal" / "github" / "Ann";
  // The repositories ".github" and "github" both come out as "github", so one of the two notes has
  // to take " (2)" instead of overwriting the other.
  EXPECT_TRUE(fs::exists(account / "repos" / "github.md"));
  EXPECT_TRUE(fs::exists(account / "repos" / "github (2).md"));
  EXPECT_EQ(read_file(account / "starred.md"),
            "---\nservice: \"GitHub\"\nrepos: 1\n---\n\n# Starred on GitHub\n\n"
            "- [x/y](https://github.com/x/y) — Y · Go · starred 2025-04-05\n");
  EXPECT_TRUE(fs::exists(account / "issues" / "Ann" / "github" / "1 Bug N1.md"));
  EXPECT_TRUE(fs::exists(account / "issues" / "Ann" / "github" / "2 Bug N2.md"));
  EXPECT_TRUE(fs::exists(account / "gists" / "Notes" / "a.txt"));
  // The 502 costs this one file: a.txt of the same gist is saved, and the run still exits with 0,
  // which sync() checks.
  EXPECT_FALSE(fs::exists(account / "gists" / "Notes" / "b.txt"));

  // The failed raw file is fetched on the next run.
  api_.script(github_script(false));
  sync("github:Ann");
  EXPECT_EQ(read_file(account / "gists" / "Notes" / "b.txt"), "B");

  // An unchanged account: no README, gist or file request, and nothing rewritten.
  const auto before = files();
  // Forgets the requests of the first two runs, so the zeros below speak for the third alone.
  api_.clear_log();
  const json third = sync("github:Ann");
  EXPECT_EQ(third["ok"], true) << third;
  EXPECT_EQ(files(), before);
  EXPECT_EQ(asked("/repos/"), 0u);
  EXPECT_EQ(asked("/gists/"), 0u);
  EXPECT_EQ(asked("/b"), 0u);
  // Catches requests to the second port whatever their path is, and prints the one that was made.
  for (const auto& line : api_.log()) {
    if (line["port"] == "other") ADD_FAILURE() << line;
  }
}

// The signed-in user is u1, so p1 is their own playlist and p2 somebody else's, with no route for
// its songs. Only the short_term range has an artist, which is why top.md ends up with the single
// section "last 4 weeks".
json spotify_script() {
  const json playlists = {{"items",
                           json::array({{{"id", "p1"}, {"name", "Mine"}, {"owner", {{"id", "u1"}}}, {"snapshot_id", "s1"},
                                         {"description", ""}, {"items", {{"total", 1}}}},
                                        {{"id", "p2"}, {"name", "Theirs"}, {"owner", {{"id", "other"}}}, {"snapshot_id", "s1"},
                                         {"description", ""}, {"items", {{"total", 7}}}}})}};
  const json items = {{"items", json::array({{{"added_at", "2024-01-02T00:00:00Z"},
                                              {"item", {{"name", "Song"}, {"artists", json::array({{{"name", "Ann"}}})},
                                                        {"album", {{"name", "LP"}}}}}}})}};
  return json::array({
      route("/v1/me", answer(200, {{"id", "u1"}})),
      route("/v1/me/top/artists", answer(200, {{"items", json::array({{{"name", "Nina"}}})}}), {{"time_range", "short_term"}}),
      route("/v1/me/top/artists", answer(200, {{"items", json::array()}})),
      route("/v1/me/top/tracks", answer(200, {{"items", json::array()}})),
      route("/v1/me/tracks", answer(200, {{"items", json::array()}})),
      route("/v1/me/albums", answer(200, {{"items", json::array()}})),
      route("/v1/me/following", answer(200, {{"artists", {{"items", json::array()}}}})),
      route("/v1/me/shows", answer(200, {{"items", json::array()}})),
      route("/v1/me/player/recently-played",
            answer(200, {{"items", json::array({{{"played_at", "2026-02-03T10:00:00Z"},
                                                 {"track", {{"name", "Song"}, {"artists", json::array({{{"name", "Ann"}}})}}}}})}})),
      route("/v1/me/playlists", answer(200, playlists)),
      route("/v1/playlists/p1/items", answer(200, items)),
  });
}

TEST_F(GitHubSpotifyRuns, SpotifySyncsKeepsTheRotatedTokenAndLeavesAnUnchangedAccountAlone) {
  edit([](pemrik_core::config::Config& s) { s.spotify = pemrik_core::config::SpotifyApp{"app"}; });
  connect("spotify", "Alex", "personal", {"listening", "library", "playlists", "top"});
  // connect() only wrote the settings entry, so the refresh token is stored apart, under the
  // account's name in lower case.
  ASSERT_EQ(driver("secret set spotify:alex R1").status, 0);
  api_.script(spotify_script());

  const json first = sync("spotify:Alex");
  EXPECT_EQ(first["ok"], true) << first;
  // The token answer brought a new refresh token, and the run has to put it in R1's place: the
  // next run starts from what the keyring holds.
  EXPECT_EQ(secret("spotify:alex"), "R2");
  const fs::path account = root() / "personal" / "spotify" / "Alex";
  EXPECT_EQ(read_file(account / "top.md"),
            "---\nservice: \"Spotify\"\n---\n\n# Spotify top artists and songs\n\n## Top artists — last 4 weeks\n\n1. Nina\n");
  EXPECT_NE(read_file(account / "playlists" / "Theirs.md")
                .find("Spotify only shares the songs of playlists you own or collaborate on (this one has 7)."),
            std::string::npos);
  EXPECT_EQ(asked("/v1/playlists/p2/items"), 0u);
  EXPECT_TRUE(fs::exists(account / "library.md"));

  const auto before = files();
  api_.clear_log();
  const json second = sync("spotify:Alex");
  EXPECT_EQ(second["ok"], true) << second;
  // The list at "/v1/me/playlists" may be asked for again, but no songs, because both snapshot ids
  // are still s1.
  EXPECT_EQ(asked("/v1/playlists/"), 0u);
  EXPECT_EQ(files(), before);
}

// A run that got its new token late must not write it back for an account that is gone, or the
// secret would outlive the disconnect.
TEST_F(GitHubSpotifyRuns, ATokenRotatedAfterADisconnectIsDeleted) {
  edit([](pemrik_core::config::Config& s) { s.spotify = pemrik_core::config::SpotifyApp{"app"}; });
  connect("spotify", "Alex", "personal", {"top"});
  ASSERT_EQ(driver("secret set spotify:alex SLOW").status, 0);
  api_.script(spotify_script());
  // The token fake holds its answer back 1.5 s; the account is disconnected meanwhile.
  auto run = std::async(std::launch::async, [&] { return driver("sync spotify:Alex"); });
  // Lands between the two events: the run has asked for its token by about 0.5 s, and the answer
  // comes no sooner than 1.5 s.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_EQ(driver("disconnect spotify:Alex").status, 0);
  // The keyring may be read only after the run has ended; earlier, the secret would be missing
  // simply because the late token hadn't arrived.
  run.get();
  EXPECT_EQ(secret("spotify:alex"), "");
  // Without this the test could pass for the wrong reason: a run that started after the disconnect
  // would find no account and leave the keyring empty too.
  EXPECT_NE(read_file(token_log_.path() / "log").find("\"refresh_token\":\"SLOW\""), std::string::npos)
      << "the run never asked for a token";
}

}  // namespace
}  // namespace pemrik_sync
