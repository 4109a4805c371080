// The Drive screen's reading commands over a small drive: folders listed, text read a page at
// a time, one item's details, and the search limited to chosen vaults.
#include "pemrik_desktop_testing/harness.hpp"

#include "pemrik_core/error.hpp"
#include "pemrik_core/vpath.hpp"
#include "pemrik_core_testing/temp_drive.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace pemrik_desktop {
namespace {

using nlohmann::json;
using pemrik_core::testing::write_file;
using testing::Harness;

// The tests send a command's arguments as JSON text and check single fields of what comes back. A
// good answer passes through this function, which parses its body; any other kind is recorded as a
// failure and gives a null json. Expected error texts are mostly taken from the core library, so
// they follow its wording. The fixture's files are shared by all the tests, and their sizes, line
// counts and words are what the expected numbers rest on.
json value(const Answer& answer) {
  EXPECT_EQ(answer.kind, Answer::Kind::Value) << answer.body;
  return answer.kind == Answer::Kind::Value ? json::parse(answer.body) : json();
}

// Works only for a path that the parser refuses, as it takes the error without looking for a
// value.
std::string parse_error(std::string_view path) { return pemrik_core::vpath::parse(path).error().message(); }

// Counts from 1 and ends each line with a newline, so line n reads "line n" and 500 lines are
// counted as 500.
std::string numbered_lines(int count) {
  std::string text;
  for (int line = 1; line <= count; ++line) text += "line " + std::to_string(line) + "\n";
  return text;
}

class Browse : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(harness_.drive().add_vault("Work"));
    ASSERT_TRUE(harness_.drive().add_vault("Home"));
    // 26 characters and the newline make the 27 bytes that two tests expect. The word "garden" is
    // here and in the Home vault's file, so a search can find one in each vault.
    write_file(harness_.root() / "work" / "plans.md", "The garden plan for spring\n");
    write_file(harness_.root() / "work" / "long.txt", numbered_lines(500));
    write_file(harness_.root() / "home" / "garden.md", "Roses in the garden\n");
  }
  Harness harness_;
};

TEST_F(Browse, ListsTheVaultsAtTheTopAndAFoldersItems) {
  std::vector<std::string> top;
  for (const auto& entry : value(harness_.call("list", R"({"path": "/"})").answer)) top.push_back(entry["path"].get<std::string>());
  // /persona is there without being added by the fixture, and the vaults come in order of name.
  EXPECT_EQ(top, (std::vector<std::string>{"/home", "/persona", "/work"}));
  const json work = value(harness_.call("list", R"({"path": "/work"})").answer);
  ASSERT_EQ(work.size(), 2u);
  EXPECT_EQ(work[0]["kind"], "file");
  // long.txt sorts first, so plans.md is the second item.
  EXPECT_EQ(work[1]["path"], "/work/plans.md");
  EXPECT_EQ(work[1]["name"], "plans.md");
  EXPECT_EQ(work[1]["size"], 27);
}

TEST_F(Browse, RefusesAFileAsAFolderAndABadPath) {
  EXPECT_EQ(harness_.call("list", R"({"path": "/work/plans.md"})").answer,
            Answer::error(pemrik_core::Error{pemrik_core::error::NotAFolder{"/work/plans.md"}}.message()));
  // One path climbs with ".." and the other has a name that starts with a dot. All three commands
  // must refuse both with the parser's own message.
  for (const char* path : {"/work/../home", "/work/.hidden"}) {
    const std::string args = json{{"path", path}}.dump();
    EXPECT_EQ(harness_.call("list", args).answer, Answer::error(parse_error(path))) << path;
    EXPECT_EQ(harness_.call("read_text", args).answer, Answer::error(parse_error(path))) << path;
    EXPECT_EQ(harness_.call("details", args).answer, Answer::error(parse_error(path))) << path;
  }
}

TEST_F(Browse, ReadsTextAPageAtATime) {
  struct Case {
    const char* args;
    std::uint64_t first;
    std::size_t count;
    bool truncated;
  };
  for (const Case& c : {
           Case{R"({"path": "/work/long.txt"})", 1, 400, true},
           Case{R"({"path": "/work/long.txt", "offset": 0, "limit": 0})", 1, 400, true},
           Case{R"({"path": "/work/long.txt", "offset": 450, "limit": 10})", 450, 10, true},
           Case{R"({"path": "/work/long.txt", "offset": 495})", 495, 6, false},
       }) {
    const json page = value(harness_.call("read_text", c.args).answer);
    EXPECT_EQ(page["start_line"], c.first) << c.args;
    EXPECT_EQ(page["total_lines"], 500) << c.args;
    // Must stop the test when the count is wrong, because the next check reads the first line and
    // an empty page has none.
    ASSERT_EQ(page["lines"].size(), c.count) << c.args;
    EXPECT_EQ(page["lines"][0], "line " + std::to_string(c.first)) << c.args;
    EXPECT_EQ(page["truncated"], c.truncated) << c.args;
    EXPECT_EQ(page["source"], "original");
  }
}

TEST_F(Browse, GivesOneItemsDetails) {
  const json file = value(harness_.call("details", R"({"path": "/work/plans.md"})").answer);
  EXPECT_EQ(file["path"], "/work/plans.md");
  EXPECT_EQ(file["kind"], "file");
  EXPECT_EQ(file["size"], 27);
  EXPECT_EQ(file["vault"], "Work");
  EXPECT_FALSE(harness_.call("details", R"({"path": "/work/missing.md"})").answer.ok());
}

// Sorted by path, so the tests don't depend on the order in which the search ranks its hits.
std::vector<std::string> hit_paths(const json& result) {
  std::vector<std::string> paths;
  for (const auto& hit : result["hits"]) paths.push_back(hit["path"].get<std::string>());
  std::sort(paths.begin(), paths.end());
  return paths;
}

TEST_F(Browse, SearchesTheWholeDriveOrOnlyTheChosenVaults) {
  const std::vector<std::string> both{"/home/garden.md", "/work/plans.md"};
  EXPECT_EQ(hit_paths(value(harness_.call("search_drive", R"({"query": "garden"})").answer)), both);
  // An empty list of vaults means the whole drive, just as when the field is missing.
  EXPECT_EQ(hit_paths(value(harness_.call("search_drive", R"({"query": "garden", "vaults": []})").answer)), both);
  // The vault was added as "Work" but is chosen by its id, "work", the name used in paths.
  EXPECT_EQ(hit_paths(value(harness_.call("search_drive", R"({"query": "garden", "vaults": ["work"]})").answer)),
            std::vector<std::string>{"/work/plans.md"});
  // A vault id is one name: the first that isn't fails the search before anything is searched.
  const Answer bad = harness_.call("search_drive", R"({"query": "garden", "vaults": ["work", "a/b"]})").answer;
  EXPECT_EQ(bad, Answer::error(pemrik_core::vpath::join({}, "a/b").error().message()));
}

TEST_F(Browse, SearchAnswersAtMostTwentyFiveFiles) {
  // 30 matching notes go past the limit of 25, so five must be left out.
  for (int file = 0; file < 30; ++file)
    write_file(harness_.root() / "work" / ("note " + std::to_string(file) + ".md"), "a tulip note\n");
  const json found = value(harness_.call("search_drive", R"({"query": "tulip"})").answer);
  EXPECT_EQ(found["hits"].size(), 25u);
  // The limit cuts the hits and not the search. The count may be above 30, as the drive holds the
  // fixture's own files too.
  EXPECT_GE(found["files_searched"], 30);
}

}  // namespace
}  // namespace pemrik_desktop
