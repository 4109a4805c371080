#include "pemrik_sync/gmail/state.hpp"

#include "pemrik_sync/gmail/records.hpp"
#include "pemrik_sync/ordered_members.hpp"
#include "pemrik_sync/state.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace pemrik_sync::gmail {

using nlohmann::json;

void GmailState::note_filed(const std::vector<Filing>& results) {
  for (const auto& [id, path] : results) {
    if (path) paths[id] = *path;
    fetched.insert(id);
  }
}

void GmailState::forget(const std::vector<std::string>& removed) {
  const std::set<std::string> gone(removed.begin(), removed.end());
  std::vector<std::string> ids;
  for (const auto& [id, path] : paths) {
    if (gone.contains(path)) ids.push_back(id);
  }
  for (const auto& id : ids) {
    paths.erase(id);
    fetched.erase(id);
  }
}

std::string state_key(std::string_view vault, std::string_view account) {
  return fmt::format("sync gmail {} {}", vault, account);
}

std::string to_text(const GmailState& state) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["history_id"] = state.history_id ? nlohmann::ordered_json(*state.history_id) : nlohmann::ordered_json(nullptr);
  out["fetched"] = state.fetched;
  out["retry"] = state.retry;
  out["paths"] = ordered_members(state.paths, [](const std::string& path) { return path; });
  out["recent_only"] = state.recent_only;
  return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

namespace {

std::set<std::string> id_set(const json& value, const char* name) {
  if (!value.is_array())
    throw json::type_error::create(302, fmt::format("`{}` must be an array of strings", name), &value);
  std::set<std::string> out;
  for (const auto& element : value) out.insert(element.get<std::string>());
  return out;
}

}  // namespace

void from_json(const json& in, GmailState& state) {
  if (!in.is_object()) throw json::type_error::create(302, "the Gmail state must be an object", &in);
  state = GmailState{};
  if (auto v = in.find("history_id"); v != in.end() && !v->is_null()) state.history_id = v->get<std::string>();
  if (auto v = in.find("fetched"); v != in.end()) state.fetched = id_set(*v, "fetched");
  if (auto v = in.find("retry"); v != in.end()) state.retry = id_set(*v, "retry");
  if (auto v = in.find("paths"); v != in.end()) {
    if (!v->is_object()) throw json::type_error::create(302, "`paths` must be an object", &*v);
    for (const auto& [id, path] : v->items()) {
      if (id != kRepeatedMember) state.paths[id] = path.get<std::string>();
    }
  }
  if (auto v = in.find("recent_only"); v != in.end()) state.recent_only = v->get<bool>();
}

Result<GmailState> load_gmail_state(const pemrik_core::Drive& drive, std::string_view key) {
  auto text = state::load_text(drive, key);
  if (!text) return fail(text.error());
  if (!*text) return GmailState{};
  // Read with repeated members noted: one of the record's own given twice is damage.
  const auto value = parse_reply(**text);
  if (!value) return fail(state::damaged(key, "the text is not one JSON value"));
  if (value->is_object() && value->contains(kRepeatedMember)) {
    const std::string name = value->at(kRepeatedMember).get<std::string>();
    for (const char* member : {"history_id", "fetched", "retry", "paths", "recent_only"}) {
      if (name == member) return fail(state::damaged(key, fmt::format("duplicate field `{}`", name)));
    }
  }
  try {
    return value->get<GmailState>();
  } catch (const nlohmann::json::exception& e) {
    return fail(state::damaged(key, e.what()));
  }
}

Status save_gmail_state(const pemrik_core::Drive& drive, std::string_view key, const GmailState& state) {
  return state::save_text(drive, key, to_text(state));
}

}  // namespace pemrik_sync::gmail
