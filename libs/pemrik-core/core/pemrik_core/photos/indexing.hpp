// Photo indexing: each photo file becomes one row of the photo index (its vector, stamp and
// details) or an `unreadable` row when it does not decode. Imports and the drive tools index
// one file they just wrote (`index_photo`); imports, the folder copy and the desktop bring the
// whole drive up to date (`catch_up`), downloading the model on first use; the whole-computer
// scan indexes the photos of linked folders (`index_linked`).
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/photos/index.hpp"
#include "pemrik_core/photos/model.hpp"
#include "pemrik_core/photos/pictures.hpp"
#include "pemrik_core/sqlite.hpp"
#include "pemrik_core/vpath.hpp"

#include <filesystem>

namespace pemrik_core::photos {

// The photo model's published size in millions of bytes, as the report says it.
inline constexpr double kModelMegabytes = 541.78177;

// Indexes one photo on the index it belongs to: true when a vector row was written.
// `picture`, when given, is the file decoded once for this and its preview.
Result<bool> index_one(const sqlite::Database& index, Vectors& vectors, const VPath& path, const std::filesystem::path& file,
                       LazyPicture* picture = nullptr);
// What the preview and the vector of a photo need of its picture.
Needs preview_and_vector_needs();
// One drive file just written: its preview, then its row when photo search is on and its
// model is in place (never downloaded here).
Result<bool> index_photo(const Drive& drive, const VPath& path);
// One photo of a linked or whole-computer folder, at its path on this computer.
Result<bool> index_linked(const Drive& drive, const VPath& path, const std::filesystem::path& file);
// The work of `index_linked` with the model given.
Result<bool> index_linked_with(const Drive& drive, const VPath& path, Vectors& vectors);
// Whether a linked photo is new or changed against the linked index's stamps, and worth
// reading (not over 100 MiB, not too small).
bool linked_needs_reading(const Stamps& stamps, const VPath& path, const std::filesystem::path& file);

// The whole drive, then the whole-computer folders' photos; adds to the report's count and
// one line about a model download.
Status catch_up(const Drive& drive, filing::Report& report);

}  // namespace pemrik_core::photos
