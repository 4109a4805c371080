// cat: a window of numbered lines of one file's text, with a first line saying when the text
// was extracted from a document or read live from a service.
#include "pemrik_mcp/summary.hpp"
#include "pemrik_mcp/tool.hpp"
#include "pemrik_mcp/tools/schema.hpp"

#include "pemrik_core/format/read.hpp"
#include "pemrik_core/tools/cat.hpp"
#include "pemrik_core/vpath.hpp"

namespace pemrik_mcp::tools {
namespace {

nlohmann::json schema_of() {
  using namespace schema;
  return object_schema(
      {{"path", required_string("File to read. For PDFs and Office documents this returns the extracted text.")},
       {"offset", optional_count("First line to return, starting at 1.")},
       {"limit", optional_count("Number of lines to return (default 400).")}},
      {"path"});
}

CallOutcome work(const Call& call, const CatArgs& args) {
  return call.text([&](const Drive& drive, const Access& access) -> pemrik_core::Result<TextDone> {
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

}  // namespace

const Tool& cat_tool() {
  static const Tool tool = make_tool<CatArgs>({
      .name = "cat",
      .title = "Read file",
      .description = "Read a file's text with line numbers, like `cat`. Long files come in windows: pass offset to read on.",
      .schema = schema_of,
      .read = read_cat_args,
      .summary = summary::cat,
      .work = work,
  });
  return tool;
}

}  // namespace pemrik_mcp::tools
