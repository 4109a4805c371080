// Originals moved between the drive and a cloud copy kept in a local stand-in store.
#include "pemrik_core/hash.hpp"
#include "pemrik_core/standins.hpp"

#include "pemrik_core/cloud_store/keys.hpp"
#include "pemrik_core/cloud_store/manifest.hpp"
#include "pemrik_core/cloud_store/originals.hpp"
#include "pemrik_core/files.hpp"

#include "drive_fixture.hpp"
#include "originals_fixture.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <random>
#include <thread>

namespace pemrik_core::standins {
namespace {

namespace fs = std::filesystem;
using cloud_store::Key;
using cloud_store::StandIn;
using pemrik_core::testing::read_file;
using pemrik_core::testing::write_file;

// Dereferences the parse result without checking it, so pass only text that is a well-formed drive
// path.
VPath path_of(std::string_view text) { return *vpath::parse(text); }
using pemrik_core::testing::OriginalsTest;


// Works through the limit in steps. Five uploaded pictures and nocloud.jpg hold 100 bytes each,
// 600 in all; the text file is not counted, or the limit of 600 below would already be exceeded.
TEST_F(OriginalsTest, EnforceEvictsLeastRecentlyOpenedThenByPath) {
  const std::vector<std::string> paths = {"/persona/p/a/x.jpg", "/persona/p/a b/x.jpg", "/persona/p/b.jpg",
                                          "/persona/p/c.jpg", "/persona/p/opened.jpg"};
  for (const auto& path : paths) add(path, std::string(100, path[12]));
  add("/persona/p/nocloud.jpg", std::string(100, 'n'));
  add("/persona/p/notes.md", std::string(5000, 'm'));  // never a stand-in
  upload(paths);
  // The file is still local, so nothing has to be downloaded; the call is here to stamp it as
  // opened, which puts it behind the never-opened pictures in eviction order.
  ASSERT_TRUE(ensure_local(drive(), path_of("/persona/p/opened.jpg"), nullptr));

  // With optimizing off, even a limit of 0 frees nothing.
  limit(0, /*optimize=*/false);
  EXPECT_EQ(run_enforce(), 0u);
  limit(600);
  EXPECT_EQ(run_enforce(), 0u);  // within the limit already

  limit(450);
  // 600 bytes against 450 leaves 150 to free. Whole files go, so two pictures of 100 are evicted
  // and 200 is returned.
  EXPECT_EQ(run_enforce(), 200u);
  // The expected order puts the folder "a" before "a b". Comparing the paths as plain bytes would
  // reverse them, since a space sorts below a slash.
  EXPECT_EQ(evicted(), (std::vector<std::string>{"/persona/p/a/x.jpg", "/persona/p/a b/x.jpg"}));

  limit(150);
  // 400 bytes are still local and 250 should go, but only b.jpg and c.jpg may: 200 are freed and
  // the drive stays over its limit without an error.
  EXPECT_EQ(run_enforce(path_of("/persona/p/opened.jpg")), 200u);  // nocloud skipped, opened kept
  EXPECT_EQ(evicted().size(), 4u);
  EXPECT_FALSE(is_evicted(drive(), path_of("/persona/p/opened.jpg")));
  // Without the path to keep, the opened picture goes too. The 100 bytes left belong to
  // nocloud.jpg, which has no copy to come back from.
  EXPECT_EQ(run_enforce(), 100u);
  EXPECT_TRUE(is_evicted(drive(), path_of("/persona/p/opened.jpg")));
  EXPECT_FALSE(is_evicted(drive(), path_of("/persona/p/nocloud.jpg")));

  // A stand-in is empty and keeps the original's time to the nanosecond.
  struct stat info {};
  ASSERT_EQ(::stat(real("/persona/p/b.jpg").c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 0);
  EXPECT_EQ(info.st_mtim.tv_sec, 1'700'000'000);
  EXPECT_EQ(info.st_mtim.tv_nsec, 123'456'789);
  // The file on disk is empty, yet size() answers with the original's 100 bytes, so listings can
  // show the real length.
  EXPECT_EQ(size(drive(), path_of("/persona/p/b.jpg"), 0), 100u);
  EXPECT_EQ(status(drive())->evicted_bytes, 500u);
}

TEST_F(OriginalsTest, OpeningAStandInBringsTheOriginalBackByteForByte) {
  // 9 MiB and 17 bytes do not divide evenly into 4 MiB pieces: two full ones and a last one of 1
  // MiB and 17 bytes, so joining pieces and a short tail are both exercised.
  std::string photo(9 * 1024 * 1024 + 17, '\0');
  // The fixed seed gives the same bytes on each run, and random content makes a swapped or
  // repeated piece show up in the hash.
  std::mt19937 random_bytes(7);
  for (char& c : photo) c = static_cast<char>(random_bytes());
  add("/persona/big.mov", photo);
  upload({"/persona/big.mov"}, 4 * 1024 * 1024);
  limit(0);
  EXPECT_EQ(run_enforce(), photo.size());
  EXPECT_EQ(fs::file_size(real("/persona/big.mov")), 0u);

  std::vector<cloud_store::Progress> reports;
  ASSERT_TRUE(ensure_local(drive(), path_of("/persona/big.mov"),
                           [&](const cloud_store::Progress& p) { reports.push_back(p); }));
  EXPECT_EQ(*hash::file_sha256(real("/persona/big.mov")), hash::sha256_hex(photo));
  EXPECT_FALSE(is_evicted(drive(), path_of("/persona/big.mov")));
  ASSERT_FALSE(reports.empty());
  // The last report must be a finished one, with both halves of each pair equal.
  EXPECT_EQ(reports.back(), (cloud_store::Progress{1, 1, photo.size(), photo.size()}));
  const auto index = *load(drive());
  EXPECT_TRUE(index.evicted.empty());
  // Stamps come from the index's own counter rather than the time of day; the file opened last
  // carries the counter's current value.
  EXPECT_EQ(index.opened.at(path_of("/persona/big.mov")), index.clock);
}

TEST_F(OriginalsTest, StandInsNeedAFetcherAndTheCloud) {
  add("/persona/a.pdf", "pdf bytes");
  upload({"/persona/a.pdf"});
  limit(0);
  ASSERT_EQ(run_enforce(), 9u);
  set_fetcher(nullptr);
  EXPECT_EQ(ensure_local(drive(), path_of("/persona/a.pdf"), nullptr).error().message(), kNoFetcher);
  // The fetcher is still unset here, yet the answer changes to kNeedsCloud, so the storage setting
  // is checked before the fetcher.
  edit([](config::Config& settings) { settings.storage.location = config::StorageLocation::ThisComputer; });
  EXPECT_EQ(ensure_local(drive(), path_of("/persona/a.pdf"), nullptr).error().message(), kNeedsCloud);
  EXPECT_TRUE(is_evicted(drive(), path_of("/persona/a.pdf")));
  // A text file is neither checked nor stamped.
  write_file(real("/persona/empty.txt"), "");
  EXPECT_TRUE(ensure_local(drive(), path_of("/persona/empty.txt"), nullptr));
  EXPECT_FALSE(load(drive())->opened.contains(path_of("/persona/empty.txt")));
}

TEST_F(OriginalsTest, MovedStandInStopsOnlyItsOwnEmptyFile) {
  add("/persona/a.jpg", "a original");
  upload({"/persona/a.jpg"});
  limit(0);
  ASSERT_EQ(run_enforce(), 10u);
  fs::rename(real("/persona/a.jpg"), real("/persona/moved.jpg"));
  EXPECT_EQ(ensure_local(drive(), path_of("/persona/moved.jpg"), nullptr).error().message(), kMovedOutside);
  // Another empty picture, with a time of its own, still opens.
  write_file(real("/persona/blank.png"), "");
  EXPECT_TRUE(ensure_local(drive(), path_of("/persona/blank.png"), nullptr));
}

TEST_F(OriginalsTest, PinsKeepOriginalsAndBringThemBack) {
  add("/persona/trip/1.jpg", std::string(50, '1'));
  add("/persona/trip/2.jpg", std::string(50, '2'));
  add("/persona/other.jpg", std::string(50, 'o'));
  upload({"/persona/trip/1.jpg", "/persona/trip/2.jpg", "/persona/other.jpg"});
  limit(0);
  ASSERT_EQ(run_enforce(), 150u);

  ASSERT_TRUE(pin(drive(), path_of("/persona/TRIP"), true, nullptr));
  EXPECT_EQ(load(drive())->pins, (std::set<VPath>{path_of("/persona/trip")}));
  EXPECT_EQ(read_file(real("/persona/trip/2.jpg")), std::string(50, '2'));
  EXPECT_EQ(evicted(), (std::vector<std::string>{"/persona/other.jpg"}));
  EXPECT_EQ(run_enforce(), 0u);  // the pinned folder stays

  ASSERT_TRUE(pin(drive(), path_of("/persona/trip"), false, nullptr));
  EXPECT_EQ(evicted().size(), 1u);  // unpinning downloads and evicts nothing
  EXPECT_EQ(run_enforce(), 100u);

  // A pin whose bring-back fails is undone.
  set_fetcher(nullptr);
  EXPECT_EQ(pin(drive(), path_of("/persona/trip"), true, nullptr).error().message(), kNoFetcher);
  EXPECT_TRUE(load(drive())->pins.empty());
  EXPECT_TRUE(pin(drive(), path_of("/"), true, nullptr).error().is<error::Import>());
  EXPECT_TRUE(pin(drive(), path_of("/persona/nothing"), true, nullptr).error().is<error::NotFound>());
}

TEST_F(OriginalsTest, CopiesMovesAndTrashCarryTheIndexAlong) {
  add("/persona/album/a.jpg", std::string(40, 'a'));
  upload({"/persona/album/a.jpg"});
  limit(0);
  ASSERT_EQ(run_enforce(), 40u);
  {
    // The index is loaded, edited and saved under one lock so that no other change falls in
    // between. The braces release it before change() is called.
    auto guard = lock(drive());
    auto index = load(drive());
    index->pins.insert(path_of("/persona/album"));
    index->opened[path_of("/persona/album/a.jpg")] = 9;
    // The counter is raised along with the stamp, so no stamp is ahead of it.
    index->clock = 9;
    ASSERT_TRUE(save(drive(), *index));
  }
  // Both helpers return the disk work as a callable for change() to run. The lambda copies the
  // string views, not their text, so pass literals or strings that outlive the call.
  auto copy_tree = [&](std::string_view from, std::string_view to) {
    return [=, this]() -> pemrik_core::Status {
      fs::copy(real(from), real(to), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
      // The copy of a stand-in keeps its time, as the drive's copy does.
      const struct timespec times[2] = {{1'700'000'000, 0}, {1'700'000'000, 0}};
      ::utimensat(AT_FDCWD, (real(to) / "a.jpg").c_str(), times, 0);
      return {};
    };
  };
  auto rename = [&](std::string_view from, std::string_view to) {
    return [=, this]() -> pemrik_core::Status {
      fs::create_directories(real(to).parent_path());
      fs::rename(real(from), real(to));
      return {};
    };
  };

  // The true argument marks a copy: the source keeps its entry and pin, and the new place gains
  // its own.
  ASSERT_TRUE(change(drive(), path_of("/persona/album"), path_of("/persona/copy"), true,
                     copy_tree("/persona/album", "/persona/copy")));
  auto index = *load(drive());
  ASSERT_TRUE(index.evicted.contains(path_of("/persona/copy/a.jpg")));
  // The entry's own path field has to follow its key; it is written without the leading slash.
  EXPECT_EQ(index.evicted.at(path_of("/persona/copy/a.jpg")).path, "persona/copy/a.jpg");
  EXPECT_EQ(index.evicted.at(path_of("/persona/copy/a.jpg")).hash, index.evicted.at(path_of("/persona/album/a.jpg")).hash);
  EXPECT_TRUE(is_evicted(drive(), path_of("/persona/copy/a.jpg")));
  EXPECT_TRUE(index.pins.contains(path_of("/persona/copy")));

  // With false the entries are moved: nothing may stay under the old folder, and the opened stamp
  // of 9 travels along.
  ASSERT_TRUE(change(drive(), path_of("/persona/album"), path_of("/persona/moved"), false,
                     rename("/persona/album", "/persona/moved")));
  index = *load(drive());
  EXPECT_FALSE(index.evicted.contains(path_of("/persona/album/a.jpg")));
  EXPECT_TRUE(is_evicted(drive(), path_of("/persona/moved/a.jpg")));
  EXPECT_TRUE(index.pins.contains(path_of("/persona/moved")));
  EXPECT_FALSE(index.pins.contains(path_of("/persona/album")));
  EXPECT_EQ(index.opened.at(path_of("/persona/moved/a.jpg")), 9u);

  // Out of a pinned folder: pinned at the new place.
  ASSERT_TRUE(change(drive(), path_of("/persona/moved/a.jpg"), path_of("/persona/loose.jpg"), false,
                     rename("/persona/moved/a.jpg", "/persona/loose.jpg")));
  EXPECT_TRUE(load(drive())->pins.contains(path_of("/persona/loose.jpg")));
  EXPECT_TRUE(is_evicted(drive(), path_of("/persona/loose.jpg")));

  // A failed move leaves the index file exactly as it was.
  const std::string saved_text = read_file(drive().program_folder() / "evicted.json");
  // The callable fails without touching the disk. The file text is compared, not the loaded index,
  // so even a rewrite in another form would be noticed.
  auto failed = change(drive(), path_of("/persona/loose.jpg"), path_of("/persona/elsewhere.jpg"), false,
                       []() -> pemrik_core::Status { return fail(error::Io{{}, "the disk is full"}); });
  EXPECT_FALSE(failed);
  EXPECT_EQ(read_file(drive().program_folder() / "evicted.json"), saved_text);

  // To the Trash: entries, pins and stamps go.
  ASSERT_TRUE(change(drive(), path_of("/persona/copy"), std::nullopt, false, [&]() -> pemrik_core::Status {
    fs::remove_all(real("/persona/copy"));
    return {};
  }));
  index = *load(drive());
  EXPECT_FALSE(index.evicted.contains(path_of("/persona/copy/a.jpg")));
  EXPECT_FALSE(index.pins.contains(path_of("/persona/copy")));

  // Writing a file anew forgets its entry.
  ASSERT_TRUE(replaced(drive(), path_of("/persona/loose.jpg")));
  EXPECT_FALSE(load(drive())->evicted.contains(path_of("/persona/loose.jpg")));
}

TEST_F(OriginalsTest, SameContentComparesWithTheOriginalBehindTheStandIn) {
  const std::string original(64, 'q');
  add("/persona/q.jpg", original);
  upload({"/persona/q.jpg"});
  limit(0);
  ASSERT_EQ(run_enforce(), 64u);
  // The file on disk has 0 bytes by now, so comparing with it directly would wrongly answer no.
  // The explicit string_view matters too: a std::string converts to a path as well.
  EXPECT_TRUE(*same_content(drive(), path_of("/persona/q.jpg"), 64, std::string_view(original)));
  EXPECT_FALSE(*same_content(drive(), path_of("/persona/q.jpg"), 64, std::string_view(std::string(64, 'r'))));
  // The bytes match, but the stated length of 63 differs from the original's 64, and that alone
  // decides.
  EXPECT_FALSE(*same_content(drive(), path_of("/persona/q.jpg"), 63, std::string_view(original)));
  write_file(folder_.path() / "source.jpg", original);
  EXPECT_TRUE(*same_content(drive(), path_of("/persona/q.jpg"), 64, folder_.path() / "source.jpg"));
  // A different length is refused before the source is read.
  EXPECT_FALSE(*same_content(drive(), path_of("/persona/q.jpg"), 5, folder_.path() / "missing.jpg"));
  // A path with no file behind it is a plain no, not an error.
  EXPECT_FALSE(*same_content(drive(), path_of("/persona/none.jpg"), 64, std::string_view(original)));
}

TEST_F(OriginalsTest, FailedDownloadsLeaveTheStandInAndIndexAsTheyWere) {
  add("/persona/d.jpg", std::string(300, 'd'));
  // 300 bytes in pieces of 100 make three objects, so a middle one can be damaged below.
  upload({"/persona/d.jpg"}, 100);
  limit(0);
  ASSERT_EQ(run_enforce(), 300u);
  const std::string index_text = read_file(drive().program_folder() / "evicted.json");
  const auto entry = load(drive())->evicted.at(path_of("/persona/d.jpg"));
  auto expect_kept = [&](std::string_view sentence) {
    EXPECT_EQ(fetch(drive(), path_of("/persona/d.jpg"), store(), key_, nullptr).error().message(), sentence);
    EXPECT_TRUE(is_evicted(drive(), path_of("/persona/d.jpg")));
    EXPECT_EQ(read_file(drive().program_folder() / "evicted.json"), index_text);
    std::vector<std::string> left;
    for (const auto& item : fs::directory_iterator(real("/persona")))
      if (item.path().filename().string().starts_with(".tmp")) left.push_back(item.path().filename());
    // The streamed message is evaluated only on failure, so front() is not called on an empty
    // list.
    EXPECT_TRUE(left.empty()) << left.front();
  };

  // A piece whose stored bytes no longer match the manifest.
  const std::string piece = entry.objects[1].key;
  const std::string good = *store().get(piece);
  ASSERT_TRUE(store().put(piece, good.substr(1)));
  expect_kept(cloud_store::kOriginalDamaged);
  // Each case puts back what it broke, so the next one fails for its own reason alone.
  ASSERT_TRUE(store().put(piece, good));

  // A manifest that no longer lists this original; no manifest at all.
  const std::string manifest = *store().get(cloud_store::kManifestName);
  add("/persona/other.jpg", "other");
  upload({"/persona/other.jpg"});
  expect_kept(cloud_store::kOriginalChanged);
  ASSERT_TRUE(store().remove(cloud_store::kManifestName));
  expect_kept(cloud_store::kCopyMissing);
  ASSERT_TRUE(store().put(cloud_store::kManifestName, manifest));

  // A device manifest that does not open under this drive's key.
  ASSERT_TRUE(store().put(std::string(cloud_store::kDeviceManifestPrefix) + std::string(32, 'e'), "sealed"));
  // The main manifest is whole again here, so one unreadable device manifest is enough to stop the
  // download.
  expect_kept(cloud_store::kDamaged);
  ASSERT_TRUE(store().remove(std::string(cloud_store::kDeviceManifestPrefix) + std::string(32, 'e')));

  // A wrong key opens nothing.
  const Key right = key_;
  // One flipped bit makes a wrong key, which is reported with the same sentence as damaged data.
  key_.bytes[5] ^= 1;
  expect_kept(cloud_store::kDamaged);
  key_ = right;
  // With everything restored the download works, which shows that the failures above came from the
  // changes made and left no lasting harm.
  ASSERT_TRUE(fetch(drive(), path_of("/persona/d.jpg"), store(), key_, nullptr));
  EXPECT_EQ(read_file(real("/persona/d.jpg")), std::string(300, 'd'));
}

TEST(CloudManifest, OlderCopiesAndVersionsAreReadOrRefused) {
  Key master = *cloud_store::new_key();
  cloud_store::Manifest manifest;
  manifest.version = 1;
  manifest.synced = "2026-01-01T00:00:00+00:00";
  // The oldest copies sealed their manifest with the master key itself.
  auto old_form = cloud_store::seal(master, cloud_store::kManifestName, cloud_store::to_json(manifest));
  ASSERT_TRUE(old_form);
  // The caller passes the master key for both forms; decoding must cope with a manifest sealed by
  // it directly as well as by the key derived from it.
  auto decoded = cloud_store::decode_manifest(master, *old_form);
  ASSERT_TRUE(decoded) << decoded.error().message();
  EXPECT_EQ(decoded->version, 1u);
  const Key sealing = *cloud_store::derive_key(master, cloud_store::kSealingLabel);
  // Version 0 is refused with the same sentence as 4, although it is below the version 1 accepted
  // above.
  for (std::uint32_t version : {0u, 4u}) {
    manifest.version = version;
    auto sealed = cloud_store::seal(sealing, cloud_store::kManifestName, cloud_store::to_json(manifest));
    EXPECT_EQ(cloud_store::decode_manifest(master, *sealed).error().message(), cloud_store::kNewerNeeded);
  }
  // The file list is absent. Only the start of the message is compared, as the detail after it may
  // vary.
  auto broken = cloud_store::seal(sealing, cloud_store::kManifestName, R"({"version":2,"synced":"x"})");
  EXPECT_TRUE(cloud_store::decode_manifest(master, *broken).error().message().starts_with("Could not read the drive copy: "));
  // Both values agree and the file list is present, so the repeated name alone causes the refusal.
  auto twice = cloud_store::seal(sealing, cloud_store::kManifestName, R"({"version":2,"version":2,"synced":"x","files":[]})");
  EXPECT_TRUE(cloud_store::decode_manifest(master, *twice).error().message().starts_with("Could not read the drive copy: "));
}

// A writer replaces a file while eviction runs: whatever the timing, the writer's bytes are
// what the path holds afterwards.
TEST_F(OriginalsTest, WriterChangingAFileDuringEvictionKeepsItsChange) {
  limit(0);
  std::mt19937 timing(11);
  int interleaved = 0;
  for (int round = 0; round < 150; ++round) {
    const std::string path = "/persona/race" + std::to_string(round) + ".jpg";
    add(path, std::string(20000, 'o'));
    upload({path});
    const std::string edit_bytes = "edited in round " + std::to_string(round);
    // Waits of 0 to 11,999 microseconds let the write land before, during or after the eviction.
    // The seed fixes the waits, not how the threads interleave.
    const auto delay = std::chrono::microseconds(timing() % 12000);
    std::thread writer([&] {
      std::this_thread::sleep_for(delay);
      ASSERT_TRUE(files::write_atomic(real(path), edit_bytes));
    });
    // Called directly rather than through run_enforce() so that the error can be examined.
    auto freed = enforce(drive(), store(), key_, std::nullopt);
    // The thread uses this round's locals by reference and must end before they do; the checks
    // below also need its write finished.
    writer.join();
    if (!freed) {
      EXPECT_EQ(freed.error().message(), kChangedWhileFreeing);
      ++interleaved;
    }
    ASSERT_EQ(read_file(real(path)), edit_bytes) << "round " << round;
    EXPECT_FALSE(is_evicted(drive(), path_of(path)));
    fs::remove(real(path));
  }
  // How often the two collide depends on the machine, so the count is recorded and not asserted.
  RecordProperty("changed_while_freeing", interleaved);
}

}  // namespace
}  // namespace pemrik_core::standins
