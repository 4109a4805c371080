// Two computers as two drive folders over one store.
#include "pemrik_core/cloud/sync.hpp"

#include "pemrik_core/activity.hpp"
#include "pemrik_core/cloud/moves.hpp"
#include "pemrik_core/cloud/pull.hpp"
#include "pemrik_core/cloud/push.hpp"
#include "pemrik_core/cloud_store/records.hpp"
#include "pemrik_core/removed.hpp"
#include "pemrik_core/standins.hpp"

#include "cloud_fixture.hpp"

#include <gtest/gtest.h>

#include <iostream>
#include <set>

namespace pemrik_core::cloud {
namespace {

namespace fs = std::filesystem;
using pemrik_core::testing::read_file;
using pemrik_core::testing::kSomeTime;
using pemrik_core::testing::tree;
using pemrik_core::testing::write_file;

// The parse result is dereferenced without a check, so pass only text that is a valid drive path,
// such as the literals in these tests.
VPath path_of(std::string_view text) { return *vpath::parse(text); }

// Computer A is the fixture's own drive() and computer B is other_, which is empty until join()
// has run. Both sync through the same store() with the same key_, so what one learns of the
// other's changes comes by way of that store.
class SyncTest : public testing::CloudTest {
protected:
  void SetUp() override {
    CloudTest::SetUp();
    edit([](config::Config& settings) { settings.storage.location = config::StorageLocation::Cloud; });
    ASSERT_TRUE(cloud_store::set_device_name(drive(), "Mac A"));
  }
  // Pushes this drive and sets up the second computer from the store.
  void join() {
    // The push has to come before the pull, which builds B from what the store holds. Changes made
    // after join() stay unknown to the other computer until a sync, which is how the tests set up
    // concurrent edits.
    ASSERT_TRUE(push(drive(), store(), key_, nullptr));
    auto joined = pull_standins(store(), key_, beside("B"), nullptr);
    ASSERT_TRUE(joined) << joined.error().message();
    other_.emplace(*joined);
    ASSERT_TRUE(cloud_store::set_device_name(*other_, "Mac B"));
  }
  const Drive& b() const { return *other_; }
  void add_on(const Drive& on, std::string_view shown, std::string_view bytes, std::int64_t seconds = kSomeTime) {
    // The leading slash is dropped because joining a root with an absolute path would discard the
    // root: "/personal/a.md" becomes "personal/a.md" below on.root().
    const fs::path file = on.root() / std::string(shown).substr(1);
    write_file(file, bytes);
    testing::set_time(file, seconds);
  }
  // Returns nothing because ASSERT_TRUE compiles only in a function returning void. A failed sync
  // ends this helper and marks the test as failed, with the error's message.
  void sync_on(const Drive& on) {
    auto ok = sync(on, store(), key_, nullptr);
    ASSERT_TRUE(ok) << ok.error().message();
  }
  // The vault files of a drive as they compare between computers.
  std::map<std::string, testing::TreeEntry> vaults(const Drive& on) { return tree(on.root(), {".pemrik"}); }

  std::optional<Drive> other_;
};

TEST_F(SyncTest, TheFirstSyncOfAPushedDriveSeedsItAndLeavesAMarker) {
  add("/personal/a.md", "a");
  ASSERT_TRUE(push(drive(), store(), key_, nullptr));
  sync_on(drive());
  auto marker = cloud_store::decode_manifest(key_, *store().get(cloud_store::kManifestName));
  ASSERT_TRUE(marker);
  EXPECT_EQ(marker->version, 3u);
  EXPECT_TRUE(marker->files.empty());
  auto me = cloud_store::device(drive());
  auto mine = cloud_store::decode_device_manifest(key_, device_manifest_name(me->id), *store().get(device_manifest_name(me->id)));
  ASSERT_TRUE(mine) << mine.error().message();
  // The change made from the pushed file is credited to "another computer", although the file came
  // from Mac A, just as seed_changes does for a manifest without a change log.
  EXPECT_EQ(mine->changes.at("personal/a.md").at(0).device, "another computer");
  const auto log = activity::read(drive());
  ASSERT_FALSE(log->empty());
  EXPECT_EQ(log->back().tool, "cloud_sync");
  // No other computer has synced: the entry names none.
  EXPECT_EQ(log->back().detail, "Synced Mac A with the cloud copy");
}

// Both edits follow join(), so neither computer knew of the other's and the times decide: B's at
// kSomeTime + 20 beats A's at + 10. B's text takes the path and A's moves to the copy named after
// Mac A.
TEST_F(SyncTest, ConcurrentEditsLeaveTheLaterAtThePathAndACopyBesideIt) {
  add("/personal/plan.md", "first");
  join();
  add("/personal/plan.md", "from A", kSomeTime + 10);
  add_on(b(), "/personal/plan.md", "from B", kSomeTime + 20);
  // The order matters. A's first sync puts its edit in the store, B's then merges the two, and A's
  // second brings the merged result back.
  sync_on(drive());
  sync_on(b());
  sync_on(drive());
  for (const Drive* on : {&drive(), &b()}) {
    EXPECT_EQ(read_file(on->root() / "personal" / "plan.md"), "from B");
    EXPECT_EQ(read_file(on->root() / "personal" / "plan (conflict from Mac A).md"), "from A");
  }
  // The trees are compared with file times in whole seconds, so the conflict copy must carry the
  // same date on both computers, not just the same bytes.
  EXPECT_EQ(vaults(drive()), vaults(b()));
  // Each names the other computer by its device name.
  EXPECT_EQ(activity::read(drive())->back().detail, "Synced Mac A with Mac B");
  sync_on(b());
  EXPECT_EQ(activity::read(b())->back().detail, "Synced Mac B with Mac A");
}

TEST_F(SyncTest, AnEditAndARemovalKeepTheLaterOneAndNeverLoseTheEdit) {
  add("/personal/early.md", "old");
  add("/personal/late.md", "old");
  join();
  // Edits dated in the past lose to a removal made now; one dated ahead wins over it.
  add("/personal/early.md", "edited", kSomeTime + 5);
  // kSomeTime + 5 falls in 2023, before a removal made now, while 4'000'000'000 seconds falls in
  // 2096, after it. The pair covers both outcomes without waiting on the clock.
  add("/personal/late.md", "edited", 4'000'000'000);
  // Removed straight from the disk with no removed::mark, so the sync itself has to notice that
  // the files are gone.
  fs::remove(b().root() / "personal" / "early.md");
  fs::remove(b().root() / "personal" / "late.md");
  for (int pass = 0; pass < 3; ++pass) {
    sync_on(b());
    sync_on(drive());
  }
  // Both computers end alike for early.md: gone from its path, its edit kept as a copy. late.md
  // gets no copy because there the edit is the later change.
  for (const Drive* on : {&drive(), &b()}) {
    EXPECT_FALSE(fs::exists(on->root() / "personal" / "early.md"));
    EXPECT_EQ(read_file(on->root() / "personal" / "early (conflict from Mac A).md"), "edited");
    EXPECT_FALSE(fs::exists(on->root() / "personal" / "late (conflict from Mac A).md"));
  }
  // The later edit stays where it was made, and the removal where that was made.
  EXPECT_EQ(read_file(real("/personal/late.md")), "edited");
  EXPECT_FALSE(fs::exists(b().root() / "personal" / "late.md"));
}

TEST_F(SyncTest, SyncsWithoutChangesAddOnlyTheLogAndDeleteNothing) {
  add("/personal/photo.jpg", "pixels");
  join();
  sync_on(drive());
  sync_on(b());
  const auto first = objects();
  // Grows with each round, so an object added by one round must survive the later ones, as the
  // first set must.
  std::set<std::string> seen(first.begin(), first.end());
  const auto before = vaults(drive());
  const auto before_b = vaults(b());
  for (int round = 0; round < 10; ++round) {
    // A new wrapper per round limits puts to that round's uploads. Even rounds sync A and odd ones
    // B, five each.
    testing::WatchedStore watched(store());
    ASSERT_TRUE(sync(round % 2 ? b() : drive(), watched, key_, nullptr));
    // The device manifest, and the pieces of the activity log the last pass appended to.
    for (const auto& name : watched.puts) EXPECT_TRUE(name != cloud_store::kManifestName) << name;
    const auto now = objects();
    for (const auto& name : seen) EXPECT_TRUE(std::binary_search(now.begin(), now.end(), name)) << "deleted " << name;
    seen.insert(now.begin(), now.end());
  }
  std::cout << "objects before and after ten syncs without changes: " << first.size() << ", " << objects().size() << "\n";
  ::testing::Test::RecordProperty("objects_after_ten_quiet_syncs", static_cast<int>(objects().size()));
  EXPECT_EQ(vaults(drive()), before);
  EXPECT_EQ(vaults(b()), before_b);
  auto me = cloud_store::device(drive());
  auto mine = cloud_store::decode_device_manifest(key_, device_manifest_name(me->id), *store().get(device_manifest_name(me->id)));
  for (const auto& [path, list] : mine->changes)
    EXPECT_EQ(path.find("conflict"), std::string::npos) << path;
}

// Each computer starts with a removal list the other has not seen, so the two lists are concurrent
// versions of one file. The sync must join them: keeping just the later list would lose the
// other's entry.
TEST_F(SyncTest, RemovalsOfBothComputersAreCombinedAndKept) {
  add("/personal/x.md", "x");
  add("/personal/y.md", "y");
  join();
  fs::remove(real("/personal/x.md"));
  ASSERT_TRUE(removed::mark(drive(), path_of("/personal/x.md")));
  fs::remove(b().root() / "personal" / "y.md");
  ASSERT_TRUE(removed::mark(b(), path_of("/personal/y.md")));
  sync_on(drive());
  sync_on(b());
  sync_on(drive());
  for (const Drive* on : {&drive(), &b()}) {
    EXPECT_TRUE(removed::is_removed(*on, path_of("/personal/x.md")));
    EXPECT_TRUE(removed::is_removed(*on, path_of("/personal/y.md")));
    EXPECT_FALSE(fs::exists(on->root() / "personal" / "x.md"));
    EXPECT_FALSE(fs::exists(on->root() / "personal" / "y.md"));
    // A conflict copy of the removal list would have this name and place, so its absence shows
    // that the two lists were merged instead.
    EXPECT_FALSE(fs::exists(on->program_folder() / "state" / "removed (conflict from Mac A).json"));
  }
}

TEST_F(SyncTest, AJoiningComputerLeavesOriginalsInTheCloudAndItsOwnSettingsOff) {
  const std::string photo(5'000'000, 'p');
  add("/persona/trip/photo.jpg", photo, 1'650'000'000);
  // Only 13 bytes long, so it is not size that keeps this file in the cloud while the note below
  // comes down whole.
  add("/persona/trip/scan.pdf", "%PDF-1.4 scan", 1'650'000'001);
  add("/persona/trip/note.md", "note");
  edit([](config::Config& settings) {
    settings.link.push_back(config::Link{config::LinkKind::Folder, "persona", "docs", "/home/a/Documents", {}});
    settings.web = config::WebSettings{true};
    settings.reading.whole_computer = true;
  });
  join();
  auto index = standins::load(b());
  ASSERT_TRUE(index);
  std::vector<std::string> left_in_cloud;
  for (const auto& [path, file] : index->evicted) left_in_cloud.push_back(path.str());
  EXPECT_EQ(left_in_cloud, (std::vector<std::string>{"/persona/trip/photo.jpg", "/persona/trip/scan.pdf"}));
  EXPECT_EQ(read_file(b().root() / "persona" / "trip" / "note.md"), "note");
  EXPECT_EQ(fs::file_size(b().root() / "persona" / "trip" / "photo.jpg"), 0u);
  auto settings = b().config();
  EXPECT_EQ(settings->storage.location, config::StorageLocation::Cloud);
  EXPECT_TRUE(settings->link.empty());
  EXPECT_FALSE(settings->web && settings->web->enabled);
  EXPECT_FALSE(settings->reading.whole_computer);
  EXPECT_TRUE(fs::exists(b().program_folder() / "cloud.json"));

  for (const std::string shown : {"/persona/trip/photo.jpg", "/persona/trip/scan.pdf"}) {
    ASSERT_TRUE(standins::fetch(b(), path_of(shown), store(), key_, nullptr));
    EXPECT_EQ(read_file(b().root() / shown.substr(1)), read_file(real(shown))) << shown;
    // Compared at full precision, so fetch has to restore the original's time along with its
    // bytes.
    EXPECT_EQ(fs::last_write_time(b().root() / shown.substr(1)), fs::last_write_time(real(shown)));
  }

  // A changed photo comes to the other computer as a stand-in; the settings of each stay its own.
  add("/persona/trip/photo.jpg", photo + "edited", 1'660'000'000);
  sync_on(drive());
  sync_on(b());
  EXPECT_EQ(fs::file_size(b().root() / "persona" / "trip" / "photo.jpg"), 0u);
  EXPECT_TRUE(standins::is_evicted(b(), path_of("/persona/trip/photo.jpg")));
  ASSERT_TRUE(standins::fetch(b(), path_of("/persona/trip/photo.jpg"), store(), key_, nullptr));
  EXPECT_EQ(read_file(b().root() / "persona" / "trip" / "photo.jpg"), photo + "edited");
  EXPECT_TRUE(b().config()->link.empty());
  EXPECT_EQ(drive().config()->link.size(), 1u);
  EXPECT_TRUE(drive().config()->web->enabled);
}

// The settings travel between the computers, but not all of them: a new vault from A arrives on B,
// while the bucket and the links stay as B had them.
TEST_F(SyncTest, SettingsFromAnotherComputerKeepWhereThisOneKeepsTheDrive) {
  join();
  edit([](config::Config& settings) {
    settings.storage.bucket = "from-a";
    settings.link.push_back(config::Link{config::LinkKind::Folder, "persona", "docs", "/home/a/Documents", {}});
  });
  ASSERT_TRUE(b().edit_config([](config::Config& settings) -> Status {
    settings.storage.bucket = "from-b";
    return {};
  }));
  const auto vaults_before = b().config()->vault.size();
  ASSERT_TRUE(drive().edit_config([](config::Config& settings) -> Status {
    auto added = settings.add_vault("Work");
    if (!added) return fail(added.error());
    return {};
  }));
  // The file system's clock may give both changes one time; this one is the later.
  testing::set_time(drive().config_file(), 4'000'000'000);
  sync_on(drive());
  sync_on(b());
  auto settings = b().config();
  EXPECT_EQ(settings->vault.size(), vaults_before + 1);  // the other computer's change arrived
  EXPECT_EQ(settings->storage.bucket, "from-b");
  EXPECT_TRUE(settings->link.empty());
}

TEST_F(SyncTest, WhatWasRemovedHereStaysRemovedAndHiddenFilesStay) {
  add("/personal/keep/a.md", "a");
  add("/personal/gone/b.md", "b");
  join();
  // The hidden file keeps the folder on B from being empty, so the removal coming from A may take
  // b.md but not the folder with all it holds.
  write_file(b().root() / "personal" / "gone" / ".hidden", "mine");
  // Removed here without a sync in between, while the other computer still has it.
  fs::remove(real("/personal/keep/a.md"));
  ASSERT_TRUE(removed::mark(drive(), path_of("/personal/keep/a.md")));
  add_on(b(), "/personal/keep/a.md", "a edited on B", kSomeTime + 50);
  // No mark for this one, unlike a.md above. B's list naming gone/b.md at the end shows that the
  // sync recorded the removal and passed it on.
  fs::remove_all(real("/personal/gone"));
  sync_on(b());
  sync_on(drive());
  sync_on(b());
  EXPECT_EQ(read_file(b().root() / "personal" / "gone" / ".hidden"), "mine");
  EXPECT_FALSE(fs::exists(b().root() / "personal" / "gone" / "b.md"));
  EXPECT_TRUE(removed::is_removed(b(), path_of("/personal/gone/b.md")));
}

TEST_F(SyncTest, LinesLoggedWhileASyncRunsAreKept) {
  add("/personal/a.md", "a");
  join();
  sync_on(b());
  sync_on(b());  // its first entry goes up with its second pass
  add("/personal/a.md", "a again", kSomeTime + 1);
  const auto entry = [](std::string detail) { return activity::Event::make("app", "read", std::move(detail)); };
  bool logged = false;
  // The callback logs its line once at least one file is done, so the line lands while the sync is
  // running. The flag keeps later calls from adding it again.
  auto ok = sync(drive(), store(), key_, [&](const cloud_store::Progress& p) {
    if (logged || p.files_done == 0) return;
    logged = true;
    ASSERT_TRUE(activity::record(drive(), entry("during the sync")));
  });
  ASSERT_TRUE(ok) << ok.error().message();
  const std::string log = read_file(drive().program_folder() / "activity.jsonl");
  EXPECT_NE(log.find("during the sync"), std::string::npos);
  EXPECT_NE(log.find("Synced Mac B"), std::string::npos);  // the other computer's lines arrived too
  sync_on(drive());
  sync_on(b());
  EXPECT_NE(read_file(b().program_folder() / "activity.jsonl").find("during the sync"), std::string::npos);
}

TEST_F(SyncTest, TwoComputersSyncingAtOnceAgreeOnTheNextPass) {
  add("/personal/shared.md", "start");
  join();
  add("/personal/shared.md", "A's", kSomeTime + 100);
  add("/personal/only-a.md", "a");
  add_on(b(), "/personal/shared.md", "B's", kSomeTime + 200);
  add_on(b(), "/personal/only-b.md", "b");
  // Paths rather than Drive objects, so each run opens a drive of its own; index 0 is A and 1 is
  // B.
  const fs::path roots[2] = {root(), b().root()};
  ASSERT_TRUE(testing::in_processes(2, [&](int i) {
    auto on = Drive::open(roots[i]);
    if (!on) return false;
    auto ok = sync(*on, store(), key_, nullptr);
    if (!ok) std::cerr << ok.error().message() << "\n";
    return ok.has_value();
  }));
  // Runs at the same moment may miss each other's changes, so the drives are compared only after
  // these ordered passes.
  for (int pass = 0; pass < 2; ++pass) {
    sync_on(drive());
    sync_on(b());
  }
  EXPECT_EQ(vaults(drive()), vaults(b()));
  EXPECT_EQ(read_file(real("/personal/shared.md")), "B's");
  EXPECT_EQ(read_file(real("/personal/shared (conflict from Mac A).md")), "A's");
  EXPECT_EQ(read_file(b().root() / "personal" / "only-a.md"), "a");
  EXPECT_EQ(read_file(real("/personal/only-b.md")), "b");
}

}  // namespace
}  // namespace pemrik_core::cloud
