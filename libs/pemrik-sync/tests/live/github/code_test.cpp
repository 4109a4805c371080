/*
 * Runs the live view of GitHub code against a scripted server that serves a small made-up
 * repository and logs what it was asked. The tests list, stat, read and search through Code, then
 * check both the result and the log, since the number of requests is what shows whether an answer
 * came from memory. State such as kept trees and the count of recent searches lives in the
 * CodeInner behind each Code, so a test that needs a clean start makes a new one, and a test about
 * time swaps its clock. The last fixture checks which connections on a drive turn into mounts.
 */
#include "pemrik_sync/live/github/code.hpp"

#include "pemrik_sync/live/provider.hpp"
#include "pemrik_secrets_testing/memory_secrets.hpp"
#include "github_repo.hpp"
#include "sync_fixture.hpp"

#include <gtest/gtest.h>

#include <map>

namespace pemrik_sync::live::github {
namespace {

using nlohmann::json;
using pemrik_core::live::LiveEntry;
using pemrik_core::live::LiveQuery;
using pemrik_core::live::Terms;
using pemrik_sync::testing::answer;
using pemrik_sync::testing::route;

class GitHubCodeTest : public ::testing::Test {
protected:
  // A fatal check in SetUp keeps the test body from running, so a server that didn't start or a
  // repository that didn't load shows up here and not as odd results later.
  void SetUp() override {
    ASSERT_TRUE(fake.ready());
    ASSERT_GE(repo.tree().size(), 10u);
    fake.script(repo.routes());
    // The account is "Ada" but the secret is stored under "github:ada": the key uses the
    // lower-case name.
    ASSERT_TRUE(secrets->set("github:ada", "token-1"));
  }

  // Every call gives a new CodeInner with nothing remembered, while the server, its log and the
  // secrets stay shared.
  std::shared_ptr<CodeInner> inner() {
    auto endpoints = Endpoints::defaults();
    endpoints.github_api = fake.base();
    return std::make_shared<CodeInner>(endpoints, "Ada", secrets);
  }
  // Counts requests whose path matches exactly; the query isn't part of the path.
  std::size_t asked(std::string_view path) const {
    std::size_t n = 0;
    for (const auto& p : fake.paths()) n += p == path ? 1 : 0;
    return n;
  }
  // Scripts the repository's routes anew with a search for `word`; a status other than 200 makes
  // the search a refusal.
  void search_answers(const std::string& word, int status = 200) { fake.script(repo.routes(word, status)); }

  pemrik_sync::testing::ScriptedFake fake;
  pemrik_sync::testing::GitHubRepo repo;
  std::shared_ptr<pemrik_secrets::testing::MemorySecrets> secrets =
      std::make_shared<pemrik_secrets::testing::MemorySecrets>();
};

// An entry with just a name is a folder, so it compares equal to what list and stat give for one.
LiveEntry folder(std::string name) {
  LiveEntry entry;
  entry.name = std::move(name);
  return entry;
}

TEST_F(GitHubCodeTest, ListsOwnersRepositoriesAndFoldersFromOneRepositoryList) {
  const Code code(inner());
  EXPECT_EQ(code.list({}), (std::vector<LiveEntry>{folder("Acme"), folder("octo")}));
  // Owners are matched without regard to letter case.
  EXPECT_EQ(code.list({"OCTO"}), (std::vector<LiveEntry>{folder("hello"), folder("empty")}));
  const auto top = code.list({"octo", "hello"});
  ASSERT_TRUE(top) << top.error().message();
  std::vector<std::string> names;
  // The slash puts the kind into the name, so one comparison covers both, and sorting below makes
  // the order of the listing irrelevant.
  for (const auto& entry : *top) names.push_back(entry.name + (entry.is_file ? "" : "/"));
  std::ranges::sort(names);
  EXPECT_EQ(names, (std::vector<std::string>{"README.md", "bad.txt", "big.txt", "docs/", "exact.txt", "late.txt",
                                             "nul.bin", "src/", "vendor/"}));
  // The submodule is neither a folder nor a file of vendor.
  EXPECT_EQ(code.list({"octo", "hello", "vendor"}), std::vector<LiveEntry>{});
  // stat answers with GitHub's own spelling, not the one it was asked with.
  EXPECT_EQ(code.stat({"OCTO"})->name, "octo");
  EXPECT_EQ(code.stat({"octo", "HELLO"})->name, "hello");
  EXPECT_EQ(code.stat({"octo", "hello", "big.txt"}), LiveEntry::file("big.txt", 1'048'577));
  // All the lists and stats above cost one repository list and one tree; a second request would
  // mean something wasn't remembered.
  EXPECT_EQ(asked("/user/repos"), 1u);
  EXPECT_EQ(asked("/repos/octo/hello/git/trees/main"), 1u);
  EXPECT_EQ(code.name(), "github code Ada");
  EXPECT_EQ(fake.log().front()["authorization"], "Bearer token-1");
}

TEST_F(GitHubCodeTest, ReadsFilesUnderTheDownloadLimitAndTellsTheRest) {
  const Code code(inner());
  struct Case {
    Names path;
    std::string text;
  };
  const std::string late = pemrik_sync::testing::GitHubRepo::late_text();
  // The limit is inclusive: 1,048,576 bytes are downloaded, one byte more gives a note in place of
  // the text. A binary file gets a note too, and a byte that isn't valid UTF-8 becomes U+FFFD
  // without spoiling the rest.
  const Case cases[] = {
      {{"octo", "hello", "src", "main.rs"}, "fn main() { parse(); }\n"},
      {{"octo", "hello", "exact.txt"}, std::string(1'048'576, 'e')},
      {{"octo", "hello", "big.txt"}, "(file, 1.0 MB \u2014 open it on GitHub)"},
      {{"octo", "hello", "nul.bin"}, "(binary file, 8.0 KB \u2014 open it on GitHub)"},
      {{"octo", "hello", "late.txt"}, late},
      {{"octo", "hello", "bad.txt"}, "caf\uFFFD parse\n"},
  };
  for (const auto& c : cases) {
    const auto doc = code.read(c.path);
    ASSERT_TRUE(doc) << doc.error().message();
    EXPECT_EQ(doc->text, c.text) << pemrik_core::live::joined(c.path);
    EXPECT_EQ(doc->media_type, "text/plain");
  }
  // The tree already tells the size, so the large file is turned down without a download.
  EXPECT_EQ(asked("/repos/octo/hello/contents/big.txt"), 0u);
  // The size stays that of the real file even though the text is a short note.
  EXPECT_EQ(code.read({"octo", "hello", "big.txt"})->size, 1'048'577u);
  const auto main = code.read({"octo", "hello", "src", "main.rs"});
  EXPECT_EQ(main->link, fake.base() + "/octo/hello/blob/main/src/main.rs");
  // The raw media type makes GitHub send the file's bytes instead of JSON with the content in
  // base64, and `ref` ties the read to the branch whose tree was listed.
  for (const auto& line : fake.log()) {
    if (line["path"] == "/repos/octo/hello/contents/src/main.rs") {
      EXPECT_EQ(line["accept"], "application/vnd.github.raw+json");
      EXPECT_EQ(line["query"]["ref"], "main");
    }
  }
}

TEST_F(GitHubCodeTest, PathsThatAreNotThereOrAreTheWrongKind) {
  const Code code(inner());
  struct Case {
    std::string what;
    pemrik_core::Result<pemrik_core::live::LiveDoc> got;
    std::string message;
  };
  // The root has no name, so its error carries an empty path.
  EXPECT_EQ(code.read({}).error().message(), pemrik_core::Error(pemrik_core::error::IsAFolder{""}).message());
  EXPECT_TRUE(code.read({"octo"}).error().is<pemrik_core::error::IsAFolder>());
  EXPECT_TRUE(code.read({"octo", "hello"}).error().is<pemrik_core::error::IsAFolder>());
  EXPECT_TRUE(code.read({"octo", "hello", "src"}).error().is<pemrik_core::error::IsAFolder>());
  EXPECT_TRUE(code.list({"octo", "hello", "README.md"}).error().is<pemrik_core::error::NotAFolder>());
  // Letter case counts inside a repository: GitHub's contents API is asked and says 404.
  const auto other_case = code.read({"octo", "hello", "readme.md"});
  // The error names the whole path as it was asked for, in the caller's spelling.
  EXPECT_EQ(other_case.error().message(), pemrik_core::Error(pemrik_core::error::NotFound{"octo/hello/readme.md"}).message());
  // One request went out although the tree didn't have the name: a miss in the tree isn't the
  // final word for a read.
  EXPECT_EQ(asked("/repos/octo/hello/contents/readme.md"), 1u);
  EXPECT_TRUE(code.list({"nobody"}).error().is<pemrik_core::error::NotFound>());
  EXPECT_TRUE(code.list({"octo", "gone"}).error().is<pemrik_core::error::NotFound>());
  EXPECT_TRUE(code.list({"octo", "hello", "nowhere"}).error().is<pemrik_core::error::NotFound>());
  // A repository without commits is an empty folder.
  EXPECT_EQ(code.list({"octo", "empty"}), std::vector<LiveEntry>{});
  // The repository itself still exists as a folder, with nothing in it.
  EXPECT_EQ(code.stat({"octo", "empty"}), folder("empty"));
}

TEST_F(GitHubCodeTest, ATruncatedTreeAsksTheContentsOfWhatItLacks) {
  auto all = repo.routes();
  // Put in front of the repository's own route for the same path, so that this answer is the one
  // given. The tree claims to be cut short and holds README.md alone.
  all.insert(all.begin(),
             route("/repos/octo/hello/git/trees/main",
                   answer(200, json::parse(R"({"truncated": true, "tree": [{"path": "README.md", "type": "blob"}]})"))));
  all.insert(all.begin(), route("/repos/octo/hello/contents/src", answer(200, json::parse(R"([
    {"name": "main.rs", "type": "file", "size": 23}, {"name": "util", "type": "dir"},
    {"name": "link", "type": "symlink", "size": 7}, {"name": "vendor", "type": "submodule"}])"))));
  fake.script(all);
  const Code code(inner());
  // src isn't in the tree, so its contents are asked for. Of the four items, the symlink counts as
  // a file of 7 bytes and the submodule is dropped, which leaves three.
  EXPECT_EQ(code.list({"octo", "hello", "src"}),
            (std::vector<LiveEntry>{LiveEntry::file("main.rs", 23), folder("util"), LiveEntry::file("link", 7)}));
  EXPECT_EQ(code.stat({"octo", "hello", "src"}), folder("src"));
  // This entry comes from the tree, which gave no size, so the file has none.
  EXPECT_EQ(code.stat({"octo", "hello", "README.md"}), LiveEntry::file("README.md"));
  // Even with a truncated tree, a path the contents don't know either is reported as not found.
  EXPECT_TRUE(code.list({"octo", "hello", "nowhere"}).error().is<pemrik_core::error::NotFound>());
}

TEST_F(GitHubCodeTest, SignInAndServiceFailuresKeepTheirSentences) {
  const Code code(inner());
  // The token is removed after Code was built, and the failure shows that it is looked up when an
  // operation runs.
  ASSERT_TRUE(secrets->remove("github:ada"));
  EXPECT_EQ(code.list({}).error().message(),
            "the GitHub sign-in has expired or was revoked \u2014 connect the account again");
  // A token stored meanwhile is picked up by the next operation.
  ASSERT_TRUE(secrets->set("github:ada", "token-2"));
  EXPECT_TRUE(code.list({}));
  // A new CodeInner, because `code` has just fetched its repository list and could answer from
  // memory without touching the keyring.
  const Code locked(inner());
  secrets->failing = true;
  EXPECT_EQ(locked.list({}).error().message(),
            pemrik_secrets::Error(pemrik_secrets::error::Service{"the keyring is locked"}).message());
  secrets->failing = false;
  // GitHub uses 403 for an exhausted rate limit too. With no requests remaining, it must be told
  // as a failure of the service and not as a lost sign-in.
  fake.script(route("/user/repos", answer(403, json{{"message", "API rate limit exceeded"}},
                                          json{{"x-ratelimit-remaining", "0"}, {"x-ratelimit-reset", "9999999999"}})));
  const auto limited = Code(inner()).list({});
  ASSERT_FALSE(limited);
  EXPECT_TRUE(limited.error().is<pemrik_core::error::Live>()) << limited.error().message();
  EXPECT_NE(limited.error().message().find("GitHub"), std::string::npos) << limited.error().message();
}

TEST_F(GitHubCodeTest, TreesStayFiveMinutesAndAtMost32AreKept) {
  auto shared = inner();
  auto clock = std::chrono::steady_clock::now();
  // The clock is captured by reference, so adding to `clock` below moves time for the shared state
  // without waiting.
  shared->now = [&clock] { return clock; };
  // 33 repositories, one more than are kept. They name no default branch, so their trees are asked
  // for at "main".
  json repos = json::array();
  for (int i = 0; i < 33; ++i) repos.push_back({{"name", "r" + std::to_string(i)}, {"owner", {{"login", "octo"}}}});
  fake.script(route("/user/repos", answer(200, repos)));
  const Code code(shared);
  // Listed in order from r0, so the tree of r32 pushes out that of r0.
  for (int i = 0; i < 33; ++i) ASSERT_TRUE(code.list({"octo", "r" + std::to_string(i)}));
  fake.clear_log();
  // r1 survived and costs no request. Asking for r0 first would have pushed r1 out.
  ASSERT_TRUE(code.list({"octo", "r1"}));
  EXPECT_EQ(fake.paths(), std::vector<std::string>{});
  ASSERT_TRUE(code.list({"octo", "r0"}));  // the least recently used was dropped
  // Just the tree is fetched again; the repository list is still fresh.
  EXPECT_EQ(fake.paths(), std::vector<std::string>{"/repos/octo/r0/git/trees/main"});
  fake.clear_log();
  // 299.9 seconds after both the list and the tree were fetched, since the clock hadn't moved
  // before. The step of 100 ms below reaches exactly 300 seconds, and at that point both have
  // expired.
  clock += std::chrono::milliseconds(299'900);
  ASSERT_TRUE(code.list({"octo", "r0"}));
  EXPECT_EQ(fake.paths(), std::vector<std::string>{});
  clock += std::chrono::milliseconds(100);
  ASSERT_TRUE(code.list({"octo", "r0"}));
  EXPECT_EQ(fake.paths(), (std::vector<std::string>{"/user/repos", "/repos/octo/r0/git/trees/main"}));
}

TEST_F(GitHubCodeTest, SearchDownloadsWhatGitHubFoundWithinTheFolder) {
  search_answers("parse");
  const Code code(inner());
  const auto hits = code.search(LiveQuery{{Terms::Form::All, {"parse"}}, {}, 10});
  ASSERT_TRUE(hits) << hits.error().message();
  std::map<std::string, std::optional<std::string>> texts;
  for (const auto& hit : *hits) texts[pemrik_core::live::joined(hit.path)] = hit.text;
  EXPECT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts["octo/hello/docs/guide.md"], "How to parse the config.\n");
  EXPECT_EQ(texts["octo/hello/bad.txt"], "caf\uFFFD parse\n");
  // The query of the first search sent, or a null value if there was none, which fails the checks
  // below.
  const auto sent = [&] {
    for (const auto& line : fake.log())
      if (line["path"] == "/search/code") return line["query"];
    return json();
  }();
  // Searching from the root is narrowed to the account itself and the owners in its repository
  // list; an organisation is written with `org:`, others with `user:`.
  EXPECT_EQ(sent["q"], R"("parse" user:Ada user:octo org:Acme)");
  // The caller's limit is passed on as the page size.
  EXPECT_EQ(sent["per_page"], "10");

  // A limit of 0 still gives the hit inside src, and the result is marked as having reached its
  // limit. Hits elsewhere in the repository are left out.
  const auto within = code.search_found(LiveQuery{{Terms::Form::All, {"parse"}}, {"octo", "hello", "src"}, 0});
  ASSERT_TRUE(within);
  EXPECT_EQ(within->hits, (std::vector<pemrik_core::live::LiveHit>{
                              {{"octo", "hello", "src", "main.rs"}, "fn main() { parse(); }\n"}}));
  EXPECT_TRUE(within->at_limit);
  // Unlike list, a search within "OCTO" is expected to give no hits.
  EXPECT_TRUE(code.search(LiveQuery{{Terms::Form::All, {"parse"}}, {"OCTO"}, 10})->empty());
}

// read gives a note for a file of 1,048,577 bytes, but a search hit carries the full text, so a
// match near the end can still be found.
TEST_F(GitHubCodeTest, SearchFindsWholeFilesPastTheReadLimit) {
  search_answers("bbbb");
  const auto hits = Code(inner()).search(LiveQuery{{Terms::Form::All, {"bbbb"}}, {}, 5});
  ASSERT_TRUE(hits);
  ASSERT_EQ(hits->size(), 1u);
  EXPECT_EQ(hits->front().text->size(), 1'048'577u);
}

TEST_F(GitHubCodeTest, NineSearchesAMinuteAndRefusalsAreTold) {
  search_answers("parse");
  auto shared = inner();
  auto clock = std::chrono::steady_clock::now();
  shared->now = [&clock] { return clock; };
  const Code code(shared);
  const LiveQuery query{{Terms::Form::All, {"parse"}}, {"octo", "hello"}, 4};
  // Ten searches at 0 to 9 seconds. Nine go out; the tenth is held back, and it succeeds with no
  // hits and the limit mark instead of failing.
  for (int i = 0; i < 10; ++i) {
    const auto found = code.search_found(query);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->hits.empty(), i == 9) << i;
    // Three files hold the word in octo/hello, under the limit of 4: only the held-back
    // search may have missed some.
    EXPECT_EQ(found->at_limit, i == 9) << i;
    clock += std::chrono::seconds(1);
  }
  // The held-back search sent nothing.
  EXPECT_EQ(asked("/search/code"), 9u);
  // The loop left the clock at 10 s, so this search runs at 61.5 s. Those made at 0 s and 1 s are
  // more than a minute old by then, which frees room for another.
  clock += std::chrono::milliseconds(51'500);  // 60.5 s after the first
  EXPECT_FALSE(code.search(query)->empty());
  EXPECT_EQ(asked("/search/code"), 10u);

  // A new CodeInner for each status, so the count of recent searches starts from nothing and the
  // refusal really comes from the server. The error must name GitHub, not pass as an empty result.
  for (const int status : {422, 403}) {
    search_answers("parse", status);
    const auto refused = Code(inner()).search_found(query);
    ASSERT_FALSE(refused) << status;
    EXPECT_TRUE(refused.error().message().starts_with("GitHub ")) << refused.error().message();
  }
  // 401 means the token itself was refused, so it gets the sign-in sentence.
  search_answers("parse", 401);
  EXPECT_EQ(Code(inner()).search(query).error().message(),
            "the GitHub sign-in has expired or was revoked \u2014 connect the account again");
}

class GitHubMountsTest : public pemrik_sync::testing::SyncDriveTest {
protected:
  // The paths in the order the provider gives them; the test below compares that order too.
  std::vector<std::string> mounted() const {
    std::vector<std::string> out;
    for (const auto& mount : provider.mounts(drive())) out.push_back(mount.at.str());
    return out;
  }
  // The secret store is empty, so mounts are worked out from the drive's connections without a
  // token.
  LiveProvider provider{std::make_shared<pemrik_secrets::testing::MemorySecrets>(), Endpoints::defaults()};
};

// Four connections give three mounts: bob's lists no code and gets none. GitHub mounts sit in a
// "code" folder under the account, while Notion's sits at the account itself.
TEST_F(GitHubMountsTest, OnlyConnectionsThatListCodeAreMounted) {
  connect("github", "Ada", "work", {"issues", "code"});
  connect("github", "bob", "work", {"issues"});
  connect("notion", "Ada", "personal", {"pages"});
  connect("github", "dee", "personal", {"repos", "starred", "issues", "gists", "code"});
  EXPECT_EQ(mounted(),
            (std::vector<std::string>{"/work/github/Ada/code", "/personal/notion/Ada", "/personal/github/dee/code"}));
}

}  // namespace
}  // namespace pemrik_sync::live::github
