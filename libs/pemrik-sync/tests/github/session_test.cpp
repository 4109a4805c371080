/*
 * Runs GitHub sync sessions against a scripted fake server and a test drive, then checks the files
 * written, the stored state, the report and the requests made. A test scripts the answers and
 * calls run, which opens a new session, so what a later run knows of an earlier one comes from the
 * state on the drive. The fake is shared by the whole suite and its log is emptied before each
 * test. A test that counts only a later run's requests empties the log again between runs.
 */
#include "pemrik_sync/github/session.hpp"

#include "pemrik_sync/github/documents.hpp"
#include "pemrik_sync/state.hpp"

#include "scripted_fake.hpp"
#include "sync_fixture.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace pemrik_sync::github {
namespace {

using nlohmann::json;
using testing::answer;
using testing::read_file;
using testing::write_file;
using testing::route;
namespace fs = std::filesystem;

// The description holds two spaces and a line break so that the document check can show them
// folded: "A  tool\nfor things" is expected as "A tool for things". The full name is put under
// ann, the login that run opens.
json repo(int id, std::string name, std::string pushed = "2026-01-01T00:00:00Z") {
  return {{"id", id},          {"name", name},         {"full_name", "ann/" + name}, {"html_url", "https://github.com/ann/" + name},
          {"pushed_at", pushed}, {"description", "A  tool\nfor things"}, {"stargazers_count", 3}, {"language", "C++"}};
}

class GitHubSync : public testing::SyncDriveTest {
protected:
  // Starting the fake once per suite means its script outlives a test; SetUp clears the log only,
  // so a test has to script its own routes.
  static void SetUpTestSuite() { fake_ = std::make_unique<testing::ScriptedFake>(); }
  static void TearDownTestSuite() { fake_.reset(); }
  void SetUp() override {
    testing::SyncDriveTest::SetUp();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a fake
    // that did not start.
    ASSERT_TRUE(fake_->ready());
    fake_->clear_log();
  }

  // Builds a new client and session on each call and fixes the clock at 2026-03-01 09:00, which
  // the checked dates and year searches depend on. A failure to open and a failure to sync come
  // back through the same Result, so only the message tells them apart.
  Result<Report> run(std::string_view part) {
    auto client = GitHub::make(pemrik_core::net::Client(), fake_->base(), "tok");
    // Waits asked for through this hook return at once, so scripted failures cost no real time.
    client.sleep = [](std::chrono::milliseconds, std::stop_token) {};
    auto session = Session::open(std::move(client), drive(), "personal", "ann", {});
    if (!session) return fail(session.error());
    (*session)->clock = [] { return std::chrono::sys_days{std::chrono::year{2026} / 3 / 1} + std::chrono::hours(9); };
    return (*session)->sync(part);
  }
  fs::path account() const { return root() / "personal" / "github" / "ann"; }
  // Reads the state back from the drive under the account's key, so a check sees what the next
  // session would load.
  GitHubState stored() const { return load_state(drive(), state_key("personal", "ann")).value(); }
  // Every file below the account folder, relative to it.
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    // The directory iterator throws on a missing folder; an account with nothing written gives an
    // empty list instead.
    if (!fs::exists(account())) return out;
    for (const auto& entry : fs::recursive_directory_iterator(account())) {
      if (entry.is_regular_file()) out.push_back(fs::relative(entry.path(), account()).string());
    }
    // Directory order is unspecified, so the list is sorted to compare with literals. The order is
    // by bytes: "github (2).md" comes before "github.md" because a space sorts before a dot.
    std::sort(out.begin(), out.end());
    return out;
  }
  // Counts exact path matches since the log was last cleared, with the paths held in a local so
  // that both iterators belong to one container.
  std::size_t asked(std::string_view path) const {
    const auto paths = fake_->paths();
    return static_cast<std::size_t>(std::count(paths.begin(), paths.end(), path));
  }

  static std::unique_ptr<testing::ScriptedFake> fake_;
};
// A static member that is not inline needs this definition outside the class; it stays null until
// SetUpTestSuite fills it.
std::unique_ptr<testing::ScriptedFake> GitHubSync::fake_;

TEST_F(GitHubSync, ReposGetTheirReadmesOnceAndSameNamesAreNumbered) {
  // ".github" and "github" lead to the same file name. The one listed first gets "(2)" and the one
  // with id 1 keeps the plain name, so numbering does not follow the list's order. The README
  // routes cover a text, a missing README and a refusal.
  fake_->script({route("/user/repos", {answer(200, json::array({repo(2, ".github"), repo(1, "github"), repo(3, "plain")}))}),
                 route("/repos/ann/github/readme", {{{"status", 200}, {"body", "# Hi\n\nThere."}, {"headers", {{"ETag", "\"r1\""}}}}}),
                 route("/repos/ann/.github/readme", {answer(404, {{"message", "Not Found"}})}),
                 route("/repos/ann/plain/readme", {answer(403, {{"message", "nope"}})})});
  auto first = run("repos");
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(files(), (std::vector<std::string>{"repos/github (2).md", "repos/github.md", "repos/plain.md"}));
  EXPECT_EQ(first->warnings,
            std::vector<std::string>{"ann/plain: README: GitHub didn't allow it (403 Forbidden: nope) — check what the "
                                     "token may read"});
  EXPECT_EQ(read_file(account() / "repos" / "github.md"),
            "---\nservice: \"GitHub\"\nrepo: \"ann/github\"\nurl: \"https://github.com/ann/github\"\nlanguage: "
            "\"C++\"\nstars: 3\nprivate: false\nfork: false\narchived: false\npushed: \"2026-01-01T00:00:00Z\"\n---\n\n"
            "# ann/github\n\nA tool for things\n\n## README\n\n# Hi\n\nThere.\n");
  // A 404 means the repository has no README: the document lacks the section and the report has no
  // warning, while the 403 above gives one and still leaves a document.
  EXPECT_EQ(read_file(account() / "repos" / "github (2).md").find("## README"), std::string::npos);
  // Entries are keyed by the repository id as text, and the ETag keeps the quotes it was sent
  // with.
  EXPECT_EQ(stored().repos.at("1").readme_etag, "\"r1\"");

  // Unchanged: no README request for the two that were read, the refused one is asked again.
  fake_->clear_log();
  // Comparing write times shows that the file was left alone, which equal contents could not show.
  const auto before = fs::last_write_time(account() / "repos" / "github.md");
  auto second = run("repos");
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_EQ(asked("/repos/ann/github/readme"), 0u);
  EXPECT_EQ(asked("/repos/ann/.github/readme"), 0u);
  EXPECT_EQ(asked("/repos/ann/plain/readme"), 1u);
  EXPECT_EQ(fs::last_write_time(account() / "repos" / "github.md"), before);
  // The count includes plain, whose README was asked for and refused again without changing its
  // document.
  EXPECT_EQ(second->unchanged, 3u);

  // The user edits the README: it is asked again without If-None-Match and written back.
  write_file(account() / "repos" / "github.md", "---\n---\n\n# x\n\n## README\n\nmine\n");
  fake_->clear_log();
  ASSERT_TRUE(run("repos"));
  const auto log = fake_->log();
  const auto readme = std::find_if(log.begin(), log.end(), [](const json& l) { return l["path"] == "/repos/ann/github/readme"; });
  ASSERT_NE(readme, log.end());
  // With the stored ETag sent along, a server may answer 304 with no body, and there would be no
  // text to put back over the edit.
  EXPECT_TRUE((*readme)["ifNoneMatch"].is_null());
  EXPECT_NE(read_file(account() / "repos" / "github.md").find("There."), std::string::npos);
}

TEST_F(GitHubSync, ALongReadmeIsCutAndARenamedRepoMovesItsDocument) {
  fake_->script({route("/user/repos", {answer(200, json::array({repo(7, "old")}))}),
                 route("/repos/ann/old/readme", {{{"status", 200}, {"repeat", {{"text", "é"}, {"times", 150'000}}}}})});
  ASSERT_TRUE(run("repos"));
  const std::string readme = readme_in(drive(), pemrik_core::vpath::parse("/personal/github/ann/repos/old.md").value()).value();
  std::string first_part;
  // The limit counts characters, not bytes: of 150,000 "é" the first 100,000 stay, which is
  // 200,000 bytes in UTF-8, and no character is split.
  for (int i = 0; i < 100'000; ++i) first_part += "é";
  EXPECT_EQ(readme, first_part + "\n\n(The rest of the README is on GitHub.)");
  // The id is still 7, which ties the new name to the existing document; old.md must be gone
  // afterwards, not left beside new.md.
  fake_->script({route("/user/repos", {answer(200, json::array({repo(7, "new")}))})});
  ASSERT_TRUE(run("repos"));
  EXPECT_EQ(files(), std::vector<std::string>{"repos/new.md"});
  EXPECT_EQ(stored().repos.at("7").path, "/personal/github/ann/repos/new.md");
}

TEST_F(GitHubSync, AnEntryKeptByFullNameMovesToTheIdAndKeepsItsDocument) {
  GitHubState old;
  // The entry is keyed by full name, and its last field equals the name the list gives. Nothing
  // was renamed on GitHub, so the document keeps "My tool.md" instead of becoming "tool.md".
  old.repos["ann/tool"] = RepoInfo{"", std::nullopt, std::nullopt, "/personal/github/ann/repos/My tool.md", "tool"};
  ASSERT_TRUE(save_state(drive(), state_key("personal", "ann"), old));
  fake_->script({route("/user/repos", answer(200, json::array({repo(42, "tool")})))});
  ASSERT_TRUE(run("repos"));
  const auto now = stored();
  EXPECT_FALSE(now.repos.contains("ann/tool"));
  EXPECT_EQ(now.repos.at("42").path, "/personal/github/ann/repos/My tool.md");
  EXPECT_EQ(files(), std::vector<std::string>{"repos/My tool.md"});
}

TEST_F(GitHubSync, HostileNamesStayInsideTheAccountFolder) {
  // The explicit length 8 keeps the zero byte and the text after it; a plain literal would end at
  // "nul". The 300-letter name is longer than the 255 bytes that common file systems allow for one
  // name.
  json hostile = json::array({repo(1, "../../escape"), repo(2, std::string("nul\0name", 8)), repo(3, std::string(300, 'r')),
                              repo(4, "a/b")});
  hostile[3]["full_name"] = "ann/../b";
  fake_->script({route("/user/repos", {answer(200, hostile)})});
  auto got = run("repos");
  ASSERT_TRUE(got) << got.error().message();
  // All four repositories get a document, including the two whose full names bring a warning.
  EXPECT_EQ(files().size(), 4u);
  for (const auto& file : files()) {
    EXPECT_TRUE(file.starts_with("repos/")) << file;
    EXPECT_EQ(file.find(".."), std::string::npos) << file;
  }
  // File names and request paths are built separately, so the requests need their own check.
  for (const auto& path : fake_->paths()) EXPECT_EQ(path.find("/../"), std::string::npos) << path;
  EXPECT_EQ(got->warnings.size(), 2u);  // the two full names that would reach another path
}

TEST_F(GitHubSync, StarredLinesAndUnknownParts) {
  fake_->script({route("/user/starred",
                       {answer(200, json::array({{{"starred_at", "2025-04-05T06:07:08Z"},
                                                  {"repo", {{"full_name", "x/y"}, {"html_url", "https://github.com/x/y"},
                                                            {"description", "Y tool"}, {"language", "Go"}}}},
                                                 {{"starred_at", "2025-01-02T00:00:00Z"},
                                                  {"repo", {{"full_name", "p/q"}, {"html_url", "https://github.com/p/q"}}}},
                                                 {{"repo", {{"full_name", ""}}}}}))})});
  ASSERT_TRUE(run("starred"));
  // The star with an empty full name is neither listed nor counted, hence "repos: 2". An absent
  // description or language takes its separator with it, as for p/q, and the starring time is cut
  // to its date.
  EXPECT_EQ(read_file(account() / "starred.md"),
            "---\nservice: \"GitHub\"\nrepos: 2\n---\n\n# Starred on GitHub\n\n"
            "- [x/y](https://github.com/x/y) — Y tool · Go · starred 2025-04-05\n"
            "- [p/q](https://github.com/p/q) · starred 2025-01-02\n");
  // GitHub sends starring times only for a special Accept type, so the dates above depend on this
  // header.
  EXPECT_EQ(fake_->log()[0]["accept"], kStars);
  // Part names must match exactly: "Repos" differs only in case, and "stars" is not "starred".
  for (const auto* part : {"Repos", "stars"}) {
    auto refused = run(part);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), fmt::format("GitHub has nothing called \"{}\"", part));
  }
  EXPECT_TRUE(fs::exists(state::state_file(drive(), state_key("personal", "ann"))));
}

TEST_F(GitHubSync, IssuesSplitByYearWriteARepeatedItemOnce) {
  // Builds a search result whose title and date come from its arguments: number 3 gives
  // 2026-02-03. Of the two labels only the object form reaches the document, and the body's outer
  // spaces are trimmed.
  const auto item = [](std::string node, int number, std::string repo_url, bool pull = false) {
    json i = {{"node_id", node}, {"number", number}, {"title", "Fix it " + node}, {"state", "open"},
              {"repository_url", repo_url}, {"updated_at", "2026-02-0" + std::to_string(number % 9) + "T00:00:00Z"},
              {"labels", json::array({{{"name", "bug"}}, "plain"})}, {"body", "  Body\ntext  "}};
    // A merge time makes the document say "merged" although the item's own state is "open".
    if (pull) i["pull_request"] = {{"merged_at", "2026-02-02T00:00:00Z"}};
    return i;
  };
  const std::string repo_url = "https://api.github.com/repos/own/proj";
  // A total of 1500 is more than the 1,000 results GitHub search gives out, so the issues are
  // searched again by year, from the account's creation in 2025 to the clock's 2026. I1 is in all
  // three answers. The pull request search finds one item and needs no split.
  fake_->script({
      route("/search/issues", {answer(200, {{"total_count", 1500}, {"items", json::array({item("I1", 1, repo_url)})}})},
            {{"q", "author:ann is:issue"}}),
      route("/user", {answer(200, {{"login", "ann"}, {"created_at", "2025-06-01T00:00:00Z"}})}),
      route("/search/issues", {answer(200, {{"total_count", 2}, {"items", json::array({item("I1", 1, repo_url), item("I2", 2, "x")})}})},
            {{"q", "author:ann is:issue created:2025"}}),
      route("/search/issues", {answer(200, {{"total_count", 1}, {"items", json::array({item("I1", 1, repo_url)})}})},
            {{"q", "author:ann is:issue created:2026"}}),
      route("/search/issues", {answer(200, {{"total_count", 1}, {"items", json::array({item("P1", 3, repo_url, true)})}})},
            {{"q", "author:ann is:pr"}}),
  });
  auto got = run("issues");
  ASSERT_TRUE(got) << got.error().message();
  // I2's repository address is just "x", from which no owner and name can be read, so it goes
  // under "unknown".
  EXPECT_EQ(files(), (std::vector<std::string>{"issues/own/proj/1 Fix it I1.md", "issues/unknown/2 Fix it I2.md",
                                               "pull requests/own/proj/3 Fix it P1.md"}));
  EXPECT_EQ(got->added, 3u);
  EXPECT_EQ(read_file(account() / "pull requests/own/proj/3 Fix it P1.md"),
            "---\nservice: \"GitHub\"\nkind: \"pull request\"\nrepo: \"own/proj\"\nnumber: 3\nstate: \"merged\"\n"
            "labels: [\"bug\"]\nupdated: \"2026-02-03T00:00:00Z\"\n---\n\n# Fix it P1\n\nBody\ntext\n");
  EXPECT_EQ(stored().issues_checked, "2026-03-01");

  // The next run searches from the day before and writes nothing unchanged.
  fake_->clear_log();
  // This route names no query, so it answers both the issue and the pull request search; I1 comes
  // back twice and is counted unchanged twice.
  fake_->script({route("/search/issues", {answer(200, {{"total_count", 1}, {"items", json::array({item("I1", 1, repo_url)})}})})});
  auto again = run("issues");
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(again->unchanged, 2u);
  EXPECT_EQ(fake_->log()[0]["query"]["q"], "author:ann is:issue updated:>=2026-02-28");
}

TEST_F(GitHubSync, AGistWhoseFileFailedIsCopiedAgainNextRun) {
  const json listed = json::array({{{"id", "g1"}, {"updated_at", "2026-01-01T00:00:00Z"}}});
  // README and readme differ only in case and would overwrite each other on some file systems, so
  // the second is numbered. Both truncated files have to be fetched by raw_url, but big.bin is
  // ruled out by its size.
  const json gist = {{"id", "g1"},
                     {"description", "Notes on parsing"},
                     {"files",
                      {{"README", {{"content", "upper"}}},
                       {"readme", {{"content", "lower"}}},
                       {"big.bin", {{"truncated", true}, {"size", 20'000'000}, {"raw_url", "{other}/big"}}},
                       {"part.txt", {{"truncated", true}, {"size", 5}, {"raw_url", "{other}/part"}}}}}};
  // The raw file is served from the fake's other port, so its requests can be told apart from
  // those to the API.
  json part_route = {{"path", "/part"}, {"port", "other"}, {"answers", {answer(500, {{"message", "down"}})}}};
  fake_->script({route("/gists", {answer(200, listed)}), route("/gists/g1", {answer(200, gist)}), part_route});
  auto first = run("gists");
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(files(), (std::vector<std::string>{"gists/Notes on parsing/README", "gists/Notes on parsing/readme (2)"}));
  ASSERT_EQ(first->warnings.size(), 2u);
  EXPECT_EQ(first->warnings[0], "big.bin: too large to copy; it stays on GitHub");
  EXPECT_EQ(first->warnings[1], "part.txt: GitHub said: 500 Internal Server Error: down (will try again next time)");
  // One failed file leaves the check time unset and blanks the gist's date, so the next run copies
  // it again although the listed date is the same. A file that is too large does not count as
  // failed: the second run sets the time with big.bin still left out.
  EXPECT_FALSE(stored().gists_checked);
  EXPECT_EQ(stored().gists.at("g1").updated_at, "");

  part_route["answers"] = {{{"status", 200}, {"body", "hello"}}};
  fake_->script({route("/gists", {answer(200, listed)}), route("/gists/g1", {answer(200, gist)}), part_route});
  fake_->clear_log();
  ASSERT_TRUE(run("gists"));
  EXPECT_EQ(read_file(account() / "gists" / "Notes on parsing" / "part.txt"), "hello");
  EXPECT_EQ(stored().gists_checked, "2026-03-01T09:00:00Z");
  for (const auto& line : fake_->log()) {
    if (line["port"] == "other") {
      // The token is meant for the API address only. The copied "hello" above proves that the
      // other port was asked, so this loop does meet such a request.
      EXPECT_TRUE(line["authorization"].is_null());
    }
  }
  EXPECT_EQ(asked("/big"), 0u);
}

TEST_F(GitHubSync, AGistStateOfTheOlderFormKeepsItsFilesAndIsWrittenWithNames) {
  // Older states held each file's drive path; the gist's files keep the names they were given.
  const std::string folder = "/personal/github/ann/gists/Notes";
  // The stored numbering is the reverse of what a first copy gives: here README has the "(2)". The
  // expected names can therefore only come from the state.
  ASSERT_TRUE(
      state::save_text(drive(), state_key("personal", "ann"),
                       json{{"gists",
                             {{"g1",
                               {{"folder", folder},
                                {"updated_at", "old"},
                                {"files", {{"readme", folder + "/readme"}, {"README", folder + "/README (2)"}}}}}}}}
                           .dump()));
  const json gist = {{"id", "g1"}, {"files", {{"README", {{"content", "upper"}}}, {"readme", {{"content", "lower"}}}}}};
  fake_->script({route("/gists", answer(200, json::array({{{"id", "g1"}, {"updated_at", "new"}}}))),
                 route("/gists/g1", answer(200, gist))});
  ASSERT_TRUE(run("gists"));
  EXPECT_EQ(files(), (std::vector<std::string>{"gists/Notes/README (2)", "gists/Notes/readme"}));
  EXPECT_EQ(read_file(account() / "gists" / "Notes" / "README (2)"), "upper");
  EXPECT_EQ(stored().gists.at("g1").files,
            (std::map<std::string, std::string>{{"README", "README (2)"}, {"readme", "readme"}}));
  const auto text = state::load_text(drive(), state_key("personal", "ann")).value().value();
  // stored() goes through the loader, so the raw text is checked to show that names were written
  // in place of drive paths. The raw string needs its x delimiter because "(2)" followed by a
  // quote would end a plain one.
  EXPECT_NE(text.find(R"x("files":{"README":"README (2)","readme":"readme"})x"), std::string::npos) << text;
}

TEST_F(GitHubSync, HostileGistIdsAndFileNamesStayInsideTheAccountFolder) {
  // The length 8 again keeps the zero byte inside the second file name.
  const json hostile = {{"id", "g2"},
                        {"description", "../../up"},
                        {"files", {{"../escape.txt", {{"content", "1"}}}, {std::string("nul\0.txt", 8), {{"content", "2"}}}}}};
  fake_->script({route("/gists", answer(200, json::array({{{"id", "../g1"}, {"updated_at", "x"}}, {{"id", "g2"}, {"updated_at", "y"}}}))),
                 route("/gists/g2", answer(200, hostile))});
  auto got = run("gists");
  ASSERT_TRUE(got) << got.error().message();
  // Only the gist with the bad id is passed over; g2 is still copied, with both of its files.
  ASSERT_EQ(got->warnings.size(), 1u);
  EXPECT_TRUE(got->warnings[0].starts_with("gist ../g1: ")) << got->warnings[0];
  EXPECT_EQ(files().size(), 2u);
  for (const auto& file : files()) {
    EXPECT_TRUE(file.starts_with("gists/")) << file;
    EXPECT_EQ(file.find("../"), std::string::npos) << file;
  }
  for (const auto& path : fake_->paths()) EXPECT_EQ(path.find(".."), std::string::npos) << path;
}

TEST_F(GitHubSync, AListAnsweredWithAnObjectFailsThePart) {
  fake_->script({route("/user/repos", answer(200, {{"message", "Moved"}}))});
  // The status is 200, so the failure comes from the shape of the answer. Read as an empty list,
  // it would look like an account without repositories.
  auto got = run("repos");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "GitHub sent something unreadable: an object where a list belongs");
}

TEST_F(GitHubSync, AStarListCutAtItsBoundSaysSoInTheReport) {
  json stars = json::array();
  for (int i = 0; i < 50'000; ++i) stars.push_back({{"full_name", fmt::format("o/r{}", i)}});
  // The answer holds exactly 50,000 stars, so the next link is the only sign that more exist. The
  // second page must not be asked for.
  fake_->script({route("/user/starred", answer(200, stars, {{"Link", "<{base}/user/starred?page=2>; rel=\"next\""}}))});
  auto got = run("starred");
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->warnings,
            std::vector<std::string>{"GitHub's list of your stars went on past 50,000, so only the first 50,000 were kept"});
  EXPECT_EQ(asked("/user/starred"), 1u);
}

TEST_F(GitHubSync, ADamagedStateNamesItsField) {
  ASSERT_TRUE(state::save_text(drive(), state_key("personal", "ann"), R"({"repos":{"1":{"path":"/x"}}})"));
  // The session is opened directly because the damage has to be reported here, before any part is
  // synced.
  auto opened = Session::open(GitHub::make(pemrik_core::net::Client(), fake_->base(), "t"), drive(), "personal", "ann", {});
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message(), "sync state sync github personal ann is damaged: missing field `pushed_at`");
}

}  // namespace
}  // namespace pemrik_sync::github
