/*
 * Keeps a set of drive paths in one JSON file and tells whether a path or a folder above it is
 * listed. Reads go through a cache that holds as long as the file's stamp does. `mark`, `mark_all`
 * and `unmark` hand their edit to `change_set`, which locks, reads the file afresh, applies the
 * edit and saves only when it changed something.
 */
#include "pemrik_core/removed.hpp"

#include "pemrik_core/files.hpp"

#include <nlohmann/json.hpp>

#include <mutex>
#include <optional>
#include <vector>

namespace pemrik_core::removed {
namespace fs = std::filesystem;
namespace {

// The set of each drive's file as last read, while the file keeps its stamp.
files::StampedCache<Set>& cache() {
  static files::StampedCache<Set> kept(64);
  return kept;
}

// Serialises changes within the process; the file lock does it across processes.
std::mutex writer_lock;

fs::path removed_file(const Drive& drive) { return drive.program_folder() / "removed.json"; }

// A stamp that fails and a file that has none both come out as none.
std::optional<files::Stamp> stamp_or_none(const fs::path& file) {
  auto stamped = files::stamp(file);
  return stamped ? *stamped : std::nullopt;
}

Set parse(const std::string& text) {
  Set set;
  try {
    auto value = nlohmann::json::parse(text);
    if (!value.is_array()) return {};
    for (const auto& item : value) {
      // One item that is no string voids the whole list, paths already read included.
      if (!item.is_string()) return {};
      set.insert(item.get<std::string>());
    }
  } catch (const std::exception&) {
    return {};
  }
  return set;
}

// Reads the file, ignoring the cache, and puts what it read in the cache.
Set load_fresh(const Drive& drive) {
  const fs::path file = removed_file(drive);
  // Stamped before reading: if the file changes in between, the cache holds the old stamp and the
  // next lookup reads again.
  const auto stamped = stamp_or_none(file);
  Set set;
  if (auto text = files::read_whole(file); text && *text) set = parse(**text);
  cache().keep(file, stamped, std::make_shared<const Set>(set));
  return set;
}

std::string render(const Set& set) {
  if (set.empty()) return "[]";
  std::string out = "[\n";
  std::size_t i = 0;
  for (const auto& path : set) {
    out += "  " + nlohmann::json(path).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (++i < set.size()) out += ',';
    out += '\n';
  }
  out += ']';
  return out;
}

template <typename Change>
Status change_set(const Drive& drive, Change change) {
  std::lock_guard process(writer_lock);
  auto file_lock = drive.lock("removed");
  if (!file_lock) return fail(file_lock.error());
  // Read under both locks, so a change another process saved just before is kept, not overwritten
  // from a stale cache.
  Set set = load_fresh(drive);
  if (!change(set)) return {};
  return save(drive, set);
}

}  // namespace

Set load(const Drive& drive) {
  const fs::path file = removed_file(drive);
  if (auto kept = cache().find(file, stamp_or_none(file))) return *kept;
  return load_fresh(drive);
}

Status save(const Drive& drive, const Set& set) {
  const fs::path file = removed_file(drive);
  if (auto ok = files::write_beneath(drive.root(), file, render(set), {.privacy = files::Privacy::Private}); !ok) return ok;
  // Reached only after a successful write, so a failed one leaves the cache as it was.
  cache().keep(file, stamp_or_none(file), std::make_shared<const Set>(set));
  return {};
}

bool is_removed(const Drive& drive, const VPath& path) {
  const Set set = load(drive);
  if (set.empty()) return false;
  std::string text;
  // Tests "/a", then "/a/b", and so on down. Comparing whole names means "/mail" covers
  // "/mail/2024" but not "/mailbox".
  for (const auto& name : path.names()) {
    text += '/';
    text += name;
    if (set.contains(text)) return true;
  }
  return false;
}

namespace {

// Lists one path and drops what lies below it; whether the set changed.
bool list_path(Set& set, const VPath& path) {
  const std::string text = path.str();
  const std::string below = text + "/";
  const auto before = set.size();
  std::erase_if(set, [&](const std::string& entry) { return entry.starts_with(below); });
  // The insert runs first in either case; the size tells of a change when the path was listed
  // already but entries below it were dropped.
  return set.insert(text).second || set.size() != before;
}

}  // namespace

Status mark(const Drive& drive, const VPath& path) {
  return change_set(drive, [&](Set& set) { return list_path(set, path); });
}

Status mark_all(const Drive& drive, const std::vector<VPath>& paths) {
  if (paths.empty()) return {};
  return change_set(drive, [&](Set& set) {
    bool changed = false;
    // `list_path` stands left of `||` so that it runs for each path, even after one has changed
    // the set.
    for (const auto& path : paths) changed = list_path(set, path) || changed;
    return changed;
  });
}

Status unmark(const Drive& drive, const VPath& path) {
  const std::string text = path.str();
  return change_set(drive, [&](Set& set) {
    const std::string below = text + "/";
    const auto before = set.size();
    std::erase_if(set, [&](const std::string& entry) { return entry == text || entry.starts_with(below); });
    return set.size() != before;
  });
}

}  // namespace pemrik_core::removed
