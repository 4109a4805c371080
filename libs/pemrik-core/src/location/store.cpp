/*
 * Keeps the objects as plain files directly inside one folder, one file per object, and turns
 * object records to and from JSON. Reads, writes and removals first pass the name through path(),
 * which checks its form and then checks for links before a file is touched. There is no index
 * beside the files: a listing reads the matching files whole and works out their size and hash
 * again from the bytes.
 */
#include "pemrik_core/location/store.hpp"

#include "pemrik_core/files.hpp"
#include "pemrik_core/location/links.hpp"
#include "pemrik_core/unicode.hpp"

#include <nlohmann/json.hpp>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace pemrik_core::location {

namespace fs = std::filesystem;

Object object(std::string_view name, std::string_view bytes) {
  return Object{std::string(name), bytes.size(), sha(bytes)};
}

nlohmann::ordered_json to_json(const Object& object) {
  nlohmann::ordered_json out;
  out["key"] = object.key;
  out["size"] = object.size;
  out["hash"] = object.hash;
  return out;
}

// Extra fields are ignored. The size has to be an unsigned JSON integer, so -1, 12.0 and "12" are
// refused along with a missing field.
Result<Object> object_from_json(const nlohmann::json& value) {
  auto refuse = [] { return fail(problem("A cloud object record is damaged.")); };
  if (!value.is_object()) return refuse();
  const auto key = value.find("key");
  const auto size = value.find("size");
  const auto hash = value.find("hash");
  if (key == value.end() || size == value.end() || hash == value.end()) return refuse();
  if (!key->is_string() || !size->is_number_unsigned() || !hash->is_string()) return refuse();
  return Object{key->get<std::string>(), size->get<std::uint64_t>(), hash->get<std::string>()};
}

bool is_object_name(std::string_view name) {
  return name.size() == 64 && std::all_of(name.begin(), name.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

Result<StandIn> StandIn::create(const fs::path& folder) {
  if (auto ok = files::create_folders(folder); !ok) return fail(ok.error());
  return StandIn(folder);
}

// A name of 64 hex digits holds no slash and no dot, so the joined path cannot leave the folder.
Result<fs::path> StandIn::path(std::string_view name) const {
  if (!is_object_name(name)) return fail(problem(kInvalidObjectName));
  fs::path file = folder_ / std::string(name);
  if (auto ok = no_links(folder_, file); !ok) return fail(ok.error());
  return file;
}

Status StandIn::put(std::string_view name, std::string_view bytes) {
  auto file = path(name);
  if (!file) return fail(file.error());
  return files::write_atomic(*file, bytes);
}

// Writes, then reads the file back and compares the record of what was read with the record of
// what was given. A file that is gone by then fails the same way as a differing one.
Status StandIn::put_verified(std::string_view name, std::string_view bytes) {
  if (auto ok = put(name, bytes); !ok) return ok;
  auto file = path(name);
  if (!file) return fail(file.error());
  auto back = files::read_whole(*file);
  if (!back) return fail(back.error());
  if (!*back || object(name, **back) != object(name, bytes)) return fail(problem(kNotVerified));
  return {};
}

Result<Bytes> StandIn::get(std::string_view name) {
  auto file = path(name);
  if (!file) return fail(file.error());
  auto bytes = files::read_whole(*file);
  if (!bytes) return fail(bytes.error());
  if (!*bytes) return fail(error::NotFound{std::string(name)});
  return std::move(**bytes);
}

Result<std::vector<Object>> StandIn::inventory(std::string_view prefix) { return list(prefix); }

Result<std::vector<Object>> StandIn::list(std::string_view prefix) {
  DIR* folder = ::opendir(folder_.c_str());
  if (folder == nullptr) return fail(Error::from_errno(errno));
  std::vector<std::string> names;
  for (;;) {
    // readdir gives null both at the end and on failure; clearing errno first is what tells the
    // two apart.
    errno = 0;
    const dirent* entry = ::readdir(folder);
    if (entry == nullptr) {
      // Kept before closedir, which may overwrite errno.
      const int number = errno;
      ::closedir(folder);
      if (number != 0) return fail(Error::from_errno(number));
      break;
    }
    std::string name = unicode::valid_utf8(entry->d_name);
    // Temporary files of whole-file writes and hidden system files all hold a dot.
    if (name.find('.') != std::string::npos) continue;
    names.push_back(std::move(name));
  }
  std::vector<Object> objects;
  for (const auto& name : names) {
    // The name is checked before the prefix, so a dotless file whose name is not 64 hex digits
    // fails the whole listing, even under a prefix it does not match.
    auto file = path(name);
    if (!file) return fail(file.error());
    if (!name.starts_with(prefix)) continue;
    auto bytes = files::read_whole(*file);
    if (!bytes) return fail(bytes.error());
    if (!*bytes) continue;  // removed while listing
    objects.push_back(object(name, **bytes));
  }
  std::sort(objects.begin(), objects.end(), [](const Object& a, const Object& b) { return a.key < b.key; });
  return objects;
}

Status StandIn::remove(std::string_view name) {
  auto file = path(name);
  if (!file) return fail(file.error());
  // A file that is already gone counts as removed, so removing twice succeeds.
  if (::unlink(file->c_str()) == 0 || errno == ENOENT) return {};
  return fail(Error::from_errno(errno));
}

}  // namespace pemrik_core::location
