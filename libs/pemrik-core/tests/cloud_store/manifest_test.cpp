// Manifests as JSON and as the store holds them, and this computer's cloud records.
#include "pemrik_core/cloud_store/manifest.hpp"

#include "pemrik_core/cloud/sync.hpp"
#include "pemrik_core/cloud_store/changes.hpp"
#include "pemrik_core/cloud_store/records.hpp"
#include "pemrik_core/hash.hpp"

#include "cloud_fixture.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

namespace pemrik_core::cloud_store {
namespace {

namespace fs = std::filesystem;
using pemrik_core::testing::read_file;
using pemrik_core::testing::write_file;

// Size and hash are both worked out from the content, so the record agrees with itself. The
// modified time is fixed at 100, and the file is neither a directory nor marked as text.
SavedFile file(std::string path, std::string content) {
  return SavedFile{std::move(path), content.size(), 100, hash::sha256_hex(content), false, {}, false};
}

// The id's first character goes into the sync time and its first six into the device name, so
// manifests of different devices differ in both: an id of all `a` gives `2026-02-0a` and `Mac
// aaaaaa`.
Manifest one_change(const std::string& device_id, const std::string& path, const std::string& content) {
  Manifest manifest{3, "2026-02-0" + device_id.substr(0, 1) + "T00:00:00+00:00", {},
                    {{path, {Change{{{device_id, 1}}, 1, "Mac " + device_id.substr(0, 6), file(path, content)}}}}};
  // A fatal assertion would return void, which a function that returns a manifest cannot do, so
  // this one only records the failure.
  EXPECT_TRUE(render_changes(manifest));
  return manifest;
}

TEST(ManifestJson, VersionThreeReadsBackAndOlderFormsGetDefaults) {
  Manifest manifest = one_change(std::string(32, '1'), "personal/a.md", "a");
  // A change without a file records a removal. The negative time checks that the number is read
  // back with its sign.
  manifest.changes["personal/gone.md"] = {Change{{{"x", 2}}, -5, "Mac x", std::nullopt}};
  const std::string text = to_json(manifest);
  EXPECT_TRUE(text.starts_with(R"({"version":3,"synced":")")) << text;
  EXPECT_NE(text.find(R"("file":null)"), std::string::npos);
  auto back = manifest_from_json(text);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, manifest);

  // Version 2 has neither `changes` nor a file's `text`, and they read as an empty map and false.
  auto old = manifest_from_json(
      R"({"version":2,"synced":"s","files":[{"path":"a","size":0,"modified":1,"hash":"h","directory":false,"objects":[]}]})");
  ASSERT_TRUE(old);
  EXPECT_TRUE(old->changes.empty());
  EXPECT_FALSE(old->files[0].text);
  // Leaving out `file` means a removal, just as writing null does. An empty clock is accepted
  // here, while a missing clock is refused below.
  auto removal = manifest_from_json(R"({"version":3,"synced":"s","files":[],"changes":{"a":[{"clock":{},"at":1,"device":"d"}]}})");
  ASSERT_TRUE(removal);
  EXPECT_FALSE(removal->changes.at("a")[0].file);

  // The four refusals are a negative clock count, a missing clock, changes given as an array, and
  // a repeated key. Only the start of the message is compared.
  for (const std::string bad : {R"({"version":3,"synced":"s","files":[],"changes":{"a":[{"clock":{"x":-1},"at":1,"device":"d"}]}})",
                                R"({"version":3,"synced":"s","files":[],"changes":{"a":[{"at":1,"device":"d"}]}})",
                                R"({"version":3,"synced":"s","files":[],"changes":[]})",
                                R"({"version":3,"version":3,"synced":"s","files":[]})"})
    EXPECT_TRUE(manifest_from_json(bad).error().message().starts_with("Could not read the drive copy: ")) << bad;
}

// What the JSON library writes for a manifest, to hold the manifest writer to.
std::string library_form(const Manifest& manifest) {
  using ordered = nlohmann::ordered_json;
  // The ordered JSON type writes keys in the order they were first assigned, so the order of these
  // assignments is part of the expected text.
  auto file_of = [](const SavedFile& f) {
    ordered out;
    out["path"] = f.path;
    out["size"] = f.size;
    out["modified"] = f.modified;
    out["hash"] = f.hash;
    out["directory"] = f.directory;
    out["objects"] = ordered::array();
    for (const auto& o : f.objects) out["objects"].push_back(ordered{{"key", o.key}, {"size", o.size}, {"hash", o.hash}});
    out["text"] = f.text;
    return out;
  };
  ordered out;
  out["version"] = manifest.version;
  out["synced"] = manifest.synced;
  out["files"] = ordered::array();
  for (const auto& f : manifest.files) out["files"].push_back(file_of(f));
  out["changes"] = ordered::object();
  for (const auto& [path, list] : manifest.changes) {
    // Assigning the array first makes a path with no changes appear as `[]`. The reference is used
    // only within this round, because adding the next path may move the stored entries.
    auto& entries = out["changes"][path] = ordered::array();
    for (const auto& c : list) {
      ordered change;
      // Set before the loop so that an empty clock is written as `{}` and not as null.
      change["clock"] = ordered::object();
      for (const auto& [id, count] : c.clock) change["clock"][id] = count;
      change["at"] = c.at;
      change["device"] = c.device;
      change["file"] = c.file ? file_of(*c.file) : ordered(nullptr);
      entries.push_back(change);
    }
  }
  // Compact output with non-ASCII text left as it is. Bytes that are not valid UTF-8 are replaced
  // instead of making the dump throw.
  return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

TEST(ManifestJson, TheWriterWritesWhatTheJsonLibraryWrites) {
  // Holds the largest unsigned size and the smallest signed time, next to text that needs
  // escaping. The smallest value is written as a subtraction because its digits without the sign
  // do not fit a signed 64-bit literal.
  SavedFile odd{"personal/\"quoted\"\t\x01 Ã©", 18'446'744'073'709'551'615ull, -9'223'372'036'854'775'807 - 1,
                "h", true, {Object{"k", 0, ""}, Object{"k2", 7, "\\"}}, true};
  Manifest manifest{3, "2026-01-01T00:00:00.5+00:00", {odd, file("a", "b")},
                    {{"a", {Change{{{"dev\n", 3}, {"z", 0}}, -1, "Mac ÿ broken", std::nullopt},
                            Change{{}, 5, "M", odd}}},
                     {"b", {}}}};
  EXPECT_EQ(to_json(manifest), library_form(manifest));
  // An empty manifest checks that empty lists and maps are still written out.
  EXPECT_EQ(to_json(Manifest{}), library_form(Manifest{}));
}

class StoredManifests : public testing::CloudTest {
protected:
  // Stores a manifest the way a device's own would be: sealed under a key derived from `key`, with
  // the object's name given to both `seal` and `put`. The tests can thus pass a wrong key or bad
  // contents and still reach the later checks.
  void put_device(const std::string& id, const Manifest& manifest, const Key& key) {
    const std::string name = cloud::device_manifest_name(id);
    auto sealed = seal(*derive_key(key, kSealingLabel), name, to_json(manifest));
    ASSERT_TRUE(sealed && store().put(name, *sealed));
  }
};

TEST_F(StoredManifests, DeviceManifestsAreMergedAndCheckedBeforeTrust) {
  // An empty store is a success that holds no manifest. `check_cloud_key` turns that same state
  // into an error, as there is nothing to check the key against.
  auto none = remote_manifest(store(), key_);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  EXPECT_EQ(check_cloud_key(store(), key_).error().message(), kNoCopyToRestore);

  const std::string a(32, 'a'), b(32, 'b');
  put_device(a, one_change(a, "personal/a.md", "a"), key_);
  put_device(b, one_change(b, "personal/b.md", "b"), key_);
  auto merged = remote_manifest(store(), key_);
  ASSERT_TRUE(merged) << merged.error().message();
  ASSERT_TRUE(*merged);
  EXPECT_EQ((*merged)->files.size(), 3u);  // the folder and both files
  EXPECT_TRUE(check_cloud_key(store(), key_));
  Key wrong = key_;
  // Flipping a single bit of the key is enough to be told the copy is damaged.
  wrong.bytes[0] ^= 1;
  EXPECT_EQ(check_cloud_key(store(), wrong).error().message(), kDamaged);

  // Another version than 3, a device manifest under another key, and a hostile computer's
  // manifest sealed with the right key are all refused.
  const std::string c(32, 'c');
  // Each `put_device` for `c` replaces the one before it, while the good manifests of `a` and `b`
  // stay in the store. One refused manifest therefore fails the whole merge.
  Manifest older = one_change(c, "personal/c.md", "c");
  older.version = 2;
  put_device(c, older, key_);
  EXPECT_EQ(remote_manifest(store(), key_).error().message(), kNewerNeeded);
  put_device(c, one_change(c, "personal/c.md", "c"), wrong);
  EXPECT_EQ(remote_manifest(store(), key_).error().message(), kDamaged);
  // Each path is tried in two places. In `files` only the refusal is checked. Inside a change, the
  // file's path no longer equals the key it is listed under, and that mismatch is reported with
  // one message for all three.
  for (const std::string hostile : {"../x", ".pemrik/cloud.json", "personal//c.md"}) {
    Manifest bad = one_change(c, "personal/c.md", "c");
    bad.files.push_back(file(hostile, "x"));
    put_device(c, bad, key_);
    EXPECT_FALSE(remote_manifest(store(), key_)) << hostile;
    Manifest renamed = one_change(c, "personal/c.md", "c");
    renamed.changes["personal/c.md"][0].file->path = hostile;
    put_device(c, renamed, key_);
    EXPECT_EQ(remote_manifest(store(), key_).error().message(),
              "Could not read the drive copy: a change records its file under another path");
  }
}

// Several devices may log `.pemrik/removed.json` at once, and each logged version is wanted. For
// an ordinary file only the one passed in counts.
TEST(RecordVersions, OnlyAppendedRecordsGiveEveryLoggedVersion) {
  Manifest manifest;
  const SavedFile removed = file(".pemrik/removed.json", "[]");
  manifest.changes[removed.path] = {Change{{{"a", 1}}, 1, "A", file(removed.path, "1")},
                                    Change{{{"b", 1}}, 1, "B", std::nullopt},
                                    Change{{{"c", 1}}, 1, "C", file(removed.path, "2")},
                                    Change{{{"d", 1}}, 1, "D", file(removed.path, "3")}};
  // Four changes are logged, but the one from `B` is a removal without a file, so three versions
  // remain.
  EXPECT_EQ(record_versions(manifest, removed).size(), 3u);
  manifest.changes[removed.path].resize(1);
  // With a single change left, the answer is the file passed in, with content `[]`, and not the
  // logged one with content `1`.
  EXPECT_EQ(record_versions(manifest, removed), std::vector<SavedFile>{removed});
  // The ordinary path gets two logged changes with files and still yields one version, so the path
  // decides and not the number of changes.
  manifest.changes["personal/a.md"] = manifest.changes[removed.path];
  manifest.changes["personal/a.md"].push_back(manifest.changes[removed.path][0]);
  EXPECT_EQ(record_versions(manifest, file("personal/a.md", "x")).size(), 1u);
}

class CloudRecords : public testing::CloudTest {};

TEST_F(CloudRecords, DeviceIdentityIsMadeOnceAndRenamedSafely) {
  // The outer result is a success and the inner value is empty: never having synced is not an
  // error.
  EXPECT_FALSE(*last_synced(root()));
  auto first = device(drive());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->id.size(), 32u);
  EXPECT_EQ(first->name, "Computer " + first->id.substr(0, 6));
  EXPECT_EQ(device(drive())->id, first->id);
  struct stat info {};
  ASSERT_EQ(::stat((drive().program_folder() / "device.json").c_str(), &info), 0);
  // Masking with 0777 drops the file type bits that `st_mode` also carries. Only the owner may
  // read or write the identity.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // The colon is dropped and the name is cut to at most 48 bytes, so `Kitchen: xxx...` becomes
  // `Kitchen xxx...`. The id must survive a rename, because the device's manifest is stored under
  // it.
  ASSERT_TRUE(set_device_name(drive(), "Kitchen: " + std::string(100, 'x')));
  auto renamed = device(drive());
  EXPECT_EQ(renamed->id, first->id);
  EXPECT_LE(renamed->name.size(), 48u);
  EXPECT_TRUE(renamed->name.starts_with("Kitchen x")) << renamed->name;

  write_file(drive().program_folder() / "device.json", R"({"id":"xyz","name":"n"})");
  EXPECT_EQ(device(drive()).error().message(), kDamagedDevice);
  // The damaged record is left exactly as found. Writing a fresh id over it would turn this
  // computer into a new device.
  EXPECT_EQ(read_file(drive().program_folder() / "device.json"), R"({"id":"xyz","name":"n"})");
}

TEST_F(CloudRecords, CloudRecordIsPrivateAndNamesItsSyncTime) {
  Manifest manifest{2, "2026-03-04T05:06:07+00:00", {file("personal/a.md", "a")}, {}};
  ASSERT_TRUE(write_private(drive(), manifest));
  // The first star opens the result, the second the optional time inside it.
  EXPECT_EQ(**last_synced(root()), manifest.synced);
  struct stat info {};
  ASSERT_EQ(::stat((drive().program_folder() / "cloud.json").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // The lookup takes a drive path with a leading slash, while the manifest stores the same path
  // without one.
  EXPECT_EQ(saved_file(drive(), *vpath::parse("/personal/a.md"))->value(), manifest.files[0]);
  // Without its config file the folder no longer counts as an open drive, even though the drive
  // object is still held, so the write must fail.
  fs::remove(drive().config_file());
  EXPECT_TRUE(write_private(drive(), manifest).error().is<error::Closed>());
}

TEST_F(CloudRecords, PublishNeedsAnEmptyOrMissingTarget) {
  const fs::path target = beside("target");
  fs::create_directories(target);
  // A hidden file is enough to make the target count as not empty.
  write_file(target / ".hidden", "x");
  EXPECT_EQ(publish(root(), target).error().message(), kChooseEmptyFolder);
  // A refused publish must leave the drive where it was.
  EXPECT_TRUE(fs::exists(root() / ".pemrik" / "config.toml"));
  fs::remove(target / ".hidden");
  // Success moves the drive, so `root()` is gone from here on and this step has to come after the
  // checks that need it.
  auto moved = publish(root(), target);
  ASSERT_TRUE(moved) << moved.error().message();
  EXPECT_FALSE(fs::exists(root()));
  EXPECT_TRUE(moved->is_open());
  EXPECT_TRUE(empty(beside("missing")));
}

}  // namespace
}  // namespace pemrik_core::cloud_store
