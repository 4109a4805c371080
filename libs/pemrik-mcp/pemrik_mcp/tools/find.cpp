// find: files and folders by name, kind, dates and headers below a folder the app may see,
// or, given `like`, the photos most like a description, best first.
#include "pemrik_mcp/summary.hpp"
#include "pemrik_mcp/tool.hpp"
#include "pemrik_mcp/tools/schema.hpp"

#include "pemrik_core/format/find.hpp"
#include "pemrik_core/photo_info.hpp"
#include "pemrik_core/photos/search.hpp"
#include "pemrik_core/tools/filter.hpp"
#include "pemrik_core/tools/find.hpp"
#include "pemrik_core/walk/file_filter.hpp"
#include "pemrik_core/vpath.hpp"

#include <fmt/format.h>

#include <cctype>

namespace pemrik_mcp::tools {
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

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

nlohmann::json schema_of() {
  using namespace schema;
  return object_schema(
      {{"include_archive", flag(kIncludeArchive)},
       {"path", optional_string("Folder to search under. Defaults to the whole drive.")},
       {"name", optional_string(R"(Glob on the file or folder name, case-insensitive: "*.pdf", "*invoice*", "message.md".)")},
       {"after", optional_string("Only items modified on or after this day (YYYY-MM-DD). Emails and chats carry the "
                                 "date they were sent.")},
       {"before", optional_string("Only items modified on or before this day (YYYY-MM-DD).")},
       {"kind", optional_string(R"("file" or "folder".)")},
       {"where", optional_headers(kWhere)},
       {"sort", optional_string(R"("newest" or "oldest" first, across every folder (default: by folder and name). "newest")"
                                "\nalso gives the latest email of a Gmail account that's read live, by Gmail's own "
                                "dates.")},
       {"limit", optional_count("Maximum results (default 200; 10 with `like`).")},
       {"like", optional_string(R"(Photos that look like this, best first: "a dog on a beach", "whiteboard with a diagram". Works)"
                                "\nwhen photo search is on; look at what it finds with get_original. Each photo found "
                                "shows when\nand where it was taken and with what, when it says so; after and before "
                                "go by when it was taken.")},
       {"near", optional_string(R"(With like: only photos taken near this place, as "latitude,longitude" in degrees. Photos that)"
                                "\ndon't say where they were taken are left out.")},
       {"within_km", optional_number("With near: how far from it, in km (default 25).")}});
}

CallOutcome work(const Call& call, const FindArgs& args) {
  return call.text([&](const Drive& drive, const Access& access) -> Result<TextDone> {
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
    options.limit = args.limit.value_or(args.like ? 10 : 200);
    options.after = *after;
    options.before = *before;
    options.include_archive = args.include_archive;
    options.kind = *kind;
    options.sort = *sort;
    const std::string_view like = args.like ? trimmed(*args.like) : std::string_view();
    if (!like.empty()) {
      std::optional<pemrik_core::Near> near;
      if (args.near && !trimmed(*args.near).empty()) {
        auto parsed = pemrik_core::Near::parse(*args.near, args.within_km);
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

}  // namespace

const Tool& find_tool() {
  static const Tool tool = make_tool<FindArgs>({
      .name = "find",
      .title = "Find files",
      .description = "Find files or folders by name and/or date, like `find`. Use it to narrow down before grep or cat. With "
            "`like`, finds photos by what's in them.",
      .schema = schema_of,
      .read = read_find_args,
      .summary = summary::find,
      .work = work,
  });
  return tool;
}

}  // namespace pemrik_mcp::tools
