// The session's frame (open, dispatch, save after each part, finish) and the parts
// "repos" and "starred"; "issues" and "gists" have files of their own.
#include "pemrik_sync/github/session.hpp"

#include "pemrik_sync/github/documents.hpp"
#include "pemrik_sync/state.hpp"
#include "pemrik_sync/syncer.hpp"
#include "pemrik_sync/unique_paths.hpp"

#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/filing/places.hpp"
#include "pemrik_core/filing/writers.hpp"
#include "pemrik_core/naming.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

namespace pemrik_sync::github {
namespace {

using nlohmann::json;
using pemrik_core::VPath;
namespace doc = pemrik_core::filing::doc;
namespace vpath = pemrik_core::vpath;

// A README past this is cut, with a note where the rest is.
constexpr std::uint64_t kReadmeCut = 200'000;
// Added after the cut, so a shortened README ends up longer than the limit by this note.
constexpr std::string_view kReadmeRest = "\n\n(The rest of the README is on GitHub.)";

// The README's text: bad UTF-8 replaced, cut at a character boundary at the limit.
std::string readme_text(std::string_view bytes, bool cut) {
  // Repair comes before measuring because replacing bad bytes can change the length. That is why
  // the size is checked as well as the fetch's own cut flag.
  std::string text = pemrik_core::unicode::valid_utf8(bytes);
  if (text.size() > kReadmeCut || cut) {
    // Steps back while the byte at the cut continues a character. With a two-byte character at
    // 199,999 and 200,000, the end moves to 199,999 and the whole character is dropped. When the
    // end equals the size, the string's terminating zero stops the loop at once.
    std::size_t end = std::min<std::size_t>(text.size(), kReadmeCut);
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    text += kReadmeRest;
  }
  return text;
}

// "/repos/{owner}/{name}/readme", each name encoded; nothing for a name that could reach
// another path.
std::optional<std::string> readme_address(std::string_view base, std::string_view full_name) {
  // Splits at the first slash and encodes the two halves separately, so the slash between them
  // stays a path separator. Either half being refused refuses the whole address.
  const auto slash = full_name.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const auto owner = path_name(full_name.substr(0, slash));
  const auto name = path_name(full_name.substr(slash + 1));
  if (!owner || !name) return std::nullopt;
  return fmt::format("{}/repos/{}/{}/readme", base, *owner, *name);
}

}  // namespace

std::span<const Session::Part> Session::parts() {
  // Static storage keeps the returned span valid after the call.
  static constexpr Part kParts[] = {
      {"repos", &Session::repos},
      {"issues", &Session::issues},
      {"gists", &Session::gists},
      {"starred", &Session::starred},
  };
  return kParts;
}


// Writes the document first and updates the info only on success. The fingerprint is of the
// trimmed README; repos() later compares it with the text read back from the document to see
// whether that text is still what was filed here.
Status Session::file_repo(const json& repo, const VPath& path, std::string_view readme, RepoInfo& info,
                          Report& report) {
  const doc::Doc document = repo_doc(repo, readme);
  if (auto written = doc::put_text(*drive_, path, document.render(), std::nullopt, report); !written) {
    return fail(error::Drive{written.error()});
  }
  info.readme_hash = state::fingerprint(pemrik_core::unicode::trim(readme));
  info.path = path.str();
  return {};
}

// Lists the owned repositories, settles each one's path, reuses or downloads its README and files
// the document. A README problem usually becomes a warning, while drive errors, a lost sign-in or
// a stop end the part. Entries for repositories absent from the list are left alone, in the state
// and on the drive.
Result<Report> Session::repos() {
  Report report;
  say("Reading your repos", 0, 0);
  bool cut = false;
  auto listed = github_.pages(github_.base + "/user/repos",
                              {{"affiliation", "owner"}, {"per_page", "100"}, {"sort", "full_name"}}, kJson,
                              std::nullopt, &cut);
  if (!listed) return fail(listed.error());
  if (cut) report.warnings.push_back("GitHub's list of your repos went on past 50,000, so only the first 50,000 were read");
  auto& list = listed->first;
  // Paths are handed out in list order, so a fixed order keeps the numbering of same-named
  // repositories from depending on how GitHub listed them.
  std::stable_sort(list.begin(), list.end(), [](const json& a, const json& b) {
    return name_order(text(a, "/name"), text(a, "/full_name")) < name_order(text(b, "/name"), text(b, "/full_name"));
  });
  auto folder = vpath::join(folder_, "repos");
  if (!folder) return fail(error::Drive{folder.error()});

  for (const auto& repo : list) {
    const std::string id = repo_id(repo);
    const std::string full = text(repo, "/full_name");
    // Moves an entry stored under the full name to the repository's id. This has to come before
    // the stored paths are collected, or the repository would look new and lose its path and
    // README details.
    if (id != full && !state_.repos.contains(id)) {
      if (const auto old = state_.repos.find(full); old != state_.repos.end()) {
        // Taken out before the erase, which invalidates the iterator.
        RepoInfo moved = std::move(old->second);
        state_.repos.erase(old);
        state_.repos[id] = std::move(moved);
      }
    }
  }
  std::map<std::string, std::string> stored;
  for (const auto& [key, info] : state_.repos) {
    if (!info.path.empty()) stored[key] = info.path;
  }
  // Seeded with the paths from earlier runs, so that known repositories keep theirs and new ones
  // avoid them.
  UniquePaths places(stored);

  const std::uint64_t count = list.size();
  for (std::uint64_t i = 0; i < count; ++i) {
    const json& repo = list[i];
    const std::string full = text(repo, "/full_name");
    const std::string name = text(repo, "/name");
    if (full.empty() || name.empty()) continue;
    const std::string id = repo_id(repo);
    RepoInfo info;
    // Works on a copy; the state's entry is replaced only after the document is filed, so a
    // failure on the way leaves the old entry whole.
    if (const auto known = state_.repos.find(id); known != state_.repos.end()) info = known->second;
    // An entry with no stored name is not a rename, so its path stays as it is.
    const bool renamed = !info.name.empty() && info.name != name;
    // The stored path came from the old name; it is given up so that path_for can choose one from
    // the new name.
    if (renamed) places.forget(id);
    auto place = places.path_for(id, [&](std::uint64_t k) -> Result<VPath> {
      auto made = pemrik_core::filing::md_path(*folder, doc::numbered(name, k));
      if (!made) return fail(error::Drive{made.error()});
      return std::move(*made);
    });
    if (!place) return fail(place.error());
    if (renamed && !info.path.empty() && place->str() != info.path) {
      auto old = vpath::parse(info.path);
      if (!old) return fail(error::Drive{old.error()});
      // Moves only when the old file exists and the new place is free, so the move can't land on
      // another file. In other cases the document is simply written at the new path.
      if (file_at(*drive_, *old) && !file_at(*drive_, *place)) {
        if (auto moved = pemrik_core::filing::move_file(*drive_, *old, *place); !moved) {
          return fail(error::Drive{moved.error()});
        }
      }
    }
    info.name = name;
    const std::string pushed = text(repo, "/pushed_at");
    // Read after a possible move, so a renamed repository's README is found at its new place.
    const std::optional<std::string> old_readme = readme_in(*drive_, *place);
    // The README in the document may be reused only if its fingerprint is the one stored when it
    // was filed; an edited or missing text is fetched again.
    const bool trusted = old_readme && info.readme_hash && state::fingerprint(*old_readme) == *info.readme_hash;
    std::string readme = trusted ? *old_readme : std::string();
    // The download is skipped only for a reusable README with an unchanged, non-empty push time.
    // An empty push time marks a failed attempt and forces a new request.
    if (!(trusted && !info.pushed_at.empty() && info.pushed_at == pushed)) {
      say(fmt::format("Reading {}", full), i, count);
      const auto address = readme_address(github_.base, full);
      Result<std::optional<Fetched>> answer =
          address ? github_.fetch(*address, {}, kRaw,
                                  trusted && info.readme_etag ? std::optional<std::string_view>(*info.readme_etag)
                                                              : std::nullopt,
                                  FetchLimits{kReadmeCut})
                  : Result<std::optional<Fetched>>(
                        fail(error::Service{"GitHub gave a repository name that can't be used in an address"}));
      // Success without content means not modified: the README already taken from the document
      // stands.
      if (answer && !*answer) {
        info.pushed_at = pushed;
      } else if (answer) {
        readme = readme_text((*answer)->bytes, (*answer)->cut);
        info.readme_etag = (*answer)->etag;
        info.pushed_at = pushed;
      } else if (answer.error().is<error::Missing>()) {
        readme.clear();
        info.readme_etag.reset();
        info.pushed_at = pushed;
      } else if (answer.error().is_sign_in_gone() || answer.error().is<error::Stopped>()) {
        return fail(answer.error());
      } else {
        report.warnings.push_back(fmt::format("{}: README: {}", full, answer.error().message()));
        // Clearing the push time makes the next run ask again. Without a reusable text an empty
        // README is filed now, so the ETag must go as well: otherwise the next run would find that
        // empty text matching its fingerprint, get "not modified" and keep it empty.
        info.pushed_at.clear();
        if (!trusted) info.readme_etag.reset();
      }
    }
    // Filed even when the README was not downloaded, since the other details come from the fresh
    // listing.
    if (auto filed = file_repo(repo, *place, readme, info, report); !filed) return fail(filed.error());
    state_.repos[id] = std::move(info);
  }
  return report;
}

// Rebuilds the single "starred.md" from the whole list each time, keeping no state, so a removed
// star disappears from it. An empty list still writes a document.
Result<Report> Session::starred() {
  say("Reading your stars", 0, 0);
  bool cut = false;
  auto listed = github_.pages(github_.base + "/user/starred", {{"per_page", "100"}}, kStars, std::nullopt, &cut);
  if (!listed) return fail(listed.error());
  std::vector<std::string> lines;
  for (const auto& item : listed->first) {
    // An item may wrap the repository beside its star date or be the repository itself; both forms
    // are accepted, the second without a date when it has none.
    const json& repo = item.is_object() && item.contains("repo") ? item["repo"] : item;
    const std::string full = text(repo, "/full_name");
    if (full.empty()) continue;
    std::string line = "- " + doc::link(full, text(repo, "/html_url"));
    if (const auto description = text(repo, "/description"); !description.empty()) line += " — " + description;
    if (const auto language = text(repo, "/language"); !language.empty()) line += " · " + language;
    // Keeps the day alone: "2024-03-10T08:15:00Z" becomes "2024-03-10".
    if (const auto when = text(item, "/starred_at"); !when.empty()) line += " · starred " + when.substr(0, 10);
    lines.push_back(std::move(line));
  }
  doc::Doc document;
  // Counts the lines kept, so items skipped for lacking a full name are not included.
  document.front = {{"service", "GitHub"}, {"repos", lines.size()}};
  document.title = "Starred on GitHub";
  for (std::size_t i = 0; i < lines.size(); ++i) document.body += (i ? "\n" : "") + lines[i];
  Report report;
  if (cut) report.warnings.push_back("GitHub's list of your stars went on past 50,000, so only the first 50,000 were kept");
  auto path = vpath::join(folder_, "starred.md");
  if (!path) return fail(error::Drive{path.error()});
  if (auto written = doc::put_text(*drive_, *path, document.render(), std::nullopt, report); !written) {
    return fail(error::Drive{written.error()});
  }
  return report;
}

}  // namespace pemrik_sync::github

namespace pemrik_sync::github {

services::GitHub seam() {
  services::GitHub table;
  table.open = [](const services::SessionStart& start) -> Result<std::unique_ptr<services::Session>> {
    auto client = GitHub::make(start.syncer.http(), start.syncer.endpoints().github_api, start.token);
    // Set before the client is moved into the session, which owns it from then on.
    client.stop = start.stop;
    auto session = Session::open(std::move(client), start.syncer.drive(), start.vault, start.account, start.progress);
    if (!session) return fail(session.error());
    return std::unique_ptr<services::Session>(std::move(*session));
  };
  return table;
}

}  // namespace pemrik_sync::github
