// What a copy of the drive holds, and staging what a sync brings in.
#include "pemrik_core/cloud/snapshot.hpp"

#include "pemrik_core/cloud_store/links.hpp"
#include "pemrik_core/hash.hpp"

#include "cloud_fixture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace pemrik_core::cloud {
namespace {

namespace fs = std::filesystem;
using pemrik_core::testing::read_file;
using pemrik_core::testing::write_file;

// Tests what goes into a copy of the drive and what comes out when changes are staged or versions
// combined. included() gives the list of files, snapshot() and take_snapshot() read them and
// upload their pieces, and still_local() later checks that the drive still matches. Passing an
// earlier manifest lets a snapshot reuse pieces, and the statuses written to the drive let it skip
// reading files. Watched stores record uploads or change a file in the middle of a pass.
class SnapshotTest : public testing::CloudTest {
protected:
  // Keeps the listing's own order, which one test checks. A failed listing is reported and gives
  // an empty list.
  std::vector<std::string> keys() {
    auto rows = included(drive());
    EXPECT_TRUE(rows) << rows.error().message();
    std::vector<std::string> out;
    if (rows)
      for (const auto& row : *rows) out.push_back(row.key);
    return out;
  }
  // Returns a reference into the manifest, so the manifest must outlive its use.
  const cloud_store::SavedFile& saved(const cloud_store::Manifest& manifest, std::string_view path) {
    for (const auto& f : manifest.files)
      if (f.path == path) return f;
    // Static, so the reference stays valid after the function returns. The test fails but can
    // carry on without a crash.
    static const cloud_store::SavedFile none;
    ADD_FAILURE() << "no " << path;
    return none;
  }
};

TEST_F(SnapshotTest, ACopyHoldsVaultFilesTheirTextAndSomeRecords) {
  add("/personal/a.md", "a");
  write_file(drive().text_path(*vpath::parse("/personal/a.md")), "a");
  add("/personal/.hidden", "x");
  fs::create_symlink("a.md", real("/personal/link"));
  // The first eight names are expected to be left out and the last four to be copied.
  // state/text-version and state/kept.json share a folder, which shows that the choice is made by
  // file and not by folder.
  for (const char* name : {"cloud.json", "cloud-status.json", "device.json", "evicted.json", "web.json", "state/x.lock", "chats/y.tmp",
                           "state/text-version", "state/kept.json", "modes.json", "removed.json", "activity.jsonl"})
    write_file(drive().program_folder() / name, "{}");
  const auto listed = keys();
  for (const std::string expected : {"personal/a.md", ".pemrik/text/personal/a.md.txt", ".pemrik/config.toml",
                                     ".pemrik/state/kept.json", ".pemrik/modes.json", ".pemrik/removed.json",
                                     ".pemrik/activity.jsonl"})
    EXPECT_NE(std::find(listed.begin(), listed.end(), expected), listed.end()) << expected;
  for (const std::string left_out : {"personal/.hidden", "personal/link", ".pemrik/cloud.json", ".pemrik/cloud-status.json", ".pemrik/device.json",
                                     ".pemrik/evicted.json", ".pemrik/web.json", ".pemrik/state/x.lock",
                                     ".pemrik/chats/y.tmp", ".pemrik/state/text-version"})
    EXPECT_EQ(std::find(listed.begin(), listed.end(), left_out), listed.end()) << left_out;
  // Callers can rely on sorted keys.
  EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));

  // Even an empty folder among the program's state files makes the listing fail instead of being
  // passed over. It is removed again so that the next refusal has only one possible cause.
  fs::create_directories(drive().program_folder() / "state" / "sub");
  EXPECT_EQ(included(drive()).error().message(), kPrivateNotRegular);
  fs::remove(drive().program_folder() / "state" / "sub");
  // Puts a folder where the text of b.md would be, before b.md itself is added.
  fs::create_directories(drive().text_path(*vpath::parse("/personal/b.md")));
  add("/personal/b.md", "b");
  EXPECT_EQ(included(drive()).error().message(), kTextNotRegular);
}

TEST_F(SnapshotTest, PiecesAreCutAtFourMebibytesAndSharedByTwins) {
  add("/personal/empty.bin", "");
  add("/personal/four.bin", std::string(cloud_store::kPieceSize, 'f'));
  // One byte past the limit: more.bin needs a second piece that holds a single byte, while
  // four.bin, exactly at the limit, needs one piece.
  add("/personal/more.bin", std::string(cloud_store::kPieceSize + 1, 'm'));
  add("/personal/twin.bin", std::string(cloud_store::kPieceSize + 1, 'm'));
  auto manifest = snapshot(drive(), store(), key_, std::nullopt, nullptr);
  ASSERT_TRUE(manifest) << manifest.error().message();
  EXPECT_EQ(manifest->version, 2u);
  const auto& empty_file = saved(*manifest, "personal/empty.bin");
  EXPECT_EQ(empty_file.size, 0u);
  // An empty file has no pieces, yet it still records a size and the hash of no bytes.
  EXPECT_TRUE(empty_file.objects.empty());
  EXPECT_EQ(empty_file.hash, hash::sha256_hex(""));
  EXPECT_EQ(saved(*manifest, "personal/four.bin").objects.size(), 1u);
  EXPECT_EQ(saved(*manifest, "personal/more.bin").objects.size(), 2u);
  // Equal content gives equal piece names, so the twin refers to the same objects.
  EXPECT_EQ(saved(*manifest, "personal/twin.bin").objects, saved(*manifest, "personal/more.bin").objects);
  EXPECT_TRUE(saved(*manifest, "personal").directory);

  testing::WatchedStore watched(store());
  // With the earlier manifest passed in and nothing changed, no piece is uploaded and the file
  // records come out identical.
  auto again = snapshot(drive(), watched, key_, *manifest, nullptr);
  ASSERT_TRUE(again);
  EXPECT_TRUE(watched.puts.empty());
  EXPECT_EQ(again->files, manifest->files);
}

TEST_F(SnapshotTest, AFileChangingWhileReadStopsTheCopyButTheLogMayGrow) {
  add("/personal/big.bin", std::string(cloud_store::kPieceSize + 10, 'b'));
  // The last line has no newline, like a log caught in the middle of a write.
  write_file(drive().program_folder() / "activity.jsonl", "{\"at\":\"1\"}\n{\"at\":\"2\"}\n{\"partial");
  // Makes a progress callback that appends to the file once, after some bytes have been counted.
  // The flag lives in the lambda's own captures, hence mutable.
  auto append = [&](const fs::path& file) {
    return [file, done = false](const cloud_store::Progress& p) mutable {
      if (done || p.bytes_done == 0) return;
      done = true;
      std::ofstream(file, std::ios::app) << "more\n";
    };
  };
  // The file grows after the listing, at the first upload.
  testing::WatchedStore watched(store());
  bool grown = false;
  watched.before_put = [&](std::string_view) {
    // exchange returns the old value, so only the first upload finds false and appends.
    if (!std::exchange(grown, true)) std::ofstream(real("/personal/big.bin"), std::ios::app) << "more\n";
  };
  EXPECT_EQ(snapshot(drive(), watched, key_, std::nullopt, nullptr).error().message(), kChangedWhileCopying);
  // The refused snapshot leaves the user's file alone, with the appended text still in it.
  EXPECT_EQ(read_file(real("/personal/big.bin")), std::string(cloud_store::kPieceSize + 10, 'b') + "more\n");

  // With the changed file gone, the log is the only thing that grows in the next snapshot.
  fs::remove(real("/personal/big.bin"));
  const fs::path log = drive().program_folder() / "activity.jsonl";
  auto taken = take_snapshot(drive(), store(), key_, std::nullopt, append(log));
  ASSERT_TRUE(taken) << taken.error().message();
  // Only whole lines are copied: two lines of 11 bytes with their newlines, 22 in all. The partial
  // third line and the text appended to it stay out of both the length and the hash.
  const std::string whole = "{\"at\":\"1\"}\n{\"at\":\"2\"}\n";
  EXPECT_EQ(*taken->records.activity_length, whole.size());
  EXPECT_EQ(saved(taken->manifest, std::string(kActivityRecord)).hash, hash::sha256_hex(whole));
  EXPECT_TRUE(still_local(drive(), taken->manifest.files));
  std::ofstream(log, std::ios::app) << "later\n";
  // Growth of the log does not count as a change, whereas the new file added next does.
  EXPECT_TRUE(still_local(drive(), taken->manifest.files));
  add("/personal/new.md", "new");
  EXPECT_EQ(still_local(drive(), taken->manifest.files).error().message(), kChangedWhileSyncing);
}

// A file whose status is the one the last copy read it with is taken from that copy unread;
// a rewrite that puts the size and time back, a file moved over it, or a piece the store
// lost makes it read again.
TEST_F(SnapshotTest, FilesWhoseStatusIsAsLastReadAreTakenUnread) {
  // One file for each case: untouched, rewritten in place, replaced by a rename, and missing its
  // piece in the store.
  const std::vector<std::string> names{"/personal/kept.bin", "/personal/rewritten.bin", "/personal/replaced.bin",
                                       "/personal/lost.bin"};
  for (const auto& name : names) add(name, name + " as it was");
  // A status is only recorded once the file's change time is old enough. The four files wait that
  // out, and fresh.bin, written after the wait, does not.
  std::this_thread::sleep_for(std::chrono::nanoseconds(kSettledNs) + std::chrono::milliseconds(100));  // their change times settle
  add("/personal/fresh.bin", "written just now");
  auto first = take_snapshot(drive(), store(), key_, std::nullopt, nullptr);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_TRUE(first->statuses.files.contains("personal/kept.bin"));
  EXPECT_FALSE(first->statuses.files.contains("personal/fresh.bin"));  // read again next time

  // A hash only the record and the last copy know shows which files went unread.
  cloud_store::Manifest previous = first->manifest;
  Statuses record = first->statuses;
  // The false hash goes into both the manifest and the status record, so the two still agree. A
  // file that is read gets its real hash, and one taken unread keeps "as recorded".
  for (auto& file : previous.files)
    if (auto found = record.files.find(file.path); found != record.files.end()) file.hash = found->second.hash = "as recorded";
  ASSERT_TRUE(write_statuses(drive(), record));
  // The record is only returned to a caller that names the right one.
  EXPECT_FALSE(read_statuses(drive(), "another key's record"));

  // "as it now" is as long as "as it was", so the size gives nothing away.
  add("/personal/rewritten.bin", "/personal/rewritten.bin as it now");
  write_file(beside("new.bin"), "/personal/replaced.bin as it now");
  testing::set_time(beside("new.bin"), testing::kSomeTime);
  // The rename brings in a different file with the same size and time under the old name.
  fs::rename(beside("new.bin"), real("/personal/replaced.bin"));
  const std::string lost_piece = saved(previous, "personal/lost.bin").objects.at(0).key;
  ASSERT_TRUE(store().remove(lost_piece));

  testing::WatchedStore watched(store());
  auto second = take_snapshot(drive(), watched, key_, previous, nullptr);
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_EQ(saved(second->manifest, "personal/kept.bin").hash, "as recorded");
  EXPECT_EQ(saved(second->manifest, "personal/kept.bin").objects, saved(first->manifest, "personal/kept.bin").objects);
  EXPECT_EQ(saved(second->manifest, "personal/rewritten.bin").hash, hash::sha256_hex("/personal/rewritten.bin as it now"));
  EXPECT_EQ(saved(second->manifest, "personal/replaced.bin").hash, hash::sha256_hex("/personal/replaced.bin as it now"));
  // Equal to the first manifest, with the real hash and not the false one, so the file was read
  // again. Its content had not changed, so its piece has the same name and is uploaded under it.
  EXPECT_EQ(saved(second->manifest, "personal/lost.bin"), saved(first->manifest, "personal/lost.bin"));
  EXPECT_NE(std::find(watched.puts.begin(), watched.puts.end(), lost_piece), watched.puts.end());

  // The check at the end of a sync trusts the statuses its own snapshot read with, and reads
  // a file whose status changed since.
  EXPECT_TRUE(still_local(drive(), second->manifest.files, &second->statuses));
  // Without the statuses every file is read, and the real hash of kept.bin does not match the
  // false one in the manifest. That shows the passing check above never read it.
  EXPECT_EQ(still_local(drive(), second->manifest.files).error().message(), kChangedWhileSyncing);
  // Same size as before, so the check has to notice the changed status, read the file and find
  // that its hash differs.
  add("/personal/kept.bin", "/personal/kept.bin as it now");
  EXPECT_EQ(still_local(drive(), second->manifest.files, &second->statuses).error().message(), kChangedWhileSyncing);
}

TEST_F(SnapshotTest, StagingFetchesLightFilesAndLeavesOriginalsInTheCloud) {
  add("/personal/photo.jpg", "pixels", 1'650'000'000);
  add("/personal/note.md", "words", 1'650'000'001);
  auto manifest = snapshot(drive(), store(), key_, std::nullopt, nullptr);
  ASSERT_TRUE(manifest);
  auto folder = cloud_store::TemporaryFolder::inside(folder_.path());
  ASSERT_TRUE(folder);
  cloud_store::Progress last;
  // nullopt stands for no files held yet, so everything in the manifest is staged.
  ASSERT_TRUE(stage_changes(store(), key_, *manifest, std::nullopt, folder->path(), [&](const cloud_store::Progress& p) { last = p; }));
  const fs::path photo = folder->path() / "personal" / "photo.jpg";
  // The photo is staged as an empty file that carries the original's time; its bytes stay in the
  // store.
  EXPECT_EQ(read_file(photo), "");
  EXPECT_EQ(fs::last_write_time(photo), fs::last_write_time(real("/personal/photo.jpg")));
  EXPECT_EQ(read_file(folder->path() / "personal" / "note.md"), "words");
  EXPECT_EQ(last.files_done, last.files_total);
  EXPECT_FALSE(lightweight(saved(*manifest, "personal/photo.jpg")));
  EXPECT_TRUE(lightweight(saved(*manifest, "personal/note.md")));

  // Unchanged files are not staged again.
  auto again = cloud_store::TemporaryFolder::inside(folder_.path());
  // Given the manifest's own files as those already held, staging finds no difference and creates
  // nothing, not even folders.
  ASSERT_TRUE(stage_changes(store(), key_, *manifest, manifest->files, again->path(), nullptr));
  EXPECT_TRUE(testing::listing(again->path()).empty());
}

TEST(CombinedVersions, ActivityLinesFollowTheirInstantsAcrossTimeZones) {
  // Sorted as text, London (00:10) would come first, then Berlin (00:30) and Tokyo (09:00). By
  // instant the order is Berlin, Tokyo, London.
  const std::string tokyo = R"({"at":"2026-01-01T09:00:00.000000000+09:00","tool":"t"})";  // 00:00 UTC
  const std::string berlin = R"({"at":"2026-01-01T00:30:00.000000000+01:00","tool":"b"})";  // 23:30 UTC before
  const std::string london = R"({"at":"2026-01-01T00:10:00.000000000+00:00","tool":"l"})";
  auto combined = combine_versions(".pemrik/activity.jsonl",
                                   {tokyo + "\n" + london + "\r\n", berlin + "\n" + tokyo + "\n", london + "\n"});
  ASSERT_TRUE(combined);
  EXPECT_EQ(*combined, berlin + "\n" + tokyo + "\n" + london + "\n");
  // The byte FF never occurs in UTF-8, so the version is refused and not merged in part.
  EXPECT_TRUE(combine_versions(".pemrik/activity.jsonl", {"\xff\n"}).error().message().starts_with("Could not read"));

  // The lists are joined as a sorted set: "/a" is in two of them and appears once, and the empty
  // list adds nothing. An object in place of a list is refused below.
  auto removed = combine_versions(".pemrik/removed.json", {R"(["/b","/a"])", R"(["/a","/c"])", "[]"});
  ASSERT_TRUE(removed);
  EXPECT_EQ(*removed, R"(["/a","/b","/c"])");
  EXPECT_TRUE(combine_versions(".pemrik/removed.json", {"{}"}).error().message().starts_with("Could not read"));
}

}  // namespace
}  // namespace pemrik_core::cloud
