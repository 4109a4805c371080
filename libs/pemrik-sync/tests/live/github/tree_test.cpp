/*
 * Checks the functions that turn GitHub's JSON into folders, repositories and kinds, and those
 * that build addresses, file texts and search queries. They are called directly on literal values
 * with no server, so odd input such as missing fields and wrong types can be tried one piece at a
 * time.
 */
#include "pemrik_sync/live/github/tree.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace pemrik_sync::live::github {
namespace {

using nlohmann::json;
using pemrik_core::live::LiveEntry;
using pemrik_core::live::Terms;

LiveEntry folder(std::string name) {
  LiveEntry entry;
  entry.name = std::move(name);
  return entry;
}

TEST(GitHubTree, FoldersAreMadeFromTheirFilesOnceEachAndSubmodulesAreLeftOut) {
  // The file comes before its folder: src/lib/a.rs alone brings in src and src/lib, and the later
  // entry for src must not list it twice.
  const Tree tree = tree_of(json::parse(R"({"truncated": true, "tree": [
    {"path": "src/lib/a.rs", "type": "blob", "size": 12},
    {"path": "src", "type": "tree"},
    {"path": "vendor", "type": "commit"},
    {"path": "README", "type": "blob", "size": -1},
    {"type": "blob"}]})"));
  EXPECT_TRUE(tree.truncated);
  // The root, src and src/lib.
  EXPECT_EQ(tree.folders.size(), 3u);
  // A size of -1 is dropped, so README has no size instead of a negative one.
  EXPECT_EQ(tree.folders.at({}), (std::vector<LiveEntry>{folder("src"), LiveEntry::file("README")}));
  EXPECT_EQ(tree.folders.at({"src"}), std::vector<LiveEntry>{folder("lib")});
  EXPECT_EQ(tree.folders.at(Names{"src", "lib"}), std::vector<LiveEntry>{LiveEntry::file("a.rs", 12)});
  // a.rs and README; the blob without a path is skipped.
  EXPECT_EQ(tree.files.size(), 2u);
  EXPECT_FALSE(tree.files.contains({"vendor"}));
  // Fields of the wrong type count as absent: the text "yes" isn't true, and a number in place of
  // the tree doesn't throw.
  EXPECT_FALSE(tree_of(json::parse(R"({"truncated": "yes", "tree": 3})")).truncated);
}

TEST(GitHubTree, RepositoriesKeepTheirBranchAndOrganisation) {
  // Four items give two repositories. A missing branch becomes "main", while an owner without a
  // login and an item that isn't an object are skipped.
  const auto repos = repos_of({json::parse(R"({"name": "hello", "owner": {"login": "octo", "type": "User"}})"),
                               json::parse(R"({"name": "tools", "default_branch": "trunk",
                                               "owner": {"login": "Acme", "type": "Organization"}})"),
                               json::parse(R"({"name": "lost", "owner": {}})"), json::parse("[]")});
  EXPECT_EQ(repos, (std::vector<Repo>{{"octo", "hello", "main", false}, {"Acme", "tools", "trunk", true}}));
  EXPECT_EQ(find(repos, "ACME", "Tools"), repos[1]);
  // Owner and name must belong to the same repository: both exist here, but not together.
  EXPECT_FALSE(find(repos, "octo", "tools"));
}

TEST(GitHubTree, ContentsItemsAndKinds) {
  EXPECT_EQ(folder_entry(json::parse(R"({"name": "a", "type": "symlink", "size": 3})")), LiveEntry::file("a", 3));
  EXPECT_EQ(folder_entry(json::parse(R"({"name": "d", "type": "dir"})")), folder("d"));
  EXPECT_FALSE(folder_entry(json::parse(R"({"name": "m", "type": "submodule"})")));
  EXPECT_FALSE(folder_entry(json::parse(R"({"type": "file"})")));
  // GitHub's contents answer is an array for a folder and an object for a file, so the shape alone
  // decides.
  EXPECT_EQ(kind_of(json::array()), (Kind{Kind::Of::Folder, std::nullopt}));
  EXPECT_EQ(kind_of(json::parse(R"({"type": "file", "size": 9})")), (Kind{Kind::Of::File, 9}));
  // A submodule or a value of another shape is neither file nor folder and gives the default Kind.
  EXPECT_EQ(kind_of(json::parse(R"({"type": "submodule"})")), Kind{});
  EXPECT_EQ(kind_of(json("text")), Kind{});
}

TEST(GitHubTree, AddressesEncodeEachNameAndRefuseClimbing) {
  struct Case {
    std::string base;
    std::vector<std::string> segments;
    std::string want;  // empty: refused
  };
  // Names are encoded one by one, so the slash in "p/q" becomes %2F and can't add a level. "." and
  // ".." are refused, since an address containing them would be resolved to another path.
  const Case cases[] = {
      {"https://api.github.com/", {"repos", "a b", "x#y", "p/q"}, "https://api.github.com/repos/a%20b/x%23y/p%2Fq"},
      {"https://ghe.example/api/v3", {"repos", "100%?"}, "https://ghe.example/api/v3/repos/100%25%3F"},
      {"https://api.github.com", {"repos", ".."}, ""},
      {"https://api.github.com", {"."}, ""},
      {"mailto:someone@example.com", {"repos"}, ""},
      {"not an address", {"repos"}, ""},
  };
  for (const auto& c : cases) {
    const auto url = api_url(c.base, c.segments);
    if (c.want.empty()) {
      EXPECT_FALSE(url) << c.base;
    } else {
      ASSERT_TRUE(url) << url.error().message();
      EXPECT_EQ(*url, c.want);
    }
  }
  // The public API lives on its own host, whereas an enterprise server's web pages are found by
  // cutting /api/v3 and the slashes after it.
  EXPECT_EQ(web("https://api.github.com"), "https://github.com");
  EXPECT_EQ(web("https://ghe.example/api/v3//"), "https://ghe.example");
}

TEST(GitHubTree, TextsOfRawBytes) {
  // The first 8,000 bytes decide: a NUL at index 7999 is the last that makes a file binary, and
  // one at index 8000 leaves it text.
  std::string binary(8000, 'a');
  binary[7999] = '\0';
  EXPECT_EQ(text_of(binary), "(binary file, 8.0 KB \u2014 open it on GitHub)");
  std::string late(9000, 'a');
  late[8000] = '\0';
  EXPECT_EQ(text_of(late), late);
  // Each invalid byte gets its own replacement character.
  EXPECT_EQ(text_of("ok \xff\xfe!"), "ok \uFFFD\uFFFD!");
  EXPECT_EQ(too_large(1'048'577), "(file, 1.0 MB \u2014 open it on GitHub)");
}

TEST(GitHubTree, SearchTexts) {
  // acme owns two repositories but must appear once in the query.
  const std::vector<Repo> orgs{{"octo", "a", "main", false}, {"acme", "b", "main", true}, {"beta", "c", "main", true},
                               {"acme", "d", "main", true}, {"my org", "e", "main", true}};
  struct Case {
    Terms terms;
    Names within;
    std::string want;
  };
  const Terms both{Terms::Form::All, {"parse", "config"}};
  // Quotes inside a word turn into spaces and the ends are trimmed, so a word can't close its own
  // quotation. Names with a space are quoted.
  const Case cases[] = {
      {both, {"octo", "hello"}, R"("parse" "config" repo:octo/hello)"},
      {{Terms::Form::Any, {"parse", "config"}}, {"octo"}, R"("parse" OR "config" user:octo)"},
      {{Terms::Form::All, {"say \"hi\"", "   "}}, {"ACME"}, R"("say  hi" "" org:ACME)"},
      {both, {}, R"("parse" "config" user:octo org:acme org:beta org:"my org")"},
      {both, {"octo", "hello", "docs"}, R"("parse" "config" repo:octo/hello path:docs)"},
      {both, {"octo", "hello", "my docs", "a"}, R"("parse" "config" repo:octo/hello path:"my docs/a")"},
      {both, {"my org", "e"}, R"("parse" "config" repo:"my org/e")"},
  };
  for (const auto& c : cases) EXPECT_EQ(search_text(c.terms, c.within, "octo", orgs), c.want);

  std::vector<Repo> many;
  // Fifteen owners and the account would make sixteen scopes; the query keeps ten, "me" and o0 to
  // o8.
  for (int i = 0; i < 15; ++i) many.push_back({"o" + std::to_string(i), "r", "main", false});
  const auto text = search_text({Terms::Form::All, {"x"}}, {}, "me", many);
  EXPECT_EQ(text, R"("x" user:me user:o0 user:o1 user:o2 user:o3 user:o4 user:o5 user:o6 user:o7 user:o8)");
}

}  // namespace
}  // namespace pemrik_sync::live::github
