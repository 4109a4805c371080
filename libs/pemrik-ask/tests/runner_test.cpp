#include "pemrik_ask/runner.hpp"

#include "ask_drive_fixture.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace pemrik_ask {
namespace {

using nlohmann::json;

class Runner : public testing::AskDriveTest {
protected:
  void SetUp() override {
    AskDriveTest::SetUp();
    access_.emplace(*scoped_access(drive(), std::vector<std::string>{"personal"}));
  }
  struct Ran {
    ToolOutcome outcome;
    std::vector<json> events;
    std::vector<std::string> run_list;
  };
  Ran run(const std::string& name, const json& args, bool archive = false) {
    AnswerScope scope({}, archive);
    Ran ran;
    std::atomic<bool> stop{false};
    ran.outcome = run_step("id1", name, args, drive(), *access_, [&](const auto& e) { ran.events.push_back(conversation::event_json(e)); },
                           ran.run_list, stop);
    return ran;
  }
  std::optional<pemrik_core::Access> access_;
};

TEST_F(Runner, EachToolGivesItsLabelPathsAndActivityEntry) {
  struct Case {
    std::string name;
    json args;
    std::string label;
    std::vector<std::string> paths;
    std::string text_has;
  };
  const std::vector<Case> cases = {
      {"ls", json::object(), "Opened ", {}, "personal"},
      {"ls", {{"path", "/personal"}}, "Opened /personal", {}, "trips"},
      {"cat", {{"path", "/personal/trips/lisbon.md"}, {"offset", -5}}, "Read lisbon", {"/personal/trips/lisbon.md"}, "1"},
      {"stat", {{"path", "/personal/trips/lisbon.md"}}, "Checked lisbon", {}, "lisbon.md"},
      {"grep", {{"pattern", "flight"}}, "Searched for \u201cflight\u201d", {"/personal/trips/lisbon.md"}, "Lisbon"},
      {"grep", {{"pattern", "flight"}, {"where", {{"FROM", "ana"}}}}, "Searched for \u201cflight\u201d", {"/personal/trips/lisbon.md"}, "Lisbon"},
      {"find", {{"name", "*.md"}}, "Looked for \u201c*.md\u201d", {}, "lisbon.md"},
      {"find", {{"path", "/personal/trips"}, {"like", "  "}}, "Looked for photos like \u201c  \u201d", {}, "lisbon.md"},
      {"find", {{"path", "/personal/trips"}}, "Looked in /personal/trips", {}, "lisbon.md"},
      {"tally", {{"by", "from"}, {"pattern", "flight"}}, "Counted by from for \u201cflight\u201d", {"/personal/trips/lisbon.md"}, "Ana"},
      {"tally", {{"by", "match"}, {"pattern", "(flight)"}, {"regex", true}}, "Counted by match", {"/personal/trips/lisbon.md"}, "flight"},
      {"recall", {{"query", "flight Lisbon"}, {"include_archive", true}}, "Recalled \u201cflight Lisbon\u201d", {"/personal/trips/lisbon.md"}, "Lisbon"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " " + c.args.dump());
    const auto before = log().size();
    const auto ran = run(c.name, c.args);
    EXPECT_FALSE(ran.outcome.error) << ran.outcome.text;
    EXPECT_NE(ran.outcome.text.find(c.text_has), std::string::npos) << ran.outcome.text;
    ASSERT_EQ(ran.events.size(), 1u);
    EXPECT_EQ(ran.events[0]["tool"]["label"], c.label);
    EXPECT_EQ(ran.events[0]["tool"]["id"], "id1");
    EXPECT_EQ(ran.run_list, c.paths);
    const auto entries = log();
    ASSERT_EQ(entries.size(), before + 1);
    EXPECT_EQ(entries.back().client, "pemrik-ask");
    EXPECT_EQ(entries.back().tool, c.name);
    EXPECT_EQ(entries.back().detail, c.label);
    EXPECT_EQ(entries.back().paths, c.paths);
    // Nothing of the archived or excluded folders is found without the archive switch.
    EXPECT_EQ(ran.outcome.text.find("Rome"), std::string::npos);
    EXPECT_EQ(ran.outcome.text.find("diary"), std::string::npos);
  }
}

TEST_F(Runner, ArchivedItemsOnlyWithTheUsersSwitchAndExcludedNever) {
  EXPECT_EQ(run("grep", {{"pattern", "Rome"}, {"include_archive", true}}).run_list, std::vector<std::string>{});
  EXPECT_EQ(run("grep", {{"pattern", "Rome"}}, true).run_list, std::vector<std::string>{"/personal/old/2019 flight.md"});
  EXPECT_EQ(run("grep", {{"pattern", "diary"}}, true).run_list, std::vector<std::string>{});
}

TEST_F(Runner, FailuresComeBackAsTextAndPathsOutsideLookMissing) {
  struct Case {
    std::string name;
    json args;
    std::string text;
    json path;
  };
  const std::vector<Case> cases = {
      {"cat", {{"path", "/work/plan.md"}}, "not found: /work/plan.md", nullptr},
      {"ls", {{"path", "/personal/hidden"}}, "not found: /personal/hidden", nullptr},
      {"grep", {{"pattern", "x"}, {"after", " May 12 "}}, "invalid search pattern: dates look like 2026-05-12, not \" May 12 \"", nullptr},
      {"grep", {{"pattern", "x"}, {"output", "words"}}, "invalid search pattern: output is \"lines\", \"files\" or \"count\", not \"words\"", nullptr},
      {"find_person", {{"face", -1}, {"photo", "x"}}, "invalid settings: choose a face index starting at zero", nullptr},
      {"find_person", {{"photo", "x.jpg"}}, "invalid settings: that photo isn't attached any more: ask the user to attach it again", nullptr},
      {"find", {{"like", "a beach"}, {"path", "/personal"}}, "invalid settings: photo search is off: turn on photo_search in Settings \u2192 Features (it indexes the photos right away), or with `pemrik features set photo_search on` and then any import",
       "/personal"},
      {"fly", json::object(), "there's no tool called fly", nullptr},
      {"trash", {{"paths", {"/personal/trips"}}}, "Changing files needs the user's approval, which isn't available here.", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto ran = run(c.name, c.args);
    EXPECT_TRUE(ran.outcome.error);
    EXPECT_EQ(ran.outcome.text, c.text);
    if (!ran.events.empty()) {
      EXPECT_EQ(ran.events[0]["tool"]["path"], c.path);
    }
  }
  EXPECT_EQ(log().back().error, "there's no tool called fly");
}

TEST_F(Runner, AStoppedAnswerRunsNothing) {
  std::atomic<bool> stop{true};
  std::vector<std::string> run_list;
  int events = 0;
  const auto outcome = run_step("i", "ls", json::object(), drive(), *access_, [&](const auto&) { ++events; }, run_list, stop);
  EXPECT_EQ(outcome, (ToolOutcome{"The user stopped the answer.", true}));
  EXPECT_EQ(events, 0);
}

TEST(StepLabels, ReadableNamesOfPaths) {
  const std::pair<const char*, const char*> cases[] = {
      {"/personal/chatgpt/2026/05/12 Trip plan.md", "Trip plan"},
      {"/work/gmail/a/2026/05/03 Invoice \u2013 Ana/message.md", "Invoice \u2013 Ana"},
      {"/personal/trips/", "trips"},
      {"message.md", "message"},
      {"/x/2026.md", "2026"},
      {"/x/1 a.md", "1 a"},
      {"/x/ab word", "ab word"},
      {"/x/12 .md", ""},
      {"", ""},
      {"/", "/"},
  };
  for (const auto& [path, title] : cases) EXPECT_EQ(pemrik_title(path), title) << path;
  EXPECT_EQ(describe("tally", {{"pattern", "x"}}), "Counted for \u201cx\u201d");
  EXPECT_EQ(describe("find", {{"like", "a dog"}, {"name", "*.jpg"}}), "Looked for photos like \u201ca dog\u201d");
  EXPECT_EQ(describe("move", {{"paths", {"/a/b.md"}}, {"to", "/c"}}), "Move \u201cb.md\u201d to /c");
  EXPECT_EQ(describe("other", json::object()), "other");
}

TEST(StepFilter, HeadersAndDays) {
  auto made = filter({{"where", {{"From", 7}, {"to", "Ana"}}}, {"after", " 2026-05-12 "}, {"before", 5}});
  ASSERT_TRUE(made) << made.error().message();
  EXPECT_EQ(made->headers, (std::vector<std::pair<std::string, std::string>>{{"from", "7"}, {"to", "Ana"}}));
  EXPECT_EQ(made->after, std::chrono::year_month_day(std::chrono::year(2026), std::chrono::May, std::chrono::day(12)));
  EXPECT_FALSE(made->before);
  EXPECT_TRUE(filter({{"where", "from"}, {"after", "  "}})->empty());
}

TEST(Echoable, DropsThinkingAndToolUseBeforeTheLastFallback) {
  const json blocks = json::parse(R"([{"type":"thinking"},{"type":"text","text":"a"},{"type":"tool_use"},
    {"type":"fallback"},{"type":"redacted_thinking"},{"type":"fallback"},{"type":"tool_use"}])");
  EXPECT_EQ(echoable(blocks), json::parse(R"([{"type":"text","text":"a"},{"type":"fallback"},{"type":"fallback"},{"type":"tool_use"}])"));
  const json plain = json::parse(R"([{"type":"thinking"},{"type":"tool_use"}])");
  EXPECT_EQ(echoable(plain), plain);
}

}  // namespace
}  // namespace pemrik_ask
