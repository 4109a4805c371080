// The part "gists": one folder per gist holding its files under their own names, read only
// when the gist's "updated_at" changed; a failed gist or file is a warning and is tried
// again next run, and the listing moves on only after a pass without failures.
#include "pemrik_sync/github/documents.hpp"
#include "pemrik_sync/github/session.hpp"
#include "pemrik_sync/unique_paths.hpp"

#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/filing/places.hpp"
#include "pemrik_core/filing/writers.hpp"
#include "pemrik_core/naming.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <algorithm>

namespace pemrik_sync::github {
namespace {

using nlohmann::json;
using pemrik_core::VPath;
namespace doc = pemrik_core::filing::doc;
namespace vpath = pemrik_core::vpath;

// A file GitHub did not send whole is copied only up to this size.
constexpr std::uint64_t kLargestFile = 10'000'000;

}  // namespace

// Unchanged gists are skipped at two levels: "since" shortens the listing itself, and the stored
// date of each listed gist decides whether its files are fetched. Drive failures end the run,
// while most GitHub failures cost only the gist or file concerned.
Result<Report> Session::gists() {
  say("Reading your gists", 0, 0);
  // The time is taken before the listing is requested, so a gist edited while this pass runs is
  // still newer than the stored point and is listed again next time.
  const std::string started = fmt::format("{:%Y-%m-%dT%H:%M:%SZ}", std::chrono::floor<std::chrono::seconds>(clock()));
  Report report;
  Query query = {{"per_page", "100"}};
  if (state_.gists_checked) query.emplace_back("since", *state_.gists_checked);
  bool cut = false;
  auto listed = github_.pages(github_.base + "/gists", query, kJson, std::nullopt, &cut);
  if (!listed) return fail(listed.error());
  auto folder = vpath::join(folder_, "gists");
  if (!folder) return fail(error::Drive{folder.error()});
  // A cut list is read again from the same point next time.
  bool complete = !cut;
  if (cut) report.warnings.push_back("GitHub's list of your gists went on past 50,000, so only the first 50,000 were read");
  const std::uint64_t count = listed->first.size();
  for (std::uint64_t i = 0; i < count; ++i) {
    const json& listed_gist = listed->first[i];
    const std::string id = text(listed_gist, "/id");
    const std::string updated = text(listed_gist, "/updated_at");
    if (id.empty()) continue;
    const auto known = state_.gists.find(id);
    if (known != state_.gists.end() && known->second.updated_at == updated) {
      ++report.unchanged;
      continue;
    }
    say("Saving gists", i, count);
    const auto encoded = path_name(id);
    Result<json> gist = encoded ? github_.json(fmt::format("{}/gists/{}", github_.base, *encoded))
                                : Result<json>(fail(error::Service{"GitHub gave a gist id that can't be used in an address"}));
    if (!gist) {
      // A lost sign-in or a stop would hit each following gist too, so these end the run instead
      // of becoming a warning.
      if (gist.error().is_sign_in_gone() || gist.error().is<error::Stopped>()) return fail(gist.error());
      report.warnings.push_back(fmt::format("gist {}: {} (will try again next time)", id, gist.error().message()));
      complete = false;
      continue;
    }
    VPath place;
    // A known gist keeps its recorded folder even when its description has changed since; only a
    // new one gets a folder named here.
    if (known != state_.gists.end()) {
      auto parsed = vpath::parse(known->second.folder);
      if (!parsed) return fail(error::Drive{parsed.error()});
      place = std::move(*parsed);
    } else {
      // The folder name is the first 80 characters of the description, else the first file's name,
      // else the id, so it is never left empty.
      std::string label = pemrik_core::unicode::first_characters(text(*gist, "/description"), 80);
      if (label.empty() && gist->contains("files") && (*gist)["files"].is_object() && !(*gist)["files"].empty()) {
        label = (*gist)["files"].begin().key();  // nlohmann keeps object keys in byte order
      }
      if (label.empty()) label = id;
      auto made = pemrik_core::filing::unique_child(*drive_, *folder, label);
      if (!made) return fail(error::Drive{made.error()});
      place = std::move(*made);
    }
    // The state keeps bare file names, while `UniquePaths` is given full paths, so the gist's
    // folder is put back in front of each name.
    std::map<std::string, std::string> stored;
    if (known != state_.gists.end()) {
      for (const auto& [name, file] : known->second.files) {
        if (file.empty()) continue;
        if (auto at = vpath::join(place, file)) stored[name] = at->str();
      }
    }
    UniquePaths names(stored);
    std::vector<std::pair<std::string, const json*>> files;
    if (gist->contains("files") && (*gist)["files"].is_object()) {
      // The name is copied but the JSON is only pointed to, so `gist` must stay alive and
      // unchanged until the loop over `files` ends.
      for (const auto& [name, file] : (*gist)["files"].items()) files.emplace_back(name, &file);
    }
    // Paths are handed out in this order, so a name that needs no change asks for its path before
    // one that `sanitize` would turn into the same name.
    std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
      return name_order(a.first, a.first) < name_order(b.first, b.first);
    });
    bool files_ok = true;
    for (const auto& [name, file] : files) {
      const std::string safe = pemrik_core::naming::sanitize(name, 150);
      auto at = names.path_for(name, [&](std::uint64_t k) -> Result<VPath> {
        auto joined = vpath::join(place, numbered_file(safe, k));
        if (!joined) return fail(error::Drive{joined.error()});
        return std::move(*joined);
      });
      if (!at) return fail(at.error());
      // A missing "truncated" counts as not truncated; only an explicit true sends the file to the
      // download below.
      const bool whole = file->is_object() && file->contains("content") && (*file)["content"].is_string() &&
                         !(file->contains("truncated") && (*file)["truncated"] == true);
      if (whole) {
        if (auto put = doc::put_file(*drive_, *at, (*file)["content"].get_ref<const std::string&>(), std::nullopt, report);
            !put) {
          return fail(error::Drive{put.error()});
        }
        continue;
      }
      // A file without a usable size is not called huge here; the limit passed to `download` then
      // decides.
      const bool huge = file->is_object() && file->contains("size") && (*file)["size"].is_number_integer() &&
                        (*file)["size"].is_number_unsigned() && (*file)["size"].get<std::uint64_t>() > kLargestFile;
      const std::string raw = text(*file, "/raw_url");
      if (huge || raw.empty()) {
        // `files_ok` stays true, since trying again would not make the file smaller. The gist
        // counts as done until GitHub gives it a new date.
        report.warnings.push_back(fmt::format("{}: too large to copy; it stays on GitHub", name));
        continue;
      }
      auto body = github_.download(raw, kLargestFile);
      if (!body) {
        if (body.error().is<error::Stopped>()) return fail(body.error());
        report.warnings.push_back(fmt::format("{}: {} (will try again next time)", name, body.error().message()));
        files_ok = false;
        continue;
      }
      // An empty optional is not a failure: it means the body went past `kLargestFile`.
      if (!*body) {
        report.warnings.push_back(fmt::format("{}: too large to copy; it stays on GitHub", name));
        continue;
      }
      if (auto put = doc::put_file(*drive_, *at, **body, std::nullopt, report); !put) {
        return fail(error::Drive{put.error()});
      }
    }
    // The record is written only after all the gist's files were tried. A return from inside the
    // loop leaves the earlier record as it was, so the gist is read again.
    GistInfo info;
    info.folder = place.str();
    // The empty date won't equal a real one from the listing, so a gist with a failed file is
    // fetched again on the next run.
    info.updated_at = files_ok ? updated : std::string();
    // Only the part after the last slash is kept: "gists/notes/a.md" is stored as "a.md", and the
    // folder is stored once beside it.
    for (const auto& [name, path] : names.paths()) info.files[name] = path.substr(path.rfind('/') + 1);
    state_.gists[id] = std::move(info);
    if (!files_ok) complete = false;
  }
  // After any failure or a cut list the old starting point stays, so the gists that were missed
  // are listed again. Those already saved are then skipped by their date.
  if (complete) state_.gists_checked = started;
  return report;
}

}  // namespace pemrik_sync::github
