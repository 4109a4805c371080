// stat: the details of one file or folder the app may see.
#include "pemrik_mcp/server.hpp"
#include "pemrik_mcp/summary.hpp"

#include "pemrik_core/format/details.hpp"
#include "pemrik_core/tools/stat.hpp"
#include "pemrik_core/vpath.hpp"

namespace pemrik_mcp {

CallOutcome PemrikServer::stat(const PathArgs& args) const {
  return run("stat", summary::stat(args), [&](const Drive& drive, const Access& access) -> pemrik_core::Result<TextDone> {
    auto path = pemrik_core::vpath::parse(args.path);
    if (!path) return std::unexpected(path.error());
    auto details = pemrik_core::tools::stat(drive, access, *path);
    if (!details) return std::unexpected(details.error());
    return TextDone{pemrik_core::format::stat(*details), {}};
  });
}

}  // namespace pemrik_mcp
