/*
 * Keeps, for each path, the changes of which none covers another, and derives the manifest's file
 * table from them. Merging first gives older manifests a change log, then joins the two logs by
 * comparing clocks, and finally renders the result. Rendering picks one winner per path and stores
 * the other versions as conflict copies, which are themselves added to the log. The file list is
 * therefore rebuilt from the log on each render, so an edit to the list alone does not last.
 */
#include "pemrik_core/cloud_store/changes.hpp"

#include "pemrik_core/hash.hpp"
#include "pemrik_core/naming.hpp"
#include "pemrik_core/vpath.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace pemrik_core::cloud_store {

namespace {

constexpr std::int64_t kBillion = 1'000'000'000;
constexpr std::string_view kPrivatePrefix = ".pemrik/";

// Paths that get no conflict copies: the winner alone reaches the file table, while the other
// changes stay in the log.
bool combined_record(std::string_view path) {
  return path == ".pemrik/removed.json" || path == ".pemrik/activity.jsonl";
}

// Time decides first, then device, then clock, so the order in which changes sit in the log
// doesn't affect the winner. With equal times, device "b" beats "a".
bool winner_order(const Change& a, const Change& b) {
  if (a.at != b.at) return a.at < b.at;
  if (a.device != b.device) return a.device < b.device;
  return a.clock < b.clock;
}

bool any_dominates(const ChangeLog& log, const std::string& path, const Change& change) {
  auto list = log.find(path);
  if (list == log.end()) return false;
  return std::any_of(list->second.begin(), list->second.end(),
                     [&](const Change& known) { return dominates(known, change); });
}

std::string copy_text(const VPath& path) { return path.str().substr(1); }

}  // namespace

// Saturates instead of wrapping: 10,000,000,000 seconds would be 10^19 nanoseconds, above the
// 64-bit limit of about 9.22 * 10^18, so the result starts from the maximum.
std::int64_t nanoseconds(std::int64_t seconds, std::int64_t nanos) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  std::int64_t out = 0;
  if (__builtin_mul_overflow(seconds, kBillion, &out)) out = seconds < 0 ? kMin : kMax;
  if (__builtin_add_overflow(out, nanos, &out)) out = nanos < 0 ? kMin : kMax;
  return out;
}

// Seeded changes have an empty clock, which every other change dominates, so a change with a real
// clock replaces them on merge.
void seed_changes(Manifest& manifest) {
  if (manifest.version >= 3) return;
  for (const auto& file : manifest.files)
    manifest.changes[file.path] = {Change{{}, nanoseconds(file.modified, 0), std::string(kAnotherComputer), file}};
  manifest.version = 3;
}

// A device missing from `a` counts as 0. {A:2, B:1} dominates {A:1}, but {A:2} and {B:1} don't
// dominate each other and so conflict. Equal clocks dominate each other.
bool dominates(const Change& a, const Change& b) {
  for (const auto& [device, count] : b.clock) {
    auto known = a.clock.find(device);
    if ((known == a.clock.end() ? 0 : known->second) < count) return false;
  }
  return true;
}

Result<Manifest> merge(Manifest target, Manifest incoming) {
  seed_changes(target);
  seed_changes(incoming);
  for (auto& [path, list] : incoming.changes) {
    auto& known = target.changes[path];
    for (auto& change : list) {
      // Tested before the erase below, so of two changes with equal clocks the target's stays and
      // merging the same log again adds nothing.
      if (std::any_of(known.begin(), known.end(), [&](const Change& k) { return dominates(k, change); })) continue;
      std::erase_if(known, [&](const Change& k) { return dominates(change, k); });
      known.push_back(std::move(change));
    }
  }
  if (incoming.synced > target.synced) target.synced = std::move(incoming.synced);
  if (auto ok = render_changes(target); !ok) return fail(ok.error());
  return target;
}

Status render_changes(Manifest& manifest) {
  const ChangeLog& log = manifest.changes;
  std::map<std::string, SavedFile> table;
  // New copies wait here until the loop ends, so the log being walked and the pointers into it
  // stay unchanged.
  std::vector<std::pair<std::string, Change>> made;
  for (const auto& [path, original] : log) {
    if (original.empty()) continue;
    std::vector<const Change*> list;
    for (const auto& change : original) list.push_back(&change);
    std::stable_sort(list.begin(), list.end(), [](const Change* a, const Change* b) { return winner_order(*a, *b); });
    const Change& winner = *list.back();
    // A winner without a file leaves the path out of the table, yet a losing file is still copied
    // below.
    if (winner.file) table.insert_or_assign(path, *winner.file);
    for (std::size_t i = 0; i + 1 < list.size(); ++i) {
      const Change& other = *list[i];
      if (!other.file || other.file->directory || combined_record(path)) continue;
      if (winner.file && !winner.file->directory && other.file->hash == winner.file->hash &&
          other.file->size == winner.file->size)
        continue;
      auto name = conflict_path(other.file->path, other.device, "");
      if (!name) return fail(name.error());
      // The copy's name already holds a change covering this one: the copy from an earlier render,
      // or a later edit or removal of it. Skipping it keeps repeated renders from making it again.
      if (any_dominates(log, *name, other)) continue;
      if (log.contains(*name) || table.contains(*name)) {
        // The suffix comes from the change's own content, so the same change gets the same name
        // each time.
        const std::string suffix = " " + hash::sha256_hex(to_json(other)).substr(0, 12);
        name = conflict_path(other.file->path, other.device, suffix);
        if (!name) return fail(name.error());
        if (any_dominates(log, *name, other)) continue;
      }
      // The copy keeps the losing change's clock, which is what lets a later render recognise it.
      Change copy{other.clock, other.at, other.device, other.file};
      copy.file->path = *name;
      table.insert_or_assign(*name, *copy.file);
      made.emplace_back(*name, std::move(copy));
    }
  }
  for (auto& [path, change] : made) manifest.changes[path].push_back(std::move(change));

  // The paths are copied first because the loop below adds folders to the table.
  std::vector<std::string> paths;
  paths.reserve(table.size());
  for (const auto& [path, file] : table) paths.push_back(path);
  for (const auto& path : paths) {
    if (path.starts_with(kPrivatePrefix)) continue;
    auto parsed = vpath::parse(path);
    if (!parsed) return fail(parsed.error());
    const std::int64_t modified = table.at(path).modified;
    // Climbs to the root, adding absent folders: "a/b/c.txt" adds "a/b", then "a", both with the
    // file's modified time.
    for (auto up = vpath::parent(*parsed); up && !up->is_root(); up = vpath::parent(*up)) {
      const std::string parent = copy_text(*up);
      if (table.contains(parent)) continue;
      table.emplace(parent, SavedFile{parent, 0, modified, hash::sha256_hex(""), true, {}, false});
    }
  }
  manifest.files.clear();
  manifest.files.reserve(table.size());
  for (auto& [path, file] : table) manifest.files.push_back(std::move(file));
  return {};
}

// "notes/a.txt" from "Laptop" becomes "notes/a (conflict from Laptop).txt" if sanitizing changes
// nothing. Only the last dot starts the extension. The private prefix is removed before parsing
// and put back at the end.
Result<std::string> conflict_path(std::string_view copy_path, std::string_view device, std::string_view suffix) {
  const bool hidden = copy_path.starts_with(kPrivatePrefix);
  auto parsed = vpath::parse(hidden ? copy_path.substr(kPrivatePrefix.size()) : copy_path);
  if (!parsed) return fail(parsed.error());
  const std::string_view last = parsed->is_root() ? std::string_view("file") : parsed->name();
  const auto dot = last.rfind('.');
  const std::string_view stem = dot == std::string_view::npos ? last : last.substr(0, dot);
  const std::string_view extension = dot == std::string_view::npos ? std::string_view() : last.substr(dot);
  const std::string name = fmt::format("{} (conflict from {}){}{}", naming::sanitize(stem, 100),
                                       naming::sanitize(device, 48), suffix, extension);
  VPath folder;
  // Copies of private files at the top level or under "index" go to ".pemrik/state" instead of
  // beside the original.
  if (hidden && (parsed->depth() <= 1 || parsed->names()[0] == "index")) {
    folder = *vpath::parse("state");
  } else if (auto up = vpath::parent(*parsed)) {
    folder = *up;
  }
  auto joined = vpath::join(folder, name);
  if (!joined) return fail(joined.error());
  return hidden ? std::string(kPrivatePrefix) + copy_text(*joined) : copy_text(*joined);
}

}  // namespace pemrik_core::cloud_store
