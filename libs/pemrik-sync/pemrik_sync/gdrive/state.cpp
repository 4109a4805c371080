#include "pemrik_sync/gdrive/state.hpp"

#include "pemrik_sync/ordered_members.hpp"
#include "pemrik_sync/state_reader.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace pemrik_sync::gdrive {
namespace {

using nlohmann::json;
using Out = nlohmann::ordered_json;
using namespace state_reader;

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
  out["folders"] = ordered_members(state.folders, [](const FolderInfo& folder) {
    Out entry = Out::object();
    entry["name"] = folder.name;
    entry["parent"] = nullable(folder.parent);
    return entry;
  });
  out["files"] = ordered_members(state.files, [](const auto& file) {
    Out entry = Out::object();
    entry["path"] = file.path;
    entry["modified"] = file.modified;
    entry["parent"] = nullable(file.parent);
    entry["name"] = file.name;
    entry["place"] = file.place;
    entry["size"] = file.size ? Out(*file.size) : Out(nullptr);
    return entry;
  });
  out["failed"] = ordered_members(state.failed, [](const DriveFile& file) { return file_json(file); });
  out["folders_learned"] = state.folders_learned;
  return out.dump(-1, ' ', false, Out::error_handler_t::replace);
}

Result<DriveState> from_text(std::string_view text) { return read<DriveState>(text, drive_state); }

Result<DriveState> load_drive_state(const pemrik_core::Drive& drive, std::string_view key) {
  return load<DriveState>(drive, key, from_text);
}

Status save_drive_state(const pemrik_core::Drive& drive, std::string_view key, const DriveState& state) {
  return state::save_text(drive, key, to_text(state));
}

}  // namespace pemrik_sync::gdrive
