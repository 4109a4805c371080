// Previews: one small JPEG per distinct photo content (at most 512 × 512 pixels and 40,960
// bytes), kept in `.pemrik/previews` under the photo's content id, where the desktop reads
// them; it stays after the photo's original moved to the cloud copy. Photo indexing makes
// them; the desktop's photo preview reads them.
#pragma once

#include "pemrik_core/access.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/photos/pictures.hpp"
#include "pemrik_core/vpath.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace pemrik_core::photos {

inline constexpr std::uint32_t kPreviewSide = 512;
inline constexpr std::size_t kMaxPreviewBytes = 40960;

// Makes the preview of a drive photo unless it exists: true when one was written, false when
// there was nothing to do or the photo can't be previewed. `picture`, when given, is the
// photo's file decoded once for this and its vector.
Result<bool> make_preview(const Drive& drive, const VPath& path, LazyPicture* picture = nullptr);
// The preview's bytes, or none when there is none yet; a path the caller may not read is
// answered as a missing one.
Result<std::optional<std::string>> preview(const Drive& drive, const Access& access, const VPath& path);

// The sides of the preview of a picture of these sides: fitted into 512 × 512.
std::array<std::uint32_t, 2> preview_size(std::uint32_t width, std::uint32_t height);
// The JPEG of a preview: the picture scaled to fit 512 × 512 (each source pixel counted into
// one target pixel), RGB, at the first quality of 80, 65, 50 and 35 that fits 40,960 bytes,
// halved again until one does.
Result<std::string> preview_jpeg(const Picture& picture);
// A picture scaled to exactly width × height the fast way: each target pixel the mean of the
// source pixels that fall in it (the nearest one when enlarging); RGB out.
Picture thumbnail(const Picture& picture, std::uint32_t width, std::uint32_t height);

}  // namespace pemrik_core::photos
