// ls: one folder of the drive as the app may see it.
#include "pemrik_mcp/server.hpp"
#include "pemrik_mcp/summary.hpp"

#include "pemrik_core/format/listing.hpp"
#include "pemrik_core/tools/ls.hpp"
#include "pemrik_core/vpath.hpp"

namespace pemrik_mcp {

CallOutcome PemrikServer::ls(const LsArgs& args) const {
  return run("ls", summary::ls(args), [&](const Drive& drive, const Access& access) -> pemrik_core::Result<TextDone> {
    auto path = pemrik_core::vpath::parse(args.path.value_or(""));
    if (!path) return std::unexpected(path.error());
    auto rows = pemrik_core::tools::ls(drive, access, *path);
    if (!rows) return std::unexpected(rows.error());
    return TextDone{pemrik_core::format::entries(*path, *rows), {}};
  });
}

}  // namespace pemrik_mcp
