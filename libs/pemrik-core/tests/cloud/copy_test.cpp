// A drive pushed to its store and pulled back into an empty folder.
#include "pemrik_core/cloud/pull.hpp"
#include "pemrik_core/cloud/push.hpp"
#include "pemrik_core/cloud/statuses.hpp"

#include "pemrik_core/cloud/sync.hpp"
#include "pemrik_core/cloud_store/changes.hpp"
#include "pemrik_core/cloud_store/links.hpp"
#include "pemrik_core/cloud_store/records.hpp"
#include "pemrik_core/hash.hpp"
#include "pemrik_core/pairing.hpp"

#include "cloud_fixture.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace pemrik_core::cloud {
namespace {

namespace fs = std::filesystem;
using pemrik_core::testing::read_file;
using pemrik_core::testing::run_command;
using pemrik_core::testing::tree;
using pemrik_core::testing::write_file;

// Pushes a drive to a store, pulls it back into a new folder and compares the two trees, the
// objects in the store and the names written. Equal pieces share one object, so the tests count
// distinct pieces plus the manifest to find surplus or missing objects. A WatchedStore wraps the
// store to record puts and gets, or to act just before a put, which lets a test fix the order of
// steps inside push and pull. Other tests spoil the store in one way at a time and expect the pull
// to stop with a given message and leave nothing behind.
std::string random_bytes(std::size_t count, unsigned seed) {
  std::mt19937_64 generator(seed);
  std::string out(count, '\0');
  // Keeps the low byte of each 64-bit draw. A fixed seed gives the same bytes on every run, and
  // different seeds give files that share no piece.
  for (auto& c : out) c = static_cast<char>(generator());
  return out;
}

// What a copy never holds, left out when a restored drive is compared with its original.
const std::vector<std::string> kNeverCopied = {"personal/.hidden", "personal/link", ".pemrik/state/x.lock",
                                               ".pemrik/cloud.json", ".pemrik/originals.lock", ".pemrik/removed.lock",
                                               ".pemrik/config.lock", ".pemrik/device.json", ".pemrik/cloud-status.json"};

class CopyTest : public testing::CloudTest {
protected:
  // Fills the drive with the cases a copy could blur: names that differ only in Unicode form or
  // letter case, sizes at the edge of a piece, equal contents in two places, and items that must
  // stay out.
  void fill() {
    const std::string four = random_bytes(cloud_store::kPieceSize, 1);
    // The first name holds é as one code point, the next as e followed by a combining accent. They
    // look alike but are different byte strings, so both files must come back.
    add("/personal/Caf\xC3\xA9.md", "composed", 1'600'000'001);
    add("/personal/Cafe\xCC\x81.md", "decomposed", 1'600'000'002);
    add("/personal/Notes.md", "upper", 1'600'000'003);
    add("/personal/notes.md", "lower", 1'600'000'004);
    add("/personal/empty.txt", "", 1'600'000'005);
    add("/personal/four.bin", four, 1'600'000'006);
    // Cuts into a first piece equal to four.bin and a second piece of one byte, so the two files
    // together need two objects, not three.
    add("/personal/four-plus.bin", four + "+", 1'600'000'007);
    add("/personal/twin-a.jpg", "same photo", 1'600'000'008);
    add("/personal/sub/twin-b.jpg", "same photo", 1'600'000'009);
    add("/personal/.hidden", "hidden");
    fs::create_symlink("four.bin", real("/personal/link"));
    write_file(drive().program_folder() / "state" / "x.lock", "");
    write_file(drive().program_folder() / "state" / "source.json", "{}");
    // Holds the same bytes as Notes.md, so it adds a file to the tree but no new piece.
    write_file(drive().text_path(*vpath::parse("/personal/Notes.md")), "upper");
    testing::set_time(real("/personal/Notes.md"), 1'600'000'003, 987'654'321);
  }
  Result<Drive> pull_into(const fs::path& target) { return pull(store(), key_, target, nullptr); }
  // The pieces of every file of a restored drive, by their plain bytes.
  std::set<std::string> distinct_pieces(const fs::path& restored) {
    // A set, so equal pieces from different files count once. An empty file adds nothing, because
    // the inner loop doesn't run for zero bytes.
    std::set<std::string> pieces;
    for (const auto& [name, entry] : tree(restored))
      for (std::size_t at = 0; at < entry.bytes.size(); at += cloud_store::kPieceSize)
        pieces.insert(hash::sha256_hex(entry.bytes.substr(at, cloud_store::kPieceSize)));
    return pieces;
  }
};

TEST_F(CopyTest, PushedDrivePullsBackWithItsNamesTimesAndOnePieceEach) {
  fill();
  ASSERT_TRUE(push(drive(), store(), key_, nullptr));
  const fs::path restored = beside("restored");
  auto pulled = pull_into(restored);
  ASSERT_TRUE(pulled) << pulled.error().message();

  // The exclusions apply to the original side alone, so an excluded item that did turn up in the
  // restored drive would fail the comparison.
  EXPECT_EQ(tree(root(), kNeverCopied), tree(restored));
  std::string excluded;
  // diff matches -x against base names at any depth, so these are given without their folders.
  for (const char* name : {".hidden", "link", "x.lock", "cloud.json", "cloud-status.json", "originals.lock", "removed.lock", "config.lock"})
    excluded += std::string(" -x ") + name;
  EXPECT_EQ(run_command("diff -r" + excluded + " " + testing::quoted(root()) + " " + testing::quoted(restored)),
            (std::pair<int, std::string>{0, ""}));
  EXPECT_TRUE(fs::exists(restored / "personal" / "Caf\xC3\xA9.md"));
  EXPECT_TRUE(fs::exists(restored / "personal" / "Cafe\xCC\x81.md"));
  EXPECT_FALSE(fs::exists(restored / ".pemrik" / "cloud.json"));

  // One object per distinct piece, and the manifest.
  EXPECT_EQ(objects().size(), distinct_pieces(restored).size() + 1);

  testing::WatchedStore watched(store());
  ASSERT_TRUE(push(drive(), watched, key_, nullptr));
  // With nothing changed, the second push finds its pieces in the store and writes the manifest
  // alone.
  EXPECT_EQ(watched.puts, std::vector<std::string>{std::string(cloud_store::kManifestName)});
  EXPECT_EQ(objects().size(), distinct_pieces(restored).size() + 1);
}

TEST_F(CopyTest, PushRemovesOnlyWhatNoFileNamesAndKeepsInvitations) {
  add("/personal/a.bin", "shared");
  add("/personal/b.bin", "shared");
  add("/personal/c.bin", "only c");
  auto drive_id = cloud_store::new_drive_id();
  // Puts an invitation in the store that no file refers to, so a cleanup looking only at the
  // files' pieces would take it away.
  ASSERT_TRUE(pairing::create(store(), *drive_id, key_, 1));
  ASSERT_TRUE(push(drive(), store(), key_, nullptr));
  // It leaves the record of what it read for the next push.
  EXPECT_TRUE(read_statuses(drive(), statuses_key(*cloud_store::derive_key(key_, cloud_store::kNamingLabel))));
  const auto before = objects();
  fs::remove(real("/personal/b.bin"));
  fs::remove(real("/personal/c.bin"));
  ASSERT_TRUE(push(drive(), store(), key_, nullptr));
  const auto after = objects();
  // Five names fewer would be wrong, and so would none: the object for "shared" stays because
  // a.bin still uses it, and the one for "only c" goes, which makes a difference of exactly one.
  EXPECT_EQ(after.size(), before.size() - 1);
  EXPECT_TRUE(std::any_of(after.begin(), after.end(), [](const std::string& n) { return n.starts_with(cloud_store::kPairingPrefix); }));
  auto restored = pull_into(beside("restored"));
  ASSERT_TRUE(restored);
  EXPECT_EQ(read_file(beside("restored") / "personal" / "a.bin"), "shared");
  EXPECT_FALSE(fs::exists(beside("restored") / "personal" / "c.bin"));
}

TEST_F(CopyTest, ADriveClosedBeforeTheLocalRecordKeepsTheOldOne) {
  add("/personal/a.md", "a");
  ASSERT_TRUE(push(drive(), store(), key_, nullptr));
  const std::string record = read_file(drive().program_folder() / "cloud.json");
  add("/personal/a.md", "changed");
  testing::WatchedStore watched(store());
  const std::string settings = read_file(drive().config_file());
  watched.before_put = [&](std::string_view name) {
    // A drive without its config file counts as closed. Removing it just before the manifest is
    // put places the closing late in the push, ahead of the step that writes cloud.json.
    if (name == cloud_store::kManifestName) fs::remove(drive().config_file());
  };
  EXPECT_TRUE(push(drive(), watched, key_, nullptr).error().is<error::Closed>());
  write_file(drive().config_file(), settings);
  EXPECT_EQ(read_file(drive().program_folder() / "cloud.json"), record);
}

TEST_F(CopyTest, PushHandsOverToSyncOnceAnotherComputerJoined) {
  add("/personal/a.md", "a");
  ASSERT_TRUE(push(drive(), store(), key_, nullptr));
  // After a sync the store holds a device manifest, and a push that finds one works as a sync from
  // then on.
  ASSERT_TRUE(sync(drive(), store(), key_, nullptr));
  const auto listed = store().list(cloud_store::kDeviceManifestPrefix);
  ASSERT_EQ(listed->size(), 1u);
  add("/personal/b.md", "b");
  ASSERT_TRUE(push(drive(), store(), key_, nullptr));
  // A changed hash under the same prefix shows that the second push rewrote the device manifest to
  // take in b.md.
  EXPECT_NE(store().list(cloud_store::kDeviceManifestPrefix)->at(0).hash, listed->at(0).hash);
  auto marker = cloud_store::decode_manifest(key_, *store().get(cloud_store::kManifestName));
  ASSERT_TRUE(marker);
  // The shared manifest is now a mere marker, version 3 with no files. The file lists live in the
  // device manifests.
  EXPECT_EQ(marker->version, 3u);
  EXPECT_TRUE(marker->files.empty());
}

// Each way a store can fail the copy it holds is found before anything is restored.
TEST_F(CopyTest, DamagedOrHostileCopiesAreRefusedBeforeAnythingIsRestored) {
  // Two seeds, so each file has an object of its own. At 3000 bytes each fits in one piece, which
  // is why piece_of can take the first object.
  add("/personal/a.jpg", random_bytes(3000, 2));
  add("/personal/b.jpg", random_bytes(3000, 3));
  ASSERT_TRUE(push(drive(), store(), key_, nullptr));
  const auto manifest = *cloud_store::decode_manifest(key_, *store().get(cloud_store::kManifestName));
  // Manifest paths have no leading slash, unlike the paths given to add(). An unknown path gives
  // an empty string.
  auto piece_of = [&](std::string_view path) {
    for (const auto& f : manifest.files)
      if (f.path == path) return f.objects.at(0).key;
    return std::string();
  };
  const std::string a = piece_of("personal/a.jpg"), b = piece_of("personal/b.jpg");
  const std::string good_a = *store().get(a), good_b = *store().get(b);
  // Lets the test seal an altered manifest correctly, so a refusal comes from the path inside it
  // and not from a broken seal.
  const cloud_store::Key sealing = *cloud_store::derive_key(key_, cloud_store::kSealingLabel);
  auto hostile = [&](std::string path) {
    // Copies what it needs, because the returned function runs later in the loop, when the path
    // parameter is gone.
    return [=, this] {
      cloud_store::Manifest bad = manifest;
      bad.files.push_back(cloud_store::SavedFile{path, 1, 1, hash::sha256_hex("x"), false, {}, false});
      ASSERT_TRUE(store().put(cloud_store::kManifestName, *seal(sealing, cloud_store::kManifestName, to_json(bad))));
    };
  };
  // Where "../x" would land if a pull followed it out of its target.
  const fs::path outside = folder_.path() / "x";
  struct Case {
    std::string name;
    std::function<void()> spoil;
    std::string sentence;
  };
  const std::vector<Case> cases = {
      {"a flipped byte",
       [&] {
         std::string bytes = good_a;
         // Changes a single bit and keeps the length, so a size check alone would not notice it.
         bytes[40] ^= 1;
         ASSERT_TRUE(store().put(a, bytes));
       },
       std::string(kPullDamaged)},
      {"a cut object", [&] { ASSERT_TRUE(store().put(a, good_a.substr(0, 100))); }, std::string(kPullDamaged)},
      {"a missing object", [&] { ASSERT_TRUE(store().remove(a)); }, std::string(kPullDamaged)},
      {"two objects swapped",
       [&] {
         // Both objects are intact and differ only in the name they lie under, so the pull has to
         // tie an object's contents to its name.
         ASSERT_TRUE(store().put(a, good_b));
         ASSERT_TRUE(store().put(b, good_a));
       },
       std::string(kPullDamaged)},
      {"an object replaced by a link",
       [&] {
         fs::remove(store().folder() / a);
         write_file(folder_.path() / "elsewhere", good_a);
         // The link leads to the good bytes, yet the pull refuses it: an object must not be
         // reached through a link, whatever it holds.
         fs::create_symlink(folder_.path() / "elsewhere", store().folder() / a);
       },
       std::string(cloud_store::kThroughLinks)},
      {"a device manifest under another key",
       [&] {
         cloud_store::Key other = *cloud_store::new_key();
         const std::string name = device_manifest_name(std::string(32, 'e'));
         // Sealed for the right name but with a key from elsewhere, so opening it with this
         // drive's key fails.
         ASSERT_TRUE(store().put(name, *seal(*cloud_store::derive_key(other, cloud_store::kSealingLabel), name, to_json(manifest))));
       },
       std::string(cloud_store::kDamaged)},
      {"a manifest naming a path outside", hostile("../x"), vpath::parse("../x").error().message()},
      {"a manifest naming a record of this computer", hostile(".pemrik/cloud.json"), std::string(cloud_store::kUnsupportedPrivate)},
  };
  // The sealed bytes are kept as they are, so each round ends with the very manifest the push
  // wrote.
  const std::string sealed_manifest = *store().get(cloud_store::kManifestName);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.spoil();
    // Each round uses the same target, which works because a refused pull leaves no folder there.
    const fs::path target = beside("restored");
    testing::WatchedStore watched(store());
    std::size_t plain_bytes_written = 0;
    auto pulled = pull(watched, key_, target, [&](const cloud_store::Progress& p) { plain_bytes_written = p.bytes_done; });
    ASSERT_FALSE(pulled);
    EXPECT_EQ(pulled.error().message(), c.sentence);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(fs::exists(outside));
    for (const auto& item : fs::directory_iterator(folder_.path()))
      EXPECT_FALSE(item.path().filename().string().starts_with(".tmp")) << item.path();
    // Restore the store.
    fs::remove(store().folder() / a);
    ASSERT_TRUE(store().put(a, good_a));
    ASSERT_TRUE(store().put(b, good_b));
    // Most rounds never wrote this manifest, so the check relies on remove succeeding for a name
    // that isn't there.
    ASSERT_TRUE(store().remove(device_manifest_name(std::string(32, 'e'))));
    ASSERT_TRUE(store().put(cloud_store::kManifestName, sealed_manifest));
  }

  // The next push puts a flipped object right.
  std::string bytes = good_a;
  bytes[40] ^= 1;
  ASSERT_TRUE(store().put(a, bytes));
  ASSERT_TRUE(push(drive(), store(), key_, nullptr));
  // Byte for byte the same object, which needs sealing to give equal output for the same piece and
  // key.
  EXPECT_EQ(*store().get(a), good_a);
  EXPECT_TRUE(pull_into(beside("restored")));
}

TEST_F(CopyTest, PullNeedsACopyAndAnEmptyTarget) {
  EXPECT_EQ(pull_into(beside("restored")).error().message(), cloud_store::kNoCopyToRestore);
  add("/personal/a.md", "a");
  ASSERT_TRUE(push(drive(), store(), key_, nullptr));
  write_file(beside("full") / "one", "1");
  testing::WatchedStore watched(store());
  int gets = 0;
  watched.on_get = [&](std::string&) { ++gets; };
  EXPECT_EQ(pull(watched, key_, beside("full"), nullptr).error().message(), cloud_store::kChooseEmptyFolder);
  // The manifest is fetched before the target is looked at, and no piece is fetched for a folder
  // that turns out to be in use.
  EXPECT_EQ(gets, 1);  // the manifest alone
  EXPECT_EQ(testing::listing(beside("full")), std::vector<std::string>{"one"});
  auto into_missing = pull_into(beside("new") / "drive");
  EXPECT_FALSE(into_missing);  // its parent is missing too
  fs::create_directories(beside("new"));
  // Pull creates the last folder of the target itself, but not the folders above it.
  auto pulled = pull_into(beside("new") / "drive");
  ASSERT_TRUE(pulled) << pulled.error().message();
  EXPECT_EQ(read_file(beside("new") / "drive" / "personal" / "a.md"), "a");
  struct stat info {};
  ASSERT_EQ(::stat((beside("new") / "drive" / ".pemrik").c_str(), &info), 0);
  // The program folder is open to its owner alone, and its settings file below is readable and
  // writable by the owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((beside("new") / "drive" / ".pemrik" / "config.toml").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace pemrik_core::cloud
