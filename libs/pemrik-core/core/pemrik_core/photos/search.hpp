// Text-to-photo search: the photos of the drive and of its linked and whole-computer folders
// that look most like a description, best first, as a find result. The find tools of the MCP
// server and the Ask agent call `find_like`; the face search re-sorts a person's photos by a
// description with `likeness`.
#pragma once

#include "pemrik_core/access.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/photo_info.hpp"
#include "pemrik_core/tools/find.hpp"
#include "pemrik_core/vpath.hpp"

#include <map>
#include <optional>
#include <string_view>
#include <vector>

namespace pemrik_core::photos {

inline constexpr std::string_view kPhotoSearchOff =
    "photo search is off: turn on photo_search in Settings \u2192 Features (it indexes the photos right away)";
inline constexpr std::string_view kModelNotReady =
    "photo search isn't ready yet: its model is still downloading (or, where photo search was turned on in the "
    "settings file, downloads at the next import)";
// After a download that failed, with its sentence: the next import or folder scan tries again.
inline constexpr std::string_view kModelFailed =
    "photo search isn't ready: its model couldn't be downloaded ({}) \u2014 Pemrik tries again at the next import or "
    "folder scan";
// Without a limit, a photo search answers this many photos.
inline constexpr std::uint64_t kDefaultLimit = 10;

// The photos most like the description below the options' folder that the access may search,
// filtered by name, kind, taken day (else the file's own dates) and place.
Result<tools::FindResult> find_like(const Drive& drive, const Access& access, const tools::FindOptions& options,
                                    std::string_view description, const std::optional<Near>& near);

// The score of each listed path that has a stored vector; none when photo search is off or
// its model is not downloaded.
Result<std::optional<std::map<VPath, float>>> likeness(const Drive& drive, const std::vector<VPath>& paths,
                                                       std::string_view description);

}  // namespace pemrik_core::photos
