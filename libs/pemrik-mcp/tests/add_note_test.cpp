/*
 * Saves notes through add_note and compares three records of each outcome: the answer's text, the
 * file on disk and the activity log. The first test follows the path given in the answer back to
 * the file and to the log entry. The second checks that refused notes create nothing but are still
 * logged.
 */
#include "server_fixture.hpp"

namespace pemrik_mcp {
namespace {

using fixture::ServerTest;
using nlohmann::json;
namespace fs = std::filesystem;

TEST_F(ServerTest, NotesLandInTheAppsDatedFolderAndNeverReplaceEachOther) {
  const PemrikServer server(root_, "scribe");
  std::vector<std::string> answers;
  for (int i = 0; i < 2; ++i) {
    auto outcome = server.call_tool("add_note", json{{"title", "Trip ideas"}, {"text", "Porto in May"}});
    ASSERT_TRUE(outcome.has_value());
    ASSERT_FALSE(outcome->is_error) << text_of(outcome);
    answers.push_back(text_of(outcome));
  }
  // This has to hold before going on, since the path is cut out below by the length of the opening
  // words.
  ASSERT_TRUE(answers[0].starts_with("Saved the note as /personal/notes/scribe/")) << answers[0];
  EXPECT_TRUE(answers[0].ends_with(" Trip ideas.md")) << answers[0];
  // Taking three characters off the end drops ".md", so "Trip ideas.md" becomes "Trip ideas
  // (2).md" for the second note of the same title.
  EXPECT_EQ(answers[1], answers[0].substr(0, answers[0].size() - 3) + " (2).md");

  const std::string first = answers[0].substr(std::string_view("Saved the note as ").size());
  std::ifstream saved(root_ / first.substr(1));
  const std::string content((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
  EXPECT_NE(content.find("Porto in May"), std::string::npos) << content;

  const auto events = activity();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].detail, "add_note \"Trip ideas\"");
  EXPECT_EQ(events[0].paths, std::vector<std::string>{first});
}

TEST_F(ServerTest, NotesOutsideTheAppsPlacesAreRefusedWithTheCoreSentence) {
  struct Case { std::string client; json arguments; std::string start; };
  // The first app names a folder outside its places; the second names no folder and is refused
  // even so.
  const Case cases[] = {
      {"scribe", {{"title", "Plan"}, {"text", "x"}, {"folder", "/work/plans"}},
       "/work/plans isn't a place this app may add to: "},
      {"claude", {{"title", "Plan"}, {"text", "x"}}, "Claude"},
  };
  for (const auto& c : cases) {
    const PemrikServer server(root_, c.client);
    auto outcome = server.call_tool("add_note", c.arguments);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_TRUE(outcome->is_error);
    EXPECT_TRUE(text_of(outcome).starts_with(c.start)) << text_of(outcome);
  }
  // A refusal must come before the target folder is made, or an empty /work/plans would be left
  // behind.
  EXPECT_FALSE(fs::exists(root_ / "work" / "plans"));
  const auto events = activity();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_TRUE(events[0].paths.empty());
  EXPECT_TRUE(events[0].error.has_value());
}

}  // namespace
}  // namespace pemrik_mcp
