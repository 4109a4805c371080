/*
 * Packs small zip archives laid out like a Google Takeout, imports them with import_with and
 * checks the bytes, names and modification times of the resulting files. Sidecars, the JSON files
 * that carry a document's dates, are first tested by name alone and then through their effect on
 * imported files. Repeated runs rebuild the archive from the same members, and a snapshot of the
 * drive before and after shows that nothing was rewritten.
 */
#include "pemrik_core/ingest/google_drive.hpp"

#include "fixture.hpp"

#include "pemrik_core/filing/archive.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core_testing/zip_archive.hpp"

#include <string>
#include <utility>
#include <vector>

namespace pemrik_core::testing {
namespace {

using namespace ingest::google_drive;
using filing::archive::Archive;

// An empty result differs from none: "-info.json" is a sidecar whose described name is empty,
// while "info.json" is no sidecar at all. Case and a closed "(1)" counter are accepted, an
// unclosed "(1" is not, and just the last suffix is cut, so "x-info-info.json" gives "x-info".
TEST(DriveSidecars, NamesThatDescribeAFile) {
  const std::pair<const char*, std::optional<std::string_view>> cases[] = {
      {"photo.jpg-info.json", "photo.jpg"},        {"photo.jpg-INFO(1).JSON", "photo.jpg"},
      {"-info.json", ""},                          {"photo.jpg-information.json", std::nullopt},
      {"photo.jpg-info(1.json", std::nullopt},     {"a-info.json-info.txt", std::nullopt},
      {"x-info-info.json", "x-info"},              {"info.json", std::nullopt},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(sidecar_of(name), want) << name;
}

class DriveImport : public DriveTest {
protected:
  ScopedZone zone_{"UTC0"};
  // Overwrites the same zip on each call, so a second run stands for picking the same export
  // again. An archive that can't be opened comes back as the error of the run.
  Result<filing::Report> run(const std::vector<std::pair<std::string, std::string>>& members, Options options = {}) {
    const auto file = picks_.path() / "takeout-001.zip";
    write_file(file, zip_of(members));
    auto archive = Archive::open(file);
    if (!archive) return fail(archive.error());
    return import_with(drive(), *archive, filing::Target{"persona", std::nullopt}, options);
  }
  std::filesystem::path copy(std::string_view path) const { return root() / "persona/drive/me" / path; }
  TempFolder picks_;
};

const std::vector<std::pair<std::string, std::string>> kDrive = {
    {"Takeout/Drive/Notes/a.txt", "alpha"},
    {"Takeout/Drive/Notes/a.txt-info.json", R"({"content_last_modified":"2023-05-01T10:00:00.000Z"})"},
    {"Takeout/Drive/b.txt", "beta"},
    {"Takeout/Drive/b.txt-info(1).json", R"({"content_last_modified":"soon","created":"2020-01-02T03:04:05Z"})"},
    {"Takeout/Drive/Report.docx", "docx bytes"},
    {"Takeout/Drive/Report-info.json", R"({"title":"Report","last_modified_by_me":"2021-06-01T00:00:00+02:00"})"},
    {"Takeout/Drive/photo.jpg-information.json", "[1]"},
    {"Takeout/Drive/lonely-info.json", "[2]"},
    {"Takeout/Drive/Workspaces.json", "{}"},
    {"Takeout/Drive/Deeper/Workspaces.json", "{}"},
    {"Takeout/Drive/a\\b?c.txt", "odd"},
    {"Takeout/Drive/??\?/x.txt", "untitled"},
    {"__MACOSX/Takeout/Drive/._b.txt", "litter"},
};

TEST_F(DriveImport, CopiesKeepGooglesDatesAndSidecarsStayOut) {
  auto report = run(kDrive);
  ASSERT_TRUE(report) << report.error().message();
  EXPECT_EQ(report->added, 8u);
  EXPECT_EQ(read_file(copy("Notes/a.txt")), "alpha");
  EXPECT_EQ(mtime_of(copy("Notes/a.txt")), utc(2023, 5, 1, 10).time_since_epoch().count());
  // "soon" can't be read as a date, so the next usable field, "created", supplies the time.
  EXPECT_EQ(mtime_of(copy("b.txt")), utc(2020, 1, 2, 3, 4, 5).time_since_epoch().count());
  // The sidecar is called Report-info.json, without the .docx, and still finds its file. Midnight
  // on 1 June at +02:00 is 22:00 UTC on 31 May.
  EXPECT_EQ(mtime_of(copy("Report.docx")), utc(2021, 5, 31, 22).time_since_epoch().count());
  EXPECT_EQ(read_file(copy("photo.jpg-information.json")), "[1]");
  EXPECT_EQ(read_file(copy("lonely-info.json")), "[2]");  // no file beside it, no metadata in it
  EXPECT_FALSE(std::filesystem::exists(copy("Notes/a.txt-info.json")));
  EXPECT_FALSE(std::filesystem::exists(copy("Workspaces.json")));
  // The name is special just at the top of Drive; in a subfolder it is an ordinary file.
  EXPECT_TRUE(std::filesystem::exists(copy("Deeper/Workspaces.json")));
  // The backslash and the question mark each become a space. A name made of nothing but question
  // marks has no text left and becomes "untitled".
  EXPECT_EQ(read_file(copy("a b c.txt")), "odd");
  EXPECT_EQ(read_file(copy("untitled/x.txt")), "untitled");
  EXPECT_FALSE(std::filesystem::exists(copy("._b.txt")));

  const auto before = snapshot(root());
  auto again = run(kDrive);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->unchanged, 8u);
  EXPECT_EQ(again->added + again->updated, 0u);
  EXPECT_EQ(snapshot(root()), before);
}

TEST_F(DriveImport, LargeFilesAreStreamedAndLeftAloneWhenUnchanged) {
  // The sizes surround the limit: exact.bin has 8 bytes and sits on it, over.bin has 9 and
  // undated.bin 10.
  const Options small{.stream_above = 8};
  const std::vector<std::pair<std::string, std::string>> members = {
      {"Takeout/Drive/exact.bin", "12345678"},
      {"Takeout/Drive/over.bin", "123456789"},
      {"Takeout/Drive/undated.bin", "abcdefghij"},
      {"Takeout/Drive/over.bin-info.json", R"({"created":"2022-02-02T00:00:00Z"})"},
  };
  // A copy killed midway left its temporary file; the next run clears it.
  write_file(copy(".over.bin.1-0.pemrik-partial"), "1234");
  auto report = run(members, small);
  ASSERT_TRUE(report) << report.error().message();
  EXPECT_EQ(report->added, 3u);
  EXPECT_EQ(read_file(copy("over.bin")), "123456789");
  EXPECT_EQ(mtime_of(copy("over.bin")), utc(2022, 2, 2).time_since_epoch().count());
  EXPECT_FALSE(std::filesystem::exists(copy(".over.bin.1-0.pemrik-partial")));

  const auto before = snapshot(root());
  auto again = run(members, small);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->unchanged, 3u);
  EXPECT_EQ(snapshot(root()), before);

  // Same size but other bytes: a dated file is trusted by its date, an undated one is compared.
  write_file(copy("undated.bin"), "ABCDEFGHIJ");
  auto third = run(members, small);
  ASSERT_TRUE(third);
  // The altered file keeps its 10 bytes and has no sidecar date, so the difference shows only when
  // the contents are compared.
  EXPECT_EQ(third->updated, 1u);
  EXPECT_EQ(read_file(copy("undated.bin")), "abcdefghij");
}

TEST_F(DriveImport, ATakeoutWithoutDriveIsRefused) {
  // Drive.txt begins like the folder but is a file, so a match on the bare prefix "Takeout/Drive"
  // would wrongly accept this archive.
  auto report = run({{"Takeout/Mail/all.mbox", ""}, {"Takeout/Drive.txt", ""}});
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error().message(),
            "this doesn't look like Drive in a Google Takeout: choose Drive on takeout.google.com and pick the "
            "takeout-….zip (or the folder with all its parts)");
  EXPECT_FALSE(std::filesystem::exists(root() / "persona/drive"));
}

}  // namespace
}  // namespace pemrik_core::testing
