/*
 * Turns the state of a GitHub sync into JSON text and back, and loads and saves that text on the
 * drive. Reading is strict: the first field of the wrong shape rejects the whole text with a
 * reason, while text that was never stored counts as an empty state. Writing goes field by field
 * in a fixed order, so equal states give equal text. A field added to the state has to be added to
 * both the reading and the writing side, or it is lost between runs.
 */
#include "pemrik_sync/github/state.hpp"

#include "pemrik_sync/record_reader.hpp"
#include "pemrik_sync/state.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace pemrik_sync::github {
namespace {

using nlohmann::json;

// Stops at the first field that fails and returns its reason; the caller discards the half-filled
// entry. The ETag and fingerprint may be absent, which repos() takes as nothing to reuse.
record::Read read_repo(const json& value, RepoInfo& repo) {
  if (auto ok = record::object(value, "RepoInfo"); !ok) return ok;
  if (auto ok = record::text(value, "pushed_at", repo.pushed_at, true); !ok) return ok;
  if (auto ok = record::optional_text(value, "readme_etag", repo.readme_etag); !ok) return ok;
  if (auto ok = record::optional_text(value, "readme_hash", repo.readme_hash); !ok) return ok;
  if (auto ok = record::text(value, "path", repo.path, false); !ok) return ok;
  return record::text(value, "name", repo.name, false);
}

// Fills the gist's folder, update time and file names, then brings older entries to the present
// form: "/a/b/notes.txt" becomes "notes.txt", and a name without a leading slash is left as it is.
record::Read read_gist(const json& value, GistInfo& gist) {
  if (auto ok = record::object(value, "GistInfo"); !ok) return ok;
  if (auto ok = record::text(value, "folder", gist.folder, true); !ok) return ok;
  if (auto ok = record::text(value, "updated_at", gist.updated_at, true); !ok) return ok;
  if (auto ok = record::texts(value, "files", gist.files); !ok) return ok;
  // States written before held each file's whole drive path: its last name is the same file.
  for (auto& [name, file] : gist.files)
    if (file.starts_with('/')) file = file.substr(file.rfind('/') + 1);
  return {};
}

// A missing map is accepted and leaves the output empty, but a value that is not an object, null
// included, is an error. One bad entry fails the whole map, and entries read before it stay in the
// output, so the caller must drop its state on failure, as read_state does.
template <typename Info>
record::Read read_map(const json& value, std::string_view name, std::map<std::string, Info>& out,
                      record::Read (*read)(const json&, Info&)) {
  const auto found = value.find(std::string(name));
  if (found == value.end()) return {};
  if (!found->is_object()) return std::unexpected(record::invalid_type(*found, "a map"));
  for (const auto& [key, entry] : found->items()) {
    Info info;
    if (auto ok = read(entry, info); !ok) return ok;
    out[key] = std::move(info);
  }
  return {};
}

}  // namespace

// The key names the stored state, so changing its wording would make existing states go unfound
// and every account start from an empty one.
std::string state_key(std::string_view vault, std::string_view account) {
  return fmt::format("sync github {} {}", vault, account);
}

std::expected<GitHubState, std::string> read_state(std::string_view text) {
  auto value = record::parse(text);
  if (!value) return std::unexpected(value.error());
  GitHubState state;
  if (auto ok = record::object(*value, "GitHubState"); !ok) return std::unexpected(ok.error());
  if (auto ok = read_map<RepoInfo>(*value, "repos", state.repos, read_repo); !ok) return std::unexpected(ok.error());
  if (auto ok = record::optional_text(*value, "issues_checked", state.issues_checked); !ok) {
    return std::unexpected(ok.error());
  }
  if (auto ok = record::optional_text(*value, "gists_checked", state.gists_checked); !ok) {
    return std::unexpected(ok.error());
  }
  if (auto ok = read_map<GistInfo>(*value, "gists", state.gists, read_gist); !ok) return std::unexpected(ok.error());
  return state;
}

std::string write_state(const GitHubState& state) {
  // nlohmann's objects keep their keys sorted, but the fields of a record must keep their
  // order, so records are written as ordered JSON.
  nlohmann::ordered_json repos = nlohmann::ordered_json::object();
  // The ordered JSON keeps insertion order, so the sorted order of the map's keys carries over to
  // the text.
  for (const auto& [key, repo] : state.repos) {
    nlohmann::ordered_json entry;
    entry["pushed_at"] = repo.pushed_at;
    // An absent value is written as null instead of being left out, which keeps it distinct from
    // an empty string.
    entry["readme_etag"] = repo.readme_etag ? nlohmann::ordered_json(*repo.readme_etag) : nullptr;
    entry["readme_hash"] = repo.readme_hash ? nlohmann::ordered_json(*repo.readme_hash) : nullptr;
    entry["path"] = repo.path;
    entry["name"] = repo.name;
    repos[key] = std::move(entry);
  }
  nlohmann::ordered_json gists = nlohmann::ordered_json::object();
  for (const auto& [id, gist] : state.gists) {
    nlohmann::ordered_json entry;
    entry["folder"] = gist.folder;
    entry["updated_at"] = gist.updated_at;
    nlohmann::ordered_json files = nlohmann::ordered_json::object();
    for (const auto& [name, path] : gist.files) files[name] = path;
    entry["files"] = std::move(files);
    gists[id] = std::move(entry);
  }
  nlohmann::ordered_json out;
  out["repos"] = std::move(repos);
  out["issues_checked"] = state.issues_checked ? nlohmann::ordered_json(*state.issues_checked) : nullptr;
  out["gists_checked"] = state.gists_checked ? nlohmann::ordered_json(*state.gists_checked) : nullptr;
  out["gists"] = std::move(gists);
  // Compact output with non-ASCII characters left as they are. Invalid UTF-8 is replaced, because
  // the library's default handler would throw and the state would not be saved.
  return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Keeps three outcomes apart: a drive error, nothing stored, and stored text that can't be read.
Result<GitHubState> load_state(const pemrik_core::Drive& drive, std::string_view key) {
  auto text = state::load_text(drive, key);
  if (!text) return fail(text.error());
  if (!*text) return GitHubState{};
  auto read = read_state(**text);
  // Damaged text is an error, not an empty state: starting empty would let the next save overwrite
  // what is stored.
  if (!read) return fail(state::damaged(key, read.error()));
  return std::move(*read);
}

Status save_state(const pemrik_core::Drive& drive, std::string_view key, const GitHubState& state) {
  return state::save_text(drive, key, write_state(state));
}

}  // namespace pemrik_sync::github
