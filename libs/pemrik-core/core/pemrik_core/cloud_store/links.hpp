// The two guards of every real path the cloud copy, the stand-in store and the originals
// kept in the cloud touch: the link check (a path must lie inside its root folder and pass
// through no symbolic link, so nothing outside the drive is read or written by accident) and
// `restore_path`, the only way a path written in a copy or an export becomes a real path. It
// also fixes which of the drive's private records a copy may carry.
#pragma once

#include "pemrik_core/error.hpp"
#include "pemrik_core/files.hpp"

#include <filesystem>
#include <string_view>

namespace pemrik_core::cloud_store {

inline constexpr std::string_view kOutsideDrive = "The file is outside the drive folder.";
inline constexpr std::string_view kThroughLinks = "Drive copies cannot read or write through links.";
inline constexpr std::string_view kInvalidCopyPath = "The copy contains an invalid file path.";
inline constexpr std::string_view kInvalidPrivatePath = "The copy contains an invalid private file path.";
inline constexpr std::string_view kUnsupportedPrivate = "The copy contains an unsupported private file.";

// Succeeds when the path lies inside the root and nothing below the root on the way is a
// symbolic link; parts that do not exist yet pass. The root itself is not examined.
Status no_links(const std::filesystem::path& root, const std::filesystem::path& path);

// Opens a file of the drive for reading from the root's descriptor, following no link below
// the root (files::open_beneath): a folder or file swapped for a link after it was listed
// fails with `kThroughLinks` instead of being read. Fstat the descriptor, not the path.
Result<files::Descriptor> open_inside(const std::filesystem::path& root, const std::filesystem::path& file);

// A failure of a path resolved from the root's descriptor (files::open_beneath and the
// writers below a root) in the link check's words: a link on the way is `kThroughLinks`, a
// path leaving the root `kOutsideDrive`; any other failure stays as it is.
Error beneath_failure(const Error& failure);

// Whether a path as a copy records it may be restored: a drive path without its leading
// slash, or ".pemrik/" and one of the private records a copy carries, each in the one
// spelling that parsing gives back. Touches no file.
Status check_copy_path(std::string_view copy_path);

// The real path of a copy path under the root, after `check_copy_path` and the link check.
Result<std::filesystem::path> restore_path(const std::filesystem::path& root, std::string_view copy_path);

}  // namespace pemrik_core::cloud_store
