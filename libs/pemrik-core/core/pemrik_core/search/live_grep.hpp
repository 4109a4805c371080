// The live half of the drive's text search: what a search does when its path is not a drive
// file or folder (one live document, a live folder, a path that only leads down to live
// mounts), and the search of the live mounts at and below the searched folder after the
// drive files. `search::grep` calls both; the mounts answer through the live cache.
#pragma once

#include "pemrik_core/access.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/live/source.hpp"
#include "pemrik_core/search/search.hpp"
#include "pemrik_core/walk/file_filter.hpp"
#include "pemrik_core/glob.hpp"

#include <cstdint>

namespace pemrik_core::search {

// The most hits asked of one live place.
inline constexpr std::uint64_t kLiveHits = 25;

// Whether a live document passes the filter: its date (the first ten characters of its date
// text) inside the span, and its header fields meeting the header conditions.
bool live_ok(const walk::FileFilter& filter, const live::LiveDoc& document);

// What the path route decided: the search is over (one live document was searched, or there
// was nothing the app may search), or it goes on with no drive files.
enum class LiveRoute { Done, NoDriveFiles };

// The search of a path that is not a drive file or folder the access can see. A path outside
// every mount, not visible or not leading to one, is `NotFound`; the one live document named
// by the path is searched into `run`, and an error reading it is the answer.
Result<LiveRoute> grep_live_path(const Drive& drive, const Access& access, GrepRun& run, const glob::Glob* glob);

// Asks each live mount at or below the searched folder to search itself (at most 25 hits a
// place) and searches the texts it answers into `run`, after the drive files. Errors of live
// sources skip the place or the hit and are noted in the result; Stop is a cap reached.
Result<GrepRun::Next> grep_live(const Drive& drive, const Access& access, GrepRun& run, const glob::Glob* glob);

}  // namespace pemrik_core::search
