/*
 * Follows files that live outside the drive but appear under a vault's local folder, from the link
 * in the settings through the index or a mount to the results of grep, tally, recall and find. The
 * index and the mounts are installed globally, so a test that sets them has to take them away
 * again before the objects their callbacks capture are gone. Documents whose text is not ready are
 * not dropped silently: they are counted, or their folder is named in the result.
 */
#include "pemrik_core/in_place/linked_files.hpp"

#include "drive_fixture.hpp"
#include "pemrik_core/render/grep.hpp"
#include "pemrik_core/live/mounts.hpp"
#include "pemrik_core/recall/recall.hpp"
#include "pemrik_core/tally/tally.hpp"
#include "pemrik_core/search/search.hpp"
#include "pemrik_core/tools/find.hpp"
#include "pemrik_core/walk/text_source.hpp"
#include "pemrik_core/in_place/reading.hpp"
#include "pemrik_core_testing/memory_source.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace pemrik_core::in_place {
namespace {

using testing::DriveTest;
using testing::write_file;

// Only for well-formed paths, since the parse result is used unchecked.
VPath at(std::string_view text) { return *vpath::parse(text); }

// A folder link has a path and leaves the last member empty; the browser link below does the
// reverse.
config::Link folder_link_to(std::string vault, std::string name, std::string path) {
  return config::Link{config::LinkKind::Folder, std::move(vault), std::move(name), std::move(path), {}};
}

// Only the exact path of vault, "local" and link name counts. The comparison minds case, and
// neither the folder above nor anything inside the link is the link itself.
TEST(FolderLink, IsTheMountPathOfAFolderLinkNameByName) {
  config::Config settings;
  settings.link = {folder_link_to("personal", "Projects", "~/Projects"),
                   config::Link{config::LinkKind::Browser, "personal", "Chrome", "", "chrome"}};
  const struct {
    const char* path;
    bool linked;
  } cases[] = {{"/personal/local/Projects", true},      {"/personal/local/projects", false},
               {"/personal/local/Projects/sub", false}, {"/personal/local", false},
               {"/personal/chrome/Chrome", false}};
  for (const auto& c : cases) EXPECT_EQ(folder_link(settings, at(c.path)), c.linked) << c.path;
}

// A symbolic link fails the check both as a folder on the way and as the file at the end. A
// missing file passes, because nothing on its path is a link.
TEST(StillInPlace, RefusesALinkAnywhereOnThePath) {
  testing::TempFolder folder;
  write_file(folder.path() / "real/sub/a.txt", "a");
  std::filesystem::create_directory_symlink(folder.path() / "real", folder.path() / "via");
  std::filesystem::create_symlink(folder.path() / "real/sub/a.txt", folder.path() / "real/sub/b.txt");
  EXPECT_TRUE(still_in_place(folder.path() / "real/sub/a.txt"));
  EXPECT_TRUE(still_in_place(folder.path() / "real/sub/missing.txt"));
  EXPECT_FALSE(still_in_place(folder.path() / "via/sub/a.txt"));
  EXPECT_FALSE(still_in_place(folder.path() / "real/sub/b.txt"));
}

// Nested Reading scopes act as one: ending the inner scope tells the index nothing, and
// reading_done runs once when the outer scope ends.
TEST(Reading, CountsPerThreadAndTellsTheIndexWhenTheOutermostScopeEnds) {
  std::atomic<int> done{0};
  Index index;
  // Stands in for an index that has the text of ready.pdf at hand and extracts others only when
  // asked to do it now. Otherwise it returns no path, with the flag set that marks the document as
  // left for later.
  index.extracted_text = [](const Drive&, const VPath& path, const std::filesystem::path&, bool now) {
    if (path.name() == "ready.pdf" || now) return ExtractedText{std::filesystem::path("/text/ready.txt"), false};
    return ExtractedText{std::nullopt, true};
  };
  index.reading_done = [&] { ++done; };
  set_index(index);
  testing::TempFolder folder;
  auto drive = Drive::create(folder.path() / "Pemrik");
  ASSERT_TRUE(drive);
  {
    Reading outer;
    // The count is compared as a difference, so what this thread counted earlier does not matter.
    const std::uint64_t before = Reading::not_read_yet();
    {
      Reading inner;
      EXPECT_EQ(Reading::depth(), 2u);
      EXPECT_EQ(extracted_text(*drive, at("/computer/local/a/ready.pdf"), "/a/ready.pdf", false),
                std::filesystem::path("/text/ready.txt"));
      EXPECT_FALSE(extracted_text(*drive, at("/computer/local/a/later.pdf"), "/a/later.pdf", false));
      EXPECT_FALSE(extracted_text(*drive, at("/computer/local/a/later2.pdf"), "/a/later2.pdf", false));
      // Asking for the text now succeeds and adds nothing to the count, so only the two refusals
      // above make up the 2 expected below.
      EXPECT_TRUE(extracted_text(*drive, at("/computer/local/a/later.pdf"), "/a/later.pdf", true));
    }
    EXPECT_EQ(done.load(), 0);
    EXPECT_EQ(Reading::not_read_yet() - before, 2u);
    // A new thread starts with its own zero count and depth, though the outer scope is still open
    // on this one.
    std::thread([] { EXPECT_EQ(Reading::not_read_yet(), 0u); EXPECT_EQ(Reading::depth(), 0u); }).join();
  }
  EXPECT_EQ(done.load(), 1);
  // The callback refers to the local variable done, so the index must be removed before this test
  // returns.
  set_index({});
  // Without an index nothing is extracted on demand, and nothing is counted.
  const std::uint64_t before = Reading::not_read_yet();
  EXPECT_FALSE(extracted_text(*drive, at("/computer/local/a/later.pdf"), "/a/later.pdf", false));
  EXPECT_EQ(Reading::not_read_yet(), before);
}

// A source of a linked folder: the real files behind its items.
class LinkedSource : public live::LiveSource {
public:
  explicit LinkedSource(std::filesystem::path local) : local_(std::move(local)) {}
  std::string name() const override { return "linked"; }
  Result<std::vector<live::LiveEntry>> list(const live::Names& folder) const override {
    std::vector<live::LiveEntry> out;
    // The folder must exist, or the iterator throws. Entries come in no fixed order. local_file
    // returns a path for any names, so its result is used unchecked.
    for (const auto& item : std::filesystem::directory_iterator(*local_file(folder)))
      out.push_back(live::LiveEntry{item.path().filename().string(), item.is_regular_file(), {}, {}});
    return out;
  }
  Result<live::LiveDoc> read(const live::Names& path) const override {
    live::LiveDoc doc;
    doc.text = testing::read_file(*local_file(path));
    return doc;
  }
  // Finds nothing on purpose, so a match in a linked file cannot have come from the source's own
  // search.
  Result<std::vector<live::LiveHit>> search(const live::LiveQuery&) const override { return std::vector<live::LiveHit>{}; }
  // Joins the names to the outside folder without looking at the disk, so a path comes back even
  // for a file that does not exist. No names at all give the folder itself.
  std::optional<std::filesystem::path> local_file(const live::Names& path) const override {
    std::filesystem::path file = local_;
    for (const auto& name : path) file /= name;
    return file;
  }

private:
  std::filesystem::path local_;
};

// Sets up one outside folder, linked from two vaults, and an index that knows its four files only
// under the personal vault. Each file stands for one case: plain text, text in another encoding, a
// document with extracted text and a document still waiting for it.
class LinkedFilesTest : public DriveTest {
protected:
  void SetUp() override {
    DriveTest::SetUp();
    outside_ = folder_.path() / "Projects";
    write_file(outside_ / "notes.txt", "flight notes\n");
    // The byte e9 alone is not valid UTF-8; the search below has to show it as é.
    write_file(outside_ / "old.txt", "caf\xe9 flight\n");
    write_file(outside_ / "report.pdf", "%PDF-1.4 report");
    write_file(outside_ / "scan.pdf", "%PDF-1.4 scan");
    // The extracted text lies outside Projects, so it cannot turn up as a linked file of its own.
    write_file(folder_.path() / "text/report.txt", "the flight report\n");
    edit([&](config::Config& settings) {
      settings.vault.push_back(config::VaultDef{{}, "", "work", "Work", false});
      settings.vault.push_back(config::VaultDef{{}, "", "personal", "Personal", false});
      settings.link = {folder_link_to("personal", "Projects", outside_.string()),
                       folder_link_to("work", "Code", outside_.string())};
    });
    // The index lists the linked files below a folder; report.pdf has extracted text and
    // scan.pdf is left for later.
    Index index;
    index.indexed_files = [this](const Drive& drive, const Access& access, const VPath& folder) {
      std::vector<disk::WalkItem> out;
      for (const char* name : {"notes.txt", "old.txt", "report.pdf", "scan.pdf"}) {
        const VPath path = *vpath::join(at("/personal/local/Projects"), name);
        // The index itself applies both limits: the folder being searched and what the caller may
        // see. When the folder is the path of a single file, just that file is left.
        if (!vpath::starts_with(path, folder) || !access.can_see_in(drive, path)) continue;
        out.push_back(disk::WalkItem{path, outside_ / name, *disk::Metadata::of(outside_ / name)});
      }
      return out;
    };
    // The last argument is ignored, so scan.pdf stays unread even when its text is wanted at once.
    index.extracted_text = [this](const Drive&, const VPath& path, const std::filesystem::path&, bool) {
      if (path.name() == "report.pdf") return ExtractedText{folder_.path() / "text/report.txt", false};
      return ExtractedText{std::nullopt, true};
    };
    set_index(index);
  }
  void TearDown() override {
    // The callbacks hold a pointer to this fixture, so they must not outlive it.
    set_index({});
    live::install_global(nullptr);
  }
  search::GrepOptions options(std::string pattern, std::string path) const {
    search::GrepOptions o;
    o.pattern = std::move(pattern);
    o.path = at(path);
    return o;
  }

  std::filesystem::path outside_;
};

// The file in the drive comes first, then the linked files. The text of report.pdf is found in its
// extracted file but shown under the path of the document. scan.pdf is not among the 4 searched;
// it appears only in the closing note and in not_read_yet.
TEST_F(LinkedFilesTest, TextSearchReadsLinkedFilesAfterTheDriveAndCountsWhatIsNotReadYet) {
  write_file(root() / "personal/trip.md", "flight to Lisbon\n");
  auto result = search::grep(drive(), Access::owner(), options("flight", "/personal"));
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(render::grep(*result),
            "/personal/trip.md\n1: flight to Lisbon\n\n"
            "/personal/local/Projects/notes.txt\n1: flight notes\n\n"
            "/personal/local/Projects/old.txt\n1: caf\u00e9 flight\n\n"
            "/personal/local/Projects/report.pdf\n1: the flight report\n\n"
            "4 matches in 4 files (searched 4).\n"
            "1 document in linked folders not read yet (Pemrik reads them in the background): they may match "
            "too. cat one to read it now, or search again later.\n");
  EXPECT_EQ(result->not_read_yet, 1u);
  // Sorted searches take the same files.
  auto newest = options("flight", "/personal");
  newest.sort = walk::Sort::Oldest;
  newest.output = search::GrepOutput::Count;
  auto sorted = search::grep(drive(), Access::owner(), newest);
  ASSERT_TRUE(sorted);
  EXPECT_EQ(sorted->files_matched, 4u);
  EXPECT_EQ(sorted->not_read_yet, 1u);
}

// Tally and recall name the folder holding an unread document, not the document, and name it once.
TEST_F(LinkedFilesTest, RecallAndCountNameTheLinkedFoldersTheyCouldNotReadInFull) {
  write_file(root() / "personal/about.md", "nothing here\n");
  tally::TallyOptions count;
  count.path = at("/personal");
  count.pattern = "flight";
  auto counted = tally::tally(drive(), Access::owner(), count);
  ASSERT_TRUE(counted) << counted.error().message();
  // notes.txt, old.txt and report.pdf contain the word; about.md does not, so it adds nothing.
  EXPECT_EQ(counted->files_counted, 3u);
  EXPECT_EQ(counted->not_in_full, (std::vector<VPath>{at("/personal/local/Projects")}));

  recall::RecallOptions question;
  question.query = "flight report";
  question.path = at("/personal");
  auto recalled = recall::recall(drive(), Access::owner(), question, 3);
  ASSERT_TRUE(recalled) << recalled.error().message();
  ASSERT_FALSE(recalled->hits.empty());
  // Only report.pdf contains both words of the question, so it leads the hits.
  EXPECT_EQ(recalled->hits.front().path, at("/personal/local/Projects/report.pdf"));
  EXPECT_EQ(recalled->unsearched, (std::vector<VPath>{at("/personal/local/Projects")}));

  // With every document read, nothing is left out.
  Index index;
  // This index lists just one plain text file, so no document is waiting and the folder counts as
  // read in full.
  index.indexed_files = [this](const Drive&, const Access&, const VPath&) {
    return std::vector<disk::WalkItem>{
        {at("/personal/local/Projects/notes.txt"), outside_ / "notes.txt", *disk::Metadata::of(outside_ / "notes.txt")}};
  };
  set_index(index);
  counted = tally::tally(drive(), Access::owner(), count);
  ASSERT_TRUE(counted);
  EXPECT_TRUE(counted->not_in_full.empty());
}

TEST_F(LinkedFilesTest, OneLinkedFileNamedByItsPathIsTheOnlyCandidate) {
  auto provider = std::make_shared<testing::FixedMounts>();
  provider->list = {live::Mount{at("/personal/local/Projects"), std::make_shared<LinkedSource>(outside_)}};
  live::install_global(provider);
  // A file that exists only through the mount: the default `local_file` asks the mount.
  EXPECT_EQ(local_file(drive(), at("/personal/local/Projects/notes.txt")), outside_ / "notes.txt");
  auto one = search::grep(drive(), Access::owner(), options("flight", "/personal/local/Projects/notes.txt"));
  ASSERT_TRUE(one) << one.error().message();
  EXPECT_EQ(search::result_files(*one), (std::vector<VPath>{at("/personal/local/Projects/notes.txt")}));
  // The index and the mount both know this file, yet it is searched once.
  EXPECT_EQ(one->searched, 1u);
  write_file(root() / "personal/local/Projects/here.md", "in the drive\n");
  // here.md lies in the drive and not in the outside folder, so there is no linked file behind it,
  // even though its path is under the mount.
  EXPECT_FALSE(local_file(drive(), at("/personal/local/Projects/here.md")));
  // The kind of source is settled without the text being there: scan.pdf still waits for
  // extraction.
  EXPECT_EQ(walk::text_source(drive(), at("/personal/local/Projects/scan.pdf"),
                               drive().os_path(at("/personal/local/Projects/scan.pdf"))),
            walk::TextSource::Extracted);
}

// The name pattern applies to both parts, so the two text files of the index are left out. Only
// entries from the linked folder are marked live.
TEST_F(LinkedFilesTest, FindListsIndexedFilesAfterTheWalk) {
  write_file(root() / "personal/plan.pdf", "%PDF-1.4 plan");
  tools::FindOptions options;
  options.path = at("/personal");
  options.name = "*.pdf";
  auto found = tools::find(drive(), Access::owner(), options);
  ASSERT_TRUE(found) << found.error().message();
  std::vector<std::string> paths;
  for (const auto& entry : found->entries) paths.push_back(entry.path.str());
  EXPECT_EQ(paths, (std::vector<std::string>{"/personal/plan.pdf", "/personal/local/Projects/report.pdf",
                                             "/personal/local/Projects/scan.pdf"}));
  ASSERT_EQ(found->entries.size(), 3u);
  EXPECT_FALSE(found->entries[0].live);
  EXPECT_TRUE(found->entries[1].live);
  // A document read in place counts as searchable: its text is extracted in the background.
  EXPECT_TRUE(found->entries[2].searchable);
  // The limit holds across both parts.
  options.limit = 2;
  // The drive gives one entry and the index fills the second place; the third match is cut off,
  // which sets more.
  found = tools::find(drive(), Access::owner(), options);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->entries.size(), 2u);
  EXPECT_TRUE(found->more);
}

TEST_F(LinkedFilesTest, FoldersAroundAPathAreTheFolderLinksAtAboveOrBelowIt) {
  // Without an index, the folders below can come only from the links in the settings.
  set_index({});
  const auto owner = Access::owner();
  const auto strs = [](const std::vector<VPath>& paths) {
    std::vector<std::string> out;
    for (const auto& p : paths) out.push_back(p.str());
    return out;
  };
  // From the root, both links lie below. From a path inside a link, the link lies above and is
  // still found, while a neighbouring folder finds none.
  EXPECT_EQ(strs(folders_around(drive(), owner, at("/"), false)),
            (std::vector<std::string>{"/personal/local/Projects", "/work/local/Code"}));
  EXPECT_EQ(strs(folders_around(drive(), owner, at("/personal/local/Projects/sub"), false)),
            (std::vector<std::string>{"/personal/local/Projects"}));
  EXPECT_TRUE(folders_around(drive(), owner, at("/personal/notes"), false).empty());
  // The app may see only the work vault, so the personal link is left out although the root covers
  // both.
  const auto app = Access::of_app(access::AppRights{"scout", "Scout", {at("/work")}, {}});
  EXPECT_EQ(strs(folders_around(drive(), app, at("/"), false)), (std::vector<std::string>{"/work/local/Code"}));
}

}  // namespace
}  // namespace pemrik_core::in_place
