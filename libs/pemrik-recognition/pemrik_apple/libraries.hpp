// The libraries this layer calls (libvips, LibRaw, Tesseract, the ffmpeg libraries, the
// speech recogniser) are opened on first use; each step opens the ones it needs here first,
// so that one that can't be loaded fails that call with its sentence instead of ending the
// program. The MCP server's pictures use it too.
#pragma once

#include "pemrik_apple/recognition.hpp"

#include <string_view>

namespace pemrik_apple {

// The library the build names `name` ("vips", "tesseract"), opened; "couldn't load a
// library: …" when it can't be.
Result<void> load_library(std::string_view name);

}  // namespace pemrik_apple
