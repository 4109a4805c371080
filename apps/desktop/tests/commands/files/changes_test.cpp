// The Drive screen's changing commands: renames and new folders answer the new path, the
// selection commands gather every item's outcome in `Changed`, and files of this computer are
// taken only when the user dropped or chose them. The Trash is reached through pemrik-cmd
// with a home folder of the test's own.
#include "../ai/cmd_fixture.hpp"
#include "pemrik_desktop/app_state.hpp"
#include "pemrik_desktop/commands/files/changes.hpp"
#include "pemrik_desktop_testing/harness.hpp"

#include "pemrik_core/vpath.hpp"
#include "pemrik_core_testing/temp_drive.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace pemrik_desktop {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using pemrik_core::testing::read_file;
using pemrik_core::testing::TempFolder;
using pemrik_core::testing::write_file;
using testing::Harness;

std::string changed(const std::vector<std::string>& paths, const std::vector<std::string>& errors) {
  return nlohmann::ordered_json{{"paths", paths}, {"errors", errors}}.dump();
}

std::string parse_error(std::string_view path) { return pemrik_core::vpath::parse(path).error().message(); }

class Changes : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(harness_.drive().add_vault("Work"));
    ASSERT_TRUE(harness_.drive().add_vault("Home"));
    write_file(harness_.root() / "work" / "a.md", "a");
    write_file(harness_.root() / "work" / "b.md", "b");
  }
  Answer call(std::string_view name, const json& args) { return harness_.call(name, args.dump()).answer; }

  Harness harness_;
};

TEST_F(Changes, EmptySelectionsAnswerEmptyLists) {
  const Answer empty = Answer::value(changed({}, {}));
  EXPECT_EQ(call("move_items", {{"paths", json::array()}, {"to", "/home"}}), empty);
  EXPECT_EQ(call("copy_items", {{"paths", json::array()}, {"to", "/home"}}), empty);
  EXPECT_EQ(call("trash_items", {{"paths", json::array()}}), empty);
  EXPECT_EQ(call("add_from_computer", {{"files", json::array()}, {"to", "/home"}}), empty);
}

TEST_F(Changes, ABadDestinationChangesNothing) {
  for (const char* command : {"move_items", "copy_items"})
    EXPECT_EQ(call(command, {{"paths", {"/work/a.md"}}, {"to", "/home/../x"}}), Answer::error(parse_error("/home/../x")));
  EXPECT_EQ(call("add_from_computer", {{"files", {"/etc/hostname"}}, {"to", "/.x"}}), Answer::error(parse_error("/.x")));
  EXPECT_TRUE(fs::exists(harness_.real("/work/a.md")));
  EXPECT_FALSE(fs::exists(harness_.real("/home/a.md")));
}

TEST_F(Changes, EachItemLandsInOneListInTheOrderGiven) {
  // A bad item path fails only that item, labelled with the text as sent.
  EXPECT_EQ(call("move_items", {{"paths", {"/work/a.md", "work//../x", "/work/gone.md", "/work/b.md"}}, {"to", "/home"}}),
            Answer::value(changed({"/home/a.md", "/home/b.md"},
                                  {"work//../x: " + parse_error("work//../x"),
                                   "/work/gone.md: " + pemrik_core::Error{pemrik_core::error::NotFound{"/work/gone.md"}}.message()})));
  EXPECT_EQ(read_file(harness_.real("/home/a.md")), "a");
  // Moving into the folder that holds it already changes nothing.
  EXPECT_EQ(call("move_items", {{"paths", {"home/a.md"}}, {"to", "/home"}}), Answer::value(changed({"/home/a.md"}, {})));
  EXPECT_EQ(call("copy_items", {{"paths", {"/home/a.md", "/home"}}, {"to", "/home"}}),
            Answer::value(changed({"/home/a (2).md"}, {"/home: Vaults can't be copied; copy what's inside instead."})));
  EXPECT_EQ(read_file(harness_.real("/home/a (2).md")), "a");
}

TEST_F(Changes, RenamesAndNewFoldersAnswerTheNewPath) {
  EXPECT_EQ(call("rename_item", {{"path", "/work/a.md"}, {"name", "c.md"}}), Answer::value(R"("/work/c.md")"));
  EXPECT_EQ(call("rename_item", {{"path", "/work/c.md"}, {"name", "  "}}), Answer::error("Give it a name."));
  EXPECT_EQ(call("rename_item", {{"path", "/work/../c.md"}, {"name", "d.md"}}), Answer::error(parse_error("/work/../c.md")));
  EXPECT_EQ(call("new_folder", {{"parent", "/work"}}), Answer::value(R"("/work/untitled folder")"));
  EXPECT_EQ(call("new_folder", {{"parent", "/work"}}), Answer::value("\"/work/untitled folder (2)\""));
  EXPECT_TRUE(fs::is_directory(harness_.real("/work/untitled folder (2)")));
}

TEST_F(Changes, TakesOnlyFilesThatWereDroppedOrChosen) {
  TempFolder outside;
  const fs::path trip = outside.path() / "trip.txt";
  const fs::path other = outside.path() / "other.txt";
  write_file(trip, "trip");
  write_file(other, "other");
  const std::string in_drive = harness_.real("/work/a.md").string();
  const std::string hidden = (harness_.root() / ".pemrik" / "config.toml").string();
  const std::string no_name = (outside.path() / "gone").string() + "/";
  for (const auto& path : {trip.string(), in_drive, hidden, no_name}) remember_pick(harness_.state(), path);

  EXPECT_EQ(call("add_from_computer", {{"files", {trip.string(), other.string(), in_drive, hidden, no_name}}, {"to", "/home"}}),
            Answer::value(changed({"/home/trip.txt", "/home/a.md"},
                                  {"other.txt: Choose it with the Add button or drop it on the window.",
                                   "config.toml: That's already in your drive.",
                                   no_name + ": " + pemrik_core::Error{pemrik_core::error::NotFound{no_name}}.message()})));
  EXPECT_EQ(read_file(harness_.real("/home/trip.txt")), "trip");
  EXPECT_FALSE(fs::exists(harness_.real("/home/other.txt")));
  // A file of the drive is copied within it, never moved.
  EXPECT_TRUE(fs::exists(harness_.real("/work/a.md")));
}

TEST_F(Changes, AddingMovesOnlyWhatWasCutSpelledTheSame) {
  const std::string nfc = "/work/caf\xC3\xA9.md";
  const std::string nfd = "/work/cafe\xCC\x81.md";
  write_file(harness_.real(nfd), "nfd");
  auto drive = harness_.drive();
  const auto to = *pemrik_core::vpath::parse("/home");
  // The cut list names the file in another Unicode form and another case: both copy.
  EXPECT_EQ(add_files(drive, {harness_.real(nfd).string(), harness_.real("/work/a.md").string()}, to, {nfc, "/work/A.md"}),
            (Changed{{"/home/cafe\xCC\x81.md", "/home/a.md"}, {}}));
  EXPECT_TRUE(fs::exists(harness_.real(nfd)));
  EXPECT_EQ(add_files(drive, {harness_.real("/work/b.md").string()}, to, {"/work/b.md"}), (Changed{{"/home/b.md"}, {}}));
  EXPECT_FALSE(fs::exists(harness_.real("/work/b.md")));
}

// The data folder is named, not left empty: GIO takes an empty XDG_DATA_HOME as unset (as the
// base directory rules say) but trash-list takes it as the folder "", and then lists nothing.
class Trash : public testing::CmdTest {
protected:
  fs::path data() const { return home() / ".local" / "share"; }
  std::vector<std::string> environment() const override {
    auto env = CmdTest::environment();
    std::erase(env, "XDG_DATA_HOME=");
    env.push_back("XDG_DATA_HOME=" + data().string());
    return env;
  }
  // What trash-list shows of this home's Trash: one "{date} {time} {former path}" a line.
  std::string trash_list() const {
    const std::string command = "HOME='" + home().string() + "' XDG_DATA_HOME='" + data().string() + "' trash-list";
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
    return out;
  }
};

TEST_F(Trash, TrashedItemsListTheirFormerPathsAndTrashListShowsThem) {
  write_file(root() / "work" / "old.md", "old");
  write_file(root() / "work" / "drafts" / "one.md", "one");
  fs::create_directories(data());
  EXPECT_EQ(cmd().call("trash_items", R"({"paths": ["/work/old.md", "/work/../x", "/work/drafts"]})"),
            R"({"ok":)" + changed({"/work/old.md", "/work/drafts"}, {"/work/../x: " + parse_error("/work/../x")}) + "}");
  EXPECT_FALSE(fs::exists(root() / "work" / "old.md"));
  EXPECT_FALSE(fs::exists(root() / "work" / "drafts"));
  const auto listed = trash_list();
  EXPECT_NE(listed.find(" " + (root() / "work" / "old.md").string() + "\n"), std::string::npos) << listed;
  EXPECT_NE(listed.find(" " + (root() / "work" / "drafts").string() + "\n"), std::string::npos) << listed;
}

}  // namespace
}  // namespace pemrik_desktop
