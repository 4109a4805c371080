#include "pemrik_core/tools/original.hpp"

#include "pemrik_core/live/mounts.hpp"
#include "pemrik_core/render/original.hpp"
#include "pemrik_core/standins.hpp"
#include "pemrik_core_testing/memory_source.hpp"
#include "tool_drive_fixture.hpp"

#include <gtest/gtest.h>

namespace pemrik_core::tools {
namespace {

using testing::drive_path;

class OriginalTest : public testing::ToolDriveTest {
protected:
  // Both hooks outlive a test body, and the fetcher installed below captures a local string by
  // reference. Left in place, it would dangle and the mounts would show up in later tests.
  void TearDown() override {
    standins::set_fetcher(nullptr);
    live::install_global(nullptr);
  }
};

TEST_F(OriginalTest, HandsOverADriveFileTheAppMayRead) {
  // Asked for under PROJECTS but reported under projects: the answer carries the spelling found on
  // disk, and the file path and link are built from it.
  const auto handed = get_original(drive(), app(), drive_path("/work/PROJECTS/notes.txt"));
  ASSERT_TRUE(handed) << handed.error().message();
  const auto file = real("/work/projects/notes.txt");
  EXPECT_EQ(*handed, (Original{drive_path("/work/projects/notes.txt"), file, "file://" + file.string(), "text/plain", 6}));
  EXPECT_EQ(render::original(*handed), "/work/projects/notes.txt\n  type      text/plain\n  size      6 B\n  file      " +
                                           file.string() + "\n  link      file://" + file.string() + "\n");
}

TEST_F(OriginalTest, RefusesWhatTheAppMayNotSeeLikeAMissingFileAndFoldersAsFolders) {
  // A denied file gives the same message as gone.md, which does not exist, so an app cannot tell
  // from the error that something is there.
  for (const auto* path : {"/work/projects/private/secret.md", "/work/gmail/sam/c.md", "/work/projects/gone.md"}) {
    const auto handed = get_original(drive(), app(), drive_path(path));
    ASSERT_FALSE(handed) << path;
    EXPECT_EQ(handed.error().message(), std::string("not found: ") + path);
  }
  EXPECT_TRUE(get_original(drive(), app(), drive_path("/work/projects")).error().is<error::IsAFolder>());
  // An album counts as a folder as well, so even the owner gets no single file for it.
  EXPECT_TRUE(get_original(drive(), Access::owner(), drive_path("/personal/trip.album")).error().is<error::IsAFolder>());
}

TEST_F(OriginalTest, FetchesAStandInFirstAndReportsProgress) {
  const std::string pdf = "%PDF-1.4 not really";
  edit([](config::Config& settings) { settings.storage.location = config::StorageLocation::Cloud; });
  testing::write_file(real("/work/drive/d.pdf"), "");
  touch("/work/drive/d.pdf", testing::noon(2023, 3, 3));
  auto index = standins::load(drive());
  ASSERT_TRUE(index);
  cloud_store::SavedFile saved;
  saved.path = "work/drive/d.pdf";
  saved.size = pdf.size();
  saved.modified = testing::noon(2023, 3, 3);
  index->evicted[drive_path("/work/drive/d.pdf")] = saved;
  ASSERT_TRUE(standins::save(drive(), *index));
  // Does what a real fetch has to leave behind: the bytes at the file's place and no evicted entry
  // for it. The index is loaded afresh here, so the erase applies to what is stored and not to the
  // test's earlier copy.
  standins::set_fetcher([&](const Drive& d, const VPath& p, const cloud_store::ProgressSink& progress) -> Status {
    progress({0, 1, 0, pdf.size()});
    testing::write_file(vpath::to_os(p, d.root()), pdf);
    auto kept = standins::load(d);
    if (!kept) return std::unexpected(kept.error());
    kept->evicted.erase(p);
    progress({1, 1, pdf.size(), pdf.size()});
    return standins::save(d, *kept);
  });
  std::vector<cloud_store::Progress> seen;
  const auto handed = get_original_with_progress(drive(), Access::owner(), drive_path("/work/drive/d.pdf"),
                                                 [&](const cloud_store::Progress& p) { seen.push_back(p); });
  ASSERT_TRUE(handed) << handed.error().message();
  EXPECT_EQ(handed->size, pdf.size());
  EXPECT_EQ(handed->mime, "application/pdf");
  EXPECT_EQ(testing::read_file(handed->file), pdf);
  // Both reports reach the caller's sink unchanged and in order: 0 of 19 bytes, then 19 of 19.
  EXPECT_EQ(seen, (std::vector<cloud_store::Progress>{{0, 1, 0, pdf.size()}, {1, 1, pdf.size(), pdf.size()}}));
}

// A live mail source: one message has a file on this computer, the others are read live.
std::shared_ptr<testing::MemorySource> mail_source(const std::filesystem::path& local) {
  // All three messages have the text "hello"; they differ only in what else the source offers:
  // linked.eml a local file, web.eml a link, plain.eml neither.
  auto source = std::make_shared<testing::MemorySource>("mail");
  for (const char* name : {"linked.eml", "web.eml", "plain.eml"}) source->put({name}, "hello");
  source->docs[{"web.eml"}].link = "https://mail.example/m/1";
  source->local_files[{"linked.eml"}] = local;
  source->cached = false;
  return source;
}

TEST_F(OriginalTest, LiveItemsAreHandedOverOnlyWithALocalFile) {
  const auto local = folder_.path() / "elsewhere" / "linked.eml";
  testing::write_file(local, "Subject: hi\n\nhello\n");
  auto provider = std::make_shared<testing::FixedMounts>();
  provider->list = {live::Mount{drive_path("/work/projects/inbox"), mail_source(local)}};
  live::install_global(provider);

  const auto linked = get_original(drive(), app(), drive_path("/work/projects/inbox/linked.eml"));
  ASSERT_TRUE(linked) << linked.error().message();
  EXPECT_EQ(linked->file, local);
  EXPECT_EQ(linked->mime, "message/rfc822");
  // The length of the local file, 11 + 2 + 6 bytes, and not the 5 of the source's own text
  // "hello".
  EXPECT_EQ(linked->size, 19u);

  // Without a local file the call fails, and the message offers the web link only when the source
  // has one.
  const auto web = get_original(drive(), app(), drive_path("/work/projects/inbox/web.eml"));
  ASSERT_FALSE(web);
  EXPECT_EQ(web.error().message(),
            "/work/projects/inbox/web.eml is read live from the service, not kept in the drive: open it at "
            "https://mail.example/m/1, or read its text with cat");
  const auto plain = get_original(drive(), app(), drive_path("/work/projects/inbox/plain.eml"));
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().message(),
            "/work/projects/inbox/plain.eml is read live from the service, not kept in the drive: read its text with cat");
  // A mount below a denied folder is out of sight.
  provider->list = {live::Mount{drive_path("/work/projects/private/inbox"), mail_source(local)}};
  live::install_global(provider);
  // linked.eml has a local file here too, so only the app's rights can cause the refusal, and it
  // reads like a missing file.
  EXPECT_EQ(get_original(drive(), app(), drive_path("/work/projects/private/inbox/linked.eml")).error().message(),
            "not found: /work/projects/private/inbox/linked.eml");
}

}  // namespace
}  // namespace pemrik_core::tools
