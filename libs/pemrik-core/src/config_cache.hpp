// The drive's settings, shared and read only, for callers that read them on every request
// (each MCP tool call checks the app's access against them). The file is read every time;
// a text seen before gives the value parsed from it then, since parsing depends on the text
// alone, so a change on disk always shows on the next read.
#pragma once

#include "pemrik_core/config.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"

#include <memory>

namespace pemrik_core::config {

// The settings as they are on disk now, parsed and validated.
Result<std::shared_ptr<const Config>> shared_settings(const Drive& drive);

}  // namespace pemrik_core::config
