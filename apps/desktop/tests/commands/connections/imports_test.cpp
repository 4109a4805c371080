// The imports through pemrik-cmd: a picked folder copied into the vault's local folder, then
// found up to date; paths not picked in this run refused without an event; a failed import
// announced with its sentence; the catalogue with the accounts already in the drive.
#include "connections_fixture.hpp"

#include "pemrik_core_testing/temp_drive.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <map>

namespace pemrik_desktop::testing {
namespace {

namespace fs = std::filesystem;

class Imports : public ConnectionsTest {
protected:
  void SetUp() override {
    ConnectionsTest::SetUp();
    for (const char* name : {"a.txt", "b.txt", "deeper/c.txt"}) pemrik_core::testing::write_file(folder() / name, name);
  }
  std::vector<std::string> arguments() const override {
    auto args = CmdTest::arguments();
    args.insert(args.end(), {"--pick", folder().string()});
    return args;
  }
  fs::path folder() const { return temp_.path() / "outside" / "Documents"; }
  std::string import(const std::string& connector, const fs::path& source) {
    return cmd().call("import_data", R"({"connector":")" + connector + R"(","source":")" + source.string() +
                                         R"(","vault":"work","account":"  "})");
  }
};

TEST_F(Imports, AFolderIsCopiedOnceAndThenFoundUpToDate) {
  const auto first = nlohmann::json::parse(import("folder", folder()));
  ASSERT_TRUE(first.contains("ok")) << first;
  EXPECT_EQ(first["ok"]["report"]["added"], 3);
  EXPECT_EQ(pemrik_core::testing::read_file(root() / "work/local/Documents/deeper/c.txt"), "deeper/c.txt");
  const auto again = nlohmann::json::parse(import("folder", folder()));
  EXPECT_EQ(again["ok"]["summary"], "0 files added, 0 updated, 3 already up to date.");
  const auto progress = events("sync-progress");
  ASSERT_EQ(progress.size(), 4u);
  // The account is passed on as given, spaces and all.
  EXPECT_EQ(progress[0], R"({"event":"sync-progress","payload":{"account":"  ","service":"folder","phase":"Reading A folder on this computer export","done":0,"total":0}})");
  EXPECT_EQ(progress[1], R"({"event":"sync-progress","payload":{"account":"  ","service":"folder","phase":"Finished importing A folder on this computer","done":3,"total":3}})");
  EXPECT_EQ(events("sync-done").back(), R"({"event":"sync-done","payload":"0 files added, 0 updated, 3 already up to date."})");
  EXPECT_EQ(activity().back(), "import Finished importing A folder on this computer into work: 0 files added, 0 updated, 3 already up to date.");
}

TEST_F(Imports, OnlyWhatWasPickedIsReadAndFailuresAreAnnounced) {
  EXPECT_EQ(import("folder", temp_.path() / "outside"), R"({"error":"Choose the export with the File… or Folder… button."})");
  EXPECT_TRUE(cmd().others().empty());
  EXPECT_EQ(import("nope", folder()), R"({"error":"unknown connector \"nope\""})");
  EXPECT_EQ(cmd().others(), (std::vector<std::string>{R"({"event":"sync-done","payload":"unknown connector \"nope\""})"}));
}

TEST_F(Imports, TheCatalogueListsTheAccountFoldersOfEveryVault) {
  fs::create_directories(root() / "work/chatgpt/ann");
  pemrik_core::testing::write_file(root() / "personal/chatgpt/notes.md", "a file is no account");
  const auto rows = nlohmann::json::parse(cmd().call("connectors"))["ok"];
  for (const auto& row : rows) {
    if (row["id"] == "chatgpt") {
      EXPECT_EQ(row["accounts"], nlohmann::json::parse(R"([["work","ann"]])"));
    } else if (row["service"] != "chatgpt") {
      EXPECT_EQ(row["accounts"], nlohmann::json::array()) << row["id"];
    }
  }
}

// The rows whose import files elsewhere than a folder named for their id.
TEST_F(Imports, EachRowFindsItsAccountsWhereItsImportFilesThem) {
  for (const char* folder : {"work/drive/ann", "work/tasks/bo", "work/maps/cy", "personal/local/Documents", "work/gmail/dee",
                             "work/keep/dee", "personal/fitbit/eve", "work/google-drive/stray"})
    fs::create_directories(root() / folder);
  const std::map<std::string, std::string> cases = {
      {"google-drive", R"([["work","ann"]])"},
      {"google-tasks", R"([["work","bo"]])"},
      {"google-maps", R"([["work","cy"]])"},
      {"folder", R"([["personal","Documents"]])"},
      // Its products' folders vault by vault, in the order it runs them; an account filed
      // under several is named once.
      {"takeout", R"([["work","dee"],["work","bo"],["work","cy"],["work","ann"],["personal","eve"]])"},
  };
  const auto rows = nlohmann::json::parse(cmd().call("connectors"))["ok"];
  for (const auto& row : rows) {
    const auto id = row["id"].get<std::string>();
    if (row["service"] == id) continue;
    ASSERT_TRUE(cases.contains(id)) << id << " files under " << row["service"];
    EXPECT_EQ(row["accounts"], nlohmann::json::parse(cases.at(id))) << id;
  }
}

}  // namespace
}  // namespace pemrik_desktop::testing
