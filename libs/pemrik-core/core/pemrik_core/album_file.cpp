/*
 * Turns the JSON text of an album into a title, a creation text and a list of items, each a drive
 * path with a content id. `load` settles the path, access, kind and size before it hands the bytes
 * to `parse`, which needs no drive. Nothing is half read: one bad item refuses the whole album.
 */
#include "pemrik_core/album_file.hpp"

#include "pemrik_core/files.hpp"
#include "pemrik_core/walk/text_source.hpp"
#include "pemrik_core/walk/walk.hpp"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <fcntl.h>
#include <set>
#include <unistd.h>

namespace pemrik_core::album_file {
namespace {

using json = nlohmann::json;

Error problem(std::string_view sentence) { return error::NotAllowed{std::string(sentence)}; }
constexpr std::string_view kUnreadable = "This album could not be read.";

// The fields of an object or, in field order, of an array; absent when a field is missing.
std::optional<std::vector<const json*>> fields(const json& value, std::initializer_list<const char*> names) {
  // The pointers look into `value`, which must outlive them.
  std::vector<const json*> out;
  if (value.is_array()) {
    // An array must match in length, since position alone names its fields; an object may carry
    // further keys, which are ignored.
    if (value.size() != names.size()) return std::nullopt;
    for (const auto& item : value) out.push_back(&item);
    return out;
  }
  if (!value.is_object()) return std::nullopt;
  for (const char* name : names) {
    const auto found = value.find(name);
    if (found == value.end()) return std::nullopt;
    out.push_back(&*found);
  }
  return out;
}

}  // namespace

bool is_album(const VPath& path) { return !path.is_root() && walk::is_album_name(path.name()); }

Result<Album> parse(std::string_view bytes) {
  // A key given twice in one object makes the file unreadable.
  std::vector<std::set<std::string>> keys;
  // `keys` holds one set for each object still open, so "path" may recur in the next item but not
  // twice within one.
  bool repeated = false;
  json::parser_callback_t watch = [&](int, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::object_start) keys.emplace_back();
    else if (event == json::parse_event_t::object_end && !keys.empty()) keys.pop_back();
    else if (event == json::parse_event_t::key && !keys.empty() && !keys.back().insert(parsed.get<std::string>()).second)
      repeated = true;
    return true;
  };
  // With exceptions off, malformed text comes back as a discarded value.
  const json value = json::parse(bytes.begin(), bytes.end(), watch, false);
  if (value.is_discarded() || repeated) return fail(problem(kUnreadable));
  const auto top = fields(value, {"title", "created", "items"});
  if (!top || !(*top)[0]->is_string() || !(*top)[1]->is_string() || !(*top)[2]->is_array())
    return fail(problem(kUnreadable));
  Album out;
  out.title = (*top)[0]->get<std::string>();
  out.created = (*top)[1]->get<std::string>();
  for (const auto& entry : *(*top)[2]) {
    const auto item = fields(entry, {"path", "content_id"});
    if (!item || !(*item)[0]->is_string() || !(*item)[1]->is_string()) return fail(problem(kUnreadable));
    auto path = vpath::parse((*item)[0]->get<std::string>());
    if (!path) return fail(problem(kUnreadable));
    out.items.push_back(Item{std::move(*path), (*item)[1]->get<std::string>()});
  }
  return out;
}

Result<Album> load(const Drive& drive, const Access& access, const VPath& path) {
  const auto resolved = disk::resolve(drive.disk(), path);
  // Rights are checked on the resolved path, and a refusal reads the same as a missing file, so an
  // app can't learn that the album exists.
  if (!resolved || (!access.is_owner() && !access.can_read_in(drive, *resolved)))
    return fail(disk::not_found(path));
  const auto real = drive.os_path(*resolved);
  const auto metadata = disk::metadata(drive.disk(), real, true);
  if (!is_album(*resolved) || !metadata || !metadata->is_file()) return fail(problem("Choose an album."));
  // The one byte past the limit tells an album of exactly `kLargestAlbum` bytes, which opens, from
  // a larger one.
  auto bytes = disk::read_start(drive.disk(), real, kLargestAlbum + 1);
  if (!bytes) return fail(bytes.error());
  if (bytes->size() > kLargestAlbum) return fail(problem("This album is too large to open."));
  return parse(*bytes);
}

}  // namespace pemrik_core::album_file
