/*
 * Sets the storage mode of a path, sums bytes by mode, and lists which configured clients can read
 * a file. Each of these first looks the path up with the owner's stat and from then on uses the
 * path that stat returned, not the one passed in. The first failing step ends the call with its
 * error, so a caller never gets partial totals or rows.
 */
#include "pemrik_core/tools/storage.hpp"

#include "pemrik_core/access.hpp"
#include "pemrik_core/tools/stat.hpp"
#include "pemrik_core/walk/walk.hpp"

#include <nlohmann/json.hpp>

namespace pemrik_core::tools {

Status set_mode(const Drive& drive, std::string_view text, modes::Mode mode) {
  if (!drive.is_open()) return fail(error::Closed{});
  auto requested = vpath::parse(text);
  if (!requested) return fail(requested.error());
  // Looking the path up first means that a path stat can't find fails here, before any mode is
  // stored.
  auto details = stat(drive, Access::owner(), *requested);
  if (!details) return fail(details.error());
  return modes::set(drive, details->path, mode);
}

Result<Totals> totals(const Drive& drive, std::string_view text) {
  auto requested = vpath::parse(text);
  if (!requested) return fail(requested.error());
  auto details = stat(drive, Access::owner(), *requested);
  if (!details) return fail(details.error());
  // Loaded once for the whole walk, not once per file.
  auto settings = modes::load(drive);
  if (!settings) return fail(settings.error());
  Totals out;
  auto add = [&](const VPath& path, std::uint64_t bytes) {
    // Each file is judged by its own path: a folder with a 10-byte active file and a 5-byte
    // excluded one adds 10 to active and 5 to excluded.
    switch (modes::effective(**settings, path)) {
      case modes::Mode::Active: out.active += bytes; break;
      case modes::Mode::Archive: out.archive += bytes; break;
      case modes::Mode::Excluded: out.excluded += bytes; break;
    }
  };
  if (details->kind == walk::Kind::Folder) {
    for (const auto& item : walk::walk(drive, Access::owner(), details->path))
      if (item.metadata.is_file()) add(item.path, item.metadata.size);
  } else if (details->size) {
    // A single item goes through the same sum; one without a size leaves all three totals at zero.
    add(details->path, *details->size);
  }
  return out;
}

Result<std::vector<FileAccess>> file_access(const Drive& drive, const VPath& requested) {
  auto details = stat(drive, Access::owner(), requested);
  if (!details) return fail(details.error());
  const VPath& path = details->path;
  auto settings = drive.config();
  if (!settings) return fail(settings.error());
  auto mode = modes::mode_of(drive, path);
  if (!mode) return fail(mode.error());
  std::vector<FileAccess> rows;
  for (const auto& client : settings->client) {
    auto rights = access::Access::for_client(*settings, client.id);
    if (!rights) return fail(rights.error());
    // The row starts as unreadable and outside, and stays so unless the path is allowed and not
    // denied. A denial therefore beats an allowance, and an excluded file outside a client's paths
    // is reported as outside, not as excluded.
    FileAccess row{client.id, client.name, false, std::string(kOutside)};
    if (rights->allowed_at(path) && !rights->denied_at(path)) {
      switch (*mode) {
        case modes::Mode::Active: row.readable = true, row.reason = kWithin; break;
        case modes::Mode::Archive: row.readable = true, row.reason = kArchived; break;
        case modes::Mode::Excluded: row.readable = false, row.reason = kExcluded; break;
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string to_json(const std::vector<FileAccess>& rows) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& row : rows) {
    nlohmann::ordered_json item;
    item["id"] = row.id;
    item["name"] = row.name;
    item["readable"] = row.readable;
    item["reason"] = row.reason;
    out.push_back(std::move(item));
  }
  // With the replace handler, invalid UTF-8 in a name becomes U+FFFD; the default handler would
  // throw. No rows give an empty array.
  return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace pemrik_core::tools
