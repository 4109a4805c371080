// The test driver run as a user's process would run it: downloads from a loopback hub, the
// catch-up report, previews, photo details and one tool in process.
#include "photo_fixture.hpp"

#include "pemrik_core/faces/index.hpp"
#include "pemrik_mcp/files.hpp"
#include "pemrik_core/hash.hpp"
#include "pemrik_core/photos/search.hpp"

#include "pemrik_embed_testing/stand_in_hub.hpp"

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace pemrik_mcp {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// How one driver process ended: its exit code and its output, with errors mixed in as they came.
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
    // The list takes the hub's address, so the hub must exist first; the sets are then served
    // under the paths the list names.
    catalogue_ = pemrik_embed::testing::stand_in_catalogue("photo-colors", "faces-fixed", hub_.address());
    hub_.serve_all(catalogue_.photo, pemrik_embed::testing::stand_in_set("photo-colors"));
    hub_.serve_all(catalogue_.faces, pemrik_embed::testing::stand_in_set("faces-fixed"));
    pemrik_embed::testing::write_catalogue(catalogue_, root_ / "models.json");
  }
  // The driver with the drive and the model list, its standard output and exit status.
  Outcome driver(const std::vector<std::string>& words) {
    // The words are put between single quotes without escaping, so a test can't pass a word that
    // contains one. The process inherits this one's environment, including the cache folder set
    // above.
    std::string command = std::string(PEMRIK_DRIVER) + " --drive '" + root_.string() + "' --models '" +
                          (root_ / "models.json").string() + "'";
    for (const auto& word : words) command += " '" + word + "'";
    command += " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    // Empties the pipe until the driver closes it; closing earlier could end the driver in the
    // middle of its output.
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
    const int status = ::pclose(pipe);
    return {WEXITSTATUS(status), out};
  }

  // Lives as long as the test, so its request count adds up over all driver runs of that test.
  pemrik_embed::testing::StandInHub hub_;
  pemrik_embed::Catalogue catalogue_;
};

TEST_F(Driver, DownloadsIndexesAndSearches) {
  fixture::write_jpeg(root_ / "personal/red.jpg", 300, 300, {250, 5, 5});
  fixture::write_jpeg(root_ / "personal/blue.jpg", 300, 300, {5, 5, 250});

  // Without the model the search says so; the catch-up downloads it first.
  EXPECT_EQ(driver({"call", "find", R"({"like": "red"})"}).out,
            "pemrik-driver: " + std::string(pemrik_core::photos::kModelNotReady) + "\n");
  // A single run downloads the model and then indexes both photos, so the search below needs no
  // further step.
  const Outcome caught_up = driver({"catch-up"});
  ASSERT_EQ(caught_up.status, 0) << caught_up.out;
  const json report = json::parse(caught_up.out);
  EXPECT_EQ(report["photos_indexed"], 2);
  EXPECT_EQ(report["info"], json::array({"Downloaded the photo search model (542 MB)."}));
  // Fetching the photo model took five requests. The count stays at 5 after the repeated download
  // below and reaches 7 with the faces model, which therefore takes two.
  EXPECT_EQ(hub_.stats().requests, 5u);

  const Outcome found = driver({"call", "find", R"({"like": "blue"})"});
  ASSERT_EQ(found.status, 0) << found.out;
  EXPECT_TRUE(found.out.starts_with("Photos most like \"blue\", best first:\n/personal/blue.jpg  (")) << found.out;
  // A tool's error goes out with the driver's name in front and exit code 1, unlike an answer,
  // which exits with 0.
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

TEST_F(Driver, ARefusedDownloadIsWhatTheSearchSaysUntilADownloadWorks) {
  fixture::write_jpeg(root_ / "personal/red.jpg", 300, 300, {250, 5, 5});
  using pemrik_embed::testing::StandInHub;
  // One file of the model that answers 404 is enough to make the whole download fail.
  hub_.rules({{StandInHub::path_of(catalogue_.photo, catalogue_.photo.files[0]), {{"status", 404}}}});
  const std::string refused = hub_.address().substr(std::string("http://").size()) + " answered 404 Not Found";
  const Outcome caught_up = driver({"catch-up"});
  // A failed download doesn't fail the catch-up: it exits with 0 and reports no photos indexed.
  ASSERT_EQ(caught_up.status, 0) << caught_up.out;
  EXPECT_EQ(json::parse(caught_up.out)["photos_indexed"], 0);
  // Not "still downloading": the search names the failure, in another process than the download.
  EXPECT_EQ(driver({"call", "find", R"({"like": "red"})"}).out,
            "pemrik-driver: photo search isn't ready: its model couldn't be downloaded (" + refused +
                ") \u2014 Pemrik tries again at the next import or folder scan\n");
  // An empty object takes the 404 rule away, so the next catch-up can fetch the file and the
  // stored failure no longer answers the search.
  hub_.rules(json::object());
  ASSERT_EQ(driver({"catch-up"}).status, 0);
  EXPECT_EQ(driver({"call", "find", R"({"like": "red"})"}).status, 0);
}

TEST_F(Driver, ANoisyPhotoGetsAPreviewHalvedToFitItsBytes) {
  // Noise compresses badly, which makes the limit on the preview's bytes matter, not just its
  // sides.
  fixture::write_jpeg(root_ / "personal/noise.jpg", 4000, 3000, {}, true);
  const Outcome made = driver({"preview", "/personal/noise.jpg"});
  ASSERT_EQ(made.status, 0) << made.out;
  const json answer = json::parse(made.out);
  EXPECT_EQ(answer["made"], true);
  // 40960 is 40 * 1024, the most a preview may take.
  EXPECT_LE(answer["bytes"].get<int>(), 40960);
  // Named by the photo's SHA-256, as sha256sum gives it.
  FILE* sum = ::popen(("sha256sum '" + (root_ / "personal/noise.jpg").string() + "'").c_str(), "r");
  // 64 hexadecimal digits and a closing zero. Reading 64 characters leaves out the file name that
  // sha256sum prints after them.
  char digest[65] = {};
  ASSERT_EQ(std::fread(digest, 1, 64, sum), 64u);
  ::pclose(sum);
  const fs::path preview = root_ / ".pemrik/previews" / (std::string(digest) + ".jpg");
  ASSERT_TRUE(fs::exists(preview));
  // Three runs print one number per line: width, height and bands. 256 by 192 keeps the 4:3 shape
  // of 4000 by 3000.
  FILE* header = ::popen(("vipsheader -f width '" + preview.string() + "'; vipsheader -f height '" + preview.string() +
                          "'; vipsheader -f bands '" + preview.string() + "'")
                             .c_str(),
                         "r");
  // Reading one character less than the array holds keeps a zero at the end for the string made
  // from it.
  char sides[64] = {};
  std::fread(sides, 1, sizeof sides - 1, header);
  ::pclose(header);
  EXPECT_EQ(std::string(sides), "256\n192\n3\n");
  // The same bytes elsewhere share the preview.
  fs::copy_file(root_ / "personal/noise.jpg", root_ / "personal/again.jpg");
  // The preview's name comes from the content, so the copy finds it already there and nothing is
  // made.
  EXPECT_EQ(json::parse(driver({"preview", "/personal/again.jpg"}).out)["made"], false);
}

TEST_F(Driver, InfoPrintsTheDetailsAndTheirLine) {
  // The path is that of a test photo on the computer, not a path inside the drive as the tools
  // take it.
  const Outcome info = driver({"info", std::string(PEMRIK_CORE_TEST_DATA) + "/photos/all.jpg"});
  ASSERT_EQ(info.status, 0) << info.out;
  // The first line is the details as JSON and the rest is the readable line, so they are split at
  // the first line break.
  const auto line = info.out.find('\n');
  EXPECT_EQ(json::parse(info.out.substr(0, line))["camera"], "NIKON CORPORATION NIKON D750");
  EXPECT_TRUE(info.out.substr(line + 1).starts_with("taken 2024-07-14 18:02 \u00b7 at 15.4900, 73.8200")) << info.out;
}

// Face search through the driver over the stand-in "faces-red" models served by the hub.
class FaceDriver : public Driver {
protected:
  // The base set-up has already written a list with other face models. It is replaced here, before
  // any driver run, so that no process sees the first one.
  void SetUp() override {
    Driver::SetUp();
    catalogue_ = pemrik_embed::testing::stand_in_catalogue("photo-colors", "faces-red", hub_.address());
    hub_.serve_all(catalogue_.faces, pemrik_embed::testing::stand_in_set("faces-red"));
    pemrik_embed::testing::write_catalogue(catalogue_, root_ / "models.json");
  }
  // Reads the face index directly from the test process, to tell whether a catch-up changed it.
  std::int64_t revision() {
    auto drive = pemrik_core::Drive::open(root_);
    auto index = pemrik_core::faces::open(*drive);
    return (*pemrik_core::faces::revisions(*index))[0];
  }
};

TEST_F(FaceDriver, CatchUpFindPersonNamesAndTurningOff) {
  using pemrik_embed::testing::write_red_faces;
  // The first three photos share a face of the kind "left", which is what the search is to match;
  // the fourth has one that is just near it, and pair.png has a second, different face.
  write_red_faces(root_ / "personal/ann1.png", {{3, 3, "left"}});
  write_red_faces(root_ / "personal/ann2.png", {{9, 9, "left"}});
  write_red_faces(root_ / "personal/pair.png", {{3, 3, "left"}, {12, 12, "full"}});
  write_red_faces(root_ / "personal/near.png", {{5, 5, "near"}});
  ASSERT_EQ(driver({"faces", "on"}).status, 0);

  const Outcome caught_up = driver({"faces", "catch-up"});
  ASSERT_EQ(caught_up.status, 0) << caught_up.out;
  std::vector<json> records;
  // The driver prints its progress as one JSON record per line, so each line is parsed by itself.
  std::istringstream lines(caught_up.out);
  for (std::string line; std::getline(lines, line);) records.push_back(json::parse(line));
  // The checks below count from the end, because the number of download records isn't fixed. The
  // last five are index 1 to 4 and done, so size() - 5 is the first photo and size() - 2 the
  // fourth. Fewer records would make the subtraction wrap round.
  ASSERT_GE(records.size(), 5u);
  EXPECT_EQ(records.front()["phase"], "download");
  EXPECT_EQ(records[records.size() - 5], json::parse(R"({"phase":"index","completed":1,"total":4,"bytes":0})"));
  EXPECT_EQ(records[records.size() - 2], json::parse(R"({"phase":"index","completed":4,"total":4,"bytes":0})"));
  EXPECT_EQ(records.back(), json::parse(R"({"phase":"done","completed":4,"total":4,"bytes":0})"));
  // A second catch-up with nothing new must leave the index's revision as it is.
  const auto once = revision();
  ASSERT_EQ(driver({"faces", "catch-up"}).status, 0);
  EXPECT_EQ(revision(), once);

  // By path, for an AI app: the same face matches from 0.363.
  const Outcome found = driver({"--client", "claude", "call", "find_person", R"({"path": "/personal/ann1.png"})"});
  ASSERT_EQ(found.status, 0) << found.out;
  const json answer = json::parse(found.out);
  ASSERT_EQ(answer["matches"].size(), 4u);
  // The first three are the photos that share the face, the query photo among them; near.png comes
  // last with a score below the threshold.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(answer["matches"][i]["classification"], "match");
    EXPECT_GE(answer["matches"][i]["score"].get<double>(), 0.363);
  }
  EXPECT_EQ(answer["matches"][3]["path"], "/personal/near.png");
  EXPECT_EQ(answer["matches"][3]["classification"], "borderline");
  EXPECT_LT(answer["matches"][3]["score"].get<double>(), 0.363);
  // A limit drops the borderline photo; the same photo as base64 gives the same answer.
  json sure = answer["matches"];
  // Drops index 3, near.png. The limit of 10 is larger than the four matches, so it's the presence
  // of a limit and not its size that leaves the borderline photo out.
  sure.erase(3);
  EXPECT_EQ(json::parse(driver({"call", "find_person", R"({"path": "/personal/ann1.png", "limit": 10})"}).out)["matches"], sure);
  std::ifstream photo(root_ / "personal/ann1.png", std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(photo), std::istreambuf_iterator<char>()};
  const std::string image = pemrik_core::hash::base64(bytes);
  // The image is sent inside the arguments, so the driver gets the photo without a path.
  const Outcome by_image = driver({"call", "find_person", json{{"image", image}}.dump()});
  ASSERT_EQ(by_image.status, 0) << by_image.out;
  EXPECT_EQ(json::parse(by_image.out)["matches"], answer["matches"]);
  // The photo has two faces, so 2 is already past the last one.
  EXPECT_EQ(driver({"call", "find_person", R"({"path": "/personal/pair.png", "face": 2})"}).out,
            "pemrik-driver: invalid settings: choose one of the faces shown\n");
  // With two faces and none chosen the tool doesn't guess: it returns no matches, but shows both
  // faces so that the caller can choose.
  const Outcome unclear = driver({"call", "find_person", R"({"path": "/personal/pair.png"})"});
  EXPECT_EQ(json::parse(unclear.out)["matches"], json::array());
  EXPECT_EQ(json::parse(unclear.out)["faces"].size(), 2u);
  // Photo search isn't set up in this test, so the description can't sort the result; the answer
  // says so in a note instead of failing.
  const Outcome described = driver({"call", "find_person", R"({"path": "/personal/ann1.png", "like": "a beach"})"});
  EXPECT_EQ(json::parse(described.out)["note"], "Photo search is off or not ready, so these photos aren't sorted by the description.");

  // A query photo's faces are staged only in the process that examined them, so another
  // process can't name them; an indexed face can be named, and the name finds the same photos.
  const Outcome detected = driver({"faces", "detect", (root_ / "personal/ann1.png").string()});
  ASSERT_EQ(detected.status, 0) << detected.out;
  // This id belongs to the process that has just ended, which is why the next call refuses it.
  const std::string staged = json::parse(detected.out)["id"];
  EXPECT_EQ(driver({"faces", "name", "Ann", staged}).out,
            "pemrik-driver: invalid settings: choose a face from your search results\n");
  // A face from the index, taken from the second match, has an id that holds across processes.
  const std::string id = answer["matches"][1]["face_id"];
  ASSERT_EQ(driver({"faces", "name", "Ann", id}).status, 0);
  // The expected JSON is put together as text around the id, giving one person with one face.
  EXPECT_EQ(json::parse(driver({"faces", "people"}).out), json::parse(R"([{"name":"Ann","face_ids":[")" + id + R"("]}])"));
  const Outcome by_name = driver({"call", "find_person", R"({"name": "Ann"})"});
  // Searching by the name gives the same four matches as searching by the photo, the borderline
  // one included.
  EXPECT_EQ(json::parse(by_name.out)["matches"], answer["matches"]);

  ASSERT_EQ(driver({"faces", "off"}).status, 0);
  // Turning off must remove the face data itself, the one for linked folders and a leftover
  // journal included, and below that the names people were given.
  for (const char* name : {"faces.sqlite", "linked-faces.sqlite", "faces.sqlite-journal"})
    EXPECT_FALSE(fs::exists(root_ / ".pemrik/index" / name));
  EXPECT_FALSE(fs::exists(root_ / ".pemrik/people.json"));
  // The model still counts as ready: what is deleted is the data about faces, not the download.
  EXPECT_EQ(driver({"faces", "status"}).out, "{\"on\":false,\"indexed_count\":0,\"model_ready\":true}\n");
}

TEST_F(Driver, AlbumsAreMadeChangedAndShownByStat) {
  fixture::write_jpeg(root_ / "personal/Photos/a.jpg", 300, 300, {250, 5, 5});
  fixture::write_jpeg(root_ / "personal/Photos/b.jpg", 300, 300, {5, 5, 250});
  // The spaces round the name are trimmed, so the album is made as /personal/Trip.album.
  const Outcome made = driver({"album", "create", "/personal", " Trip.album ", "/personal/Photos"});
  ASSERT_EQ(made.status, 0) << made.out;
  EXPECT_EQ(made.out, "/personal/Trip.album\n");
  // The path is written in another case than the file's Photos/a.jpg, and still has to take that
  // photo out.
  ASSERT_EQ(driver({"album", "remove", "/personal/Trip.album", "/personal/photos/A.JPG"}).status, 0);
  const Outcome stat = driver({"--client", "claude", "call", "stat", R"({"path": "/personal/Trip.album"})"});
  ASSERT_EQ(stat.status, 0) << stat.out;
  // Two photos less the removed one leave 1 item. The creation line is compared up to the "20" of
  // the year, so the check doesn't depend on the day it runs.
  for (const char* line : {"  items     1\n", "  type      application/x-pemrik-album\n", "  title     Trip\n", "  created   20"})
    EXPECT_NE(stat.out.find(line), std::string::npos) << stat.out;
  const Outcome listed = driver({"--client", "claude", "call", "ls", R"({"path": "/personal/Trip.album"})"});
  ASSERT_EQ(listed.status, 0) << listed.out;
  // Listing the album shows its items as a folder would, so the photo removed from it must be gone
  // here although its file stays in Photos.
  EXPECT_NE(listed.out.find("b.jpg"), std::string::npos) << listed.out;
  EXPECT_EQ(listed.out.find("a.jpg"), std::string::npos) << listed.out;
  // Downloading originals is refused for this local drive, with the full sentence a user would
  // see.
  EXPECT_EQ(driver({"album", "download", "/personal/Trip.album"}).out,
            "pemrik-driver: Download originals is available when your drive is in Cloud.\n");
}

}  // namespace
}  // namespace pemrik_mcp
