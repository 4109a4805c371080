/*
 * Turns one file's record into JSON and back, and finds a drive path's record in `cloud.json`. The
 * lookup parses the whole text once, then runs the entries of `files` one after another through
 * the same strict reader until a path matches. A missing file or path is an empty optional, while
 * unreadable or malformed data is an error, so callers must tell the two apart.
 */
#include "pemrik_core/cloud_store/saved.hpp"

#include "pemrik_core/cloud_store/links.hpp"
#include "pemrik_core/files.hpp"
#include "pemrik_core/strict_json.hpp"

#include <nlohmann/json.hpp>

#include <limits>

namespace pemrik_core::cloud_store {

nlohmann::ordered_json to_json(const SavedFile& file) {
  nlohmann::ordered_json out;
  out["path"] = file.path;
  out["size"] = file.size;
  out["modified"] = file.modified;
  out["hash"] = file.hash;
  out["directory"] = file.directory;
  out["objects"] = nlohmann::ordered_json::array();
  for (const auto& object : file.objects) out["objects"].push_back(to_json(object));
  out["text"] = file.text;
  return out;
}

Error json_error(std::string_view reason) { return problem("Could not read the drive copy: " + std::string(reason)); }

// Presence is checked before types because indexing a const JSON object with an absent key is
// undefined in nlohmann.
Result<SavedFile> saved_file_from_json(const nlohmann::json& value) {
  if (!value.is_object()) return fail(json_error("a file record is not an object"));
  for (const char* key : {"path", "size", "modified", "hash", "directory", "objects"})
    if (!value.contains(key)) return fail(json_error(std::string("missing field `") + key + "`"));
  const auto& objects = value["objects"];
  if (!value["path"].is_string() || !value["size"].is_number_unsigned() || !value["modified"].is_number_integer() ||
      !value["hash"].is_string() || !value["directory"].is_boolean() || !objects.is_array() ||
      (value.contains("text") && !value["text"].is_boolean()))
    return fail(json_error("a file record has a value of the wrong type"));
  // The parser holds non-negative numbers as unsigned, so 9223372036854775808 passes the integer
  // check above and would turn negative when read as a signed 64-bit value.
  if (value["modified"].is_number_unsigned() &&
      value["modified"].get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return fail(json_error("a file record has a value of the wrong type"));
  SavedFile file;
  file.path = value["path"].get<std::string>();
  file.size = value["size"].get<std::uint64_t>();
  file.modified = value["modified"].get<std::int64_t>();
  file.hash = value["hash"].get<std::string>();
  file.directory = value["directory"].get<bool>();
  // A record without `text` reads as false; to_json always writes the key.
  file.text = value.contains("text") && value["text"].get<bool>();
  for (const auto& item : objects) {
    auto object = object_from_json(item);
    if (!object) return fail(json_error("an object record is damaged"));
    file.objects.push_back(std::move(*object));
  }
  return file;
}

Result<std::optional<SavedFile>> saved_file(const Drive& drive, const VPath& path) {
  const auto target = drive.program_folder() / "cloud.json";
  // The link check comes before the read, so nothing is read through a path it refuses.
  if (auto ok = no_links(drive.root(), target); !ok) return fail(ok.error());
  auto text = files::read_whole(target);
  if (!text) return fail(text.error());
  if (!*text) return std::optional<SavedFile>{};
  auto value = strict_json::parse(**text);
  if (!value) return fail(json_error(value.error()));
  if (!value->is_object() || !value->contains("files") || !(*value)["files"].is_array())
    return fail(json_error("missing field `files`"));
  // Records hold no leading slash: `/personal/a.txt` is looked up as `personal/a.txt`.
  const std::string wanted = path.str().substr(1);
  // The first match ends the search: a damaged record before it fails the lookup, one after it
  // goes unnoticed.
  for (const auto& item : (*value)["files"]) {
    auto file = saved_file_from_json(item);
    if (!file) return fail(file.error());
    if (file->path == wanted) return std::optional<SavedFile>(std::move(*file));
  }
  return std::optional<SavedFile>{};
}

}  // namespace pemrik_core::cloud_store
