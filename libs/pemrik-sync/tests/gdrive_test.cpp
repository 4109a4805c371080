// The Drive copy end to end, as a user's sync runs it: sync-driver in its own process with
// the real Secret Service, and the Google fake on loopback serving a small My Drive whose
// Google documents export as real Office files.
#include "pemrik_sync/gdrive.hpp"

#include "google_fixture.hpp"

#include "pemrik_sync/state.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>

#include <sys/stat.h>

namespace pemrik_sync {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::read_file;
using testing::shell;
using testing::write_file;

using testing::kGoogleAccount;
using testing::kGoogleName;
const std::string kOffice = PEMRIK_SYNC_SOURCE "/../pemrik-core/tests/data/office/";

json folder(std::string id, std::string name, std::string parent) {
  return {{"id", id}, {"name", name}, {"mimeType", "application/vnd.google-apps.folder"}, {"parents", {parent}},
          {"modifiedTime", "2024-01-01T00:00:00.000Z"}};
}
json file(std::string id, std::string name, std::string mime, json parents, std::string text = "body") {
  json out = {{"id", id}, {"name", name}, {"mimeType", mime}, {"modifiedTime", "2024-02-03T04:05:06.789Z"},
              {"text", text}};
  if (!parents.is_null()) out["parents"] = parents;
  return out;
}

// My Drive: Work/Q1, a Google document and a sheet exported, a form, a file shared with the
// user, two at the size limit and one past it.
json my_drive() {
  json notes = file("notes", "Notes", "application/vnd.google-apps.document", {"work"});
  notes.erase("text");
  notes["file"] = "notes.docx";
  json sheet = file("sheet", "Budget.XLSX", "application/vnd.google-apps.spreadsheet", {"root-folder"});
  sheet.erase("text");
  sheet["file"] = "budget.xlsx";
  json big = file("big", "big.bin", "application/octet-stream", {"root-folder"});
  big["size"] = "200000001";
  json edge = file("edge", "edge.bin", "application/octet-stream", {"root-folder"});
  edge["size"] = "200000000";
  return {{"root", "root-folder"},
          {"files",
           {folder("work", "Work", "root-folder"), folder("q1", "Q1", "work"), notes, sheet,
            file("form", "Survey", "application/vnd.google-apps.form", {"root-folder"}),
            file("orphan", "orphan.txt", "text/plain", nullptr, "shared text"),
            file("report", "report.txt", "text/plain", {"q1"}, "quarter one"), big, edge}}};
}

class DriveSync : public testing::GoogleSyncTest {
protected:
  DriveSync() : GoogleSyncTest({"drive"}) {}

  void start(const json& drive) {
    fs::create_directories(data_);
    for (const char* name : {"notes.docx", "budget.xlsx"}) fs::copy_file(kOffice + name, data_ / name);
    start_fake(json{{"drive", drive}});
  }
  json run_sync(const std::string& options = "") { return run_part("drive", options); }
  // The file bodies the fake sent: downloads and exports.
  std::vector<std::string> fetched() {
    std::vector<std::string> out;
    for (const auto& entry : fake_log()) {
      const std::string path = entry["path"];
      if (path.ends_with("/export") || entry["query"].value("alt", "") == "media") out.push_back(path);
    }
    return out;
  }
  gdrive::DriveState state() {
    auto loaded = gdrive::load_drive_state(drive(), gdrive::state_key("personal", kGoogleAccount));
    EXPECT_TRUE(loaded) << loaded.error().message();
    return loaded.value_or(gdrive::DriveState{});
  }
  fs::path mirror() { return part_folder("drive"); }
  fs::path text_of(const fs::path& copy) {
    return drive().text_path(*pemrik_core::vpath::from_os(root(), copy));
  }
  std::string pause_file() {
    const auto flag = driver("state-file 'paused " + kGoogleName + "'").out;
    return flag.substr(0, flag.find('\n'));
  }

};

// Every file below the folder: its bytes and modification time.
std::map<std::string, std::pair<std::string, fs::file_time_type>> snapshot(const fs::path& top) {
  std::map<std::string, std::pair<std::string, fs::file_time_type>> out;
  for (const auto& entry : fs::recursive_directory_iterator(top)) {
    if (!entry.is_regular_file()) continue;
    out[fs::relative(entry.path(), top).string()] = {read_file(entry.path()), entry.last_write_time()};
  }
  return out;
}

TEST_F(DriveSync, AFirstRunMirrorsMyDriveAndASecondRunChangesNothing) {
  start(my_drive());
  const auto first = run_sync();
  EXPECT_TRUE(first["ok"]) << first;
  const auto m = mirror();
  EXPECT_EQ(read_file(m / "Work" / "Notes.docx"), read_file(data_ / "notes.docx"));
  EXPECT_EQ(read_file(m / "Budget.XLSX"), read_file(data_ / "budget.xlsx"));
  EXPECT_EQ(read_file(m / "Work" / "Q1" / "report.txt"), "quarter one");
  EXPECT_EQ(read_file(m / "Shared with me" / "orphan.txt"), "shared text");
  EXPECT_TRUE(fs::exists(m / "edge.bin"));
  EXPECT_FALSE(fs::exists(m / "big.bin"));
  EXPECT_FALSE(fs::exists(m / "Survey"));
  EXPECT_EQ(first["warnings"], json::array({"big.bin: larger than 200 MB, skipped"}));
  EXPECT_EQ(first["added"], 5);
  // The exported document's words are searchable; its copy has Drive's time.
  EXPECT_NE(read_file(text_of(m / "Work" / "Notes.docx")).find("Field notes"), std::string::npos);
  struct stat info {};
  ASSERT_EQ(::stat((m / "Work" / "Q1" / "report.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mtime, 1706933106);
  const auto last = first["progress"].back();
  EXPECT_EQ(last["phase"], "Up to date");
  EXPECT_EQ(last["done"], 5);
  auto saved = state();
  EXPECT_EQ(saved.page_token, "0");
  EXPECT_TRUE(saved.folders_learned);
  EXPECT_EQ(saved.root_id, "root-folder");
  EXPECT_EQ(saved.files.at("notes").place, (std::vector<std::string>{"Work", "Notes.docx"}));

  const auto copies = [&] { return std::pair(snapshot(m), snapshot(root() / ".pemrik" / "text")); };
  const auto before = copies();
  control({{"clear_log", true}});
  const auto second = run_sync();
  EXPECT_TRUE(second["ok"]);
  EXPECT_EQ(second["added"], 0);
  EXPECT_TRUE(fetched().empty());
  EXPECT_TRUE(copies() == before) << "a second run rewrote a copy or its text";
}

// A run killed after writing its copies but before saving the state that names them: the
// next run takes over each copy where it lies, never beside it as a second name, but a
// file of the user's that differs stays.
TEST_F(DriveSync, CopiesNoSavedStateNamesAreTakenOverWhereTheyLie) {
  json drive_files = my_drive();
  json kept = json::array();  // (without the two whose listed sizes are not their bodies')
  for (const auto& f : drive_files["files"])
    if (f["id"] != "big" && f["id"] != "edge") kept.push_back(f);
  drive_files["files"] = kept;
  start(drive_files);
  ASSERT_TRUE(run_sync()["ok"]);
  const auto m = mirror();
  const auto first = snapshot(m);
  auto rewound = state();
  const auto recorded = rewound.files;
  rewound.files.clear();
  rewound.page_token.reset();
  rewound.folders_learned = false;
  ASSERT_TRUE(gdrive::save_drive_state(drive(), gdrive::state_key("personal", kGoogleAccount), rewound));
  write_file(m / "Shared with me" / "orphan.txt", "the user's own");

  const auto run = run_sync();
  EXPECT_TRUE(run["ok"]) << run;
  EXPECT_EQ(run["added"], 1) << run;  // only beside the user's own file
  auto now = snapshot(m);
  EXPECT_EQ(now.at("Shared with me/orphan.txt").first, "the user's own");
  EXPECT_EQ(now.at("Shared with me/orphan (2).txt").first, "shared text");
  auto saved = state();
  for (const auto& [id, info] : recorded) {
    if (id == "orphan") continue;
    EXPECT_EQ(saved.files.at(id).path, info.path) << id;
    const auto relative = fs::relative(drive().os_path(*pemrik_core::vpath::parse(info.path)), m).string();
    EXPECT_EQ(now.at(relative).first, first.at(relative).first) << relative;
  }
  EXPECT_EQ(now.size(), first.size() + 1);
}

TEST_F(DriveSync, RenamesAndMovedFoldersMoveCopiesWithoutADownload) {
  start(my_drive());
  ASSERT_TRUE(run_sync()["ok"]);
  const auto m = mirror();
  write_file(m / "Work" / "mine.txt", "the user's own");
  control({{"clear_log", true}, {"drive", {{"rename", {{"q1", "First quarter"}, {"orphan", "Orphan.txt"}}}}}});
  const auto run = run_sync();
  EXPECT_TRUE(run["ok"]) << run;
  EXPECT_TRUE(fetched().empty());
  EXPECT_EQ(read_file(m / "Work" / "First quarter" / "report.txt"), "quarter one");
  EXPECT_EQ(read_file(m / "Shared with me" / "Orphan.txt"), "shared text");
  EXPECT_FALSE(fs::exists(m / "Work" / "Q1"));
  EXPECT_TRUE(fs::exists(m / "Work" / "mine.txt"));
  EXPECT_EQ(run["updated"], 1);  // the renamed file; the folder's copies follow it on their own
  EXPECT_EQ(state().files.at("report").place, (std::vector<std::string>{"Work", "First quarter", "report.txt"}));
}

TEST_F(DriveSync, FailedDownloadsAreTriedAgainAndAStaleTokenListsEverything) {
  start(my_drive());
  control({{"fail", json::array({{{"path", "/files/report\\?alt=media"}, {"status", 400}, {"times", 99}},
                                 {{"path", "/files/orphan\\?alt=media"}, {"status", 404}}})}});
  const auto first = run_sync("--fetches 1");
  ASSERT_EQ(first["warnings"].size(), 2u) << first;
  const std::string warning = first["warnings"][1];
  EXPECT_TRUE(warning.starts_with("report.txt: ") && warning.ends_with(" (will try again next time)")) << warning;
  auto saved = state();
  EXPECT_EQ(saved.failed.size(), 1u);
  EXPECT_TRUE(saved.failed.contains("report"));
  EXPECT_FALSE(saved.files.contains("orphan"));

  // Nothing changed on Drive: the retry list alone brings the file.
  control({{"clear_failures", true}});
  const auto second = run_sync();
  EXPECT_EQ(second["added"], 1) << second;
  EXPECT_TRUE(state().failed.empty());
  EXPECT_TRUE(fs::exists(mirror() / "Work" / "Q1" / "report.txt"));

  // Drive no longer takes the saved token: the same run lists in full.
  control({{"drive_floor", "now"}, {"clear_log", true}});
  const auto third = run_sync();
  EXPECT_TRUE(third["ok"]) << third;
  EXPECT_EQ(third["added"], 1);  // the file answered not found before
  EXPECT_EQ(state().page_token, "0");
}

TEST_F(DriveSync, APauseKeepsTheRestForTheNextRun) {
  json files = json::array();
  for (int i = 0; i < 40; ++i) files.push_back(file(fmt::format("f{:02}", i), fmt::format("f{:02}.txt", i), "text/plain", {"root-folder"}));
  start({{"root", "root-folder"}, {"files", files}});
  const std::string flag = pause_file();
  fs::create_directories(fs::path(flag).parent_path());
  control({{"fail", json::array({{{"path", "alt=media"}, {"after", 20}, {"pass", true},
                                  {"write", {{"file", flag}, {"text", "true"}}}}})}});
  const auto run = run_sync("--fetches 1");
  EXPECT_TRUE(run["ok"]) << run;
  auto saved = state();
  EXPECT_EQ(saved.files.size(), 25u);
  EXPECT_EQ(saved.failed.size(), 15u);
  EXPECT_FALSE(saved.page_token);
  ASSERT_EQ(driver("pause " + kGoogleName + " off").status, 0);
  EXPECT_EQ(run_sync()["added"], 15);
  EXPECT_TRUE(state().failed.empty());
}

// The hidden temporaries that writes left below the folder.
std::vector<std::string> temporaries(const fs::path& top) {
  std::vector<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(top)) {
    if (entry.path().filename().string().starts_with(".pemrik-new-")) out.push_back(entry.path().string());
  }
  return out;
}

json synthetic(std::string id, std::string name, std::string mime, std::uint64_t bytes) {
  json out = file(std::move(id), std::move(name), std::move(mime), {"root-folder"});
  out.erase("text");
  out["synthetic"] = bytes;
  return out;
}

TEST_F(DriveSync, LargeFilesStreamToDiskAndACutOffDownloadLeavesNothing) {
  constexpr std::uint64_t kLarge = std::uint64_t{160} << 20;
  json cut = synthetic("cut", "cut.bin", "application/octet-stream", std::uint64_t{32} << 20);
  cut["cut_after"] = 8 << 20;
  start({{"root", "root-folder"},
         {"files", {synthetic("large", "large.bin", "application/octet-stream", kLarge), cut}}});
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer keeps up to 256 MB of freed memory in quarantine, and the download's pieces
  // pass through it: the run gets a small one, so what it holds is what the download holds.
  const char* given = std::getenv("ASAN_OPTIONS");
  const std::string saved = given ? given : "";
  ::setenv("ASAN_OPTIONS", (saved.empty() ? std::string() : saved + ":").append("quarantine_size_mb=16").c_str(), 1);
  const auto run = run_sync();
  if (given) ::setenv("ASAN_OPTIONS", saved.c_str(), 1);
  else ::unsetenv("ASAN_OPTIONS");
#else
  const auto run = run_sync();
#endif
  EXPECT_TRUE(run["ok"]) << run;
  const auto m = mirror();
  EXPECT_EQ(fs::file_size(m / "large.bin"), kLarge);
  // What the run added to the driver's memory, not the driver's own: held whole, the body
  // alone would take 160 MiB.
  EXPECT_GT(run["run_rise_kib"].get<std::int64_t>(), 0) << run;
  EXPECT_LT(run["run_rise_kib"].get<std::int64_t>(), 64 * 1024)
      << "the download was held in memory: " << run["run_rise_kib"] << " KiB more than before it";
  EXPECT_EQ(state().files.at("large").size, kLarge);

  ASSERT_EQ(run["warnings"].size(), 1u) << run;
  EXPECT_TRUE(run["warnings"][0].get<std::string>().starts_with("cut.bin: ")) << run["warnings"];
  EXPECT_FALSE(fs::exists(m / "cut.bin"));
  EXPECT_TRUE(temporaries(root()).empty()) << temporaries(root())[0];
  EXPECT_TRUE(state().failed.contains("cut"));
}

TEST_F(DriveSync, AnExportPastTheCapIsSkippedAndNotTriedAgain) {
  start({{"root", "root-folder"},
         {"files",
          {synthetic("over", "Over", "application/vnd.google-apps.presentation", 2'000'001),
           synthetic("at", "At", "application/vnd.google-apps.presentation", 2'000'000)}}});
  const auto run = run_sync("--max-file-bytes 2000000");
  EXPECT_TRUE(run["ok"]) << run;
  // (The bodies are zeros, so the copy kept has no text to give: a warning of its own.)
  std::vector<std::string> capped;
  for (const std::string warning : run["warnings"]) {
    if (warning.find("larger than") != std::string::npos) capped.push_back(warning);
  }
  EXPECT_EQ(capped, std::vector<std::string>{"Over: larger than 2.0 MB, skipped"}) << run["warnings"];
  EXPECT_EQ(fs::file_size(mirror() / "At.pptx"), 2'000'000u);
  EXPECT_FALSE(fs::exists(mirror() / "Over.pptx"));
  EXPECT_TRUE(temporaries(root()).empty());
  EXPECT_TRUE(state().failed.empty());
}

// Downloads in flight at once never pick the same free name.
TEST_F(DriveSync, FilesOfOneNameDownloadedTogetherKeepTheirOwnCopies) {
  json files = json::array();
  for (int i = 0; i < 4; ++i) files.push_back(file(fmt::format("s{}", i), "same.txt", "text/plain", {"root-folder"}, fmt::format("body {}", i)));
  start({{"root", "root-folder"}, {"files", files}});
  const auto run = run_sync("--fetches 4");
  EXPECT_TRUE(run["ok"]) << run;
  std::set<std::string> bodies, paths;
  for (const auto& [id, info] : state().files) {
    paths.insert(info.path);
    bodies.insert(read_file(drive().os_path(*pemrik_core::vpath::parse(info.path))));
  }
  EXPECT_EQ(paths.size(), 4u);
  EXPECT_EQ(bodies, (std::set<std::string>{"body 0", "body 1", "body 2", "body 3"}));
}

TEST_F(DriveSync, GoingLiveRemovesOnlyTheCopiesDriveStillHolds) {
  start(my_drive());
  ASSERT_TRUE(run_sync()["ok"]);
  const auto m = mirror();
  write_file(m / "Work" / "mine.txt", "the user's own");
  // The copy edited here: not Drive's any more.
  write_file(m / "edge.bin", "edited");
  // A folder swapped for a link to one outside the drive, holding a file just like the copy.
  const auto outside = folder_.path() / "outside";
  fs::create_directories(outside);
  fs::copy_file(m / "Work" / "Q1" / "report.txt", outside / "report.txt", fs::copy_options::copy_symlinks);
  fs::last_write_time(outside / "report.txt", fs::last_write_time(m / "Work" / "Q1" / "report.txt"));
  fs::remove_all(m / "Work" / "Q1");
  fs::create_directory_symlink(outside, m / "Work" / "Q1");
  control({{"drive", {{"trash", {"notes"}}, {"delete", {"orphan"}}}}});
  const auto done = driver("set-live " + kGoogleName + " --remove drive");
  ASSERT_EQ(done.status, 0) << read_file(folder_.path() / "stderr");
  EXPECT_TRUE(fs::exists(m / "Work" / "Notes.docx"));
  EXPECT_TRUE(fs::exists(m / "Shared with me" / "orphan.txt"));
  EXPECT_TRUE(fs::exists(m / "edge.bin"));
  EXPECT_TRUE(fs::exists(m / "Work" / "mine.txt"));
  EXPECT_FALSE(fs::exists(m / "Budget.XLSX"));
  EXPECT_FALSE(fs::exists(text_of(m / "Budget.XLSX")));
  EXPECT_EQ(read_file(outside / "report.txt"), "quarter one");
  const auto saved = state();
  EXPECT_EQ(saved.files.size(), 3u);
  EXPECT_FALSE(saved.files.contains("sheet"));
}

}  // namespace
}  // namespace pemrik_sync
