/*
 * Asks a drive for its status and compares the JSON, which joins the reading settings, the linked
 * folders with their counts, the published progress and the state of photo search. A drive that
 * never used the mode still gives a full answer. The longer test publishes a download, then scans,
 * then stops a second scan, and follows how each folder's last scan time appears or stays null.
 */
#include "pemrik_core/computer/status.hpp"

#include "computer_fixture.hpp"
#include "pemrik_core/config/config.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace pemrik_core::computer::testing {
namespace {

namespace fs = std::filesystem;

// Taken from the settings' own serialiser, so a changed default does not break the status test.
std::string defaults_json() { return config::to_json(config::ReadingSettings{}).dump(); }

TEST_F(ComputerTest, TheStatusOfADriveThatNeverUsedTheMode) {
  auto got = status(drive());
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(to_json(*got).dump(),
            R"({"settings":)" + defaults_json() +
                R"(,"folders":[],"progress":{"running":false,"done":0,"total":0,"photos":0,"photos_total":0,)"
                R"("photos_done":0,"model":null,"errors":[]},"photos_searchable":0,)"
                R"("photo_search":{"on":false,"model":"missing","failure":null}})");
}

TEST_F(ComputerTest, TheStatusShowsTheModelDownloadAndEachFoldersFilesBytesAndLastScan) {
  const fs::path docs = home_ / "Documents";
  // The two files hold 5 and 3 bytes, and the one in the subfolder counts too, which gives the 8
  // bytes and 2 files expected below.
  write_file(docs / "a.pdf", "12345");
  write_file(docs / "sub/b.pdf", "123");
  fs::create_directories(home_ / "Empty");
  link("computer", "Documents", docs, true);
  link("computer", "Empty", home_ / "Empty");
  edit([&](config::Config& settings) {
    // A browser link is listed among the folders but has no files or bytes, and a scan gives it no
    // time.
    settings.link.push_back(config::Link{config::LinkKind::Browser, "computer", "this computer", "", "firefox"});
  });
  Progress downloading;
  downloading.running = true;
  downloading.model = Download{1024, kPhotoModelBytes};
  progress(drive(), downloading);
  auto during = status(drive());
  ASSERT_TRUE(during);
  const auto json = to_json(*during);
  EXPECT_EQ(json["progress"].dump(),
            R"({"running":true,"done":0,"total":0,"photos":0,"photos_total":0,"photos_done":0,)"
            R"("model":{"done":1024,"total":541781770},"errors":[]})");
  ASSERT_EQ(json["folders"].size(), 3u);
  EXPECT_EQ(json["folders"][0].dump(),
            R"({"link":{"kind":"folder","vault":"computer","name":"Documents","path":")" + docs.string() +
                R"("},"bytes":8,"files":2,"last_scan":null})");
  EXPECT_EQ(json["folders"][1]["files"], 0);
  EXPECT_EQ(json["folders"][2].dump(),
            R"({"link":{"kind":"browser","vault":"computer","name":"this computer","browser":"firefox"},"bytes":0,"files":0,"last_scan":null})");

  // Returns fixed text because the files are not real PDFs; the real extractor would fail on them.
  set_extractors({{}, [](const fs::path&, extract::FileKind) -> extract::Text { return "text"; }});
  ASSERT_TRUE(scan(drive()));
  auto after = status(drive());
  ASSERT_TRUE(after);
  ASSERT_TRUE(after->folders[0].last_scan);
  EXPECT_TRUE(after->folders[0].last_scan->ends_with("+00:00")) << *after->folders[0].last_scan;
  // An empty folder gets a time as well: what counts is that a completed scan walked it, not that
  // it held files.
  EXPECT_TRUE(after->folders[1].last_scan);
  EXPECT_FALSE(after->folders[2].last_scan);
  EXPECT_FALSE(after->progress.running);
  // Folders count along with files: the two linked roots, the subfolder and the two PDFs make 5.
  EXPECT_EQ(after->progress.done, 5u);

  // A folder walked by a scan that stopped has no time yet.
  const fs::path more = home_ / "More";
  write_file(more / "c.pdf", "1");
  link("computer", "More", more);
  bool once = false;
  set_extractors({{}, [&](const fs::path&, extract::FileKind) -> extract::Text {
                    if (!std::exchange(once, true))
                      edit([](config::Config& settings) { settings.reading.exclusions.push_back("*.iso2"); });
                    return "text";
                  }});
  EXPECT_FALSE(scan(drive()));
  auto stopped = status(drive());
  ASSERT_TRUE(stopped);
  // Links keep their order in the settings, so the new folder has index 3. It stays without a
  // time, while the first folder still has the one from the completed scan.
  EXPECT_EQ(to_json(*stopped)["folders"][3]["last_scan"], nullptr);
  EXPECT_TRUE(stopped->folders[0].last_scan);
}

}  // namespace
}  // namespace pemrik_core::computer::testing
