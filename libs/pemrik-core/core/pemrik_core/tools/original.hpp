// Handing over a drive file itself rather than its text: where it is on this computer, its
// file link, media type and size. The MCP server's get-original tool and the desktop's
// open-original and preview commands call it; originals kept only in the cloud copy are
// fetched first, with progress reported to the caller.
#pragma once

#include "pemrik_core/access.hpp"
#include "pemrik_core/cloud_store/manifest.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/vpath.hpp"

#include <cstdint>
#include <filesystem>
#include <string>

namespace pemrik_core::tools {

struct Original {
  VPath path;
  std::filesystem::path file;
  std::string link;
  std::string mime;
  std::uint64_t size = 0;
  bool operator==(const Original&) const = default;
};

Result<Original> get_original_with_progress(const Drive& drive, const Access& access, const VPath& path,
                                            const cloud_store::ProgressSink& progress);
Result<Original> get_original(const Drive& drive, const Access& access, const VPath& path);

}  // namespace pemrik_core::tools
