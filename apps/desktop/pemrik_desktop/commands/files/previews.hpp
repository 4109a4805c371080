// What the Drive screen's preview pane and details panel read: a photo's cached small
// preview, a file's whole bytes for the window to show itself (at most 64 MiB: a picture, a
// video, or a PDF that the page draws with pdf.js), and which AI apps may read an item.
#pragma once

#include "pemrik_desktop/bodies.hpp"

#include <cstdint>

namespace pemrik_desktop {

// The largest file `preview_bytes` answers.
inline constexpr std::uint64_t kPreviewBytes = 67'108'864;

void add_preview_commands(Bodies& bodies);

}  // namespace pemrik_desktop
