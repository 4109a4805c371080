// Where a picture file keeps its EXIF metadata: the block that each container holds (JPEG's
// APP1 segment, PNG's eXIf chunk, WebP's EXIF chunk, a TIFF file itself, HEIF's Exif item).
// Photo details read it; nothing else of the picture is read.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pemrik_core::exif {

// The largest TIFF file whose directories are read for its details.
inline constexpr std::uint64_t kMaxTiffBlock = std::uint64_t{64} << 20;

// The EXIF block of a picture file with the "Exif\0\0" header in front, as the EXIF reader
// takes it; none for a file of another kind, without a block, or that cannot be read.
std::optional<std::string> exif_block(const std::filesystem::path& file);
// The same for a picture's first bytes (JPEG, PNG, WebP and TIFF; not HEIF, which needs the
// file).
std::optional<std::string> exif_block_of(std::string_view bytes);

}  // namespace pemrik_core::exif
