/*
 * Calls the tally tool as "claude" on a small mailbox, checking both the replies and what the
 * activity log records. Each test gets a fresh set of mails from SetUp before it builds its
 * server. Refused arguments are compared with the full error text, so a change of wording shows up
 * here.
 */
#include "server_fixture.hpp"

namespace pemrik_mcp {
namespace {

using fixture::ServerTest;
using nlohmann::json;


// Three mails lie in personal/gmail, two from Ann and one from Bob; Ann's third, under work/hr,
// must stay out of sight.
class TallyTest : public ServerTest {
protected:
  void SetUp() override {
    ServerTest::SetUp();
    mail("personal/gmail/1 Booking", "Ann <ann@example.com>");
    mail("personal/gmail/2 Reply", "Ann <ann@example.com>");
    mail("personal/gmail/3 Invoice", "Bob <bob@example.com>");
    mail("work/hr/4 Pay", "Ann <ann@example.com>");
  }
  void mail(std::string_view folder, std::string_view from) {
    // The sender goes into the quoted front matter unescaped, so it must not contain a double
    // quote.
    put(std::filesystem::path(folder) / "message.md",
        "---\nfrom: \"" + std::string(from) + "\"\nsubject: \"hello\"\n---\nTotal: $10.00\n");
  }
};

TEST_F(TallyTest, CountsWhatTheAppMaySeeAndRecordsTheGroupsShown) {
  const PemrikServer server(root_, "claude");
  // The field is "from" in the mails; "From" shows that its case doesn't matter.
  auto grouped = server.call_tool("tally", json{{"by", "From"}, {"glob", "message.md"}});
  ASSERT_TRUE(grouped.has_value());
  ASSERT_FALSE(grouped->is_error) << text_of(grouped);
  const std::string text = text_of(grouped);
  EXPECT_NE(text.find("ann@example.com"), std::string::npos) << text;
  EXPECT_NE(text.find("Bob"), std::string::npos) << text;

  // A by of only spaces is accepted as no grouping, so the log entry below has no example paths.
  auto total = server.call_tool("tally", json{{"by", "   "}, {"where", {{"from", "BOB"}}}});
  ASSERT_TRUE(total.has_value());
  ASSERT_FALSE(total->is_error) << text_of(total);

  const auto events = activity();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].detail, "tally / by From");
  // The Ann group's example is one of her two visible mails, never the hidden one.
  ASSERT_EQ(events[0].paths.size(), 2u);
  for (const auto& path : events[0].paths) EXPECT_TRUE(path.starts_with("/personal/gmail/")) << path;
  EXPECT_EQ(events[1].detail, "tally / by    ");
  EXPECT_TRUE(events[1].paths.empty());
}

TEST_F(TallyTest, RefusesGroupingsAndUnitsItDoesNotKnow) {
  const PemrikServer server(root_, "claude");
  struct Case { json arguments; std::string answer; };
  // Input is tidied before it is judged: " Words " is quoted back as "words".
  const Case cases[] = {
      {{{"by", "x y"}}, R"(invalid search pattern: can't group by "x y")"},
      {{{"count", " Words "}}, R"(invalid search pattern: count is "files" or "lines", not "words")"},
      {{{"by", "match"}},
       R"x(invalid search pattern: grouping by match needs a pattern with a group to capture, e.g. "— ([^·(]+)" for artists)x"},
  };
  for (const auto& c : cases) {
    auto outcome = server.call_tool("tally", c.arguments);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_TRUE(outcome->is_error);
    EXPECT_EQ(text_of(outcome), c.answer);
  }
}

}  // namespace
}  // namespace pemrik_mcp
