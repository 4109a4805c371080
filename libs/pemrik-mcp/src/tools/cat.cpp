// cat: a window of numbered lines of one file's text, with a first line saying when the text
// was extracted from a document or read live from a service.
#include "pemrik_mcp/server.hpp"
#include "pemrik_mcp/summary.hpp"

#include "pemrik_core/format/read.hpp"
#include "pemrik_core/tools/cat.hpp"
#include "pemrik_core/vpath.hpp"

namespace pemrik_mcp {

CallOutcome PemrikServer::cat(const CatArgs& args) const {
  return run("cat", summary::cat(args), [&](const Drive& drive, const Access& access) -> pemrik_core::Result<TextDone> {
    using pemrik_core::walk::TextSource;
    auto path = pemrik_core::vpath::parse(args.path);
    if (!path) return std::unexpected(path.error());
    auto window = pemrik_core::tools::cat(drive, access, *path, args.offset.value_or(1), args.limit.value_or(0));
    if (!window) return std::unexpected(window.error());
    std::string text;
    if (window->source == TextSource::Extracted) text = "(text extracted from the original file)\n";
    if (window->source == TextSource::Live) text = "(read live from the service just now)\n";
    text += pemrik_core::format::cat(*window, true);
    return TextDone{std::move(text), {path->str()}};
  });
}

}  // namespace pemrik_mcp
