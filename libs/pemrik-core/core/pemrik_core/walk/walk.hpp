// The walk over the files of a drive folder that every search, scan and total uses: it shows
// an AI app only what its access lets it see, deciding once per folder what the app may do
// there; the owner's access sees every drive file and folder. The disk below it is reached
// through `disk`.
#pragma once

#include "pemrik_core/access.hpp"
#include "pemrik_core/disk.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/modes.hpp"
#include "pemrik_core/vpath.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_core::walk {

using disk::Metadata;
using disk::WalkItem;

// What an access lets a walk do at one place, decided once for a folder and handed down to
// the entries in it: an entry differs from its folder only where an allowed or denied path
// or a storage mode names that entry or a place below it.
struct Standing {
  bool owner = true;
  bool denied = false;
  bool allowed = true;
  bool on_way = true;
  std::optional<modes::Mode> mode = modes::Mode::Active;  // absent when the modes could not be read
  std::vector<std::string> below;  // folded names one level down that a rule leads into

  // Not pruned by the walk (`denied_at` / `on_way_to_allowed`).
  bool entered() const { return owner || (!denied && on_way); }
  // `Access::can_see_in`, `Access::can_search_in`.
  bool can_see() const;
  // `Access::can_read_in`.
  bool can_read() const;
  bool can_search(bool include_archive) const;
};

// The standing at a path, from the access checks themselves.
Standing standing_at(const Drive& drive, const Access& access, const VPath& path);
// The standing of the entry `name` (already joined into `path`) of a folder whose standing
// is `folder`: the folder's own unless a rule names the entry, else worked out afresh.
Standing entry_standing(const Drive& drive, const Access& access, const Standing& folder, const VPath& path);
// The same by the entry's name alone where no rule names it (the folder's own standing, no
// path needed); absent where it must be worked out afresh from the entry's path.
std::optional<Standing> inherited_standing(const Standing& folder, std::string_view name);

// A lazy walk below a folder: the disk's walk (`disk::Walk`), with folders outside an app's
// allowed paths or under its denied paths not entered and what the app may not see passed
// over.
class Walk {
public:
  Walk(const Drive& drive, Access access, const VPath& folder);

  // The next item, or absent at the end.
  std::optional<WalkItem> next();

  disk::WalkIterator<Walk> begin() { return disk::WalkIterator<Walk>(this); }
  disk::WalkIterator<Walk> end() { return disk::WalkIterator<Walk>(); }

private:
  const Drive* drive_;
  Access access_;
  disk::Walk disk_;
  std::vector<Standing> standings_;  // of the folders the walk is in, the start folder first
};

Walk walk(const Drive& drive, const Access& access, const VPath& folder);

}  // namespace pemrik_core::walk
