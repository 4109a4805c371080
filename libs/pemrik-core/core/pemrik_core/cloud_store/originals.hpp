// The two checks the originals kept in the cloud stand on: whether a local file is exactly an
// original the cloud copy holds (before it becomes a stand-in), and bringing one original
// back behind its stand-in. The originals index calls them; restoring and syncing fetch
// pieces through the same checked reader.
#pragma once

#include "pemrik_core/cloud_store/keys.hpp"
#include "pemrik_core/cloud_store/manifest.hpp"
#include "pemrik_core/cloud_store/saved.hpp"
#include "pemrik_core/cloud_store/store.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/vpath.hpp"

#include <functional>
#include <optional>
#include <string_view>

namespace pemrik_core::cloud_store {

inline constexpr std::string_view kOriginalChanged = "The cloud original changed. Your local file was kept.";
inline constexpr std::string_view kOriginalDamaged = "The cloud original is damaged.";
inline constexpr std::string_view kOriginalIncomplete = "The cloud original is incomplete.";
inline constexpr std::string_view kChangedWhileDownloading =
    "The file changed while downloading. Your local file was kept.";

// The cloud copy's record of the path when the local file is exactly that original and every
// piece of it is in the store; none otherwise.
Result<std::optional<SavedFile>> verified_file(const Drive& drive, const VPath& path, ObjectStore& store,
                                               const Key& master);

// Downloads the original behind the stand-in at the path, checks it against the cloud copy
// and puts it in place of the stand-in with the stand-in's time. The caller holds the
// originals lock and updates the stand-in index afterwards.
Status fetch_saved(const Drive& drive, const VPath& path, const SavedFile& expected, ObjectStore& store,
                   const Key& master, const ProgressSink& progress);

// Fetches the pieces of a file, checks each against its record and hands each piece's plain
// bytes on; the total must be the file. A piece missing from the store, or other than its
// record, is `damaged`.
Status fetch_pieces(ObjectStore& store, const Key& key, const SavedFile& file, std::string_view damaged,
                    std::string_view incomplete, const std::function<Status(std::string_view)>& take);

}  // namespace pemrik_core::cloud_store
