#include "pemrik_core/photos/indexing.hpp"

#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/in_place/linked_files.hpp"
#include "pemrik_core/modes.hpp"
#include "pemrik_core/photos/model.hpp"
#include "pemrik_core/uptime.hpp"

#include "pemrik_embed/model_files.hpp"

#include "pemrik_embed_testing/stand_in_models.hpp"

#include "drive_fixture.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace pemrik_core::photos {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

VPath path(std::string_view text) { return *vpath::parse(text); }

// Has Pillow write a one-colour picture, with the format chosen by the file extension. The path
// stands in single quotes in the shell command, so it must not contain one.
void write_picture(const fs::path& file, int width, int height) {
  const std::string command = "/usr/bin/python3 -c 'import sys; from PIL import Image; Image.new(\"RGB\", (" +
                              std::to_string(width) + ", " + std::to_string(height) + "), (200, 30, 30)).save(sys.argv[1])' '" +
                              file.string() + "'";
  // Pillow doesn't make missing folders.
  fs::create_directories(file.parent_path());
  ASSERT_EQ(std::system(command.c_str()), 0);
}

class Indexing : public testing::DriveTest {
protected:
  void SetUp() override {
    // The base class goes first, because switch_to edits the settings of the drive it sets up.
    DriveTest::SetUp();
    ::setenv("XDG_CACHE_HOME", pemrik_embed::testing::stand_in_root().c_str(), 1);
    // The catalogue is global; setting it before each test also undoes the swap made by the test
    // with the unreachable hub.
    pemrik_embed::use_catalogue(pemrik_embed::testing::stand_in_catalogue("photo-colors", "faces-fixed"));
    switch_to("on");
  }
  void switch_to(const std::string& value) {
    edit([&](config::Config& settings) { settings.features["photo_search"] = value; });
  }
  // (photos rows, unreadable rows) of a key in the main index.
  std::pair<int, int> rows(std::string_view key) {
    auto index = open_index(drive());
    const auto count = [&](const char* table) {
      // SQL can't bind a table name, so it is joined into the text; the key is bound.
      auto query = index->prepare(std::string("SELECT count(*) FROM ") + table + " WHERE path = ?1");
      query->bind(1, key);
      (void)query->step();
      // count(*) gives one row even for an empty table, so there is a value to read whatever the
      // key.
      return int(*query->integer(0));
    };
    return {count("photos"), count("unreadable")};
  }
};

TEST_F(Indexing, APhotoIsEmbeddedOnceUntilItChanges) {
  write_picture(root() / "persona/a.jpg", 400, 300);
  EXPECT_TRUE(*index_photo(drive(), path("/persona/a.jpg")));
  // True means a vector was made by this call. Size and time still match the row, so the second
  // call does no work.
  EXPECT_FALSE(*index_photo(drive(), path("/persona/a.jpg")));
  EXPECT_EQ(rows("/persona/a.jpg"), std::pair(1, 0));
  // A new time with the same bytes is a change.
  fs::last_write_time(root() / "persona/a.jpg", fs::last_write_time(root() / "persona/a.jpg") + 5s);
  EXPECT_TRUE(*index_photo(drive(), path("/persona/a.jpg")));
  // Cropped below 256 pixels: the vector row goes and no other comes.
  write_picture(root() / "persona/a.jpg", 400, 200);
  EXPECT_FALSE(*index_photo(drive(), path("/persona/a.jpg")));
  // The shorter side is now 200 instead of 300. Too small is not the same as unreadable, so
  // neither table keeps a row.
  EXPECT_EQ(rows("/persona/a.jpg"), std::pair(0, 0));
  // A file that doesn't decode is remembered as unreadable; one over 100 MiB has no row.
  testing::write_file(root() / "persona/b.jpg", "not a picture");
  EXPECT_FALSE(*index_photo(drive(), path("/persona/b.jpg")));
  EXPECT_EQ(rows("/persona/b.jpg"), std::pair(0, 1));
  // Growing the file to one byte over the limit also has to remove the unreadable row left by the
  // step above.
  fs::resize_file(root() / "persona/b.jpg", kMaxPhotoFile + 1);
  EXPECT_FALSE(*index_photo(drive(), path("/persona/b.jpg")));
  EXPECT_EQ(rows("/persona/b.jpg"), std::pair(0, 0));
}

TEST_F(Indexing, NothingHappensWithThePhotoSearchSwitchOff) {
  write_picture(root() / "persona/a.jpg", 400, 300);
  // The switch is compared exactly: "On" and "yes" count as off.
  for (const char* value : {"off", "On", "yes"}) {
    switch_to(value);
    EXPECT_FALSE(enabled(drive())) << value;
    EXPECT_FALSE(*index_photo(drive(), path("/persona/a.jpg")));
    filing::Report report;
    ASSERT_TRUE(catch_up(drive(), report));
    // A report equal to a fresh one shows that the catch-up added neither counts nor warnings.
    EXPECT_EQ(report.json(), filing::Report{}.json());
  }
  EXPECT_FALSE(index_exists(root()));
  // The preview is made all the same.
  EXPECT_TRUE(fs::exists(root() / ".pemrik/previews"));
}

TEST_F(Indexing, TheCatchUpPassesOverLinksAndDropsRowsOfVanishedPhotos) {
  write_picture(root() / "persona/a.jpg", 400, 300);
  write_picture(root() / "persona/b.jpg", 400, 300);
  // The link leads to a good photo, so following it would make the count below 3 instead of 2.
  fs::create_symlink(root() / "persona/a.jpg", root() / "persona/link.jpg");
  filing::Report report;
  ASSERT_TRUE(catch_up(drive(), report));
  EXPECT_EQ(report.photos_indexed, 2u);
  EXPECT_EQ(rows("/persona/link.jpg"), std::pair(0, 0));
  fs::remove(root() / "persona/b.jpg");
  testing::write_file(root() / "persona/c.jpg", "broken");
  report = {};
  ASSERT_TRUE(catch_up(drive(), report));
  // The unchanged a.jpg is skipped and c.jpg doesn't decode, so the second run adds nothing,
  // though it still drops the row of b.jpg and records c.jpg.
  EXPECT_EQ(report.photos_indexed, 0u);
  EXPECT_EQ(rows("/persona/b.jpg"), std::pair(0, 0));
  EXPECT_EQ(rows("/persona/c.jpg"), std::pair(0, 1));
}

TEST_F(Indexing, AModelThatCannotBeDownloadedIsAWarningAndNothingIsIndexed) {
  testing::TempFolder empty_cache;
  ::setenv("XDG_CACHE_HOME", empty_cache.path().c_str(), 1);
  // Port 1 on loopback is expected to have no listener, so the connection fails without leaving
  // the computer.
  auto unreachable = pemrik_embed::testing::stand_in_catalogue("photo-colors", "faces-fixed", "http://127.0.0.1:1");
  pemrik_embed::use_catalogue(unreachable);
  write_picture(root() / "persona/a.jpg", 400, 300);
  filing::Report report;
  // The catch-up itself succeeds; the failed download shows only as a warning in the report.
  ASSERT_TRUE(catch_up(drive(), report));
  ASSERT_EQ(report.warnings.size(), 1u);
  EXPECT_EQ(report.warnings[0], "Photo search: couldn't download its model: invalid settings: couldn't connect to 127.0.0.1:1");
  EXPECT_EQ(report.photos_indexed, 0u);
  EXPECT_FALSE(index_exists(root()));
}

TEST_F(Indexing, LinkedPhotosGoToTheLinkedIndexUnlessExcluded) {
  testing::TempFolder outside;
  write_picture(outside.path() / "trip.jpg", 400, 300);
  const VPath linked = path("/persona/local/Trips/trip.jpg");
  in_place::Index index;
  // Stands in for the linked-folder lookup: one key has a local file and every other key has none.
  index.local_file = [&](const Drive&, const VPath& asked) -> std::optional<fs::path> {
    if (asked == linked) return outside.path() / "trip.jpg";
    return std::nullopt;
  };
  in_place::set_index(index);
  auto stamps = linked_stamps(drive());
  // No stamp is stored for the photo yet, so it has to be read.
  EXPECT_TRUE(linked_needs_reading(*stamps, linked, outside.path() / "trip.jpg"));
  EXPECT_TRUE(*index_linked(drive(), linked, outside.path() / "trip.jpg"));
  EXPECT_EQ(linked_count(drive()), 1u);
  // The stamps are a snapshot, so they are fetched again to see the row just written.
  stamps = linked_stamps(drive());
  EXPECT_FALSE(linked_needs_reading(*stamps, linked, outside.path() / "trip.jpg"));
  EXPECT_EQ(index_linked_with(drive(), path("/persona/local/Trips/gone.jpg"), *std::make_unique<Shared>()).error().message(),
            "not found: /persona/local/Trips/gone.jpg");

  ASSERT_TRUE(modes::save(drive(), {{path("/persona/local"), modes::Mode::Excluded}}));
  // Excluding the parent folder covers the photo below it. The call makes no vector and also
  // removes the existing row, taking the count from 1 to 0.
  EXPECT_FALSE(*index_linked(drive(), linked, outside.path() / "trip.jpg"));
  EXPECT_EQ(linked_count(drive()), 0u);
  // The hook refers to this test's local variables, so it must be cleared before they go.
  in_place::set_index({});
}

TEST_F(Indexing, TheModelLoadsOnceAndGoesAfterTwoIdleMinutes) {
  std::atomic<std::int64_t> now_seconds{1'000'000};
  // Replaces the process clock, so the idle minutes pass by adding to a number. It is atomic
  // because other threads may read it while they use the model.
  uptime::set_clock([&] { return std::chrono::nanoseconds(std::chrono::seconds(now_seconds.load())); });
  now_seconds += 10'000;
  sweep_idle_model();  // whatever an earlier test left loaded goes
  ASSERT_FALSE(model_loaded());
  // The counter runs for the whole process, so only differences from this value mean anything.
  const auto loads = model_loads();
  std::thread first([] { EXPECT_TRUE(with_model([](pemrik_embed::Embedder&) -> Status { return {}; })); });
  std::thread second([] { EXPECT_TRUE(Shared().query("red")); });
  first.join();
  second.join();
  // Both ways in, with_model and a query through Shared, must end up with the same single load
  // even when they start together.
  EXPECT_EQ(model_loads(), loads + 1);

  now_seconds += 119;
  sweep_idle_model();
  EXPECT_TRUE(model_loaded());
  ASSERT_TRUE(with_model([](pemrik_embed::Embedder&) -> Status { return {}; }));  // at 119 s: the clock starts again
  // This is 239 seconds after the first use but only 120 after the latest, and the idle time
  // counts from the latest.
  now_seconds += 120;
  sweep_idle_model();
  EXPECT_TRUE(model_loaded());  // exactly 120 s is not enough
  now_seconds += 1;
  sweep_idle_model();
  // At 121 idle seconds the limit is passed and the sweep drops the model; the next query loads it
  // again, hence the second load below.
  EXPECT_FALSE(model_loaded());
  EXPECT_TRUE(Shared().query("red"));
  EXPECT_EQ(model_loads(), loads + 2);
  // The clock reads a local variable, so the real one is put back before the test returns.
  uptime::set_clock({});
}

// The exception still reaches the caller, but from then on both with_model and Shared refuse to
// work.
TEST_F(Indexing, WorkThatFailsUnexpectedlyBreaksTheModelForTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The broken state can't be undone, so it is produced in a child process and the other tests
  // keep a working model. Leaving through _exit skips destructors, which is why the child deletes
  // its folder by hand. Exit code 0 stands for both expected errors.
  EXPECT_EXIT(
      {
        try {
          (void)with_model([](pemrik_embed::Embedder&) -> Status { throw std::runtime_error("a fault"); });
        } catch (const std::runtime_error&) {
        }
        const auto later = with_model([](pemrik_embed::Embedder&) -> Status { return {}; });
        const auto shared = Shared().query("red");
        fs::remove_all(folder_.path());
        ::_exit(!later && later.error().message() == "photo search stopped working; restart Pemrik" &&
                          !shared && shared.error() == kModelBroken
                      ? 0
                      : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace pemrik_core::photos
