// The table of contents of a cloud copy as it is read from the store, and the two checks
// the originals kept in the cloud stand on: whether a local file is exactly an original the
// cloud copy holds (before it becomes a stand-in), and bringing one original back.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/location/keys.hpp"
#include "pemrik_core/location/saved.hpp"
#include "pemrik_core/location/store.hpp"
#include "pemrik_core/vpath.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pemrik_core::location {

inline constexpr std::string_view kNewerNeeded = "This cloud copy needs a newer Pemrik.";
inline constexpr std::string_view kSeveralComputers =
    "This cloud copy is synced between several computers, which this version of Pemrik cannot read yet.";
inline constexpr std::string_view kCopyMissing = "The cloud copy is missing.";
inline constexpr std::string_view kOriginalChanged = "The cloud original changed. Your local file was kept.";
inline constexpr std::string_view kOriginalDamaged = "The cloud original is damaged.";
inline constexpr std::string_view kOriginalIncomplete = "The cloud original is incomplete.";
inline constexpr std::string_view kChangedWhileDownloading =
    "The file changed while downloading. Your local file was kept.";
inline constexpr std::string_view kInvalidFolder = "Invalid folder.";

struct Manifest {
  std::uint32_t version = 2;
  // RFC 3339 in UTC.
  std::string synced;
  std::vector<SavedFile> files;
};

// Compact JSON; the change log of version 3 is not written here.
std::string to_json(const Manifest& manifest);
Result<Manifest> manifest_from_json(std::string_view text);

// Opens the manifest object with the sealing key (older copies: the master key itself).
Result<Manifest> decode_manifest(const Key& master, std::string_view sealed);
// The store's current manifest; none when the store holds none.
Result<std::optional<Manifest>> remote_manifest(ObjectStore& store, const Key& master);

// The name of a content piece: HMAC-SHA256 with the naming key, in lowercase hex.
std::string content_name(const Key& naming_key, std::string_view piece);

// The cloud copy's record of the path when the local file is exactly that original and every
// piece of it is in the store; none otherwise.
Result<std::optional<SavedFile>> verified_file(const Drive& drive, const VPath& path, ObjectStore& store,
                                               const Key& master);

struct Progress {
  std::uint64_t files_done = 0;
  std::uint64_t files_total = 0;
  std::uint64_t bytes_done = 0;
  std::uint64_t bytes_total = 0;
  bool operator==(const Progress&) const = default;
};
using ProgressSink = std::function<void(const Progress&)>;

// Downloads the original behind the stand-in at the path, checks it against the cloud copy
// and puts it in place of the stand-in with the recorded time. The caller holds the
// originals lock and updates the stand-in index afterwards.
Status fetch_saved(const Drive& drive, const VPath& path, const SavedFile& expected, ObjectStore& store,
                   const Key& master, const ProgressSink& progress);

}  // namespace pemrik_core::location
