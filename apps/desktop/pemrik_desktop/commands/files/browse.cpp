/*
 * Answers the page's reading requests by calling the core's tools and turning their results into
 * JSON. Listing, reading text and showing details each get their path from with_path and read as
 * the owner. Searching has no path, so it takes the drive from the app state itself, and
 * search_access settles first what it may look through. Failures of the core pass through err to
 * become the answer's sentence.
 */
#include "pemrik_desktop/commands/files/browse.hpp"

#include "pemrik_desktop/app_state.hpp"
#include "pemrik_desktop/commands/files/frame.hpp"
#include "pemrik_desktop/desktop.hpp"
#include "pemrik_desktop/errors.hpp"
#include "pemrik_desktop/reply.hpp"

#include "pemrik_core/access.hpp"
#include "pemrik_core/live/timings.hpp"
#include "pemrik_core/tools/cat.hpp"
#include "pemrik_core/tools/ls.hpp"
#include "pemrik_core/tools/search_box.hpp"
#include "pemrik_core/tools/stat.hpp"
#include "pemrik_core/walk/results.hpp"

namespace pemrik_desktop {
namespace {

using nlohmann::ordered_json;
using pemrik_core::Access;
using pemrik_core::Drive;
using pemrik_core::VPath;

// The hits a search answers at most.
constexpr std::uint64_t kSearchHits = 25;

Answer list(Desktop& desktop, const Arguments& args) {
  return with_path(desktop, args, [](const Drive& drive, const VPath& path) {
    auto entries = pemrik_core::tools::ls(drive, Access::owner(), path);
    if (!entries) return Answer::error(err(entries.error()));
    // Made an array from the start, so an empty folder answers [] where a default JSON value would
    // answer null.
    ordered_json out = ordered_json::array();
    for (const auto& entry : *entries) out.push_back(pemrik_core::walk::to_json(entry));
    return json_answer(out);
  });
}

Answer read_text(Desktop& desktop, const Arguments& args) {
  // A missing offset goes on as 1, not 0, and a missing limit as 0; `cat` gives both their
  // meaning.
  const auto offset = args.maybe<std::uint64_t>("offset").value_or(1);
  const auto limit = args.maybe<std::uint64_t>("limit").value_or(0);
  return with_path(desktop, args, [&](const Drive& drive, const VPath& path) {
    auto text = pemrik_core::tools::cat(drive, Access::owner(), path, offset, limit);
    if (!text) return Answer::error(err(text.error()));
    return json_answer(pemrik_core::walk::to_json(*text));
  });
}

Answer details(Desktop& desktop, const Arguments& args) {
  return with_path(desktop, args, [](const Drive& drive, const VPath& path) {
    auto stat = pemrik_core::tools::stat(drive, Access::owner(), path);
    if (!stat) return Answer::error(err(stat.error()));
    return json_answer(pemrik_core::walk::to_json(*stat));
  });
}

// The owner's access, or one that searches only the chosen vaults.
pemrik_core::Result<Access> search_access(const std::vector<std::string>& vaults) {
  // No vaults means no narrowing. search_drive turns a missing `vaults` into an empty list, so
  // both cases search with the owner's full access.
  if (vaults.empty()) return Access::owner();
  // The narrowing is expressed as an app's rights: one allowed path per chosen vault, with nothing
  // denied.
  pemrik_core::access::AppRights rights{.id = "you", .name = "You", .allow = {}, .deny = {}};
  for (const auto& id : vaults) {
    // Each id is joined as a name below the empty path, not parsed as a path. One refused id fails
    // the whole search instead of being skipped, so the person never gets results from fewer
    // vaults than they chose without being told.
    auto vault = pemrik_core::vpath::join(VPath{}, id);
    if (!vault) return std::unexpected(vault.error());
    rights.allow.push_back(std::move(*vault));
  }
  return Access::of_app(std::move(rights));
}

Answer search_drive(Desktop& desktop, const Arguments& args) {
  auto drive = desktop.state().drive();
  // The state's error is already a sentence; the core's errors below need err first.
  if (!drive) return Answer::error(drive.error());
  auto access = search_access(args.maybe<std::vector<std::string>>("vaults").value_or(std::vector<std::string>{}));
  if (!access) return Answer::error(err(access.error()));
  // The archive is left out unless the page asks for it: a missing `includeArchive` counts as
  // false.
  auto found = pemrik_core::tools::search_with_archive(*drive, *access, args.get<std::string>("query"), kSearchHits,
                                                        args.maybe<bool>("includeArchive").value_or(false));
  // The live sources' timings are kept whatever the search gave; failing to keep them is no failure.
  (void)pemrik_core::live::save_timings(*drive);
  if (!found) return Answer::error(err(found.error()));
  return json_answer(pemrik_core::tools::to_json(*found));
}

}  // namespace

void add_browse_commands(Bodies& bodies) {
  bodies.add("list", {list, true});
  bodies.add("read_text", {read_text, true});
  bodies.add("details", {details, true});
  bodies.add("search_drive", {search_drive, true});
}

}  // namespace pemrik_desktop
