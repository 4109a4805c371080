#include "pemrik_ask/runner.hpp"

#include "ask_drive_fixture.hpp"

#include "pemrik_core/faces/index.hpp"
#include "pemrik_core/faces/indexing.hpp"
#include "pemrik_core/faces/people.hpp"
#include "pemrik_core/faces/switch.hpp"
#include "pemrik_embed/model_files.hpp"
#include "pemrik_embed_testing/stand_in_models.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace pemrik_ask {
namespace {

using nlohmann::json;

// Gives its tests access to the `personal` vault only, so that files under `/work` can stand for
// what an answer must not see.
class Runner : public testing::AskDriveTest {
protected:
  void SetUp() override {
    AskDriveTest::SetUp();
    // Has to come after the base's `SetUp`, since the access is made from the drive.
    access_.emplace(*scoped_access(drive(), std::vector<std::string>{"personal"}));
  }
  // What one step left behind: its outcome, the events it sent, as JSON, and the paths it put on
  // the run list.
  struct Ran {
    ToolOutcome outcome;
    std::vector<json> events;
    std::vector<std::string> run_list;
  };
  Ran run(const std::string& name, const json& args, bool archive = false, std::vector<Attachment> attachments = {}) {
    // Carries the attachments and the user's archive switch, which `run_step` isn't given as
    // arguments, so it has to live until the step is over. The switch is separate from an
    // `include_archive` in `args`.
    AnswerScope scope(std::move(attachments), archive);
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
  // `cat`, `grep`, `tally` and `recall` put the file on the run list, while `ls`, `stat` and
  // `find` leave it empty here. Odd arguments are taken rather than refused: an offset of -5, and
  // the key `FROM` in capitals. A `like` of two spaces shows in the label but asks for no photo
  // search, so `find` still lists lisbon.md.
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
    // The log keeps growing through the loop, so each step is measured against the size just
    // before it: exactly one entry more.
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
    // The entry repeats the event's label and the run list, so one table row checks all three
    // places.
    EXPECT_EQ(entries.back().detail, c.label);
    EXPECT_EQ(entries.back().paths, c.paths);
    // Nothing of the archived or excluded folders is found without the archive switch.
    EXPECT_EQ(ran.outcome.text.find("Rome"), std::string::npos);
    EXPECT_EQ(ran.outcome.text.find("diary"), std::string::npos);
  }
}

TEST_F(Runner, ArchivedItemsOnlyWithTheUsersSwitchAndExcludedNever) {
  // `include_archive` in the arguments doesn't open the archive by itself: with the user's switch
  // off, nothing is found. The same search with the switch on finds the old flight.
  EXPECT_EQ(run("grep", {{"pattern", "Rome"}, {"include_archive", true}}).run_list, std::vector<std::string>{});
  EXPECT_EQ(run("grep", {{"pattern", "Rome"}}, true).run_list, std::vector<std::string>{"/personal/old/2019 flight.md"});
  // The switch opens archived folders only; the diary stays out even with it on.
  EXPECT_EQ(run("grep", {{"pattern", "diary"}}, true).run_list, std::vector<std::string>{});
}

TEST_F(Runner, FailuresComeBackAsTextAndPathsOutsideLookMissing) {
  struct Case {
    std::string name;
    json args;
    std::string text;
    json path;
  };
  // A file in another vault and the hidden folder both read as plain "not found", with no hint of
  // the reason. `fly` and `trash` fail differently: one is an unknown name, the other a known
  // action that can't be approved here. `path` is what the event should carry, if one is sent.
  const std::vector<Case> cases = {
      {"cat", {{"path", "/work/plan.md"}}, "not found: /work/plan.md", nullptr},
      {"ls", {{"path", "/personal/hidden"}}, "not found: /personal/hidden", nullptr},
      {"grep", {{"pattern", "x"}, {"after", " May 12 "}}, "invalid search pattern: dates look like 2026-05-12, not \" May 12 \"", nullptr},
      {"grep", {{"pattern", "x"}, {"output", "words"}}, "invalid search pattern: output is \"lines\", \"files\" or \"count\", not \"words\"", nullptr},
      {"find_person", {{"face", -1}, {"photo", "x"}}, "invalid settings: choose a face index starting at zero", nullptr},
      {"find_person", {{"photo", "x.jpg"}}, "invalid settings: that photo isn't attached any more: ask the user to attach it again", nullptr},
      {"find", {{"like", "a beach"}, {"path", "/personal"}}, "photo search is off: turn on photo_search in Settings \u2192 Features (it indexes the photos right away)",
       "/personal"},
      {"fly", json::object(), "there's no tool called fly", nullptr},
      {"trash", {{"paths", {"/personal/trips"}}}, "Changing files needs the user's approval, which isn't available here.", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto ran = run(c.name, c.args);
    EXPECT_TRUE(ran.outcome.error);
    EXPECT_EQ(ran.outcome.text, c.text);
    // Some refusals may send no event, so there may be no path to look at.
    if (!ran.events.empty()) {
      EXPECT_EQ(ran.events[0]["tool"]["path"], c.path);
    }
  }
  // `trash` ran after `fly`, yet the last entry is the one for `fly`: an action refused for lack
  // of approval writes nothing to the log.
  EXPECT_EQ(log().back().error, "there's no tool called fly");
}

TEST_F(Runner, AStoppedAnswerRunsNothing) {
  std::atomic<bool> stop{true};
  std::vector<std::string> run_list;
  int events = 0;
  // The flag is up before the step starts, so the step must return the fixed sentence as an error
  // and send no event.
  const auto outcome = run_step("i", "ls", json::object(), drive(), *access_, [&](const auto&) { ++events; }, run_list, stop);
  EXPECT_EQ(outcome, (ToolOutcome{"The user stopped the answer.", true}));
  EXPECT_EQ(events, 0);
}

// Person search over the stand-in face models: red cells of a picture are faces and their
// blue pattern tells who they are.
class PersonRunner : public Runner {
protected:
  // The pictures are written before `catch_up`, so their faces are in the index when a test
  // starts. A failed ASSERT in `SetUp` makes GoogleTest skip the test body, so no search runs on a
  // half-made index.
  void SetUp() override {
    Runner::SetUp();
    ::setenv("XDG_CACHE_HOME", pemrik_embed::testing::stand_in_root().c_str(), 1);
    pemrik_embed::use_catalogue(pemrik_embed::testing::stand_in_catalogue("photo-colors", "faces-red"));
    ASSERT_TRUE(pemrik_core::faces::set_enabled(drive(), true));
    using pemrik_embed::testing::write_red_faces;
    // The pattern, not the cell, tells who it is: ann1 and ann2 share "left" in different cells,
    // "near" is close to it and "full" is someone else. Two more "left" pictures lie in the hidden
    // folder and the work vault, to show that they stay out of the answers.
    write_red_faces(root_ / "personal/ann1.png", {{3, 3, "left"}});
    write_red_faces(root_ / "personal/ann2.png", {{9, 9, "left"}});
    write_red_faces(root_ / "personal/near.png", {{5, 5, "near"}});
    write_red_faces(root_ / "personal/bob.png", {{5, 5, "full"}});
    write_red_faces(root_ / "personal/hidden/ann3.png", {{4, 4, "left"}});
    write_red_faces(root_ / "work/ann4.png", {{6, 6, "left"}});
    ASSERT_TRUE(pemrik_core::faces::catch_up(drive(), nullptr));
  }
  // Flattens each match to "path classification", so one comparison covers the files, their order
  // and how sure each match is.
  static std::vector<std::string> paths_of(const json& answer) {
    std::vector<std::string> out;
    for (const auto& match : answer["matches"]) out.push_back(match["path"].get<std::string>() + " " + match["classification"].get<std::string>());
    return out;
  }
};

TEST_F(PersonRunner, FindsThePersonFromAnAttachmentAPathOrASavedName) {
  // Sure matches come before the borderline one; bob and the two pictures out of reach are
  // missing.
  const std::vector<std::string> everyone = {"/personal/ann1.png match", "/personal/ann2.png match", "/personal/near.png borderline"};
  // The attached photo, named with spaces around it; only the asking access's photos come back.
  const auto attached = run("find_person", {{"photo", " ann.png "}}, false, {{"ann.png", testing::read_file(root_ / "personal/ann1.png")}});
  // Stops before the parse, since a failed step's text is a plain sentence and not JSON.
  ASSERT_FALSE(attached.outcome.error) << attached.outcome.text;
  const json answer = json::parse(attached.outcome.text);
  EXPECT_EQ(answer["faces"].size(), 1u);
  EXPECT_EQ(paths_of(answer), everyone);
  EXPECT_FALSE(answer.contains("note"));
  EXPECT_EQ(attached.run_list, (std::vector<std::string>{"/personal/ann1.png", "/personal/ann2.png", "/personal/near.png"}));
  ASSERT_EQ(attached.events.size(), 1u);
  EXPECT_EQ(attached.events[0]["tool"]["label"], "Looked for a person in photos");
  EXPECT_EQ(log().back().paths, attached.run_list);

  // A drive path with a limit: borderline photos go, and the path as written ends the run list.
  const auto limited = run("find_person", {{"path", "/personal/ann2.png"}, {"limit", 1}, {"like", "a beach"}});
  ASSERT_FALSE(limited.outcome.error) << limited.outcome.text;
  const json cut = json::parse(limited.outcome.text);
  EXPECT_EQ(cut["matches"].size(), 1u);
  EXPECT_EQ(cut["note"], "Photo search is off or not ready, so these photos aren't sorted by the description.");
  EXPECT_EQ(limited.run_list.back(), "/personal/ann2.png");

  // A name the owner gave to a face in a folder this access can't see still finds the
  // photos it can.
  std::string outside;
  {
    // The inner block lets go of the index and its cache before the name is saved and the next
    // search runs; `outside` keeps its own copy of the row's id.
    auto index = pemrik_core::faces::open(drive());
    ASSERT_TRUE(index);
    auto cache = pemrik_core::faces::load(root_, *index);
    ASSERT_TRUE(cache);
    for (const auto& row : (***cache).rows)
      if (row.path.str() == "/work/ann4.png") outside = row.id;
  }
  // An empty id would mean ann4.png was never indexed, and the name would then be tied to no face.
  ASSERT_FALSE(outside.empty());
  ASSERT_TRUE(pemrik_core::faces::save_people(root_, {{"Ann", {outside}}}));
  const auto by_name = run("find_person", {{"name", " Ann "}});
  ASSERT_FALSE(by_name.outcome.error) << by_name.outcome.text;
  EXPECT_EQ(paths_of(json::parse(by_name.outcome.text)), everyone);

  // A name of spaces counts as no name, which leaves nothing to search by.
  const auto none = run("find_person", {{"name", "  "}});
  EXPECT_TRUE(none.outcome.error);
  EXPECT_EQ(none.outcome.text, "invalid settings: give one photo (image or path), or a person's name");
}

TEST(StepLabels, ReadableNamesOfPaths) {
  // The extension goes, and so do two leading digits with the space after them: `12 Trip plan.md`
  // gives `Trip plan`, while `1 a` and `ab word` stay whole. `message.md` takes its folder's name
  // instead, if it has a folder. With nothing after the digits the title is empty.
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
  // Without `by` the label goes straight to the pattern. In the next line `like` wins over `name`
  // when both are given.
  EXPECT_EQ(describe("tally", {{"pattern", "x"}}), "Counted for \u201cx\u201d");
  EXPECT_EQ(describe("find", {{"like", "a dog"}, {"name", "*.jpg"}}), "Looked for photos like \u201ca dog\u201d");
  // An action's label is worded as something still to be done, and it keeps the file's extension,
  // unlike the "Read lisbon" of a read step. A name with no wording of its own comes back
  // unchanged.
  EXPECT_EQ(describe("move", {{"paths", {"/a/b.md"}}, {"to", "/c"}}), "Move \u201cb.md\u201d to /c");
  EXPECT_EQ(describe("other", json::object()), "other");
}

TEST(Echoable, DropsThinkingAndToolUseBeforeTheLastFallback) {
  // The last `fallback` is the border: before it, thinking, redacted thinking and tool use go,
  // while text and the fallbacks stay. The tool use after it is kept, so 7 blocks become 4.
  const json blocks = json::parse(R"([{"type":"thinking"},{"type":"text","text":"a"},{"type":"tool_use"},
    {"type":"fallback"},{"type":"redacted_thinking"},{"type":"fallback"},{"type":"tool_use"}])");
  EXPECT_EQ(echoable(blocks), json::parse(R"([{"type":"text","text":"a"},{"type":"fallback"},{"type":"fallback"},{"type":"tool_use"}])"));
  // Without a fallback there's no border, and even the thinking block stays.
  const json plain = json::parse(R"([{"type":"thinking"},{"type":"tool_use"}])");
  EXPECT_EQ(echoable(plain), plain);
}

}  // namespace
}  // namespace pemrik_ask
