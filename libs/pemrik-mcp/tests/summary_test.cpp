/*
 * Pins the one-line summaries of tool calls: an empty or absent path reads as "/", while other
 * arguments are shown unnormalised.
 */
#include "pemrik_mcp/summary.hpp"

#include <gtest/gtest.h>

namespace pemrik_mcp {
namespace {

TEST(ActivitySummary, ShowsTheMainArgumentAsTheAppGaveIt) {
  EXPECT_EQ(summary::ls({}), "ls /");
  EXPECT_EQ(summary::ls({""}), "ls /");
  EXPECT_EQ(summary::ls({"startup//gmail/"}), "ls startup//gmail/");
  EXPECT_EQ(summary::stat({""}), "stat /");
  EXPECT_EQ(summary::get_original({""}), "get_original /");
  EXPECT_EQ(summary::cat({"personal/a.md", 5, 10}), "cat personal/a.md");
  EXPECT_EQ(summary::add_note({"Say \"hi\"", "x", {}}), R"(add_note "Say \"hi\"")");
  FindArgs find;
  EXPECT_EQ(summary::find(find), "find /");
  find.path = "/personal";
  find.name = "*.pdf";
  find.like = "a dog";
  EXPECT_EQ(summary::find(find), R"(find /personal -name "*.pdf")");
  // A name set to an empty string is still printed as -name "", unlike the unset one above.
  find.name = "";
  EXPECT_EQ(summary::find(find), R"(find /personal -name "")");
  GrepArgs grep;
  // This is a real tab character; the summary must write it as backslash and t, keeping the line
  // whole.
  grep.pattern = "flight\t";
  EXPECT_EQ(summary::grep(grep), R"(grep "flight\t" in /)");
  RecallArgs recall;
  recall.query = "trip";
  recall.path = "";
  EXPECT_EQ(summary::recall(recall), R"(recall "trip" in /)");
  TallyArgs tally;
  EXPECT_EQ(summary::tally(tally), "tally /");
  tally.path = "/personal/gmail";
  // Blank grouping isn't trimmed: its three spaces follow the one after "by", so the expected text
  // ends in four.
  tally.by = "   ";
  EXPECT_EQ(summary::tally(tally), "tally /personal/gmail by    ");
}

}  // namespace
}  // namespace pemrik_mcp
