// The rules every face operation applies to its input: which names are photos, where a
// photo's bytes live and who may see them, size limits, base64 pictures handed in by AI apps
// and the desktop, size variants of one picture, and the checked, ordered faces of a picture
// (a photo's content is known by its SHA-256, from hash.hpp). Face indexing, faces in a query photo, face search and naming use these.
#pragma once

#include "pemrik_core/access.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/photos/pictures.hpp"
#include "pemrik_core/vpath.hpp"

#include "pemrik_embed/faces.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pemrik_core::faces {

inline constexpr std::uint64_t kMaxPhoto = 104'857'600;
inline constexpr std::size_t kMaxBase64 = 139'810'136;
inline constexpr std::string_view kTooLarge = "choose a photo smaller than 100 MB";

bool photo(const VPath& path);
// The regular file (not a link) holding a drive or linked photo.
std::optional<std::filesystem::path> photo_path(const Drive& drive, const VPath& path, bool linked);
// A hidden photo is answered as a missing one.
Result<std::string> read_photo(const Drive& drive, const Access& access, const VPath& path);
bool visible(const Drive& drive, const Access& access, const VPath& path, bool include_archive);
Result<photos::Picture> picture(std::string_view bytes);
Result<std::string> image_mime(std::string_view bytes);
Result<std::string> decode_image(std::string_view text);
std::string sizes_key(const VPath& path);
// The model's faces, checked, normalised and ordered by box area, largest first.
Result<std::vector<pemrik_embed::faces::Face>> detect_in(const pemrik_embed::faces::FaceModel& model,
                                                         const photos::Picture& picture);

}  // namespace pemrik_core::faces
