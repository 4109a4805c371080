/*
 * Reads files with the cat tool through a server in the test process. The fixture writes a file of
 * 1,000 numbered lines, long enough that the default window stops short of its end. The tests
 * compare the start and end of the answers and then the activity log, which holds successful and
 * failed calls alike.
 */
#include "server_fixture.hpp"

namespace pemrik_mcp {
namespace {

using fixture::ServerTest;
using nlohmann::json;

class CatTest : public ServerTest {
protected:
  void SetUp() override {
    ServerTest::SetUp();
    std::string lines;
    // The text of a line repeats its number, so a window that is off by one shows up as a mismatch
    // between the two.
    for (int i = 1; i <= 1000; ++i) lines += "line " + std::to_string(i) + "\n";
    put("personal/long.txt", lines);
  }
};

TEST_F(CatTest, ReadsWindowsOfNumberedLinesAndSaysWhereToReadOn) {
  const PemrikServer server(root_, "claude");
  struct Case { json arguments; std::string start; std::string end; };
  const Case cases[] = {
      {{{"path", "/personal/long.txt"}}, "    1  line 1\n", "… lines 401–1000 of 1000 not shown; read on with offset 401.\n"},
      {{{"path", "/personal/long.txt"}, {"offset", 0}, {"limit", 0}}, "    1  line 1\n", "read on with offset 401.\n"},
      {{{"path", "/personal/long.txt"}, {"offset", 401}, {"limit", 100}}, "  401  line 401\n",
       "… lines 501–1000 of 1000 not shown; read on with offset 501.\n"},
      {{{"path", "/personal/long.txt"}, {"offset", 5000}}, "/personal/long.txt has no text at line 5000.\n", ""},
  };
  for (const auto& c : cases) {
    auto outcome = server.call_tool("cat", c.arguments);
    ASSERT_TRUE(outcome.has_value()) << c.arguments << ": " << text_of(outcome);
    ASSERT_FALSE(outcome->is_error) << text_of(outcome);
    const std::string text = text_of(outcome);
    EXPECT_TRUE(text.starts_with(c.start)) << c.arguments << "\n" << text.substr(0, 80);
    // The length is checked first because substr with a start past the end throws, and size() - 80
    // would wrap round for a shorter text.
    EXPECT_TRUE(text.ends_with(c.end)) << c.arguments << "\n" << text.substr(text.size() > 80 ? text.size() - 80 : 0);
  }
  const auto events = activity();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].detail, "cat /personal/long.txt");
  EXPECT_EQ(events[0].paths, std::vector<std::string>{"/personal/long.txt"});
}

TEST_F(CatTest, FoldersAndHiddenFilesAreTheCoreErrors) {
  put("work/hr/pay.md", "secret\n");
  const PemrikServer server(root_, "claude");
  auto folder = server.call_tool("cat", json{{"path", "/personal"}});
  auto hidden = server.call_tool("cat", json{{"path", "/work/hr/pay.md"}});
  ASSERT_TRUE(folder.has_value() && hidden.has_value());
  EXPECT_TRUE(folder->is_error);
  EXPECT_TRUE(hidden->is_error);
  // The file was written above, yet the answer is the one for a missing path, so the app doesn't
  // learn that it exists.
  EXPECT_EQ(text_of(hidden), "not found: /work/hr/pay.md");
  const auto events = activity();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_TRUE(events[0].paths.empty());
  EXPECT_EQ(events[0].error, text_of(folder));
}

}  // namespace
}  // namespace pemrik_mcp
