// The table of contents of a cloud copy: every file and folder with its sealed pieces and,
// from version 3 on, a log of changes per path stamped with per-computer counters. Read from
// the store here (the manifest object and one device manifest per computer, merged into one),
// written by push and sync, kept by each computer as `cloud.json`.
#pragma once

#include "pemrik_core/cloud_store/keys.hpp"
#include "pemrik_core/cloud_store/saved.hpp"
#include "pemrik_core/cloud_store/store.hpp"
#include "pemrik_core/error.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pemrik_core::cloud_store {

inline constexpr std::string_view kNewerNeeded = "This cloud copy needs a newer Pemrik.";
inline constexpr std::string_view kNoCopyToRestore = "There is no cloud copy to restore.";
inline constexpr std::string_view kCopyMissing = "The cloud copy is missing.";
inline constexpr std::string_view kInvalidFolder = "Invalid folder.";

// One change of a path: the version vector it knew (device id to count), when it was made
// (nanoseconds since 1970), the name of the computer that made it and the file after it
// (none for a removal).
struct Change {
  std::map<std::string, std::uint64_t> clock;
  std::int64_t at = 0;
  std::string device;
  std::optional<SavedFile> file;
  bool operator==(const Change&) const = default;
};
// Copy path to the changes of that path.
using ChangeLog = std::map<std::string, std::vector<Change>>;

struct Manifest {
  // 1 and 2: one computer's whole-copy upload; 3: a sync's result with its change log.
  std::uint32_t version = 2;
  // RFC 3339 in UTC.
  std::string synced;
  std::vector<SavedFile> files;
  ChangeLog changes;
  bool operator==(const Manifest&) const = default;
};

// Compact JSON, keys in their fixed order.
std::string to_json(const Manifest& manifest);
std::string to_json(const Change& change);
// Every key but `changes` is required; a key given twice is refused.
Result<Manifest> manifest_from_json(std::string_view text);

// Refuses a manifest from a store naming a path no copy can hold (see `check_copy_path`), a
// change whose file is recorded under another path, or a piece larger than any piece sealed.
Status check_manifest(const Manifest& manifest);

// Opens the manifest object with the sealing key (older copies: the master key itself).
Result<Manifest> decode_manifest(const Key& master, std::string_view sealed);
// Opens one computer's device manifest, which is always version 3.
Result<Manifest> decode_device_manifest(const Key& master, std::string_view name, std::string_view sealed);
// The store's current manifest: the manifest object merged with every device manifest; none
// when the store holds neither.
Result<std::optional<Manifest>> remote_manifest(ObjectStore& store, const Key& master);
// Whether the store holds another drive's copy: a manifest object, or else a first device
// manifest, that the master key opens under neither of its keys. A copy of this drive that is
// damaged otherwise is not another's; a store without manifests holds no copy at all.
Result<bool> holds_another_copy(ObjectStore& store, const Key& master);
// The store's current manifest, or the sentence that there is no copy to restore.
Result<Manifest> manifest_to_restore(ObjectStore& store, const Key& master);
// Succeeds when the store holds a copy the key opens.
Status check_cloud_key(ObjectStore& store, const Key& master);

// The versions to fetch for a path: every logged version of the two records each computer
// appends to (removed items and the activity log), else the file alone.
std::vector<SavedFile> record_versions(const Manifest& manifest, const SavedFile& file);

// The key content pieces of a manifest of this version are sealed with.
Result<Key> content_key(const Key& master, std::uint32_t version);

// The name of a content piece: HMAC-SHA256 with the naming key, in lowercase hex.
std::string content_name(const Key& naming_key, std::string_view piece);

struct Progress {
  std::uint64_t files_done = 0;
  std::uint64_t files_total = 0;
  std::uint64_t bytes_done = 0;
  std::uint64_t bytes_total = 0;
  bool operator==(const Progress&) const = default;
};
using ProgressSink = std::function<void(const Progress&)>;

}  // namespace pemrik_core::cloud_store
