// The imports through pemrik-cmd: a picked folder copied into the vault's local folder, then
// found up to date; a Takeout's counts sent while it runs and its products found as accounts
// of its row; paths not picked in this run refused without an event; a failed import
// announced with its sentence; the catalogue with the accounts already in the drive.
#include "connections_fixture.hpp"

#include "pemrik_core_testing/temp_drive.hpp"
#include "pemrik_core_testing/zip_archive.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <sstream>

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
    args.insert(args.end(), {"--pick", folder().string(), "--pick", takeout().string()});
    return args;
  }
  fs::path folder() const { return temp_.path() / "outside" / "Documents"; }
  fs::path takeout() const { return temp_.path() / "outside" / "takeout-20260101T000000Z-001.zip"; }
  std::string import(const std::string& connector, const fs::path& source) {
    return cmd().call("import_data", R"({"connector":")" + connector + R"(","source":")" + source.string() +
                                         R"(","vault":"work","account":"  "})");
  }
};

// The "sync-progress" payloads sent so far.
std::vector<nlohmann::json> payloads(const std::vector<std::string>& events) {
  std::vector<nlohmann::json> out;
  for (const auto& line : events) out.push_back(nlohmann::json::parse(line)["payload"]);
  return out;
}

// The bytes of "…, 1.5 KB written" at the end of a phase, as far as the size's figures go.
double written(const std::string& phase) {
  std::istringstream words(phase.substr(phase.rfind(", ") + 2));
  double figure = 0;
  std::string unit;
  words >> figure >> unit;
  for (const char* step : {"B", "KB", "MB", "GB", "TB"}) {
    if (unit == step) return figure;
    figure *= 1000;
  }
  ADD_FAILURE() << "no size in " << phase;
  return 0;
}

// The counts sent between an import's first and last event: the first once a file is in,
// then only growing, none past the final count.
void expect_growing(const std::vector<nlohmann::json>& between, std::uint64_t final_count, const std::string& reading) {
  ASSERT_FALSE(between.empty()) << "no counts while the import ran";
  std::uint64_t files = 0;
  double bytes = 0;
  for (const auto& one : between) {
    const auto phase = one["phase"].get<std::string>();
    EXPECT_TRUE(phase.starts_with(reading + ": ")) << phase;
    EXPECT_EQ(one["total"], 0) << phase;
    const auto done = one["done"].get<std::uint64_t>();
    EXPECT_GE(done, std::max<std::uint64_t>(files, 1)) << phase;
    EXPECT_LE(done, final_count) << phase;
    // "... so far, {size} written": the size grows with the files.
    const auto size = written(phase);
    EXPECT_GE(size, bytes) << phase;
    files = done;
    bytes = size;
  }
}

TEST_F(Imports, AFolderIsCopiedOnceAndThenFoundUpToDate) {
  const auto first = nlohmann::json::parse(import("folder", folder()));
  ASSERT_TRUE(first.contains("ok")) << first;
  EXPECT_EQ(first["ok"]["report"]["added"], 3);
  EXPECT_EQ(pemrik_core::testing::read_file(root() / "work/local/Documents/deeper/c.txt"), "deeper/c.txt");
  const auto copied = events("sync-progress");
  const auto again = nlohmann::json::parse(import("folder", folder()));
  EXPECT_EQ(again["ok"]["summary"], "0 files added, 0 updated, 3 already up to date.");
  const auto progress = events("sync-progress");
  ASSERT_GE(copied.size(), 3u);
  // The account is passed on as given, spaces and all.
  EXPECT_EQ(copied.front(), R"({"event":"sync-progress","payload":{"account":"  ","service":"folder","phase":"Reading A folder on this computer export","done":0,"total":0}})");
  EXPECT_EQ(copied.back(), R"({"event":"sync-progress","payload":{"account":"  ","service":"folder","phase":"Finished importing A folder on this computer","done":3,"total":3}})");
  // The first count goes as the first file is in.
  const auto first_count = nlohmann::json::parse(copied[1])["payload"];
  EXPECT_EQ(first_count["done"], 1);
  EXPECT_TRUE(first_count["phase"].get<std::string>().starts_with("Reading A folder on this computer export: 1 file so far, "))
      << first_count;
  const auto sent = payloads(copied);
  expect_growing({sent.begin() + 1, sent.end() - 1}, 3, "Reading A folder on this computer export");
  // Found up to date, nothing is filed: no counts between the first and the last.
  ASSERT_EQ(progress.size(), copied.size() + 2);
  EXPECT_EQ(progress.back(), R"({"event":"sync-progress","payload":{"account":"  ","service":"folder","phase":"Finished importing A folder on this computer","done":0,"total":0}})");
  EXPECT_EQ(events("sync-done").back(), R"({"event":"sync-done","payload":"0 files added, 0 updated, 3 already up to date."})");
  EXPECT_EQ(activity().back(), "import Finished importing A folder on this computer into work: 0 files added, 0 updated, 3 already up to date.");
}

// A folder of many files sends its counts a few times a second, not once a file.
TEST_F(Imports, ManyFilesSendFewCounts) {
  for (int i = 0; i < 400; ++i) pemrik_core::testing::write_file(folder() / "many" / (std::to_string(i) + ".txt"), "x");
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(nlohmann::json::parse(import("folder", folder())).contains("ok"));
  const auto took = std::chrono::steady_clock::now() - started;
  const auto sent = events("sync-progress");
  ASSERT_GE(sent.size(), 3u);
  // The first with the first file, then one a quarter second at most.
  EXPECT_LE(sent.size() - 2, 1 + static_cast<std::size_t>(took / std::chrono::milliseconds(250))) << sent.size();
  EXPECT_EQ(nlohmann::json::parse(sent.back())["payload"]["done"], 403);
}

// A Takeout of Gmail, Keep and Drive as Google makes it, filed by the real importers, which
// run beside each other.
TEST_F(Imports, ATakeoutSendsItsCountsAndItsRowFindsItsProductsAccounts) {
  const std::string mail =
      "From 1798765432109876543@xxx Wed May 08 04:30:00 +0000 2024\nDelivered-To: ann@example.com\n"
      "From: Bo <bo@example.com>\nSubject: Lunch\nDate: Wed, 08 May 2024 04:30:00 +0000\n"
      "Message-ID: <lunch@example.com>\n\nNoon on Friday?\n\n";
  pemrik_core::testing::write_file(
      takeout(), pemrik_core::testing::zip_of({
                     {"Takeout/Mail/All mail Including Spam and Trash.mbox", mail},
                     {"Takeout/Keep/Shopping.json", R"({"title":"Shopping","textContent":"milk and eggs",)"
                                                    R"("createdTimestampUsec":1700000000000000,"userEditedTimestampUsec":1700000000000000})"},
                     {"Takeout/Drive/Notes/plan.txt", "Plan for the garden\n"},
                     {"Takeout/Drive/Notes/seeds.txt", "Tomatoes and beans\n"},
                 }));
  const auto outcome = nlohmann::json::parse(import("takeout", takeout()));
  ASSERT_TRUE(outcome.contains("ok")) << outcome;
  const auto& report = outcome["ok"]["report"];
  const auto filed = report["added"].get<std::uint64_t>() + report["updated"].get<std::uint64_t>();
  EXPECT_GE(filed, 4u) << report;

  // Each product is filed under its own row's folder, in the export owner's account; nothing
  // under the Takeout row's own folder.
  for (const char* folder : {"work/gmail/ann@example.com", "work/keep/ann@example.com", "work/drive/ann@example.com"})
    EXPECT_TRUE(fs::is_directory(root() / folder)) << folder;
  EXPECT_FALSE(fs::exists(root() / "work/google"));

  const auto progress = payloads(events("sync-progress"));
  ASSERT_GE(progress.size(), 3u);
  EXPECT_EQ(progress.front()["phase"], "Reading Google Takeout export");
  EXPECT_EQ(progress.back()["phase"], "Finished importing Google Takeout");
  EXPECT_EQ(progress.back()["done"], filed);
  for (const auto& one : progress) EXPECT_EQ(one["service"], "takeout") << one;
  expect_growing({progress.begin() + 1, progress.end() - 1}, filed, "Reading Google Takeout export");

  const auto rows = nlohmann::json::parse(cmd().call("connectors"))["ok"];
  for (const auto& row : rows) {
    const auto id = row["id"].get<std::string>();
    if (id != "takeout" && id != "gmail" && id != "keep" && id != "google-drive") continue;
    EXPECT_EQ(row["accounts"], nlohmann::json::parse(R"([["work","ann@example.com"]])")) << id;
  }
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
