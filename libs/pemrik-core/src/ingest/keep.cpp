/*
 * Gives each item id one drive path and remembers it, so later calls with the same id get that
 * path back whatever title they pass. A call first looks up the recorded path; without one it
 * tries numbered names until one is free both among the recorded paths and on disk, and records it
 * at once. load comes first, since it fills the set of taken paths from the stored state, and save
 * comes last and consumes the object.
 */
#include "pemrik_core/ingest/keep.hpp"

#include "pemrik_core/naming.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace pemrik_core::ingest::keep {
namespace {

// Numbering starts at 2: for the base "Tea", n = 1 gives "Tea.md" and n = 2 gives "Tea (2).md".
std::string candidate(const std::string& base, std::uint64_t n) {
  return n < 2 ? base + ".md" : fmt::format("{} ({}).md", base, n);
}

}  // namespace

Result<ItemFiles> ItemFiles::load(const Drive& drive, std::string key) {
  auto loaded = state::SourceState::load(drive, key);
  if (!loaded) return fail(loaded.error());
  ItemFiles files(std::move(key), std::move(*loaded));
  for (const auto& [id, item] : files.state_.items) files.taken_.insert(vpath::fold(item.path));
  return files;
}

std::optional<VPath> ItemFiles::recorded(std::string_view id) const {
  auto it = state_.items.find(std::string(id));
  if (it == state_.items.end()) return std::nullopt;
  auto parsed = vpath::parse(it->second.path);
  if (!parsed) return std::nullopt;
  return *parsed;
}

// Reads a folder once and then answers from listings_, so files that appear later by other means
// aren't seen. A folder that can't be opened, such as one not yet created, counts as empty and
// raises no error.
const std::set<std::string>& ItemFiles::on_disk(const Drive& drive, const VPath& folder) {
  const auto key = folder.str();
  if (auto hit = listings_.find(key); hit != listings_.end()) return hit->second;
  std::set<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(vpath::to_os(folder, drive.root()), ec), end; !ec && it != end; it.increment(ec))
    names.insert(vpath::fold(unicode::valid_utf8(it->path().filename().string())));
  return listings_.emplace(key, std::move(names)).first->second;
}

Result<VPath> ItemFiles::path(const Drive& drive, std::string_view id, const VPath& folder, std::string_view title) {
  if (auto known = recorded(id)) return *known;
  const auto base = naming::sanitize(title, 120);
  for (std::uint64_t n = 1;; ++n) {
    const auto name = candidate(base, n);
    auto at = vpath::join(folder, name);
    if (!at) return fail(at.error());
    // A recorded path stays reserved even when its file is gone from disk.
    if (taken_.contains(vpath::fold(at->str()))) continue;
    if (on_disk(drive, folder).contains(vpath::fold(name))) continue;
    if (auto kept = record(drive, id, *at); !kept) return fail(kept.error());
    return *at;
  }
}

Result<VPath> ItemFiles::path_adopting(const Drive& drive, std::string_view id, const VPath& folder,
                                       std::string_view title) {
  if (auto known = recorded(id)) return *known;
  auto plain = vpath::join(folder, candidate(naming::sanitize(title, 120), 1));
  if (!plain) return fail(plain.error());
  // A file recorded for another item is not taken over; the numbered search below runs instead.
  if (!taken_.contains(vpath::fold(plain->str()))) {
    std::error_code ec;
    if (fs::is_regular_file(vpath::to_os(*plain, drive.root()), ec)) {
      if (auto kept = record(drive, id, *plain); !kept) return fail(kept.error());
      return *plain;
    }
  }
  return path(drive, id, folder, title);
}

Status ItemFiles::record(const Drive& drive, std::string_view id, const VPath& path) {
  taken_.insert(vpath::fold(path.str()));
  if (auto parent = vpath::parent(path)) {
    // A listing already in the cache has to learn the new name here, because the folder isn't read
    // again.
    if (auto it = listings_.find(parent->str()); it != listings_.end()) it->second.insert(vpath::fold(path.name()));
  }
  recorded_any_ = true;
  return state_.record(drive, key_, std::string(id), state::ItemState{path.str(), std::nullopt});
}

Status ItemFiles::save(const Drive& drive) && {
  // A run that recorded nothing leaves the state file as it is (and its modification time).
  std::error_code ec;
  // A journal file that is already there leads to a save even when this run recorded nothing.
  if (!recorded_any_ && !fs::exists(state::journal_file(drive.root(), key_), ec)) return {};
  return state_.save(drive, key_);
}

}  // namespace pemrik_core::ingest::keep
