// The test driver run as a user's process would run it: downloads from a loopback hub, the
// catch-up report, previews, photo details and one tool in process.
#include "photo_fixture.hpp"

#include "pemrik_core/photos/search.hpp"

#include "pemrik_embed_testing/stand_in_hub.hpp"

#include <sys/wait.h>

#include <cstdio>

namespace pemrik_mcp {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct Outcome {
  int status;
  std::string out;
};

class Driver : public fixture::ServerTest {
protected:
  void SetUp() override {
    ServerTest::SetUp();
    write_settings(fixture::photo_settings());
    ::setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
    catalogue_ = pemrik_embed::testing::stand_in_catalogue("photo-colors", "faces-fixed", hub_.address());
    hub_.serve_all(catalogue_.photo, pemrik_embed::testing::stand_in_set("photo-colors"));
    hub_.serve_all(catalogue_.faces, pemrik_embed::testing::stand_in_set("faces-fixed"));
    pemrik_embed::testing::write_catalogue(catalogue_, root_ / "models.json");
  }
  // The driver with the drive and the model list, its standard output and exit status.
  Outcome driver(const std::vector<std::string>& words) {
    std::string command = std::string(PEMRIK_DRIVER) + " --drive '" + root_.string() + "' --models '" +
                          (root_ / "models.json").string() + "'";
    for (const auto& word : words) command += " '" + word + "'";
    command += " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
    const int status = ::pclose(pipe);
    return {WEXITSTATUS(status), out};
  }

  pemrik_embed::testing::StandInHub hub_;
  pemrik_embed::Catalogue catalogue_;
};

TEST_F(Driver, DownloadsIndexesAndSearches) {
  fixture::write_jpeg(root_ / "personal/red.jpg", 300, 300, {250, 5, 5});
  fixture::write_jpeg(root_ / "personal/blue.jpg", 300, 300, {5, 5, 250});

  // Without the model the search says so; the catch-up downloads it first.
  EXPECT_EQ(driver({"call", "find", R"({"like": "red"})"}).out,
            "pemrik-driver: invalid settings: " + std::string(pemrik_core::photos::kModelNotReady) + "\n");
  const Outcome caught_up = driver({"catch-up"});
  ASSERT_EQ(caught_up.status, 0) << caught_up.out;
  const json report = json::parse(caught_up.out);
  EXPECT_EQ(report["photos_indexed"], 2);
  EXPECT_EQ(report["info"], json::array({"Downloaded the photo search model (542 MB)."}));
  EXPECT_EQ(hub_.stats().requests, 5u);

  const Outcome found = driver({"call", "find", R"({"like": "blue"})"});
  ASSERT_EQ(found.status, 0) << found.out;
  EXPECT_TRUE(found.out.starts_with("Photos most like \"blue\", best first:\n/personal/blue.jpg  (")) << found.out;
  const Outcome refused = driver({"call", "find", R"({"like": "blue", "path": "/nowhere"})"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "pemrik-driver: not found: /nowhere\n");

  // A complete folder sends nothing more.
  const Outcome again = driver({"download", "photo"});
  ASSERT_EQ(again.status, 0) << again.out;
  EXPECT_EQ(json::parse(again.out)["progress_calls"], 0);
  EXPECT_EQ(hub_.stats().requests, 5u);
  const Outcome faces = driver({"download", "faces"});
  ASSERT_EQ(faces.status, 0) << faces.out;
  EXPECT_EQ(hub_.stats().requests, 7u);
}

TEST_F(Driver, ANoisyPhotoGetsAPreviewHalvedToFitItsBytes) {
  fixture::write_jpeg(root_ / "personal/noise.jpg", 4000, 3000, {}, true);
  const Outcome made = driver({"preview", "/personal/noise.jpg"});
  ASSERT_EQ(made.status, 0) << made.out;
  const json answer = json::parse(made.out);
  EXPECT_EQ(answer["made"], true);
  EXPECT_LE(answer["bytes"].get<int>(), 40960);
  // Named by the photo's SHA-256, as sha256sum gives it.
  FILE* sum = ::popen(("sha256sum '" + (root_ / "personal/noise.jpg").string() + "'").c_str(), "r");
  char digest[65] = {};
  ASSERT_EQ(std::fread(digest, 1, 64, sum), 64u);
  ::pclose(sum);
  const fs::path preview = root_ / ".pemrik/previews" / (std::string(digest) + ".jpg");
  ASSERT_TRUE(fs::exists(preview));
  FILE* header = ::popen(("vipsheader -f width '" + preview.string() + "'; vipsheader -f height '" + preview.string() +
                          "'; vipsheader -f bands '" + preview.string() + "'")
                             .c_str(),
                         "r");
  char sides[64] = {};
  std::fread(sides, 1, sizeof sides - 1, header);
  ::pclose(header);
  EXPECT_EQ(std::string(sides), "256\n192\n3\n");
  // The same bytes elsewhere share the preview.
  fs::copy_file(root_ / "personal/noise.jpg", root_ / "personal/again.jpg");
  EXPECT_EQ(json::parse(driver({"preview", "/personal/again.jpg"}).out)["made"], false);
}

TEST_F(Driver, InfoPrintsTheDetailsAndTheirLine) {
  const Outcome info = driver({"info", std::string(PEMRIK_CORE_TEST_DATA) + "/photos/all.jpg"});
  ASSERT_EQ(info.status, 0) << info.out;
  const auto line = info.out.find('\n');
  EXPECT_EQ(json::parse(info.out.substr(0, line))["camera"], "NIKON CORPORATION NIKON D750");
  EXPECT_TRUE(info.out.substr(line + 1).starts_with("taken 2024-07-14 18:02 \u00b7 at 15.4900, 73.8200")) << info.out;
}

}  // namespace
}  // namespace pemrik_mcp
