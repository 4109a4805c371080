#include "pemrik_ask/actions.hpp"

#include "pemrik_ask/answer.hpp"

#include "ask_drive_fixture.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <thread>

namespace pemrik_ask::actions {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

class Actions : public testing::AskDriveTest {
protected:
  void SetUp() override {
    AskDriveTest::SetUp();
    // The freedesktop.org Trash of this test's own home.
    ::setenv("XDG_DATA_HOME", (base_.path() / "data").c_str(), 1);
    access_.emplace(*scoped_access(drive(), std::vector<std::string>{"personal"}));
  }
  pemrik_core::Result<Change> change(std::string_view name, const json& args) { return act(drive(), *access_, name, args); }
  fs::path trash() const { return base_.path() / "data" / "Trash" / "files"; }

  std::optional<pemrik_core::Access> access_;
};

TEST(ChangeTexts, PromptsAndDetails) {
  const std::string four_hundred(400, 'x');
  struct Case {
    std::string name;
    json args;
    std::string prompt;
    std::string detail;
  };
  const std::vector<Case> cases = {
      {"save_file", {{"folder", "/personal"}, {"name", "a.md"}, {"text", four_hundred}}, "Save \u201ca.md\u201d in /personal", four_hundred},
      {"save_file", {{"text", four_hundred + "\u00e9"}}, "Save \u201c\u201d in ", four_hundred + "\u2026"},
      {"make_folder", {{"parent", "/personal"}, {"name", "N"}}, "Make the folder \u201cN\u201d in /personal", ""},
      {"rename", {{"path", "/personal/a/"}, {"name", "b"}}, "Rename \u201ca\u201d to \u201cb\u201d", "/personal/a/"},
      {"move", {{"paths", {"/personal/notes/a.md"}}, {"to", "/work"}}, "Move \u201ca.md\u201d to /work", "/personal/notes/a.md"},
      {"move", {{"paths", {"/personal/notes/a.md/"}}, {"to", "/w"}}, "Move \u201ca.md\u201d to /w", "/personal/notes/a.md/"},
      {"copy", {{"paths", {"/a", 3, "/b", "/c"}}, {"to", "/w"}}, "Copy 3 items to /w", "/a\n/b\n/c"},
      {"trash", {{"paths", json::array()}}, "Move 0 items to the Trash", ""},
      {"trash", {{"paths", "nope"}}, "Move 0 items to the Trash", ""},
      {"other", json::object(), "other", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe(c.name, c.args), c.prompt) << c.args;
    EXPECT_EQ(detail(c.name, c.args), c.detail) << c.args;
  }
}

TEST_F(Actions, PathsOutsideTheVaultsOrExcludedLookMissingAndArchivedPass) {
  for (const char* path : {"/work", "/work/plan.md", "/personal/hidden/diary.md", "/"})
    EXPECT_EQ(allowed(drive(), *access_, path).error().message(), std::string("not found: ") + path);
  EXPECT_TRUE(allowed(drive(), *access_, "/personal/old/2019 flight.md"));
  EXPECT_TRUE(allowed(drive(), *access_, "/persona/about-me.md"));
  EXPECT_EQ(allowed(drive(), *access_, "/personal/../work").error().message().rfind("invalid path", 0), 0u);
}

TEST_F(Actions, SavingNeverReplacesAndEveryChangeIsLogged) {
  auto saved = change("save_file", {{"folder", "/personal/trips"}, {"name", "lisbon.md"}, {"text", "new"}});
  ASSERT_TRUE(saved) << saved.error().message();
  EXPECT_EQ(saved->text, "Saved as /personal/trips/lisbon (2).md");
  EXPECT_EQ(testing::read_file(root_ / "personal/trips/lisbon (2).md"), "new");
  EXPECT_NE(testing::read_file(root_ / "personal/trips/lisbon.md"), "new");
  auto moved = change("move", {{"paths", {"/personal/old/2019 flight.md"}}, {"to", "/personal/trips"}});
  ASSERT_TRUE(moved) << moved.error().message();
  EXPECT_EQ(moved->text, "Moved:\n/personal/trips/2019 flight.md");
  EXPECT_EQ(change("move", {{"paths", {"/personal/trips/lisbon.md"}}, {"to", "/work"}}).error().message(), "not found: /work");
  EXPECT_TRUE(fs::exists(root_ / "personal/trips/lisbon.md"));
  auto none = change("copy", {{"paths", json::array()}, {"to", "/personal"}});
  EXPECT_EQ(none->text, "Copied:\n");
  const auto entries = log();
  std::vector<std::string> ours;
  for (const auto& e : entries)
    if (e.client == "pemrik-ask") ours.push_back(e.tool + ": " + e.detail + " " + e.error.value_or("ok"));
  EXPECT_EQ(ours, (std::vector<std::string>{"save_file: Save \u201clisbon.md\u201d in /personal/trips ok",
                                            "move: Move \u201c2019 flight.md\u201d to /personal/trips ok",
                                            "move: Move \u201clisbon.md\u201d to /work not found: /work",
                                            "copy: Copy 0 items to /personal ok"}));
}

TEST_F(Actions, TrashGoesToTheTrashAndAStopAfterSomeItemsSaysWhatWasDone) {
  put("personal/a.md", "a");
  auto done = change("trash", {{"paths", {"/personal/a.md", "/work/plan.md"}}});
  ASSERT_TRUE(done) << done.error().message();
  EXPECT_EQ(done->text, "Moved to the Trash:\n/personal/a.md\nThen it stopped: not found: /work/plan.md");
  EXPECT_TRUE(done->error);
  EXPECT_TRUE(done->changed.empty());
  EXPECT_TRUE(fs::exists(trash() / "a.md"));
  EXPECT_FALSE(fs::exists(root_ / "personal/a.md"));
  EXPECT_TRUE(fs::exists(root_ / "work/plan.md"));
  const auto entry = log().back();
  EXPECT_EQ(entry.client, "pemrik-ask");
  EXPECT_EQ(entry.paths, std::vector<std::string>{"/personal/a.md"});
  EXPECT_EQ(entry.error, "not found: /work/plan.md");
  EXPECT_EQ(change("trash", {{"paths", {"/personal/gone.md"}}}).error().message(), "not found: /personal/gone.md");
}

TEST(Registry, DecisionsReachOnlyAWaitingRequest) {
  Approvals approvals;
  EXPECT_FALSE(approvals.decide("x", true));
  {
    auto request = approvals.wait_for("r1");
    EXPECT_EQ(request.wait(std::chrono::milliseconds(1)), Approvals::Request::Outcome::Waiting);
    Approvals copy = approvals;
    EXPECT_TRUE(copy.decide("r1", false));
    EXPECT_EQ(request.wait(std::chrono::milliseconds(1)), Approvals::Request::Outcome::Refused);
    EXPECT_FALSE(approvals.decide("r1", true));
  }
  auto first = approvals.wait_for("r2");
  auto second = approvals.wait_for("r2");
  EXPECT_EQ(first.wait(std::chrono::milliseconds(1)), Approvals::Request::Outcome::Closed);
  EXPECT_TRUE(approvals.decide("r2", true));
  EXPECT_EQ(second.wait(std::chrono::milliseconds(1)), Approvals::Request::Outcome::Allowed);
  { auto gone = approvals.wait_for("r3"); }
  EXPECT_FALSE(approvals.decide("r3", true));
  EXPECT_EQ(approvals.pending(), 0u);
}

TEST_F(Actions, AStepAsksDecidesAndLeavesNothingRegistered) {
  put("personal/x.md", "x");
  Approvals approvals;
  std::atomic<bool> stop{false};
  std::vector<std::string> changed;
  std::vector<json> events;
  std::thread decider;
  const auto sink = [&](const conversation::Event& event) {
    events.push_back(conversation::event_json(event));
    if (const auto* asked = std::get_if<conversation::Approval>(&event))
      decider = std::thread([&, id = std::string(asked->id)] { EXPECT_TRUE(approvals.decide(id, true)); });
  };
  const auto outcome = run_step("call_0", "copy", sink, approvals, drive(), *access_,
                                {{"paths", {"/personal/x.md"}}, {"to", "/personal/trips"}}, stop, changed);
  decider.join();
  EXPECT_EQ(outcome, (ToolOutcome{"Copied:\n/personal/trips/x.md", false}));
  EXPECT_EQ(changed, std::vector<std::string>{"/personal/trips/x.md"});
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["kind"], "approval");
  EXPECT_EQ(events[1]["tool"]["id"], events[0]["request"]["id"]);
  EXPECT_NE(events[0]["request"]["id"], "call_0");
  EXPECT_EQ(approvals.pending(), 0u);

  // An answer whose task gives up while waiting (a stop) leaves no request behind.
  stop = true;
  const auto stopped = run_step("call_0", "trash", [](const auto&) {}, approvals, drive(), *access_,
                                {{"paths", {"/personal/x.md"}}}, stop, changed);
  EXPECT_TRUE(stopped.error);
  EXPECT_EQ(approvals.pending(), 0u);
  EXPECT_EQ(log().back().error, "not allowed by the person");
  EXPECT_TRUE(fs::exists(root_ / "personal/x.md"));
}

}  // namespace
}  // namespace pemrik_ask::actions
