// The saving step of a one-time upload: once the bytes have arrived, the file is added for
// the app that asked for the link, exactly as add_file would add it, and the attempt is
// written to the activity log with its size.
#pragma once

#include "pemrik_mcp/http/state.hpp"

#include "pemrik_core/drive.hpp"
#include "pemrik_core/vpath.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pemrik_mcp::http {

// The drive work of adding a file for an app: where it goes, which names and contents are
// refused, and the drive path it got.
using AddFile = std::function<pemrik_core::Result<pemrik_core::vpath::VPath>(
    const pemrik_core::Drive& drive, std::string_view client, std::string_view name, std::string_view bytes,
    const std::optional<std::string>& folder)>;

// The saving step over that work: "Saved the file as {} ({})" or the refusal, one activity
// entry "add_file {name} ({size}, uploaded)" either way.
SaveUpload saving_step(AddFile add_file);

// The saving step over the drive's own add-file work.
SaveUpload add_to_drive();

}  // namespace pemrik_mcp::http
