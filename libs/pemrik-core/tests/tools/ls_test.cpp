#include "pemrik_core/tools/ls.hpp"
#include "pemrik_core/tools/storage.hpp"

#include "app_drive_fixture.hpp"
#include "pemrik_core/modes.hpp"
#include "pemrik_core/render/listing.hpp"
#include "pemrik_core/standins.hpp"
#include "pemrik_core/tools/stat.hpp"
#include "pemrik_core/unicode.hpp"
#include "pemrik_core_testing/memory_source.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace pemrik_core::tools {
namespace {

using testing::vp;
using testing::write_file;

class LsTest : public testing::AppDriveTest {
protected:
  // The listing as the app reads it, or the error sentence; whole rows print the same.
  std::string shown(const Access& access, std::string_view folder) {
    auto rows = ls(drive(), access, vp(folder), Rows::Printed);
    auto whole = ls(drive(), access, vp(folder));
    EXPECT_EQ(rows.has_value(), whole.has_value()) << folder;
    if (!rows) return rows.error().message();
    if (whole) {
      EXPECT_EQ(render::entries(vp(folder), *whole), render::entries(vp(folder), *rows)) << folder;
    }
    return render::entries(vp(folder), *rows);
  }
};

TEST_F(LsTest, AnAppSeesOnlyItsAllowedFolderAndTheWayDownToIt) {
  EXPECT_EQ(shown(scout(), "/"), "work/\n");
  EXPECT_EQ(shown(scout(), "/work"), "projects/\n");
  EXPECT_EQ(shown(scout(), "/work/projects"),
            "notes/\n"
            "Plan.md          15 B  2026-05-12\n"
            "report.pdf       22 B  2026-05-12\n");
  // Another spelling of the same folder lists the same rows.
  EXPECT_EQ(shown(scout(), "/WORK/Projects"), shown(scout(), "/work/projects"));
}

TEST_F(LsTest, TheOwnerSeesEveryVaultAndRootFilesButNeverTheProgramFolder) {
  write_file(root() / "loose.txt", "x");
  const std::string listing = shown(Access::owner(), "/");
  EXPECT_NE(listing.find("personal/\n"), std::string::npos);
  EXPECT_NE(listing.find("work/\n"), std::string::npos);
  EXPECT_NE(listing.find("loose.txt"), std::string::npos);
  EXPECT_EQ(listing.find(".pemrik"), std::string::npos);
  EXPECT_NE(shown(Access::owner(), "/work/projects").find("private/"), std::string::npos);
}

TEST_F(LsTest, HiddenPlacesAreReportedExactlyLikeMissingOnes) {
  for (const char* hidden : {"/work/projects/private", "/work/projects/PRIVATE", "/work/other", "/personal"}) {
    auto rows = ls(drive(), scout(), vp(hidden));
    ASSERT_FALSE(rows) << hidden;
    EXPECT_EQ(rows.error(), Error(error::NotFound{hidden}));
  }
  EXPECT_EQ(shown(scout(), "/work/projects/nothing"), "not found: /work/projects/nothing");
  EXPECT_EQ(shown(scout(), "/work/projects/Plan.md"), "/work/projects/Plan.md is not a folder");
}

TEST_F(LsTest, FoldersComeFirstThenNamesWithoutCase) {
  write_file(root() / "work/projects/notes/Zeta.md", "z");
  write_file(root() / "work/projects/notes/alpha.md", "a");
  std::filesystem::create_directories(root() / "work/projects/notes/Beta");
  write_file(root() / "work/projects/notes/odd:name.md", "skipped");
  auto rows = ls(drive(), scout(), vp("/work/projects/notes"));
  ASSERT_TRUE(rows);
  std::vector<std::string> names;
  for (const auto& row : *rows) names.push_back(row.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Beta", "a.md", "alpha.md", "Zeta.md"}));
  EXPECT_TRUE((*rows)[1].searchable);
  EXPECT_EQ(shown(scout(), "/work/projects/notes/Beta"), "/work/projects/notes/Beta is empty.");
}

TEST_F(LsTest, AnAlbumListsTheFilesItNamesThatTheAppMayRead) {
  file("work/projects/photos/b.jpg", "jpeg");
  file("work/projects/photos/A.jpg", "jpeg!");
  file("work/projects/photos/Other.album", "{}");
  write_file(root() / "work/projects/Trip.ALBUM",
             R"({"title":"Trip","created":"2026-05-12T12:00:00+00:00","items":[)"
             R"({"path":"/work/projects/photos/b.jpg","content_id":"1"},)"
             R"({"path":"/work/projects/photos/gone.jpg","content_id":"2"},)"
             R"({"path":"/work/other/x.md","content_id":"3"},)"
             R"({"path":"/WORK/projects/photos/B.JPG","content_id":"1"},)"
             R"(["/work/projects/photos/Other.album","4"],)"
             R"({"content_id":"5","path":"/work/projects/photos/A.jpg","note":"kept"}]})");
  EXPECT_EQ(shown(scout(), "/work/projects/trip.album"), "A.jpg        5 B  2026-05-12\nb.jpg        4 B  2026-05-12\n");

  struct Case {
    const char* bytes;
    const char* sentence;
  };
  for (const Case& c : {Case{"[]", "This album could not be read."},
                        Case{R"({"title":"a","title":"b","created":"","items":[]})", "This album could not be read."},
                        Case{R"({"title":"a","created":"","items":[{"path":"/a/../b","content_id":""}]})",
                             "This album could not be read."},
                        Case{R"(["a","",[]])", "/work/projects/Bad.album is empty."}}) {
    write_file(root() / "work/projects/Bad.album", c.bytes);
    EXPECT_EQ(shown(scout(), "/work/projects/Bad.album"), c.sentence) << c.bytes;
  }
  // A folder named like an album is listed as a folder.
  std::filesystem::create_directories(root() / "work/projects/Folder.album");
  EXPECT_EQ(shown(scout(), "/work/projects/Folder.album"), "/work/projects/Folder.album is empty.");
}

TEST_F(LsTest, AStandInShowsTheSizeOfItsOriginal) {
  file("work/projects/photos/beach.jpg", "");
  auto index = standins::load(drive());
  ASSERT_TRUE(index);
  index->evicted[vp("/work/projects/photos/beach.jpg")] =
      cloud_store::SavedFile{"work/projects/photos/beach.jpg", 2'500'000, 1'778'587'200, std::string(64, 'a'), false, {}, false};
  ASSERT_TRUE(standins::save(drive(), *index));
  file("work/projects/photos/empty.jpg", "");
  EXPECT_EQ(shown(scout(), "/work/projects/photos"), "beach.jpg     2.5 MB  2026-05-12\nempty.jpg        0 B  2026-05-12\n");
}

TEST_F(LsTest, LiveMountsAddTheirRowsBelowDiskRows) {
  // A source answering from a fixed folder tree whose one folder can't be listed.
  auto provider = std::make_shared<testing::FixedMounts>();
  auto source = std::make_shared<testing::MemorySource>("tree");
  for (const char* name : {"inbox.md", "PLAN.md"}) source->put({name}, "live text of " + std::string(name) + "\n");
  source->docs[{"inbox.md"}].size = 12;
  source->docs[{"inbox.md"}].modified = "2026-01-02T03:04:05+00:00";
  source->docs[{"PLAN.md"}].size = 3;
  source->folders = {{"Later"}};
  source->failing = {{"Later"}};
  provider->list = {live::Mount{vp("/work/projects"), source}, live::Mount{vp("/mail/gmail"), source}};
  live::install_global(provider);

  // The disk's Plan.md wins over the live PLAN.md; live rows are marked live.
  auto rows = ls(drive(), scout(), vp("/work/projects"));
  ASSERT_TRUE(rows);
  EXPECT_EQ(render::entries(vp("/work/projects"), *rows),
            "Later/\n"
            "notes/\n"
            "inbox.md         12 B  2026-01-02\n"
            "Plan.md          15 B  2026-05-12\n"
            "report.pdf       22 B  2026-05-12\n");
  EXPECT_TRUE(rows->front().live);
  EXPECT_FALSE(rows->back().live);

  // A vault that exists only because a source is mounted inside it still lists.
  EXPECT_EQ(shown(Access::owner(), "/mail"), "gmail/\n");
  EXPECT_NE(shown(Access::owner(), "/").find("mail/\n"), std::string::npos);
  EXPECT_EQ(shown(Access::owner(), "/Mail/GMAIL"), "Later/\ninbox.md       12 B  2026-01-02\nPLAN.md         3 B  \n");
  // A failing source with nothing on disk is the answer.
  EXPECT_EQ(shown(Access::owner(), "/mail/gmail/Later"), "the service did not answer");
}

// The rows of a disk folder as each entry's own access checks answer: what the app may see,
// files only when it may read the folder, each row as `entry_at` makes it; by path.
std::vector<walk::Entry> rows_one_by_one(const Drive& drive, const Access& access, const VPath& folder) {
  std::vector<walk::Entry> rows;
  const bool readable = access.can_read_in(drive, folder);
  for (const auto& item : std::filesystem::directory_iterator(drive.os_path(folder))) {
    const std::string name = item.path().filename();
    auto child = vpath::join(folder, name);
    if (!child || unicode::valid_utf8(name) != name) continue;
    auto metadata = disk::Metadata::of(item.path());
    if (!metadata || (!metadata->is_folder() && !metadata->is_file())) continue;
    if (!access.can_see_in(drive, *child) || (metadata->is_file() && !readable)) continue;
    rows.push_back(entry_at(drive, *child, item.path(), *metadata));
  }
  std::sort(rows.begin(), rows.end(), [](const walk::Entry& a, const walk::Entry& b) { return a.path < b.path; });
  return rows;
}

// Access decided once for the listed folder and handed to its entries, and the folder's kept
// texts read once, give each row what the entry's own checks give.
// A listing gives its rows in folder order itself: fewer rows than are kept on the stack and
// more, names in either letter case and beyond ASCII, and album files shown as folders.
TEST_F(LsTest, RowsComeInFolderOrderFewOrMany) {
  for (const std::size_t count : {std::size_t{5}, std::size_t{45}}) {
    const std::string folder = "work/projects/order " + std::to_string(count);
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t n = (i * 7) % count;  // not made in name order
      const std::string name = (n % 3 == 0 ? "Note " : n % 3 == 1 ? "note " : "\xC3\x89t\xC3\xA9 ") + std::to_string(n);
      if (n % 5 == 0) std::filesystem::create_directories(root() / folder / name);
      else write_file(root() / folder / (name + (n % 5 == 1 ? ".album" : ".md")), "x");
    }
    auto rows = ls(drive(), Access::owner(), vp("/" + folder));
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->size(), count);
    std::vector<walk::Entry> sorted = *rows;
    std::reverse(sorted.begin(), sorted.end());
    sort_folder_order(sorted);
    std::vector<std::string> got, wanted;
    for (const auto& row : *rows) got.push_back(row.name);
    for (const auto& row : sorted) wanted.push_back(row.name);
    EXPECT_EQ(got, wanted) << count << " rows";
    EXPECT_EQ((*rows)[0].kind, walk::Kind::Folder);
    EXPECT_EQ(rows->back().kind, walk::Kind::File);
  }
}

TEST_F(LsTest, EachRowAgreesWithTheEntrysOwnChecks) {
  for (const char* name : {"work/projects/Secret.md", "work/projects/archived.md", "work/projects/gone.pdf",
                           "work/projects/kept.docx", "work/projects/linked.pdf", "work/projects/blob.bin",
                           "work/projects/notes/deep/x.md", "work/projects/Caf\xC3\xA9/nfc.md",
                           "work/projects/Cafe\xCC\x81/nfd.md", "work/projects/Old.album", "work/projects/empty.md",
                           "work/projects/Tally/sum.md", "work/other/y.md", "loose.md"})
    file(name, std::string_view(name).ends_with("empty.md") ? "" : "text\n");
  file("work/projects/blob.bin", std::string("\0\1\2binary", 9));
  // Kept texts: a document's, a plain file's, one that is a link to a text, a folder in place of one.
  file(".pemrik/text/work/projects/kept.docx.txt", "kept");
  file(".pemrik/text/work/projects/Plan.md.txt", "kept plan");
  file(".pemrik/text/elsewhere.txt", "kept elsewhere");
  std::filesystem::create_symlink(root() / ".pemrik/text/elsewhere.txt", root() / ".pemrik/text/work/projects/linked.pdf.txt");
  std::filesystem::create_directories(root() / ".pemrik/text/work/projects/gone.pdf.txt");
  file(".pemrik/text/loose.md.txt", "kept loose");
  std::filesystem::create_symlink(root() / "work/projects/Plan.md", root() / "work/projects/link.md");
  ASSERT_TRUE(tools::set_mode(drive(), "/work/projects/archived.md", modes::Mode::Archive));
  ASSERT_TRUE(tools::set_mode(drive(), "/work/projects/notes", modes::Mode::Excluded));
  ASSERT_TRUE(tools::set_mode(drive(), "/work/projects/notes/deep", modes::Mode::Active));
  ASSERT_TRUE(tools::set_mode(drive(), "/WORK/Projects/report.pdf", modes::Mode::Excluded));

  const auto app = [](std::vector<std::string> allow, std::vector<std::string> deny = {}) {
    access::AppRights rights{"scout", "Scout", {}, {}};
    for (const auto& text : allow) rights.allow.push_back(vp(text));
    for (const auto& text : deny) rights.deny.push_back(vp(text));
    return Access::of_app(rights);
  };
  const std::vector<Access> accesses = {
      Access::owner(),
      scout(),
      app({"/work"}, {"/work/projects/SECRET.md", "/work/other"}),
      app({"/work/projects/Plan.md", "/work/projects/notes/deep"}),
      app({"/work/projects/Caf\xC3\xA9", "/work/projects/Tally"}),  // NFC name: both spellings on disk
      app({"/"}, {"/WORK/PROJECTS/CAF\xC3\x89", "/personal"}),    // folded denials
      app({"/work/projects/notes/deep/x.md"}),
      app({}),
  };
  for (std::size_t i = 0; i < accesses.size(); ++i) {
    for (const char* folder : {"/", "/work", "/work/projects", "/work/projects/notes", "/work/projects/notes/deep",
                               "/work/projects/Caf\xC3\xA9", "/work/projects/Cafe\xCC\x81"}) {
      const Access& access = accesses[i];
      auto rows = ls(drive(), access, vp(folder));
      if (!access.can_see_in(drive(), vp(folder))) {
        EXPECT_FALSE(rows) << "access " << i << " in " << folder;
        continue;
      }
      ASSERT_TRUE(rows) << "access " << i << " in " << folder << ": " << rows.error().message();
      // Printed rows are the same rows without their paths, with their days alone.
      auto printed = ls(drive(), access, vp(folder), Rows::Printed);
      ASSERT_TRUE(printed);
      std::vector<walk::Entry> cut = *rows;
      for (auto& row : cut) {
        row.path = {};
        if (row.modified) row.modified = row.modified->substr(0, 10);
      }
      EXPECT_EQ(*printed, cut) << "access " << i << " in " << folder;
      std::sort(rows->begin(), rows->end(), [](const walk::Entry& a, const walk::Entry& b) { return a.path < b.path; });
      EXPECT_EQ(*rows, rows_one_by_one(drive(), access, vp(folder))) << "access " << i << " in " << folder;
    }
  }
  // The kept texts are what the rows say: a regular file, never a link or a folder.
  auto rows = ls(drive(), Access::owner(), vp("/work/projects"));
  ASSERT_TRUE(rows);
  std::vector<std::string> searchable;
  for (const auto& row : *rows)
    if (row.searchable) searchable.push_back(row.name);
  std::sort(searchable.begin(), searchable.end());
  EXPECT_EQ(searchable, (std::vector<std::string>{"Plan.md", "Secret.md", "archived.md", "empty.md", "kept.docx"}));
}

// Folder order compares ASCII names without lower-casing them into new texts; it must give
// what sorting by the fully lower-cased names gives, beside names beyond ASCII too.
TEST(FolderOrder, IsTheOrderOfFullyLowerCasedNames) {
  const std::vector<std::pair<std::string, walk::Kind>> names = {
      // Long names that differ only past their first eight bytes, in letter case or length.
      {"Report 2024 final.md", walk::Kind::File}, {"report 2024 Draft.md", walk::Kind::File},
      {"REPORT 2024 draft.md", walk::Kind::File}, {"report 2", walk::Kind::File},
      {"Report 20", walk::Kind::File},            {"report 2024", walk::Kind::Folder},
      {"Zeta.md", walk::Kind::File},      {"alpha.md", walk::Kind::File},      {"Beta", walk::Kind::Folder},
      {"_under", walk::Kind::File},       {"Zz", walk::Kind::File},            {"zZ", walk::Kind::File},
      {"ZZ", walk::Kind::File},           {"a", walk::Kind::File},             {"A", walk::Kind::File},
      {"ab", walk::Kind::File},           {"a b", walk::Kind::File},           {"[x", walk::Kind::File},
      {"~t", walk::Kind::File},           {"@x", walk::Kind::File},            {"`x", walk::Kind::File},           {"\xC3\x89mile", walk::Kind::File},  {"\xC3\xA9" "a", walk::Kind::File},
      {"e\xCC\x81", walk::Kind::File},    {"\xCE\xA3\xCE\xA3", walk::Kind::Folder}, {"\xCF\x83x", walk::Kind::Folder},
      {"STRA\xC3\x9F" "E", walk::Kind::File}, {"stra\xC3\x9F" "e", walk::Kind::File}, {"\xC4\xB0i", walk::Kind::File},
      {"Ia", walk::Kind::File},           {"docs", walk::Kind::Folder},        {"Docs", walk::Kind::Folder},
      {"10.md", walk::Kind::File},        {"9.md", walk::Kind::File},          {"\xE2\x84\xAA", walk::Kind::File},
      {"k", walk::Kind::File},            {"K", walk::Kind::File},             {"\xF0\x9F\x93\x84", walk::Kind::File},
  };
  // Few rows (put in order by insertion) and many (by merging).
  for (const std::size_t count : {std::size_t{16}, names.size()}) {
    std::vector<walk::Entry> rows;
    for (std::size_t i = 0; i < count; ++i) {
      walk::Entry row;
      row.name = names[i].first;
      row.kind = names[i].second;
      row.size = i;  // tells rows with the same lowered name apart
      rows.push_back(row);
    }
    for (int turn = 0; turn < 3; ++turn) {
      if (turn == 1) std::reverse(rows.begin(), rows.end());
      if (turn == 2) std::rotate(rows.begin(), rows.begin() + 7, rows.end());
      std::vector<walk::Entry> expected = rows;
      std::stable_sort(expected.begin(), expected.end(), [](const walk::Entry& a, const walk::Entry& b) {
        if ((a.kind == walk::Kind::Folder) != (b.kind == walk::Kind::Folder)) return a.kind == walk::Kind::Folder;
        return unicode::lower(a.name) < unicode::lower(b.name);
      });
      std::vector<walk::Entry> sorted = rows;
      sort_folder_order(sorted);
      EXPECT_EQ(sorted, expected) << count << " rows, turn " << turn;
      sort_folder_order(sorted);  // rows already in order stay as they are
      EXPECT_EQ(sorted, expected) << count << " rows, turn " << turn;
    }
  }
}

}  // namespace
}  // namespace pemrik_core::tools
