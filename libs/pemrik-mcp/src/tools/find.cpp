// find: files and folders by name, kind, dates and headers below a folder the app may see,
// or, given `like`, the photos most like a description, best first.
#include "pemrik_mcp/server.hpp"
#include "pemrik_mcp/summary.hpp"

#include "pemrik_core/format/find.hpp"
#include "pemrik_core/photo_info.hpp"
#include "pemrik_core/photos/search.hpp"
#include "pemrik_core/tools/filter.hpp"
#include "pemrik_core/tools/find.hpp"
#include "pemrik_core/walk/file_filter.hpp"
#include "pemrik_core/vpath.hpp"

#include <fmt/format.h>

#include <cctype>

namespace pemrik_mcp {
namespace {

using pemrik_core::Result;
using pemrik_core::walk::Kind;

// "" is either kind; the text is compared exactly.
Result<std::optional<Kind>> read_kind(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  if (*text == "file") return Kind::File;
  if (*text == "folder" || *text == "dir" || *text == "directory") return Kind::Folder;
  return pemrik_core::fail(pemrik_core::error::Pattern{
      fmt::format("kind is \"file\" or \"folder\", not {}", pemrik_core::error::quote(*text))});
}

// Strips whitespace from both ends without copying: the result is a view into the caller's
// characters, so it can be used only while they live. Text of nothing but spaces comes back empty.
// The cast to unsigned char is needed because std::isspace is undefined for a negative char, which
// a UTF-8 byte can be.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

}  // namespace

// Reads kind, path, after, before and sort in that order and stops at the first one that fails, so
// a call with several bad values reports just the earliest, before either search starts. Both
// searches share the one options object.
CallOutcome PemrikServer::find(const FindArgs& args) const {
  return run("find", summary::find(args), [&](const Drive& drive, const Access& access) -> Result<TextDone> {
    auto kind = read_kind(args.kind);
    if (!kind) return std::unexpected(kind.error());
    auto path = pemrik_core::vpath::parse(args.path.value_or("/"));
    if (!path) return std::unexpected(path.error());
    auto after = pemrik_core::tools::read_day(args.after);
    if (!after) return std::unexpected(after.error());
    auto before = pemrik_core::tools::read_day(args.before);
    if (!before) return std::unexpected(before.error());
    auto sort = pemrik_core::walk::parse_sort(args.sort.value_or(""));
    if (!sort) return std::unexpected(sort.error());
    pemrik_core::tools::FindOptions options;
    options.path = *path;
    if (args.where)
      for (const auto& [name, text] : *args.where) options.headers.emplace_back(name, text);
    options.name = args.name;
    // A given limit is passed on as it stands; without one, a call with like asks for 10 results
    // and a call without it for 200.
    options.limit = args.limit.value_or(args.like ? 10 : 200);
    options.after = *after;
    options.before = *before;
    options.include_archive = args.include_archive;
    options.kind = *kind;
    options.sort = *sort;
    const std::string_view like = args.like ? trimmed(*args.like) : std::string_view();
    // A missing or blank like ends up as an empty view here and falls through to the search by
    // name, kind and dates below.
    if (!like.empty()) {
      std::optional<pemrik_core::Near> near;
      // near and within_km are read only in this branch. A blank near counts as none, so it
      // doesn't reach the parser and fail there.
      if (args.near && !trimmed(*args.near).empty()) {
        auto parsed = pemrik_core::Near::parse(*args.near, args.within_km);
        // This parser's error is wrapped in a Pattern error here, while the other readers' errors
        // are passed on unchanged.
        if (!parsed) return pemrik_core::fail(pemrik_core::error::Pattern{parsed.error()});
        near = *parsed;
      }
      auto photos = pemrik_core::photos::find_like(drive, access, options, like, near);
      if (!photos) return std::unexpected(photos.error());
      std::vector<std::string> paths;
      for (const auto& entry : photos->entries) paths.push_back(entry.path.str());
      return TextDone{fmt::format("Photos most like {}, best first:\n{}", pemrik_core::error::quote(like),
                                  pemrik_core::format::find(*photos)),
                      std::move(paths)};
    }
    auto result = pemrik_core::tools::find(drive, access, options);
    if (!result) return std::unexpected(result.error());
    return TextDone{pemrik_core::format::find(*result), {}};
  });
}

}  // namespace pemrik_mcp
