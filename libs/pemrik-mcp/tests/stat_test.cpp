/*
 * Runs the stat tool as the app "claude" over one note it may see and one it may not. The replies
 * are checked first, then the activity log, whose entries follow the order of the calls. The log
 * keeps the path as the app typed it, double slash included, while the reply shows the cleaned
 * one.
 */
#include "server_fixture.hpp"

namespace pemrik_mcp {
namespace {

using fixture::ServerTest;
using nlohmann::json;

TEST_F(ServerTest, StatDescribesWhatTheAppMaySeeAndNothingElse) {
  put("personal/trip.md", "Flight to Lisbon\n");
  put("work/hr/pay.md", "secret\n");
  const PemrikServer server(root_, "claude");
  auto details = server.call_tool("stat", json{{"path", "personal//trip.md"}});
  ASSERT_TRUE(details.has_value());
  ASSERT_FALSE(details->is_error) << text_of(details);
  EXPECT_TRUE(text_of(details).starts_with("/personal/trip.md")) << text_of(details);

  auto hidden = server.call_tool("stat", json{{"path", "/work/hr/pay.md"}});
  auto missing = server.call_tool("stat", json{{"path", "/work/hr/none.md"}});
  ASSERT_TRUE(hidden.has_value() && missing.has_value());
  EXPECT_TRUE(hidden->is_error);
  // A hidden file that exists gets the same wording as one that doesn't, so the reply never tells
  // the app that it is there.
  EXPECT_EQ(text_of(hidden), "not found: /work/hr/pay.md");
  EXPECT_EQ(text_of(missing), "not found: /work/hr/none.md");

  const auto events = activity();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].detail, "stat personal//trip.md");
  EXPECT_TRUE(events[0].paths.empty());
  EXPECT_EQ(events[1].error, "not found: /work/hr/pay.md");
}

}  // namespace
}  // namespace pemrik_mcp
