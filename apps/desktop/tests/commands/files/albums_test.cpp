// The album commands over a small drive: albums named once and made unique, nothing written
// for a bad entry, adding and removing as sets, and downloads only for a drive in the cloud.
#include "pemrik_desktop_testing/harness.hpp"

#include "pemrik_core/vpath.hpp"
#include "pemrik_core_testing/temp_drive.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace pemrik_desktop {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using pemrik_core::testing::read_file;
using pemrik_core::testing::write_file;
using testing::Harness;

// Each test gets a fresh harness with a vault at /work and two photos, one of them in the
// subfolder trip. Commands go through call, which keeps only the answer, while items reads the
// album file from the disk. A test can so compare what a command said with what it really wrote.
class Albums : public ::testing::Test {
protected:
  void SetUp() override {
    // A failed ASSERT in SetUp keeps the test body from running on a drive without its vault.
    ASSERT_TRUE(harness_.drive().add_vault("Work"));
    write_file(harness_.real("/work/a.jpg"), "a");
    write_file(harness_.real("/work/trip/b.jpg"), "b");
  }
  Answer call(std::string_view name, const json& args) { return harness_.call(name, args.dump()).answer; }
  // Searches the album's text instead of parsing it, so only quoted paths under /work that end in
  // .jpg are found. A test with other photos would have to widen the pattern.
  std::vector<std::string> items(std::string_view album) {
    std::vector<std::string> paths;
    // The drive paths of the photos the album lists, in its order.
    const std::string text = read_file(harness_.real(album));
    const std::regex photo(R"re("(/work/[^"]*\.jpg)")re");
    // The iterators refer to both text and photo, so these must be named variables that last
    // through the loop.
    for (auto it = std::sregex_iterator(text.begin(), text.end(), photo); it != std::sregex_iterator(); ++it)
      paths.push_back((*it)[1]);
    return paths;
  }
  Harness harness_;
};

TEST_F(Albums, NamesAreMadeUniqueAndFoldersExpanded) {
  // The blanks around the name are trimmed and its .album ending is not added twice. The folder
  // /work/trip is replaced by the photo inside it.
  EXPECT_EQ(call("create_album", {{"folder", "/work"}, {"name", " Summer.album "}, {"paths", {"/work/a.jpg", "/work/trip"}}}),
            Answer::value(R"("/work/Summer.album")"));
  EXPECT_EQ(items("/work/Summer.album"), (std::vector<std::string>{"/work/a.jpg", "/work/trip/b.jpg"}));
  // "Summer" leads to the file name just taken, so " (2)" goes before the ending. An album without
  // photos is allowed.
  EXPECT_EQ(call("create_album", {{"folder", "/work"}, {"name", "Summer"}, {"paths", json::array()}}),
            Answer::value(R"("/work/Summer (2).album")"));
  EXPECT_TRUE(items("/work/Summer (2).album").empty());
}

TEST_F(Albums, ABadEntryWritesNothing) {
  const std::string bad = "/work/../a.jpg";
  // The good photo comes first, so this also shows that no album is begun before the bad path is
  // found.
  EXPECT_EQ(call("create_album", {{"folder", "/work"}, {"name", "Summer"}, {"paths", {"/work/a.jpg", bad}}}),
            Answer::error(pemrik_core::vpath::parse(bad).error().message()));
  EXPECT_FALSE(fs::exists(harness_.real("/work/Summer.album")));
}

TEST_F(Albums, AddsWhatIsMissingAndRemovesWhatIsThere) {
  ASSERT_TRUE(call("create_album", {{"folder", "/work"}, {"name", "Trip"}, {"paths", {"/work/a.jpg"}}}).ok());
  // a.jpg is listed already and must not appear twice; only b.jpg is added, at the end.
  EXPECT_EQ(call("album_add", {{"path", "/work/Trip.album"}, {"paths", {"/work/a.jpg", "/work/trip/b.jpg"}}}), Answer::null());
  EXPECT_EQ(items("/work/Trip.album"), (std::vector<std::string>{"/work/a.jpg", "/work/trip/b.jpg"}));
  // none.jpg is not in the album, which is no error: the rest is still removed.
  EXPECT_EQ(call("album_remove", {{"path", "/work/Trip.album"}, {"paths", {"/work/a.jpg", "/work/none.jpg"}}}), Answer::null());
  EXPECT_EQ(items("/work/Trip.album"), std::vector<std::string>{"/work/trip/b.jpg"});
  EXPECT_EQ(call("album_add", {{"path", "/work/a.jpg"}, {"paths", {"/work/a.jpg"}}}), Answer::error("Choose an album."));
}

TEST_F(Albums, DownloadsOnlyForADriveInTheCloud) {
  ASSERT_TRUE(call("create_album", {{"folder", "/work"}, {"name", "Trip"}, {"paths", {"/work/a.jpg"}}}).ok());
  EXPECT_EQ(call("album_download", {{"path", "/work/Trip.album"}}),
            Answer::error("Download originals is available when your drive is in Cloud."));
  // The refusal must come before any progress is reported.
  EXPECT_TRUE(harness_.app().events("album-progress").empty());
}

}  // namespace
}  // namespace pemrik_desktop
