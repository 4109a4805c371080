/*
 * Indexes small plain-colour photos and searches them through the find tool, checking ranking,
 * details, filters and the upkeep of the index. Most tests first run the catch-up, which fills the
 * photo index on disk, and then call find, which reads that index through a new server. Row counts
 * are taken straight from the database, so they show what find and the catch-up left behind. One
 * test also swaps the process-wide index of linked files and has to put it back.
 */
#include "photo_fixture.hpp"

#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/in_place/linked_files.hpp"
#include "pemrik_core/ingest/folder.hpp"
#include "pemrik_core/photos/index.hpp"
#include "pemrik_core/photos/indexing.hpp"
#include "pemrik_core/photos/search.hpp"

namespace pemrik_mcp {
namespace {

namespace fs = std::filesystem;
using fixture::PhotoTest;
using nlohmann::json;

class PhotoSearch : public PhotoTest {
protected:
  // The base set-up comes first, as it makes the drive and switches photo search on. Nothing is
  // indexed here; the tests do that themselves.
  void SetUp() override {
    PhotoTest::SetUp();
    fixture::write_jpeg(root_ / "personal/photos/red.jpg", 320, 300, {240, 20, 20});
    fixture::write_jpeg(root_ / "personal/photos/green.jpg", 320, 300, {20, 240, 20});
    fixture::write_jpeg(root_ / "personal/photos/blue.jpg", 320, 300, {20, 20, 240});
    // The # stores the date as the raw value, without exiftool's conversion of printed forms. The
    // hemisphere references are given as well, because EXIF keeps the coordinates without a sign.
    fixture::exiftool(root_ / "personal/photos/blue.jpg",
                      "'-DateTimeOriginal#=2024:07:14 18:02:11' -GPSLatitude=15.49 -GPSLatitudeRef=N "
                      "-GPSLongitude=73.82 -GPSLongitudeRef=E -Make=Canon '-Model=Canon EOS R6'");
    // The same red as red.jpg, so it would show up near the top of a search for red if its size
    // didn't keep it out.
    fixture::write_jpeg(root_ / "personal/photos/tiny.jpg", 200, 100, {240, 20, 20});
    // A file named like a photo that isn't one.
    put("personal/photos/broken.jpg", "not a picture");
  }
  // Uses a new report each time, so the counts are those of this run alone. A failure is recorded,
  // but the report is still returned.
  pemrik_core::filing::Report catch_up() {
    pemrik_core::filing::Report report;
    auto done = pemrik_core::photos::catch_up(drive(), report);
    EXPECT_TRUE(done) << done.error().message();
    return report;
  }
  // Returns the tool's text after checking that it is an error exactly when one is expected. The
  // server is new for each call, but the activity log on the drive goes on growing.
  std::string find(const json& arguments, bool expect_error = false) {
    const PemrikServer server(root_, "claude");
    auto outcome = server.call_tool("find", arguments);
    EXPECT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->is_error, expect_error) << text_of(outcome);
    return text_of(outcome);
  }
  // Rows of the main index.
  std::int64_t count(const std::string& where) {
    // The condition is put into the SQL as it stands; "1" is true for each row and so counts them
    // all.
    auto index = pemrik_core::photos::open_index(drive());
    auto query = index->prepare("SELECT count(*) FROM photos WHERE " + where);
    EXPECT_TRUE(*query->step());
    return *query->integer(0);
  }
};

TEST_F(PhotoSearch, PhotosComeBestFirstWithTheirDetails) {
  const auto report = catch_up();
  EXPECT_EQ(report.photos_indexed, 3u);  // the tiny one and the broken one get no vector
  EXPECT_EQ(count("1"), 3);
  // Photos left out of the index are passed over without a note in the report.
  EXPECT_EQ(report.info.size(), 0u);

  const std::string text = find({{"like", "  blue "}});
  EXPECT_TRUE(text.starts_with("Photos most like \"blue\", best first:\n/personal/photos/blue.jpg  (")) << text;
  // The time loses its seconds, 18:02:11 becoming 18:02, and coordinates get four decimals, 15.49
  // becoming 15.4900.
  EXPECT_NE(text.find(")\n    taken 2024-07-14 18:02 \u00b7 at 15.4900, 73.8200 \u00b7 Canon EOS R6 \u00b7 320\u00d7300\n"), std::string::npos) << text;
  // The others carry only their size in pixels.
  EXPECT_NE(text.find("/personal/photos/red.jpg  ("), std::string::npos);
  EXPECT_NE(text.find("    320\u00d7300\n"), std::string::npos) << text;
  const auto events = activity();
  // The catch-up adds no event of its own; the one here comes from find.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].detail, "find /");
  ASSERT_EQ(events[0].paths.size(), 3u);
  EXPECT_EQ(events[0].paths[0], "/personal/photos/blue.jpg");

  // A limit cuts the list with the more line; exactly as many as found have none.
  const std::string two = find({{"like", "red"}, {"limit", 2}});
  // Three photos are indexed, so a limit of 2 leaves one unshown and a limit of 3 none.
  EXPECT_TRUE(two.ends_with("\u2026 more results not shown; narrow the folder, name or dates.\n")) << two;
  EXPECT_EQ(find({{"like", "red"}, {"limit", 3}}).find("more results"), std::string::npos);
  // Folders only: nothing, and no error.
  EXPECT_EQ(find({{"like", "red"}, {"kind", "folder"}}), "Photos most like \"red\", best first:\nNothing found.");
}

TEST_F(PhotoSearch, PlaceAndDayFilters) {
  catch_up();
  const std::string near = find({{"like", "red"}, {"near", "15.49,73.82"}});
  EXPECT_NE(near.find("blue.jpg"), std::string::npos) << near;
  // red.jpg fits the words best but has no position, so a place filter drops it.
  EXPECT_EQ(near.find("red.jpg"), std::string::npos) << near;
  EXPECT_TRUE(find({{"like", "red"}, {"near", "48.85,2.35"}, {"within_km", 10}}).ends_with("Nothing found."));
  EXPECT_EQ(find({{"like", "red"}, {"near", "15.49,73.82"}, {"within_km", 0}}, true),
            "invalid search pattern: within_km is a distance above zero");
  // The taken day counts where there is one; the others go by the file's own date (today).
  const std::string taken = find({{"like", "red"}, {"after", "2024-07-14"}, {"before", "2024-07-14"}});
  EXPECT_NE(taken.find("blue.jpg"), std::string::npos) << taken;
  EXPECT_EQ(taken.find("red.jpg"), std::string::npos) << taken;
}

TEST_F(PhotoSearch, TheFolderErrorComesBeforeTheSwitch) {
  catch_up();
  // The switch is turned after indexing, so rows exist and the refusal comes from the setting
  // alone; "On" with a capital doesn't count as on.
  write_settings(fixture::photo_settings("On"));
  EXPECT_EQ(find({{"like", "red"}, {"path", "/nowhere"}}, true), "not found: /nowhere");
  EXPECT_EQ(find({{"like", "red"}}, true), std::string(pemrik_core::photos::kPhotoSearchOff));
  // A search by name alone needs no photo search and still works; rfind from position 0 tests the
  // beginning of the text.
  EXPECT_EQ(find({{"name", "red.jpg"}}).rfind("/personal/photos/red.jpg", 0), 0u);
}

TEST_F(PhotoSearch, StaleRowsGoAndMissingDetailsAreFilled) {
  catch_up();
  // No catch-up follows, so it is find itself that must notice the deleted photo and the emptied
  // details.
  fs::remove(root_ / "personal/photos/green.jpg");
  {
    // The block closes this connection before find opens the index for itself.
    auto index = pemrik_core::photos::open_index(drive());
    ASSERT_TRUE(index->run("UPDATE photos SET info = NULL WHERE path = '/personal/photos/blue.jpg'"));
  }
  const std::string text = find({{"like", "green"}});
  EXPECT_EQ(text.find("green.jpg"), std::string::npos) << text;
  // These counts must come after find, as its run is what removes the stale row and fills the
  // details.
  EXPECT_EQ(count("path = '/personal/photos/green.jpg'"), 0);
  EXPECT_EQ(count("path = '/personal/photos/blue.jpg' AND info IS NOT NULL"), 1);
  EXPECT_NE(text.find("at 15.4900, 73.8200"), std::string::npos) << text;
}

TEST_F(PhotoSearch, ASecondCatchUpWritesNothing) {
  catch_up();
  const fs::path index = root_ / ".pemrik/index/photos.sqlite";
  // Time and bytes are both compared: rewriting the same content would change only the time, and a
  // very quick write might show only in the bytes.
  const auto before = fs::last_write_time(index);
  const std::string bytes = [&] {
    std::ifstream in(index, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  EXPECT_EQ(catch_up().photos_indexed, 0u);
  std::ifstream in(index, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
  EXPECT_EQ(fs::last_write_time(index), before);
}

TEST_F(PhotoSearch, PhotosOfWholeComputerFoldersAreIndexedAndFoundInTheirMount) {
  const fs::path outside = root_.parent_path() / (root_.filename().string() + "-mac");
  fixture::write_jpeg(outside / "sunset.jpg", 300, 300, {250, 5, 5});
  const auto drive_path = *pemrik_core::vpath::parse("/personal/local/Mac/sunset.jpg");
  pemrik_core::in_place::Index index;
  // Offers the one outside photo when the folder asked for contains its place in the drive. The
  // functions hold references to this test's variables, so they mustn't stay installed after it.
  index.indexed_files = [&](const pemrik_core::Drive&, const pemrik_core::Access&, const pemrik_core::VPath& folder) {
    std::vector<pemrik_core::disk::WalkItem> items;
    if (pemrik_core::vpath::starts_with(drive_path, folder))
      items.push_back({drive_path, outside / "sunset.jpg", *pemrik_core::disk::Metadata::of(outside / "sunset.jpg")});
    return items;
  };
  index.local_file = [&](const pemrik_core::Drive&, const pemrik_core::VPath& path) -> std::optional<fs::path> {
    if (path == drive_path) return outside / "sunset.jpg";
    return std::nullopt;
  };
  pemrik_core::in_place::set_index(index);
  // Three photos of the drive itself and one from the linked folder.
  EXPECT_EQ(catch_up().photos_indexed, 4u);
  EXPECT_EQ(pemrik_core::photos::linked_count(drive()), 1u);
  // Purer red than red.jpg, so first.
  const std::string text = find({{"like", "red"}, {"path", "/personal"}});
  EXPECT_TRUE(text.starts_with("Photos most like \"red\", best first:\n/personal/local/Mac/sunset.jpg  (")) << text;
  // Gone from the whole-computer index: its row is stale and goes.
  index.indexed_files = [](auto&&...) { return std::vector<pemrik_core::disk::WalkItem>{}; };
  pemrik_core::in_place::set_index(index);
  EXPECT_TRUE(find({{"like", "red"}, {"path", "/personal"}}).find("sunset") == std::string::npos);
  EXPECT_EQ(pemrik_core::photos::linked_count(drive()), 0u);
  // Takes out the functions before the variables they refer to are gone. The checks above are
  // EXPECTs, which don't leave the test early when they fail.
  pemrik_core::in_place::set_index({});
  fs::remove_all(outside);
}

TEST_F(PhotoSearch, AFolderImportCountsThePhotosItIndexes) {
  const fs::path source = root_.parent_path() / (root_.filename().string() + "-import");
  fixture::write_jpeg(source / "a.jpg", 300, 300, {250, 5, 5});
  fixture::write_jpeg(source / "b.jpg", 300, 300, {5, 250, 5});
  auto report = pemrik_core::ingest::folder::import_folder(drive(), source, *pemrik_core::vpath::parse("/personal/Imported"));
  // Removed before the ASSERT, so the folder is gone even when the import failed.
  fs::remove_all(source);
  ASSERT_TRUE(report) << report.error().message();
  // The copied photos as they are written (the drive's own were indexed as their texts were
  // read again before the copy).
  EXPECT_EQ(report->photos_indexed, 2u);
  // Three of the drive's own photos and the two copies, though no catch-up was called here. b.jpg
  // then comes before green.jpg, as {5, 250, 5} is the purer green.
  EXPECT_EQ(count("1"), 5);
  EXPECT_TRUE(find({{"like", "green"}}).starts_with("Photos most like \"green\", best first:\n/personal/Imported/b.jpg"));
}

}  // namespace
}  // namespace pemrik_mcp
