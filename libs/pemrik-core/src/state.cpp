/*
 * Stores, for each sync source, a map from item key to path and version, split between a full JSON
 * state file and a journal of appended lines. load reads the state file and replays the journal
 * over it; record adds one journal line; save merges this map with what is on disk, writes the
 * full file and drops the journal. Both writers take the same per-source lock, and base_ remembers
 * the map as last loaded or saved, so that save can tell its own changes from those of other
 * processes.
 */
#include "pemrik_core/state.hpp"

#include "pemrik_core/files.hpp"
#include "pemrik_core/naming.hpp"
#include "pemrik_core/strict_json.hpp"
#include "pemrik_core/unicode.hpp"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <cerrno>
#include <set>
#include <unistd.h>

namespace pemrik_core::state {
namespace fs = std::filesystem;
namespace {

using Items = std::map<std::string, ItemState>;

// The state, journal and lock names all pass this limit to sanitize, so they share one stem. A
// different value could change the stem of a long source name, and its state on disk would no
// longer be found.
constexpr std::size_t kNameLimit = 150;

fs::path state_folder(const fs::path& root) { return root / ".pemrik" / "state"; }

fs::path lock_file(const fs::path& root, std::string_view source) {
  return state_folder(root) / (naming::sanitize(source, kNameLimit) + ".lock");
}

// Item keys inside "items" (one object deep) may repeat: the later item wins.
bool items_may_repeat(std::size_t depth) { return depth == 1; }

std::expected<ItemState, std::string> item_from(const nlohmann::json& value) {
  if (!value.is_object()) return std::unexpected(std::string("an item is not an object"));
  ItemState item;
  auto path = value.find("path");
  if (path == value.end()) return std::unexpected(std::string("missing field \"path\""));
  if (!path->is_string()) return std::unexpected(std::string("\"path\" is not a string"));
  item.path = path->get<std::string>();
  // A missing version and a null one both read as no version; item_json leaves the key out, so
  // this survives a round trip.
  if (auto version = value.find("version"); version != value.end() && !version->is_null()) {
    if (!version->is_string()) return std::unexpected(std::string("\"version\" is not a string"));
    item.version = version->get<std::string>();
  }
  return item;
}

nlohmann::ordered_json item_json(const ItemState& item) {
  nlohmann::ordered_json out;
  out["path"] = item.path;
  if (item.version) out["version"] = *item.version;
  return out;
}

Result<Items> read_state_file(const fs::path& file, std::string_view source) {
  auto text = files::read_whole(file);
  if (!text) return fail(text.error());
  Items items;
  if (!*text) return items;
  if (unicode::valid_utf8(**text) != **text) return fail(Error::io("the sync state file is not valid UTF-8"));
  auto broken = [&](const std::string& reason) {
    return fail(error::Import{fmt::format("sync state for {}: {}", source, reason)});
  };
  auto value = strict_json::parse(**text, items_may_repeat);
  if (!value) return broken(value.error());
  if (!value->is_object()) return broken("expected an object with \"items\"");
  if (auto all = value->find("items"); all != value->end()) {
    if (!all->is_object()) return broken("\"items\" is not an object");
    for (const auto& [key, entry] : all->items()) {
      auto item = item_from(entry);
      if (!item) return broken(fmt::format("item {}: {}", error::quote(key), item.error()));
      items[key] = std::move(*item);
    }
  }
  return items;
}

// Applies the journal's whole, well-formed lines; an unreadable journal changes nothing.
void apply_journal(const fs::path& file, Items& items) {
  auto text = files::read_whole(file);
  if (!text || !*text) return;
  const std::string& all = **text;
  if (unicode::valid_utf8(all) != all) return;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\n', start);
    if (end == std::string::npos) end = all.size();
    std::string_view line(all.data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = end + 1;
    auto value = strict_json::parse(line);
    // A last line cut short by an interrupted append fails here and is skipped, while the lines
    // before it still apply. Of several lines for one key, the latest good one wins.
    if (!value || !value->is_array() || value->size() != 2 || !(*value)[0].is_string()) continue;
    auto item = item_from((*value)[1]);
    if (!item) continue;
    items[(*value)[0].get<std::string>()] = std::move(*item);
  }
}

Result<Items> read_all(const Drive& drive, std::string_view source) {
  auto items = read_state_file(state_file(drive.root(), source), source);
  if (!items) return items;
  apply_journal(journal_file(drive.root(), source), *items);
  return items;
}

Result<files::FileLock> lock(const Drive& drive, std::string_view source) {
  if (auto ok = files::create_folders(state_folder(drive.root()), files::Privacy::Private); !ok)
    return fail(ok.error());
  return files::FileLock::exclusive(lock_file(drive.root(), source));
}

}  // namespace

fs::path state_file(const fs::path& root, std::string_view source) {
  return state_folder(root) / (naming::sanitize(source, kNameLimit) + ".json");
}

fs::path journal_file(const fs::path& root, std::string_view source) {
  return state_folder(root) / (naming::sanitize(source, kNameLimit) + ".journal");
}

Result<SourceState> SourceState::load(const Drive& drive, std::string_view source) {
  auto items = read_all(drive, source);
  if (!items) return fail(items.error());
  SourceState out;
  out.items = *items;
  out.base_ = std::move(*items);
  return out;
}

Status SourceState::save(const Drive& drive, std::string_view source) const {
  if (!drive.is_open()) return fail(error::Closed{});
  auto guard = lock(drive, source);
  if (!guard) return fail(guard.error());
  // Under the lock, what is on disk now: another process may have recorded or saved items
  // since this state was loaded. Items this state left as they were take the disk's form.
  auto disk = read_all(drive, source);
  if (!disk) return fail(disk.error());
  Items merged = items;
  auto lookup = [](const Items& map, const std::string& key) -> const ItemState* {
    auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
  };
  auto same = [](const ItemState* a, const ItemState* b) { return a == b || (a && b && *a == *b); };
  std::set<std::string> keys;
  for (const auto& [key, item] : *disk) keys.insert(key);
  for (const auto& [key, item] : base_) keys.insert(key);
  for (const auto& key : keys) {
    const ItemState* on_disk = lookup(*disk, key);
    const ItemState* at_load = lookup(base_, key);
    const ItemState* mine = lookup(items, key);
    // Only a key that changed on disk and not here takes the disk's form. Loaded as v1, now v2 on
    // disk and still v1 here gives v2; with v3 here, v3 stays. A key gone from disk but untouched
    // here is erased. A null pointer stands for no entry, so additions and removals compare like
    // edits.
    if (same(on_disk, at_load) || !same(mine, at_load)) continue;
    if (on_disk) merged[key] = *on_disk;
    else merged.erase(key);
  }

  nlohmann::ordered_json all = nlohmann::ordered_json::object();
  for (const auto& [key, item] : merged) all[key] = item_json(item);
  nlohmann::ordered_json out;
  out["items"] = std::move(all);
  const std::string text = out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  const fs::path file = state_file(drive.root(), source);
  const fs::path journal = journal_file(drive.root(), source);
  // A save that changes nothing leaves the file, and its time, as they are.
  std::error_code ec;
  // With a journal present the shortcut is not taken even if the text would match: its lines would
  // be replayed over the state file at the next load, so it must still be removed below. An error
  // from exists also leads to the full write.
  if (!fs::exists(journal, ec) && !ec) {
    if (auto before = files::read_whole(file); before && *before && **before == text) {
      base_ = items;
      return {};
    }
  }
  if (auto ok = files::write_atomic(file, text, files::Privacy::Private); !ok) return ok;
  // Later saves compare with the map as this state holds it; what came from other processes
  // stays theirs and is read from disk again then.
  base_ = items;
  // The journal goes only after the new state file is in place; the other way round, a failed
  // write would lose the recorded items. ENOENT just means there was no journal.
  if (::unlink(journal.c_str()) != 0 && errno != ENOENT) return fail(Error::from_errno(errno));
  return {};
}

Status SourceState::record(const Drive& drive, std::string_view source, std::string key, ItemState item) {
  if (!drive.is_open()) return fail(error::Closed{});
  nlohmann::ordered_json line = nlohmann::ordered_json::array();
  line.push_back(key);
  line.push_back(item_json(item));
  // dump escapes line breaks inside strings, so a record such as ["k1",{"path":"a.txt"}] stays on
  // the one line that apply_journal expects.
  std::string text = line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  text += '\n';
  {
    // The lock keeps a save of the same source in another process from deleting the
    // journal between its read and this line.
    auto guard = lock(drive, source);
    if (!guard) return fail(guard.error());
    if (auto ok = files::append(journal_file(drive.root(), source), text, files::Privacy::Private); !ok) return ok;
  }
  // Memory changes only once the append has succeeded. base_ stays as it was, so the next save
  // sees a new or altered item as changed here and keeps it.
  items[std::move(key)] = std::move(item);
  return {};
}

}  // namespace pemrik_core::state
