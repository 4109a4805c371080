// Where items land in a vault: the drive folder of one source and account, a child of a
// folder under a name not yet taken, and the Markdown file named after a stem. Importers,
// syncs, the browser-history filing and the account records call these.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/vpath.hpp"

#include <functional>
#include <string_view>

namespace pemrik_core::state {
class SourceState;
}

namespace pemrik_core::filing {

// The drive folder of one source: vault, service, account (made safe, 120 bytes).
Result<VPath> source_folder(const Drive& drive, std::string_view vault, std::string_view service,
                            std::string_view account);
// A child of the folder that does not exist yet, named after `wanted` made safe. With `kept`,
// a place one of its items records is taken too: a run stopped after keeping an item's place
// and before writing it there leaves that place to the item. With `claimed`, a drive path it
// says yes to (one a write in progress will take) is taken too.
Result<VPath> unique_child(const Drive& drive, const VPath& folder, std::string_view wanted,
                           const state::SourceState* kept = nullptr,
                           const std::function<bool(std::string_view path)>& claimed = {});
// The Markdown file named after the stem (made safe, 120 bytes) in the folder.
Result<VPath> md_path(const VPath& folder, std::string_view stem);

}  // namespace pemrik_core::filing
