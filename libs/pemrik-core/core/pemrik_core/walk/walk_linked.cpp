/*
 * Gathers the items of a mount together with their real paths on this computer. After checking
 * that the root answers, `walk_linked` offers the source a visitor through `walk_all`; if the
 * source takes it, the entries are built from disk metadata by `walked_entry`. Otherwise it lists
 * folders from a stack and uses the entries the source itself gives.
 */
#include "pemrik_core/walk/walk_linked.hpp"

#include "pemrik_core/calendar.hpp"
#include "pemrik_core/live/mounts.hpp"

#include "pemrik_core/walk/results.hpp"
#include "pemrik_core/walk/walk.hpp"

#include <utility>

namespace pemrik_core::walk {
namespace fs = std::filesystem;
namespace {

// The entry of an item the source walked by itself, from its metadata on this computer.
live::LiveEntry walked_entry(const live::Names& names, const fs::path& real) {
  live::LiveEntry entry;
  entry.name = names.empty() ? std::string() : names.back();
  const auto metadata = Metadata::of(real);
  const bool folder = metadata && metadata->is_folder();
  // An item whose metadata cannot be read counts as a file, with size and time left unset.
  entry.is_file = !folder;
  if (metadata && !folder) entry.size = metadata->size;
  if (metadata) entry.modified = calendar::local_time_text(metadata->modified_seconds);
  return entry;
}

}  // namespace

Result<std::vector<LinkedItem>> walk_linked(const live::Mount& mount, std::vector<std::string>& warnings) {
  // A mount without a source gives an empty list, not an error.
  if (!mount.source) return std::vector<LinkedItem>{};
  const live::LiveSource& source = *mount.source;
  if (auto root = source.stat({}); !root) return fail(root.error());

  std::vector<std::pair<live::Names, fs::path>> walked;
  const auto visit = [&](const live::Names& names, const fs::path& real, bool) { walked.emplace_back(names, real); };
  if (auto problems = source.walk_all(visit, true)) {
    warnings.insert(warnings.end(), problems->begin(), problems->end());
    std::vector<LinkedItem> items;
    for (const auto& [names, real] : walked) {
      auto path = live::drive_path(mount.at, names);
      // Names that form no drive path are left out without a warning.
      if (!path) continue;
      items.push_back(LinkedItem{std::move(*path), real, walked_entry(names, real)});
    }
    return items;
  }

  // Listing folder after folder; the folder listed last is entered first.
  std::vector<LinkedItem> items;
  std::vector<std::pair<VPath, live::Names>> stack{{mount.at, {}}};
  while (!stack.empty()) {
    auto [folder, names] = std::move(stack.back());
    stack.pop_back();
    auto entries = source.list(names);
    if (!entries) {
      // Only the mount's root has empty names, so a failed listing there ends the walk, while one
      // further down costs just that folder and what lies below it.
      if (names.empty()) return fail(entries.error());
      warnings.push_back(folder.str() + ": " + entries.error().message());
      continue;
    }
    const auto local = source.local_folder(names);
    if (local) {
      auto details = source.stat(names);
      // Unlike a failed listing, a failed `stat` of a folder with a local path fails the whole
      // walk.
      if (!details) return fail(details.error());
      items.push_back(LinkedItem{folder, *local, std::move(*details)});
    }
    for (const auto& entry : *entries) {
      auto path = vpath::join(folder, entry.name);
      if (!path) continue;
      // Subfolders are stacked even when this folder has no local path, since they may have one of
      // their own.
      if (!entry.is_file) {
        live::Names inner = names;
        inner.push_back(entry.name);
        stack.emplace_back(std::move(*path), std::move(inner));
        continue;
      }
      if (!local) continue;
      fs::path file = *local / entry.name;
      const auto metadata = Metadata::of(file);
      // The source's word is checked against the disk: an entry that is missing there or is not a
      // file is dropped.
      if (metadata && metadata->is_file()) items.push_back(LinkedItem{std::move(*path), std::move(file), entry});
    }
  }
  return items;
}

}  // namespace pemrik_core::walk
