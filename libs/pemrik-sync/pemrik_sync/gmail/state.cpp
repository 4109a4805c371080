/*
 * Turns the Gmail record of one account and vault into JSON text and back, and keeps it on the
 * drive under a key. Saving passes through `to_text`; loading parses the text and hands it to
 * `from_json`, whose exceptions `load_gmail_state` turns into the damaged-state error.
 * `note_filed` and `forget` change the record in memory, so a change lasts only once the caller
 * saves it.
 */
#include "pemrik_sync/gmail/state.hpp"

#include "pemrik_sync/gmail/records.hpp"
#include "pemrik_sync/ordered_members.hpp"
#include "pemrik_sync/state.hpp"

#include "pemrik_core/json_text.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace pemrik_sync::gmail {

using nlohmann::json;

// An id without a path still joins `fetched`, and an entry it already had in `paths` stays.
// `retry` is not touched here.
void GmailState::note_filed(const std::vector<Filing>& results) {
  for (const auto& [id, path] : results) {
    if (path) paths[id] = *path;
    fetched.insert(id);
  }
}

// `paths` is keyed by id, so finding ids by path takes a walk over the whole map. Ids are gathered
// first because erasing inside the loop would invalidate its iterator. Two ids sharing a removed
// path both go; ids in `fetched` without a path stay.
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

namespace {

// The text as the JSON library writes it, written directly: the state is written at every
// 200th message of a sync, and building the library's tree of every id costs several times
// more. False when a text is not well-formed UTF-8, which the library then mends.
bool write_directly(std::string& out, const GmailState& state) {
  using pemrik_core::json_text::append_string;
  out += R"({"history_id":)";
  if (!state.history_id) out += "null";
  else if (!append_string(out, *state.history_id)) return false;
  // `head` brings the comma, the name and the opening bracket. The sets are sorted, so equal
  // states give equal text.
  const auto list = [&](std::string_view head, const std::set<std::string>& ids) {
    out += head;
    bool first = true;
    for (const auto& id : ids) {
      if (!first) out += ',';
      first = false;
      if (!append_string(out, id)) return false;
    }
    out += ']';
    return true;
  };
  if (!list(R"(,"fetched":[)", state.fetched) || !list(R"(,"retry":[)", state.retry)) return false;
  out += R"(,"paths":{)";
  bool first = true;
  for (const auto& [id, path] : state.paths) {
    if (!first) out += ',';
    first = false;
    if (!append_string(out, id)) return false;
    out += ':';
    if (!append_string(out, path)) return false;
  }
  out += state.recent_only ? R"(},"recent_only":true})" : R"(},"recent_only":false})";
  return true;
}

}  // namespace

std::string to_text(const GmailState& state) {
  // The fixed text takes at most 70 of these 96 bytes, which leaves 26 for the history id. An id
  // in a list adds two quotes and a comma (3); a path entry adds four quotes, a colon and a comma
  // (6). This is a reservation, not a limit: longer text still grows.
  std::size_t room = 96;
  for (const auto& id : state.fetched) room += id.size() + 3;
  for (const auto& id : state.retry) room += id.size() + 3;
  for (const auto& [id, path] : state.paths) room += id.size() + path.size() + 6;
  std::string text;
  text.reserve(room + room / 16);
  // On false, `text` is left half written and dropped, and the whole record is built again below.
  // Both ways must write the same members in the same order.
  if (write_directly(text, state)) return text;
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["history_id"] = state.history_id ? nlohmann::ordered_json(*state.history_id) : nlohmann::ordered_json(nullptr);
  out["fetched"] = state.fetched;
  out["retry"] = state.retry;
  out["paths"] = ordered_members(state.paths, [](const std::string& path) { return path; });
  out["recent_only"] = state.recent_only;
  // With `replace`, malformed bytes become U+FFFD; the library's default handler would throw. Such
  // an id or path therefore loads back changed.
  return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

namespace {

// The array check matters because iterating a JSON object yields its values, so an object of
// strings would otherwise pass as a list. Duplicate ids merge in the set.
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
  // Null is accepted for the history id alone, matching what is written when there is none; in the
  // other members it is a type error.
  if (auto v = in.find("history_id"); v != in.end() && !v->is_null()) state.history_id = v->get<std::string>();
  if (auto v = in.find("fetched"); v != in.end()) state.fetched = id_set(*v, "fetched");
  if (auto v = in.find("retry"); v != in.end()) state.retry = id_set(*v, "retry");
  if (auto v = in.find("paths"); v != in.end()) {
    if (!v->is_object()) throw json::type_error::create(302, "`paths` must be an object", &*v);
    for (const auto& [id, path] : v->items()) {
      // The marker for a repeated member sits among the real entries and would otherwise be filed
      // as a message id.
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
  // Only a marker at the top level is looked at here. A message id repeated inside `paths` does
  // not refuse the record.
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
