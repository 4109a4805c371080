// The activity pages through pemrik-cmd: paging with same-time groups, the seven-day summary,
// the apps with their access, and the plain list of one app.
#include "cmd_fixture.hpp"

#include "pemrik_core/activity.hpp"

#include <nlohmann/json.hpp>

namespace pemrik_desktop::testing {
namespace {

namespace activity = pemrik_core::activity;

// Writes entries straight into the activity log of the test drive and reads them back through the
// activity and app_activity commands. add() lets a test pick the time, the actor and the error of
// an entry, which is how old, simultaneous and unreadable times get into the log. page() hands
// back the value under "ok" with its members in order, and the comparisons of dumped JSON need
// that order. The order of the add() calls matters as well, since it decides between entries of
// the same time and is the order app_activity goes by.
class Activity : public CmdTest {
protected:
  void add(std::string at, std::string client, std::string tool, std::vector<std::string> paths = {}, bool you = false,
           std::optional<std::string> error = std::nullopt) {
    // make() gives a complete event; the lines below replace the parts a test wants to control.
    activity::Event event = activity::Event::make(client, tool, tool + " x");
    event.at = std::move(at);
    event.actor = you ? activity::Actor::You : activity::Actor::Ai;
    event.paths = std::move(paths);
    event.error = std::move(error);
    ASSERT_TRUE(activity::record(drive(), event));
  }
  nlohmann::ordered_json page(std::string_view args) {
    auto reply = nlohmann::ordered_json::parse(cmd().call("activity", args));
    // EXPECT, because ASSERT can't be used in a function that returns a value. The reply is
    // printed when "ok" is missing.
    EXPECT_TRUE(reply.contains("ok")) << reply;
    return reply["ok"];
  }
};

TEST_F(Activity, PagesNeverSplitATimeAndResumeAtTheCursor) {
  add("2026-01-01T10:00:00.000+00:00", "old", "ls");
  for (int i = 0; i < 3; ++i) add("2026-01-02T10:00:00.000+00:00", "same" + std::to_string(i), "ls");
  add("2026-01-03T10:00:00.000+01:00", "new", "ls");
  // The limit of 2 is reached inside the group: new, then same2. The page goes on to the end of
  // that time, adding same1 and same0, which makes 4.
  auto first = page(R"({"filter":"all","limit":2})");
  ASSERT_EQ(first["events"].size(), 4u);
  EXPECT_EQ(first["events"][0]["client"], "new");
  EXPECT_EQ(first["events"][1]["client"], "same2");  // the one written last first
  EXPECT_EQ(first["before"], "2026-01-02T10:00:00.000+00:00");
  // The cursor leaves out its own time. Had the first page stopped at 2 entries, same1 and same0
  // would never be shown.
  auto next = page(R"({"filter":"all","before":"2026-01-02T10:00:00.000+00:00","limit":2})");
  ASSERT_EQ(next["events"].size(), 1u);
  EXPECT_EQ(next["events"][0]["client"], "old");
  // Null means there is nothing older to ask for.
  EXPECT_TRUE(next["before"].is_null());
  EXPECT_EQ(cmd().call("activity", R"({"filter":"all","before":"yesterday","limit":2})"),
            R"({"error":"invalid settings: Choose a valid activity date."})");
  EXPECT_EQ(cmd().call("activity", R"({"filter":"them","limit":2})"),
            R"x({"error":"invalid args `filter` for command `activity`: unknown variant `them`, expected one of `all`, `ai`, `you`"})x");
}

TEST_F(Activity, SummaryCountsTheLastSevenDaysWhateverTheFilter) {
  const auto now = activity::now_text();
  add(now, "claude", "cat", {"/work/a.md"});
  add(now, "claude", "grep", {"/work/a.md", "/work/b.md"});
  // A failed request counts as a request, but its file was not shared.
  add(now, "claude", "cat", {"/work/c.md"}, false, "not found: /work/c.md");
  add(now, "claude", "add_note", {"/work/n.md"});
  add(now, "bot", "ls", {"/"});
  add("2020-01-01T10:00:00.000+00:00", "claude", "cat", {"/work/old.md"});
  add(now, "", "rename", {}, true);
  add("not a time", "claude", "cat", {"/x"});
  edit([](auto& settings) {
    pemrik_core::config::ClientDef app;
    app.id = "claude";
    app.name = "Claude";
    settings.client.push_back(app);
    app.id = "bot";
    app.name = "Bot";
    // Set after Claude was pushed as a copy, so Bot alone has access and shows as connected.
    app.allow = {"/work"};
    settings.client.push_back(app);
  });
  auto you = page(R"({"filter":"you","limit":30})");
  EXPECT_EQ(you["events"].size(), 1u);
  // Claude's 4 requests are cat, grep, the failed cat and add_note; the entry of 2020 and the one
  // with no readable time are left out. Its 2 files are a.md, counted once though read twice, and
  // b.md; the note added doesn't count.
  EXPECT_EQ(you["summary"].dump(), R"([{"client":"bot","requests":1,"files_shared":1},{"client":"claude","requests":4,"files_shared":2}])");
  EXPECT_EQ(you["apps"].dump(), R"([{"id":"claude","name":"Claude","connected":false},{"id":"bot","name":"Bot","connected":true}])");
  // Claude's four, Bot's one and the one of 2020. The seventh AI entry has no readable time and is
  // left out.
  EXPECT_EQ(page(R"({"filter":"ai","limit":30})")["events"].size(), 6u);
  // The entry whose time doesn't read is listed by app_activity, newest first.
  auto list = nlohmann::json::parse(cmd().call("app_activity", R"({"app":"claude","limit":2})"))["ok"];
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["at"], "not a time");
  // Newest means written last here: the entry of 2020 comes before those stamped today because it
  // was added after them.
  EXPECT_EQ(list[1]["at"], "2020-01-01T10:00:00.000+00:00");
  EXPECT_EQ(cmd().call("app_activity", R"({"limit":0})"), R"({"ok":[]})");
  // Just the start is pinned, up to the name of the argument.
  EXPECT_TRUE(cmd().call("activity", R"({"filter":"all","limit":-1})").starts_with(R"({"error":"invalid args `limit` for command `activity`)"));
}

TEST_F(Activity, AnEmptyLogIsAnEmptyPage) {
  EXPECT_EQ(cmd().call("activity", R"({"filter":"all","before":null,"limit":30})"), R"({"ok":{"events":[],"before":null,"summary":[],"apps":[]}})");
}

}  // namespace
}  // namespace pemrik_desktop::testing
