/*
 * Follows tool arguments from JSON to the options a search runs with. A call has two steps: a
 * read_*_args function picks the fields for the caller, then a second function trims, parses,
 * applies defaults and limits, and may still refuse. The helpers grep and find join both steps, so
 * a test sees one result whichever step failed. The cases set Ask's lenient reading against Mcp's
 * strict one, and fix which of several faults is reported.
 */
#include "pemrik_core/tools/argument_records.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace pemrik_core::tools {
namespace {

using nlohmann::json;
using std::chrono::year_month_day;

// Differs from the built-in defaults in per_file and in having separate limits for lines and
// files, so a test can tell which one was used.
constexpr GrepDefaults kAskGrep{.lines = 60, .files = 100, .per_file = 6, .width = 300};

Result<search::GrepOptions> grep(const json& args, Caller caller, const GrepDefaults& defaults = {}) {
  auto read = read_grep_args(args, caller);
  if (!read) return fail(read.error());
  return grep_options(*read, defaults);
}

Result<FindCall> find(const json& args, Caller caller = Caller::Mcp) {
  auto read = read_find_args(args, caller);
  if (!read) return fail(read.error());
  return find_call(*read, {});
}

// Success gives an empty text, so a comparison with an expected message also fails when nothing
// was refused.
std::string refusal(const auto& result) { return result ? std::string() : result.error().message(); }

TEST(ToolArgs, AskReadsTheFilterAsFarAsItFits) {
  // Nested braces of string-led pairs become JSON objects, so where is an object here. Its name
  // From is lowered and its 7 becomes text, the date is trimmed before parsing, and before is
  // dropped because 5 is not a text.
  auto made = grep({{"pattern", "x"}, {"where", {{"From", 7}, {"to", "Ana"}}}, {"after", " 2026-05-12 "}, {"before", 5}},
                   Caller::Ask, kAskGrep);
  ASSERT_TRUE(made) << made.error().message();
  EXPECT_EQ(made->filter.headers, (std::vector<std::pair<std::string, std::string>>{{"from", "7"}, {"to", "Ana"}}));
  EXPECT_EQ(made->filter.after, year_month_day(std::chrono::year(2026), std::chrono::May, std::chrono::day(12)));
  EXPECT_FALSE(made->filter.before);
  // Here where is a text instead of an object and after is blank: both count as not given, which
  // leaves no filter at all.
  auto none = grep({{"pattern", "x"}, {"where", "from"}, {"after", "  "}}, Caller::Ask);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->filter.empty());
  // A missing pattern is an empty one, for the search to refuse.
  ASSERT_TRUE(grep(json::object(), Caller::Ask));
  EXPECT_EQ(refusal(grep(json::object(), Caller::Mcp)), "missing field `pattern`");
}

TEST(ToolArgs, EachCallerKeepsItsOwnGrepLimits) {
  struct Case { json args; Caller caller; std::uint64_t max_results, per_file; };
  const GrepDefaults mcp{};
  // Ask's limit follows the output: 60 from lines by default, 100 from files when file names are
  // asked for. Mcp's max_results is held between 1 and 1000, so 5000 becomes 1000 and 0 becomes 1.
  const Case cases[] = {
      {{{"pattern", "x"}}, Caller::Ask, 60, 6},
      {{{"pattern", "x"}, {"output", "files"}}, Caller::Ask, 100, 6},
      // Not offered to Ask, so not read from its arguments.
      {{{"pattern", "x"}, {"max_results", 5}}, Caller::Ask, 60, 6},
      {{{"pattern", "x"}}, Caller::Mcp, 100, 10},
      {{{"pattern", "x"}, {"output", "count"}}, Caller::Mcp, 100, 10},
      {{{"pattern", "x"}, {"max_results", 5000}}, Caller::Mcp, 1000, 10},
      {{{"pattern", "x"}, {"max_results", 0}}, Caller::Mcp, 1, 10},
  };
  for (const auto& c : cases) {
    // The defaults are not tied to the caller by the helper, so they have to be paired here.
    auto options = grep(c.args, c.caller, c.caller == Caller::Ask ? kAskGrep : mcp);
    ASSERT_TRUE(options) << c.args.dump();
    EXPECT_EQ(options->max_results, c.max_results) << c.args.dump();
    EXPECT_EQ(options->per_file, c.per_file) << c.args.dump();
    EXPECT_EQ(options->width, 300u);
  }
  auto ask = grep({{"pattern", "x"}, {"case_sensitive", true}, {"include_archive", true}}, Caller::Ask, kAskGrep);
  ASSERT_TRUE(ask);
  EXPECT_FALSE(ask->case_sensitive);
  EXPECT_FALSE(ask->include_archive);
}

TEST(ToolArgs, FindSearchesPhotosOnlyWithADescription) {
  // A blank description is a plain find, with a plain find's limit.
  auto blank_like = find({{"like", "  "}, {"near", "bad"}});
  ASSERT_TRUE(blank_like) << blank_like.error().message();
  EXPECT_TRUE(blank_like->like.empty());
  EXPECT_EQ(blank_like->options.limit, 200u);
  EXPECT_FALSE(blank_like->near);

  auto photos = find({{"like", " a dog "}, {"near", "38.7,-9.1"}, {"within_km", 5}});
  ASSERT_TRUE(photos) << photos.error().message();
  EXPECT_EQ(photos->like, "a dog");
  // A photo search has a default limit of 10 instead of 200; a limit in the arguments replaces it.
  EXPECT_EQ(photos->options.limit, 10u);
  ASSERT_TRUE(photos->near);

  EXPECT_TRUE(refusal(find({{"like", "a dog"}, {"near", "bad"}})).starts_with("invalid search pattern: ")) ;
  auto limited = find({{"like", "a dog"}, {"limit", 3}});
  ASSERT_TRUE(limited);
  EXPECT_EQ(limited->options.limit, 3u);
  // Header names are matched in lower case, whoever calls.
  auto where = find({{"where", {{"FROM", "Ana"}}}}, Caller::Ask);
  ASSERT_TRUE(where);
  EXPECT_EQ(where->options.headers, (std::vector<std::pair<std::string, std::string>>{{"from", "Ana"}}));
}

TEST(ToolArgs, ThreeFaultsReportTheFirstInReadingOrder) {
  // Each call has three faults at once, so the message shows which check runs first: kind before
  // path, and path before after and sort.
  const std::string kind = refusal(find({{"kind", "x"}, {"path", "../x"}, {"after", "bad"}}));
  EXPECT_EQ(kind, "invalid search pattern: kind is \"file\" or \"folder\", not \"x\"");
  const std::string path = refusal(find({{"path", "../x"}, {"after", "bad"}, {"sort", "bad"}}));
  EXPECT_TRUE(path.starts_with("invalid path \"../x\"")) << path;
  // recall reads its dates before its path.
  auto recall = read_recall_args({{"query", "q"}, {"path", "../x"}, {"after", "bad"}}, Caller::Ask);
  // Reading succeeds although the path and date are bad; recall_options is the step that refuses
  // them.
  ASSERT_TRUE(recall);
  EXPECT_EQ(refusal(recall_options(*recall, {})), "invalid search pattern: dates look like 2026-05-12, not \"bad\"");
}

TEST(ToolArgs, BlankGroupingIsAPlainTotal) {
  // by and count are given but blank, and must end up unset rather than as empty names or an
  // error. The limit beside them is still kept.
  auto read = read_tally_args({{"by", "  "}, {"count", " "}, {"limit", 3}}, Caller::Ask);
  ASSERT_TRUE(read);
  auto options = tally_options(*read, {});
  ASSERT_TRUE(options) << options.error().message();
  EXPECT_FALSE(options->by);
  EXPECT_FALSE(options->count);
  EXPECT_EQ(options->limit, 3u);
}

}  // namespace
}  // namespace pemrik_core::tools
