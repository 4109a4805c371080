#include "pemrik_sync/gdrive/state.hpp"

#include "pemrik_sync/gmail/records.hpp"
#include "pemrik_sync/state.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <initializer_list>

namespace pemrik_sync::gdrive {
namespace {

using nlohmann::json;
using Out = nlohmann::ordered_json;
using gmail::kRepeatedMember;

// A reason the text does not read as the record.
struct Unreadable {
  std::string why;
};

// Refuses an object that is not one, or that names one of its own members twice.
void check_object(const json& value, std::string_view what, std::initializer_list<std::string_view> members) {
  if (!value.is_object()) throw Unreadable{fmt::format("{} must be an object", what)};
  const auto repeated = value.find(kRepeatedMember);
  if (repeated == value.end()) return;
  const auto name = repeated->get<std::string>();
  for (const auto member : members) {
    if (name == member) throw Unreadable{fmt::format("duplicate field `{}`", name)};
  }
}

const json* member(const json& object, std::string_view name) {
  const auto found = object.find(name);
  return found == object.end() ? nullptr : &*found;
}

std::string text_of(const json* value, std::string_view name) {
  if (value == nullptr) throw Unreadable{fmt::format("missing field `{}`", name)};
  if (!value->is_string()) throw Unreadable{fmt::format("`{}` must be a string", name)};
  return value->get<std::string>();
}

std::optional<std::string> nullable_text(const json* value, std::string_view name) {
  if (value == nullptr || value->is_null()) return std::nullopt;
  return text_of(value, name);
}

std::vector<std::string> texts_of(const json* value, std::string_view name) {
  if (value == nullptr) return {};
  if (!value->is_array()) throw Unreadable{fmt::format("`{}` must be an array of strings", name)};
  std::vector<std::string> out;
  for (const auto& element : *value) out.push_back(text_of(&element, name));
  return out;
}

bool flag_of(const json* value, std::string_view name) {
  if (value == nullptr) return false;
  if (!value->is_boolean()) throw Unreadable{fmt::format("`{}` must be a boolean", name)};
  return value->get<bool>();
}

DriveFile drive_file(const json& value) {
  check_object(value, "a Drive file", {"id", "name", "mimeType", "parents", "modifiedTime", "size", "trashed"});
  DriveFile out;
  out.id = text_of(member(value, "id"), "id");
  out.name = text_of(member(value, "name"), "name");
  out.mimeType = text_of(member(value, "mimeType"), "mimeType");
  out.parents = texts_of(member(value, "parents"), "parents");
  if (const auto* modified = member(value, "modifiedTime")) out.modifiedTime = text_of(modified, "modifiedTime");
  out.size = nullable_text(member(value, "size"), "size");
  out.trashed = flag_of(member(value, "trashed"), "trashed");
  return out;
}

// The members of a map, a repeated key keeping its later value.
template <typename F>
void each_entry(const json* value, std::string_view name, F&& read) {
  if (value == nullptr) return;
  if (!value->is_object()) throw Unreadable{fmt::format("`{}` must be an object", name)};
  for (const auto& [key, entry] : value->items()) {
    if (key != kRepeatedMember) read(key, entry);
  }
}

DriveState drive_state(const json& in) {
  check_object(in, "the Drive state", {"page_token", "root_id", "folders", "files", "failed", "folders_learned"});
  DriveState state;
  state.page_token = nullable_text(member(in, "page_token"), "page_token");
  state.root_id = nullable_text(member(in, "root_id"), "root_id");
  each_entry(member(in, "folders"), "folders", [&](const std::string& id, const json& v) {
    check_object(v, "a folder", {"name", "parent"});
    state.folders[id] = FolderInfo{text_of(member(v, "name"), "name"), nullable_text(member(v, "parent"), "parent")};
  });
  each_entry(member(in, "files"), "files", [&](const std::string& id, const json& v) {
    check_object(v, "a file", {"path", "modified", "parent", "name", "place", "size"});
    FileInfo info;
    info.path = text_of(member(v, "path"), "path");
    info.modified = text_of(member(v, "modified"), "modified");
    info.parent = nullable_text(member(v, "parent"), "parent");
    if (const auto* name = member(v, "name")) info.name = text_of(name, "name");
    info.place = texts_of(member(v, "place"), "place");
    if (const auto* size = member(v, "size"); size && !size->is_null()) {
      if (!size->is_number_unsigned()) throw Unreadable{"`size` must be an unsigned integer"};
      info.size = size->get<std::uint64_t>();
    }
    state.files[id] = std::move(info);
  });
  each_entry(member(in, "failed"), "failed",
             [&](const std::string& id, const json& v) { state.failed[id] = drive_file(v); });
  state.folders_learned = flag_of(member(in, "folders_learned"), "folders_learned");
  return state;
}

Out nullable(const std::optional<std::string>& value) { return value ? Out(*value) : Out(nullptr); }

Out file_json(const DriveFile& file) {
  Out out = Out::object();
  out["id"] = file.id;
  out["name"] = file.name;
  out["mimeType"] = file.mimeType;
  out["parents"] = file.parents;
  out["modifiedTime"] = file.modifiedTime;
  out["size"] = nullable(file.size);
  out["trashed"] = file.trashed;
  return out;
}

}  // namespace

std::string state_key(std::string_view vault, std::string_view account) {
  return fmt::format("sync drive {} {}", vault, account);
}

std::optional<DriveFile> read_drive_file(const json& value) {
  try {
    return drive_file(value);
  } catch (const Unreadable&) {
    return std::nullopt;
  }
}

std::string to_text(const DriveState& state) {
  Out out = Out::object();
  out["page_token"] = nullable(state.page_token);
  out["root_id"] = nullable(state.root_id);
  out["folders"] = Out::object();
  for (const auto& [id, folder] : state.folders) {
    Out entry = Out::object();
    entry["name"] = folder.name;
    entry["parent"] = nullable(folder.parent);
    out["folders"][id] = std::move(entry);
  }
  out["files"] = Out::object();
  for (const auto& [id, file] : state.files) {
    Out entry = Out::object();
    entry["path"] = file.path;
    entry["modified"] = file.modified;
    entry["parent"] = nullable(file.parent);
    entry["name"] = file.name;
    entry["place"] = file.place;
    entry["size"] = file.size ? Out(*file.size) : Out(nullptr);
    out["files"][id] = std::move(entry);
  }
  out["failed"] = Out::object();
  for (const auto& [id, file] : state.failed) out["failed"][id] = file_json(file);
  out["folders_learned"] = state.folders_learned;
  return out.dump(-1, ' ', false, Out::error_handler_t::replace);
}

Result<DriveState> from_text(std::string_view text) {
  const auto value = gmail::parse_reply(text);
  if (!value) return fail(error::Service{"the text is not one JSON value"});
  try {
    return drive_state(*value);
  } catch (const Unreadable& bad) {
    return fail(error::Service{bad.why});
  }
}

Result<DriveState> load_drive_state(const pemrik_core::Drive& drive, std::string_view key) {
  auto text = state::load_text(drive, key);
  if (!text) return fail(text.error());
  if (!*text) return DriveState{};
  auto read = from_text(**text);
  if (!read) return fail(state::damaged(key, read.error().message()));
  return read;
}

Status save_drive_state(const pemrik_core::Drive& drive, std::string_view key, const DriveState& state) {
  return state::save_text(drive, key, to_text(state));
}

}  // namespace pemrik_sync::gdrive
