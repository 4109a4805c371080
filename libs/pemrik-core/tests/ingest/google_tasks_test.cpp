/*
 * Checks how Google Tasks lists become Markdown checklists, first by calling list_doc on parsed
 * JSON and then by importing archives through the "google-tasks" connector. The direct tests cover
 * nesting, order, dates and links within one list. The import test follows two lists across
 * several runs in the same drive, where each run builds on the files left by the one before, so
 * the order of its steps matters.
 */
#include "pemrik_core/ingest/google_tasks.hpp"

#include "fixture.hpp"

#include "pemrik_core/connectors.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core_testing/zip_archive.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

namespace pemrik_core::testing {
namespace {

using namespace ingest::google_tasks;
using nlohmann::json;

TEST(TaskLists, OpenAndDoneTasksWithSubtasksDatesAndLinks) {
  // The POSIX sign is reversed, so this zone is two hours ahead of UTC. Pay rent, done at 23:30
  // UTC on 1 May, is shown as 2 May, and Orphan's due time of 22:30 UTC on 3 May as 4 May.
  ScopedZone zone("XYZ-2");
  // Four tasks are open (b, d, g, h) and two done (a, c). The deleted e and the empty f are not
  // counted. The finished c stays under its open parent instead of moving to Done, and d moves to
  // the top level because its parent doesn't exist.
  const auto list = json::parse(R"({"title":"Home","items":[
    {"id":"b","title":"Buy  milk","status":"needsAction","position":"2","due":"2024-05-03T00:00:00.000Z",
     "notes":"whole\n  \nskimmed  ","links":[{"link":"https://shop.example/","description":"Shop"},{"link":"https://x/"}]},
    {"id":"a","title":"Pay rent","status":"completed","position":"1","completed":"2024-05-01T23:30:00Z",
     "assignment_info":{"link":"https://chat.example/","surface_type":"SPACE"}},
    {"id":"c","parent":"b","status":"completed","notes":"only notes","position":"3"},
    {"id":"d","parent":"gone","title":"Orphan","position":"4","due":"2024-05-03T22:30:00Z"},
    {"id":"e","title":"Deleted","deleted":true,"position":"5"},
    {"id":"f","position":"6"},
    {"id":"g","parent":"h","title":"G","position":"7"},{"id":"h","parent":"g","title":"H","position":"8"}]})");
  const auto document = list_doc(list, "Home");
  EXPECT_EQ(document.render(),
            "---\nservice: \"Google Tasks\"\nlist: \"Home\"\nto_do: 4\ndone: 2\n---\n\n# Home\n\n"
            "## To do\n\n"
            "- [ ] Buy milk · due 3 May 2024 · [Shop](https://shop.example/) · [link](https://x/)\n"
            "  whole\n  skimmed\n"
            "  - [x] (untitled task)\n    only notes\n"
            "- [ ] Orphan · due 4 May 2024\n"
            "- [ ] G\n"  // parents that lead back to themselves are dropped
            "- [ ] H\n\n"
            "## Done\n\n"
            "- [x] Pay rent · done 2 May 2024 · [assigned in Google Chat](https://chat.example/)\n");
  // Without a title in the JSON, the second argument names the list.
  EXPECT_EQ(list_doc(json::parse(R"({"items":[]})"), "Tasks").render(),
            "---\nservice: \"Google Tasks\"\nlist: \"Tasks\"\nto_do: 0\ndone: 0\n---\n\n# Tasks\n\nNo tasks.\n");
}

TEST(TaskLists, OrderAndDepth) {
  json items = json::array({{{"id", "z"}, {"title", "Z"}}, {{"id", "y"}, {"title", "Y"}, {"position", "0"}}});
  // Z has no position and still comes before Y at "0".
  EXPECT_NE(list_doc({{"items", items}}, "L").body.find("- [ ] Z\n- [ ] Y\n"), std::string::npos);
  json chain = json::array({{{"id", "0"}, {"title", "t0"}}});
  // Each task is the child of the one before, which makes a chain ten levels deep.
  for (int i = 1; i <= 9; ++i)
    chain.push_back({{"id", std::to_string(i)}, {"parent", std::to_string(i - 1)}, {"title", "t" + std::to_string(i)}});
  const auto body = list_doc({{"items", chain}}, "L").body;
  // Every level indents by two spaces, so t8 stands behind 16. The next level, t9, is left out
  // altogether.
  EXPECT_NE(body.find(std::string(16, ' ') + "- [ ] t8\n"), std::string::npos);
  EXPECT_EQ(body.find("t9"), std::string::npos);
}

class TasksImport : public DriveTest {
protected:
  Result<filing::Report> run(const std::vector<std::pair<std::string, std::string>>& members) {
    const auto file = picks_.path() / ("pick" + std::to_string(count_++) + ".zip");
    write_file(file, zip_of(members));
    return connectors::import(drive(), "google-tasks", file, filing::Target{"persona", std::nullopt});
  }
  ScopedZone zone_{"UTC0"};
  TempFolder picks_;
  int count_ = 0;
};

TEST_F(TasksImport, ListsKeepTheirFilesByIdAndBadPicksAreRefused) {
  const std::string tasks = R"({"kind":"tasks#taskLists","items":[
    {"id":"L1","title":"Work","updated":"2024-05-01T10:00:00Z","items":[{"id":"t","title":"Ship"}]},
    {"id":"L2","title":"Work","items":[]}]})";
  auto report = run({{"Takeout/Tasks/Tasks.json", tasks}});
  ASSERT_TRUE(report) << report.error().message();
  EXPECT_EQ(report->added, 2u);
  // Both lists are titled Work, so the second is filed as "Work (2).md".
  EXPECT_NE(read_file(root() / "persona/tasks/me/Work.md").find("- [ ] Ship"), std::string::npos);
  EXPECT_EQ(mtime_of(root() / "persona/tasks/me/Work.md"), utc(2024, 5, 1, 10).time_since_epoch().count());
  EXPECT_NE(read_file(root() / "persona/tasks/me/Work (2).md").find("No tasks."), std::string::npos);

  // A renamed list keeps its file.
  std::string renamed = tasks;
  // Replaces just the first match, the title of L1. The six characters are the four letters and
  // both quotes; L2 keeps its title.
  renamed.replace(renamed.find("\"Work\""), 6, "\"Job\"");
  auto again = run({{"Takeout/Tasks/Tasks.json", renamed}});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->updated, 1u);
  EXPECT_NE(read_file(root() / "persona/tasks/me/Work.md").find("# Job"), std::string::npos);
  const auto before = snapshot(root());
  ASSERT_TRUE(run({{"Takeout/Tasks/Tasks.json", renamed}}));
  EXPECT_EQ(snapshot(root()), before);

  // A bare array is accepted when it is the only file in the pick. The same shape beside a mail
  // file is refused below, and so is a lone file whose entries have a "name" but no list title.
  EXPECT_TRUE(run({{"lists.json", R"([{"title":"Plain","items":[]}])"}}));
  const std::string refusal =
      "this doesn't look like a Google Tasks export: choose Tasks on takeout.google.com and import the .zip";
  for (const auto& members : std::vector<std::vector<std::pair<std::string, std::string>>>{
           {{"Takeout/Mail/a.mbox", ""}, {"other.json", R"([{"title":"x","items":[]}])"}},
           {{"other.json", R"({"items":[{"name":"x"}]})"}}}) {
    auto refused = run(members);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), refusal);
  }
}

}  // namespace
}  // namespace pemrik_core::testing
