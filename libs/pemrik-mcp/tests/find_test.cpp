/*
 * Calls the find tool through PemrikServer and checks the answer text together with the activity
 * events the calls leave behind. What the app may not see is left out without a word, so a result
 * depends on the drive's access settings as well as on its files. Bad arguments come back as an
 * outcome that has a value with is_error set, which is why has_value is asserted before is_error
 * is looked at.
 */
#include "server_fixture.hpp"

#include "pemrik_core/photos/search.hpp"

namespace pemrik_mcp {
namespace {

using fixture::ServerTest;
using nlohmann::json;

TEST_F(ServerTest, FindListsMatchesTheAppMaySee) {
  put("personal/trip.md", "Flight\n");
  put("personal/docs/cv.pdf", "%PDF-1.4\n");
  put("work/hr/pay.md", "secret\n");
  put("work/plan.md", "plan\n");
  const PemrikServer server(root_, "claude");
  auto found = server.call_tool("find", json{{"name", "*.md"}});
  ASSERT_TRUE(found.has_value());
  ASSERT_FALSE(found->is_error) << text_of(found);
  const std::string text = text_of(found);
  EXPECT_NE(text.find("/personal/trip.md  ("), std::string::npos) << text;
  EXPECT_NE(text.find("/work/plan.md  ("), std::string::npos) << text;
  // This name matches the pattern but lies in a folder closed to the app; cv.pdf below is open to
  // it but doesn't match.
  EXPECT_EQ(text.find("pay.md"), std::string::npos) << text;
  EXPECT_EQ(text.find("cv.pdf"), std::string::npos) << text;

  // "dir" is accepted here although the refusal for a bad kind names only "file" and "folder".
  auto folders = server.call_tool("find", json{{"path", "/personal"}, {"kind", "dir"}});
  ASSERT_TRUE(folders.has_value());
  EXPECT_EQ(text_of(folders), "/personal/docs/\n");
  auto none = server.call_tool("find", json{{"name", "*.xls"}});
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(text_of(none), "Nothing found.");

  const auto events = activity();
  ASSERT_EQ(events.size(), 3u);
  // A missing path is logged as the root. The next event shows that the kind isn't part of the
  // detail.
  EXPECT_EQ(events[0].detail, "find / -name \"*.md\"");
  EXPECT_EQ(events[1].detail, "find /personal");
  // Files that were merely listed aren't recorded as paths, even though this call had matches.
  EXPECT_TRUE(events[0].paths.empty());
}

TEST_F(ServerTest, FindRefusesTheFirstBadArgumentInOrder) {
  const PemrikServer server(root_, "claude");
  struct Case { json arguments; std::string answer; };
  // Rows with two faults fix the order of checks: kind before path, dates before sort, path before
  // the photo search switch, and near before that switch too. A bad date is quoted as sent, blank
  // included, while " Random" is trimmed and put in small letters first.
  const Case cases[] = {
      {{{"kind", "File"}, {"path", "/a/../b"}}, R"(invalid search pattern: kind is "file" or "folder", not "File")"},
      {{{"after", " 2026-5-1x"}, {"sort", "random"}}, R"(invalid search pattern: dates look like 2026-05-12, not " 2026-5-1x")"},
      {{{"sort", " Random"}}, R"(invalid search pattern: sort is "newest" or "oldest", not "random")"},
      {{{"like", "a beach"}, {"path", "/nowhere"}}, "not found: /nowhere"},
      {{{"like", "a beach"}}, std::string(pemrik_core::photos::kPhotoSearchOff)},
      {{{"like", "a beach"}, {"near", "15.49;73.82"}},
       R"(invalid search pattern: near is "latitude,longitude" in degrees, like "15.49,73.82", not "15.49;73.82")"},
  };
  for (const auto& c : cases) {
    auto outcome = server.call_tool("find", c.arguments);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_TRUE(outcome->is_error);
    EXPECT_EQ(text_of(outcome), c.answer) << c.arguments;
  }
  // A blank "like" counts as not given; otherwise this call would end in the photo search refusal
  // above.
  auto blank_like = server.call_tool("find", json{{"like", "  "}});
  ASSERT_TRUE(blank_like.has_value());
  EXPECT_FALSE(blank_like->is_error) << text_of(blank_like);
}

}  // namespace
}  // namespace pemrik_mcp
