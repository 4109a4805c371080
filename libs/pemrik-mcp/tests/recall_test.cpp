/*
 * Asks the recall tool questions as the client "claude" and checks that both the answers and the
 * activity log stay within what that client may see. Notes are put on the drive before the server
 * is made, and the log is read once the calls are done. Failed calls are covered as well,
 * including which of two problems is reported.
 */
#include "server_fixture.hpp"

namespace pemrik_mcp {
namespace {

using fixture::ServerTest;
using nlohmann::json;

TEST_F(ServerTest, RecallAnswersFromWhatTheAppMaySeeAndRecordsEachPassage) {
  put("personal/notes/lisbon.md", "Lisbon notes\n\nThe tram 28 climbs through Alfama.\n\nPacking: a light jacket.\n");
  put("personal/notes/porto.md", "Porto notes\n\nThe tram in Porto is slow.\n");
  put("work/hr/tram.md", "The tram pass is paid by the company.\n");
  const PemrikServer server(root_, "claude");
  // The empty path stands for the whole drive and is logged as "/".
  auto outcome = server.call_tool("recall", json{{"query", "tram"}, {"path", ""}});
  ASSERT_TRUE(outcome.has_value());
  ASSERT_FALSE(outcome->is_error) << text_of(outcome);
  EXPECT_NE(text_of(outcome).find("/personal/notes/lisbon.md"), std::string::npos) << text_of(outcome);
  // The word "company" occurs only in the work note, which also matches "tram", so finding it
  // would mean that a hidden passage got through.
  EXPECT_EQ(text_of(outcome).find("company"), std::string::npos) << text_of(outcome);

  const auto events = activity();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].tool, "recall");
  EXPECT_EQ(events[0].detail, "recall \"tram\" in /");
  ASSERT_FALSE(events[0].paths.empty());
  for (const auto& path : events[0].paths) EXPECT_TRUE(path.starts_with("/personal/notes/")) << path;
}

TEST_F(ServerTest, RecallReportsABadDateBeforeABadPath) {
  const PemrikServer server(root_, "claude");
  // Month 13 and the path with ".." are both wrong; the answer names the date alone.
  auto outcome = server.call_tool("recall", json{{"query", "x"}, {"after", "2026-13-01"}, {"path", "/personal/../work"}});
  ASSERT_TRUE(outcome.has_value());
  EXPECT_TRUE(outcome->is_error);
  EXPECT_EQ(text_of(outcome), R"(invalid search pattern: dates look like 2026-05-12, not "2026-13-01")");
  auto missing = server.call_tool("recall", json{{"query", "x"}, {"path", "/personal/nowhere"}});
  ASSERT_TRUE(missing.has_value());
  EXPECT_TRUE(missing->is_error);
  EXPECT_NE(text_of(missing).find("/personal/nowhere"), std::string::npos) << text_of(missing);
  const auto events = activity();
  // Both failed calls are logged; the first has no paths, and its error is the same text the
  // client received.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_TRUE(events[0].paths.empty());
  EXPECT_EQ(events[0].error, text_of(outcome));
}

}  // namespace
}  // namespace pemrik_mcp
