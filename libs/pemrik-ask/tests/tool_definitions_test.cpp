/*
 * Checks the tool lists against their JSON fixtures and that the names of actions are matched
 * exactly.
 */
#include "pemrik_ask/tool_definitions.hpp"

#include "ask_drive_fixture.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace pemrik_ask {
namespace {

using nlohmann::json;

TEST(ToolDefinitions, MatchTheTranscribedFixturesAndNeverChange) {
  const json read = json::parse(testing::read_file(PEMRIK_TEST_DATA "/read_tools.json"));
  const json all = json::parse(testing::read_file(PEMRIK_TEST_DATA "/all_tools.json"));
  EXPECT_EQ(tool_definitions(false), read);
  EXPECT_EQ(tool_definitions(true), all);
  EXPECT_EQ(read_tools(), read);
  EXPECT_EQ(tool_definitions(true).size(), 14u);
  EXPECT_EQ(tool_definitions(false).back()["name"], "stat");
  // Compares the text as well as the values: two calls must give the same bytes, and the read list
  // must match its fixture when both are dumped.
  EXPECT_EQ(tool_definitions(true).dump(), tool_definitions(true).dump());
  EXPECT_EQ(tool_definitions(false).dump(), read.dump());
}

TEST(ToolDefinitions, ActionNamesAreExact) {
  // Names are neither trimmed nor folded to lower case, so `Trash` and ` move` aren't actions, and
  // the beginning of a name, like `save`, isn't enough.
  for (const char* name : {"save_file", "make_folder", "rename", "move", "copy", "trash"}) EXPECT_TRUE(actions::is_action(name));
  for (const char* name : {"Trash", " move", "grep", "", "save"}) EXPECT_FALSE(actions::is_action(name)) << name;
}

}  // namespace
}  // namespace pemrik_ask
