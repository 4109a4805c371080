/*
 * Calls the ls tool as the client "claude" on the drive of the shared fixture and compares its
 * answers and the activity log. A call has two layers: the outer result says whether the tool ran
 * at all, and is_error marks an answer that reports a problem. The log is read after the calls and
 * keeps their order.
 */
#include "server_fixture.hpp"

namespace pemrik_mcp {
namespace {

using fixture::ServerTest;
using nlohmann::json;

TEST_F(ServerTest, LsListsTheTopOfTheDriveForEveryWayOfSayingIt) {
  const PemrikServer server(root_, "claude");
  const json forms[] = {json::object(), json{{"path", nullptr}}, json{{"path", ""}}, json{{"path", "//"}}};
  std::string first;
  for (const auto& arguments : forms) {
    auto outcome = server.call_tool("ls", arguments);
    ASSERT_TRUE(outcome.has_value());
    ASSERT_FALSE(outcome->is_error) << text_of(outcome);
    // The first answer becomes the measure for the other three; what it contains is checked after
    // the loop.
    if (first.empty()) first = text_of(outcome);
    EXPECT_EQ(text_of(outcome), first);
  }
  EXPECT_NE(first.find("personal/"), std::string::npos) << first;
  const auto events = activity();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].detail, "ls /");
  EXPECT_EQ(events[2].detail, "ls /");
  // A missing or empty path is logged as "/", but "//" stays as it was given, although it lists
  // the same folder.
  EXPECT_EQ(events[3].detail, "ls //");
}

TEST_F(ServerTest, LsAnswersEmptyHiddenAndMissingFolders) {
  std::filesystem::create_directories(root_ / "personal" / "notes");
  std::filesystem::create_directories(root_ / "work" / "hr");
  put("personal/trip.md", "Flight\n");
  const PemrikServer server(root_, "claude");
  struct Case { json arguments; bool error; std::string answer; };
  // /work/hr exists and /work/none doesn't, yet both answer alike, so the client can't learn that
  // a hidden folder is there.
  const Case cases[] = {
      {{{"path", "personal/notes/"}}, false, "/personal/notes is empty."},
      {{{"path", "/work/hr"}}, true, "not found: /work/hr"},
      {{{"path", "/work/none"}}, true, "not found: /work/none"},
  };
  for (const auto& c : cases) {
    auto outcome = server.call_tool("ls", c.arguments);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->is_error, c.error) << c.arguments;
    EXPECT_EQ(text_of(outcome), c.answer);
  }
  auto listed = server.call_tool("ls", json{{"path", "/personal"}, {"depth", 3}});
  ASSERT_TRUE(listed.has_value());
  EXPECT_NE(text_of(listed).find("trip.md"), std::string::npos) << text_of(listed);
  // The first event belongs to the first case and keeps the path as typed, without a leading slash
  // and with the trailing one.
  EXPECT_EQ(activity()[0].detail, "ls personal/notes/");
}

}  // namespace
}  // namespace pemrik_mcp
