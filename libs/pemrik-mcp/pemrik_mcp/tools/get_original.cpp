// get_original: the drive file itself rather than its text — where it is on this computer,
// its link, type and size — and, for a photo or screenshot, the picture for the app to see.
#include "pemrik_mcp/files.hpp"
#include "pemrik_mcp/picture.hpp"
#include "pemrik_mcp/summary.hpp"
#include "pemrik_mcp/tool.hpp"

#include "pemrik_core/hash.hpp"
#include "pemrik_core/render/original.hpp"
#include "pemrik_core/tools/argument_records.hpp"
#include "pemrik_core/tools/original.hpp"
#include "pemrik_core/vpath.hpp"

#include <fmt/format.h>

namespace pemrik_mcp::tools {
namespace {

// Answers content blocks rather than one text, because a picture may go along with the
// description. The text block is there on every success; the image block is added only when a
// picture was made.
CallOutcome work(const Call& call, const PathArgs& args) {
  return call.blocks([&](const Drive& drive, const Access& access) -> pemrik_core::Result<BlocksDone> {
    auto path = pemrik_core::vpath::parse(args.path);
    if (!path) return std::unexpected(path.error());
    auto original = pemrik_core::tools::get_original(drive, access, *path);
    if (!original) return std::unexpected(original.error());
    Block text{Block::Kind::Text, pemrik_core::render::original(*original), {}};
    std::optional<Block> image;
    // The result can hold a failure, a picture or neither. A failure doesn't fail the call: its
    // message becomes one more line of the text, and the app still gets the file's details. With
    // neither, the text goes out alone and unchanged.
    auto shown = picture::picture(original->file);
    if (auto* failure = std::get_if<picture::Failure>(&shown))
      text.text += fmt::format("  (the picture can't be shown: {})\n", failure->message);
    else if (auto* made = std::get_if<picture::Picture>(&shown))
      image = Block{Block::Kind::Image, pemrik_core::hash::base64(made->bytes), made->mime_type};
    // The text is moved away here, so the failure line has to be appended before this point. The
    // path handed back is the parsed one, not the argument as sent.
    BlocksDone done{{std::move(text)}, {path->str()}};
    // Added last, so the app reads the description before the picture.
    if (image) done.content.push_back(std::move(*image));
    return done;
  });
}

}  // namespace

// Built on the first call and kept for the program's life, as the list in all() holds its address.
const Tool& get_original_tool() {
  static const Tool tool = make_tool<PathArgs>({
      .name = "get_original",
      .title = "Get original file",
      .description = "The original file itself, unchanged: where it is on the user's computer and a file:// link they can open. "
            "For a photo, screenshot or other picture (JPEG, PNG, GIF, WebP, BMP, TIFF) the picture itself comes too, so "
            "you can look at it. Use it when the user wants the actual document, or to see a picture.",
      .arguments = pemrik_core::tools::path_arguments,
      .read = pemrik_core::tools::read_path_args,
      .summary = summary::get_original,
      .work = work,
  });
  return tool;
}

}  // namespace pemrik_mcp::tools
