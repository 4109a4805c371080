// cat: a window of numbered lines of one file's text, with a first line saying when the text
// was extracted from a document or read live from a service.
#include "pemrik_mcp/summary.hpp"
#include "pemrik_mcp/tool.hpp"

#include "pemrik_core/render/read.hpp"
#include "pemrik_core/tools/argument_records.hpp"
#include "pemrik_core/tools/cat.hpp"

namespace pemrik_mcp::tools {
namespace {

CallOutcome work(const Call& call, const CatArgs& args) {
  return call.text([&](const Drive& drive, const Access& access) -> pemrik_core::Result<TextDone> {
    using pemrik_core::walk::TextSource;
    // Without a limit, the reader's own window.
    auto asked = pemrik_core::tools::cat_window(args, 0);
    if (!asked) return std::unexpected(asked.error());
    auto window = pemrik_core::tools::cat(drive, access, asked->path, asked->offset, asked->lines);
    if (!window) return std::unexpected(window.error());
    std::string text;
    if (window->source == TextSource::Extracted) text = "(text extracted from the original file)\n";
    if (window->source == TextSource::Live) text = "(read live from the service just now)\n";
    if (text.empty())
      text = pemrik_core::render::cat(*window, true);
    else
      text += pemrik_core::render::cat(*window, true);
    return TextDone{std::move(text), {asked->path.str()}};
  });
}

}  // namespace

const Tool& cat_tool() {
  static const Tool tool = make_tool<CatArgs>({
      .name = "cat",
      .title = "Read file",
      .description = "Read a file's text with line numbers, like `cat`. Long files come in windows: pass offset to read on.",
      .arguments = pemrik_core::tools::cat_arguments,
      .read = pemrik_core::tools::read_cat_args,
      .summary = summary::cat,
      .work = work,
  });
  return tool;
}

}  // namespace pemrik_mcp::tools
