// The link check that guards every real path the cloud copy, the stand-in store and the
// originals kept in the cloud touch: a path must lie inside its root folder and pass
// through no symbolic link, so nothing outside the drive is read or written by accident.
#pragma once

#include "pemrik_core/error.hpp"

#include <filesystem>
#include <string_view>

namespace pemrik_core::location {

inline constexpr std::string_view kOutsideDrive = "The file is outside the drive folder.";
inline constexpr std::string_view kThroughLinks = "Drive copies cannot read or write through links.";

// Succeeds when the path lies inside the root and nothing below the root on the way is a
// symbolic link; parts that do not exist yet pass. The root itself is not examined.
Status no_links(const std::filesystem::path& root, const std::filesystem::path& path);

}  // namespace pemrik_core::location
