/*
 * Turns JSON text into typed records and back, with failures as sentences instead of exceptions.
 * The decoders share one path: `parse` reads the text, `field` fetches a member and checks its
 * type, and a record reader copies the values out. `State` uses the same decoding for its file,
 * where `load` falls back to defaults on failure and `save` replaces the file in one step.
 */
#include "pemrik_desktop/linkedin/records.hpp"

#include "pemrik_core/files.hpp"
#include "pemrik_core/naming.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace pemrik_desktop::linkedin {
namespace {

using nlohmann::json;

// Describes the value that was found, for the failure messages: 5 gives "number 5", true gives
// "boolean `true`", while arrays and objects give just their kind without their content.
std::string kind_of(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case json::value_t::string: return "string " + value.dump();
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "number " + value.dump();
  }
}

std::string invalid(const json& value, std::string_view expected) {
  return "invalid type: " + kind_of(value) + ", expected " + std::string(expected);
}

// Empty or blank text becomes null, so a record that may be absent decodes as none, and the other
// decoders refuse it as a wrong type. The library's exception ends here and becomes a message.
std::expected<json, std::string> parse(std::string_view text) {
  std::string_view trimmed = text;
  while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.front()))) trimmed.remove_prefix(1);
  while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.back()))) trimmed.remove_suffix(1);
  if (trimmed.empty()) return json(nullptr);
  try {
    return json::parse(trimmed);
  } catch (const json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

// The member of the object, of the type the check accepts, else the reader's message.
template <typename Check>
std::expected<const json*, std::string> field(const json& object, const char* name, Check is, std::string_view type) {
  // Callers make sure first that the value is an object; for another kind the lookup would find
  // nothing and report a missing field instead of the wrong type.
  auto found = object.find(name);
  if (found == object.end()) return std::unexpected(std::string("missing field `") + name + "`");
  if (!is(*found)) return std::unexpected(invalid(*found, type) + " for `" + name + "`");
  // The pointer leads into the caller's JSON value, so it is good only while that value lives and
  // stays unchanged.
  return &*found;
}

bool is_string(const json& v) { return v.is_string(); }
bool is_bool(const json& v) { return v.is_boolean(); }
bool is_array(const json& v) { return v.is_array(); }

// The first bad member ends the reading and is named: {"url":1} gives "invalid type: number 1,
// expected a string for `url`". Members not asked for are ignored.
std::expected<Page, std::string> page_of(const json& value) {
  if (!value.is_object()) return std::unexpected(invalid(value, "struct Page"));
  auto url = field(value, "url", is_string, "a string");
  if (!url) return std::unexpected(url.error());
  auto loaded = field(value, "loaded", is_bool, "a boolean");
  if (!loaded) return std::unexpected(loaded.error());
  auto signed_in = field(value, "signedIn", is_bool, "a boolean");
  if (!signed_in) return std::unexpected(signed_in.error());
  return Page{(*url)->get<std::string>(), (*loaded)->get<bool>(), (*signed_in)->get<bool>()};
}

std::expected<Taken, std::string> taken_of(const json& value) {
  if (!value.is_object()) return std::unexpected(invalid(value, "struct Taken"));
  auto events = field(value, "events", is_array, "a sequence");
  if (!events) return std::unexpected(events.error());
  auto running = field(value, "running", is_bool, "a boolean");
  if (!running) return std::unexpected(running.error());
  Taken taken;
  taken.running = (*running)->get<bool>();
  // Events are turned back into text without a check of their shape. Whoever reads them parses
  // them again and must cope with one that isn't an object.
  for (const auto& event : **events) taken.events.push_back(event.dump());
  return taken;
}

// A record the page may answer null for: none then, else the reader's record or its message.
template <typename Record, typename Reader>
std::expected<std::optional<Record>, std::string> optional_record(std::string_view text, Reader read) {
  auto value = parse(text);
  if (!value) return std::unexpected(value.error());
  // Null is sorted out before the reader runs, since the readers accept only objects.
  if (value->is_null()) return std::optional<Record>();
  auto record = read(*value);
  if (!record) return std::unexpected(record.error());
  return std::optional<Record>(std::move(*record));
}

}  // namespace

std::string to_json(const SignedIn& signed_in) {
  nlohmann::ordered_json out;
  out["name"] = signed_in.name;
  // An absent id is written as null, so the member is there either way. Both arms are wrapped in
  // `json` to give the conditional one type.
  out["public_id"] = signed_in.public_id ? json(*signed_in.public_id) : json(nullptr);
  return out.dump();
}

std::expected<std::optional<Page>, std::string> decode_page(std::string_view json_text) {
  return optional_record<Page>(json_text, page_of);
}

std::expected<std::optional<Taken>, std::string> decode_taken(std::string_view json_text) {
  return optional_record<Taken>(json_text, taken_of);
}

// A record is required here, so null is a failure. The state word isn't checked against a list;
// the archive step treats a word it doesn't know as a page it couldn't read.
std::expected<ArchivePage, std::string> decode_archive_page(std::string_view json_text) {
  auto value = parse(json_text);
  if (!value) return std::unexpected(value.error());
  if (!value->is_object()) return std::unexpected(invalid(*value, "struct ArchivePage"));
  auto state = field(*value, "state", is_string, "a string");
  if (!state) return std::unexpected(state.error());
  return ArchivePage{(*state)->get<std::string>()};
}

std::expected<bool, std::string> decode_bool(std::string_view json_text) {
  auto value = parse(json_text);
  if (!value) return std::unexpected(value.error());
  if (!value->is_boolean()) return std::unexpected(invalid(*value, "a boolean"));
  return value->get<bool>();
}

// Each member may be missing or null and then keeps its default, so {} decodes to a default state.
// A member of the wrong type fails the whole record: 12.5 for `last_activity` is refused, not
// rounded.
std::expected<State, std::string> decode_state(std::string_view json_text) {
  auto value = parse(json_text);
  if (!value) return std::unexpected(value.error());
  if (!value->is_object()) return std::unexpected(invalid(*value, "struct State"));
  State state;
  if (auto at = value->find("last_activity"); at != value->end() && !at->is_null()) {
    if (!at->is_number_integer()) return std::unexpected(invalid(*at, "i64") + " for `last_activity`");
    state.last_activity = at->get<std::int64_t>();
  }
  if (auto at = value->find("archive_at"); at != value->end() && !at->is_null()) {
    if (!at->is_number_integer()) return std::unexpected(invalid(*at, "i64") + " for `archive_at`");
    state.archive_at = at->get<std::int64_t>();
  }
  if (auto look = value->find("look_for_archive"); look != value->end() && !look->is_null()) {
    if (!look->is_boolean()) return std::unexpected(invalid(*look, "a boolean") + " for `look_for_archive`");
    state.look_for_archive = look->get<bool>();
  }
  return state;
}

std::string to_json(const State& state) {
  nlohmann::ordered_json out;
  out["last_activity"] = state.last_activity;
  out["archive_at"] = state.archive_at ? json(*state.archive_at) : json(nullptr);
  out["look_for_archive"] = state.look_for_archive;
  return out.dump();
}

std::filesystem::path state_file(const pemrik_core::Drive& drive, std::string_view account) {
  // The account is sanitized because it becomes part of a file name.
  return drive.state_dir() / ("linkedin window " + pemrik_core::naming::sanitize(account, 150) + ".json");
}

// A caller can't tell a missing file from a damaged one. The defaults make the next sync look for
// the archive again and read messages from the last thirty days, so a lost state costs repeated
// work.
State State::load(const pemrik_core::Drive& drive, std::string_view account) {
  std::ifstream in(state_file(drive, account), std::ios::binary);
  if (!in) return {};
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto state = decode_state(text);
  return state ? *state : State{};
}

std::expected<void, std::string> State::save(const pemrik_core::Drive& drive, std::string_view account) const {
  const auto file = state_file(drive, account);
  auto temporary = file;
  // The temporary file lies in the same folder as the real one, so the rename stays within one
  // file system. "a.json" gets "a.json.tmp" beside it.
  temporary.replace_extension("json.tmp");
  // A new drive has no state folder until its first sync state.
  std::error_code failed;
  std::filesystem::create_directories(file.parent_path(), failed);
  if (failed) return std::unexpected("couldn't make " + file.parent_path().string() + ": " + failed.message());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return std::unexpected("couldn't write " + temporary.string());
    out << to_json(*this);
    // The flush brings out write errors, such as a full disk, while the old file is still in
    // place. The block then closes the stream before the rename.
    if (!out.flush()) return std::unexpected("couldn't write " + temporary.string());
  }
  // Only a completely written file takes the real name; on a failure before this the previous
  // state remains.
  std::filesystem::rename(temporary, file, failed);
  if (failed) return std::unexpected("couldn't save " + file.string() + ": " + failed.message());
  return {};
}

}  // namespace pemrik_desktop::linkedin
