// find: files and folders by name, kind, dates and headers below a folder the app may see,
// or, given `like`, the photos most like a description, best first.
#include "pemrik_mcp/summary.hpp"
#include "pemrik_mcp/tool.hpp"

#include "pemrik_core/render/find.hpp"
#include "pemrik_core/photos/search.hpp"
#include "pemrik_core/tools/argument_records.hpp"
#include "pemrik_core/tools/find.hpp"

#include <fmt/format.h>

namespace pemrik_mcp::tools {
namespace {

constexpr pemrik_core::tools::FindDefaults kDefaults{.limit = 200, .photos = 10};

// Runs one of two searches in the server's frame and answers one text. Each step's error is
// returned at once, so nothing is rendered from a failed search.
CallOutcome work(const Call& call, const FindArgs& args) {
  return call.text([&](const Drive& drive, const Access& access) -> pemrik_core::Result<TextDone> {
    // Settles the arguments together with kDefaults and can refuse them, before the drive is
    // searched.
    auto found = pemrik_core::tools::find_call(args, kDefaults);
    if (!found) return std::unexpected(found.error());
    // The settled `like`, not args.like, picks the search: when it is empty the ordinary find
    // below runs. Both searches take the same found->options.
    if (!found->like.empty()) {
      auto photos = pemrik_core::photos::find_like(drive, access, found->options, found->like, found->near);
      if (!photos) return std::unexpected(photos.error());
      std::vector<std::string> paths;
      // The paths are copied out as strings, since the entries themselves are still needed for the
      // rendering below.
      for (const auto& entry : photos->entries) paths.push_back(entry.path.str());
      return TextDone{fmt::format("Photos most like {}, best first:\n{}", pemrik_core::error::quote(found->like),
                                  pemrik_core::render::find(*photos)),
                      std::move(paths)};
    }
    auto result = pemrik_core::tools::find(drive, access, found->options);
    if (!result) return std::unexpected(result.error());
    // The path list stays empty here: only the photo search names the files it found beside its
    // text.
    return TextDone{pemrik_core::render::find(*result), {}};
  });
}

}  // namespace

const Tool& find_tool() {
  static const Tool tool = make_tool<FindArgs>({
      .name = "find",
      .title = "Find files",
      .description = "Find files or folders by name and/or date, like `find`. Use it to narrow down before grep or cat. With "
            "`like`, finds photos by what's in them.",
      .arguments = pemrik_core::tools::find_arguments,
      .read = pemrik_core::tools::read_find_args,
      .summary = summary::find,
      .work = work,
  });
  return tool;
}

}  // namespace pemrik_mcp::tools
