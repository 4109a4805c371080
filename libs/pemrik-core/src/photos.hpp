// Photo and face search over the drive's pictures, for the MCP server's find and the Ask
// agent's find and find_person. This build has no photo index yet, so every search by what a
// picture shows or by a face answers with the sentence below.
#pragma once

#include <string_view>

namespace pemrik_core::photos {

// The answer to searches that need the photo index, which this build does not have.
inline constexpr std::string_view kPhotoSearchOff =
    "Photo search is off: this build of Pemrik has no photo or face search yet.";

}  // namespace pemrik_core::photos
