#include "pemrik_core/cloud/moves.hpp"

#include "pemrik_core/cloud/pull.hpp"
#include "pemrik_core/cloud/snapshot.hpp"
#include "pemrik_core/cloud/sync.hpp"
#include "pemrik_core/cloud_store/keys.hpp"
#include "pemrik_core/cloud_store/links.hpp"
#include "pemrik_core/cloud_store/records.hpp"
#include "pemrik_core/hash.hpp"
#include "pemrik_core/standins.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>

namespace pemrik_core::cloud {

namespace fs = std::filesystem;

namespace {

bool is_manifest(std::string_view name) {
  return name == cloud_store::kManifestName || name.starts_with(cloud_store::kDeviceManifestPrefix);
}

// The target holds no copy this key opens: it must hold nothing but the allowed objects. A
// manifest the key cannot open is another drive's copy, so the folder is not free either; a
// copy of this drive that can't be read says why.
Status target_is_free(cloud_store::ObjectStore& target, const cloud_store::Key& master, const std::function<bool(const cloud_store::Object&)>& allowed) {
  auto existing = cloud_store::remote_manifest(target, master);
  if (!existing) {
    auto another = cloud_store::holds_another_copy(target, master);
    if (!another) return fail(another.error());
    if (*another) return fail(cloud_store::problem(kEmptyBucket));
    return fail(existing.error());
  }
  // An existing copy that this key opens is accepted without looking at the other objects, so
  // copying again onto the same target works.
  if (*existing) return {};
  auto listed = target.inventory("");
  if (!listed) return fail(listed.error());
  for (const auto& object : *listed)
    if (!allowed(object)) return fail(cloud_store::problem(kEmptyBucket));
  return {};
}

}  // namespace

Status copy_provider(cloud_store::ObjectStore& source, cloud_store::ObjectStore& target, const cloud_store::Key& master) {
  auto devices = source.inventory(cloud_store::kDeviceManifestPrefix);
  if (!devices) return fail(devices.error());
  // With device manifests present, the source is copied by its listing rather than by one
  // manifest's files, because several manifests may name pieces. The copy must still open with
  // this key before anything is written.
  if (!devices->empty()) {
    auto copy = cloud_store::remote_manifest(source, master);
    if (!copy) return fail(copy.error());
    if (!*copy) return fail(cloud_store::problem(cloud_store::kCopyMissing));
    if (auto ok = target_is_free(target, master, [](const cloud_store::Object&) { return false; }); !ok) return ok;
    auto listed = source.inventory("");
    if (!listed) return fail(listed.error());
    // The stable sort only moves manifests behind the rest: piece A, manifest, piece B becomes
    // piece A, piece B, manifest.
    std::stable_sort(listed->begin(), listed->end(),
                     [](const cloud_store::Object& a, const cloud_store::Object& b) { return !is_manifest(a.key) && is_manifest(b.key); });
    for (const auto& entry : *listed) {
      if (std::string_view(entry.key).starts_with(cloud_store::kPairingPrefix)) continue;
      auto bytes = source.get(entry.key);
      if (!bytes) return fail(bytes.error());
      const cloud_store::Object read = cloud_store::object(entry.key, *bytes);
      // The listing was taken before the reads, so an object replaced in between shows up as
      // another size or hash. An entry listed without a hash is compared by key and size alone.
      if (read.key != entry.key || read.size != entry.size || (!entry.hash.empty() && read.hash != entry.hash))
        return fail(cloud_store::problem(kChangedWhileCopyingStores));
      if (auto ok = target.put_verified(entry.key, *bytes); !ok) return ok;
    }
    return {};
  }

  // Without device manifests, the single manifest decides what is copied. Its sealed bytes are
  // read once and written unchanged at the end, so the target's manifest names exactly the pieces
  // checked here.
  auto sealed = source.get(cloud_store::kManifestName);
  if (!sealed) return fail(sealed.error());
  auto manifest = cloud_store::decode_manifest(master, *sealed);
  if (!manifest) return fail(manifest.error());
  // Keyed by object name, so a piece shared by two files is fetched and written once.
  std::map<std::string, cloud_store::Object> pieces;
  for (const auto& file : manifest->files)
    for (const auto& piece : file.objects) pieces.emplace(piece.key, piece);
  // Pieces of this same manifest may already lie in the target, as after a copy that stopped half
  // way; they are written again below.
  if (auto ok = target_is_free(target, master, [&](const cloud_store::Object& o) { return pieces.contains(o.key); }); !ok)
    return ok;
  for (const auto& [name, piece] : pieces) {
    auto bytes = source.get(name);
    if (!bytes && bytes.error().is<error::NotFound>()) return fail(cloud_store::problem(kPullDamaged));
    if (!bytes) return fail(bytes.error());
    if (cloud_store::object(name, *bytes) != piece) return fail(cloud_store::problem(kPullDamaged));
    if (auto ok = target.put_verified(name, *bytes); !ok) return ok;
  }
  return target.put_verified(cloud_store::kManifestName, *sealed);
}

Status switch_to_mac(const Drive& drive) {
  if (auto ok = require_originals(drive); !ok) return ok;
  return drive.edit_config([](config::Config& settings) -> Status {
    settings.storage.location = config::StorageLocation::ThisComputer;
    return {};
  });
}

Status move_to_mac(const Drive& drive, cloud_store::ObjectStore& store, bool delete_cloud) {
  auto guard = standins::lock(drive);
  if (!guard) return fail(guard.error());
  if (delete_cloud) {
    // Another computer's stand-ins have their only originals in this store.
    auto me = cloud_store::stored_device(drive);
    if (!me) return fail(me.error());
    auto devices = store.inventory(cloud_store::kDeviceManifestPrefix);
    if (!devices) return fail(devices.error());
    // With no device stored here the name stays empty and matches no listed manifest, so any
    // device manifest refuses the deletion. This is settled before the storage setting changes.
    const std::string own = *me ? device_manifest_name((*me)->id) : std::string();
    for (const auto& listed : *devices)
      if (listed.key != own) return fail(cloud_store::problem(kOtherComputers));
  }
  if (auto ok = switch_to_mac(drive); !ok) return ok;
  if (!delete_cloud) return {};
  // The manifests go before the pieces, so a deletion that stops half way can't leave a manifest
  // naming pieces already gone. The last listing then takes whatever remains, pairing objects
  // included.
  if (auto ok = store.remove(cloud_store::kManifestName); !ok) return ok;
  auto devices = store.inventory(cloud_store::kDeviceManifestPrefix);
  if (!devices) return fail(devices.error());
  for (const auto& listed : *devices)
    if (auto ok = store.remove(listed.key); !ok) return ok;
  auto everything = store.inventory("");
  if (!everything) return fail(everything.error());
  for (const auto& listed : *everything)
    if (auto ok = store.remove(listed.key); !ok) return ok;
  const fs::path record = drive.program_folder() / "cloud.json";
  if (auto ok = cloud_store::no_links(drive.root(), record); !ok) return ok;
  if (::unlink(record.c_str()) != 0 && errno != ENOENT) return fail(Error::from_errno(errno));
  return {};
}

Result<Drive> pull_standins(cloud_store::ObjectStore& store, const cloud_store::Key& master, const fs::path& target,
                            const cloud_store::ProgressSink& progress) {
  auto manifest = cloud_store::manifest_to_restore(store, master);
  if (!manifest) return fail(manifest.error());
  if (manifest->version == 1) return fail(cloud_store::problem(kOlderCopy));
  auto folder = staging(target);
  if (!folder) return fail(folder.error());
  if (auto ok = stage_changes(store, master, *manifest, std::nullopt, folder->path(), progress); !ok)
    return fail(ok.error());
  // The staging folder is opened as a drive of its own, so the index, removals, settings and
  // record below are all written before anything is published to the target.
  auto staged = Drive::open(folder->path());
  if (!staged) return fail(staged.error());

  standins::Index index;
  for (const auto& file : manifest->files) {
    if (lightweight(file)) continue;
    auto path = vpath::parse(file.path);
    if (!path) return fail(path.error());
    index.evicted.insert_or_assign(std::move(*path), file);
  }
  if (auto ok = standins::save(*staged, index); !ok) return fail(ok.error());
  if (auto ok = preserve_removals(*staged, *manifest, {}); !ok) return fail(ok.error());
  // A computer that joins starts with no links (they name another computer's folders) and
  // with whole-computer reading and web access off until its user turns them on.
  auto settled = staged->edit_config([](config::Config& settings) -> Status {
    settings.storage.location = config::StorageLocation::Cloud;
    settings.link.clear();
    settings.reading = config::ReadingSettings{};
    settings.web.reset();
    return {};
  });
  if (!settled) return fail(settled.error());
  if (auto ok = cloud_store::write_private(*staged, *manifest); !ok) return fail(ok.error());
  return publish(*folder, target);
}

Status test_connection(cloud_store::ObjectStore& store) {
  // A random key and a random name of 64 hex digits keep the check apart from the drive's real key
  // and objects.
  auto throwaway = cloud_store::random(32);
  if (!throwaway) return fail(throwaway.error());
  auto name_bytes = cloud_store::random(32);
  if (!name_bytes) return fail(name_bytes.error());
  cloud_store::Key key;
  std::copy(throwaway->begin(), throwaway->end(), key.bytes.begin());
  const std::string name = hash::hex(*name_bytes);
  auto sealed = seal(key, name, kConnectionCheckText);
  if (!sealed) return fail(sealed.error());
  if (auto ok = store.put(name, *sealed); !ok) return ok;
  Status found;
  auto back = store.get(name);
  if (!back) {
    found = fail(back.error());
  } else if (*back != *sealed) {
    found = fail(cloud_store::problem(kBucketAltered));
  }
  // The test object is removed even when reading it back failed, and the read problem is reported
  // ahead of a failed removal.
  auto removed = store.remove(name);
  if (!found) return found;
  return removed;
}

// Each object is downloaded in full and its description rebuilt from the bytes, so the result
// doesn't rest on the store's listing. It stops at the first mismatch; an empty list succeeds
// without touching the store.
Status verify(cloud_store::ObjectStore& store, const std::vector<cloud_store::Object>& objects) {
  for (const auto& expected : objects) {
    auto bytes = store.get(expected.key);
    if (!bytes) return fail(bytes.error());
    if (cloud_store::object(expected.key, *bytes) != expected) return fail(cloud_store::problem(cloud_store::kNotVerified));
  }
  return {};
}

}  // namespace pemrik_core::cloud
