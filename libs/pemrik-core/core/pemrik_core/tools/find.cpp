/*
 * Walks the drive folder at and below the start path, keeps the items that pass the kind, access,
 * name, date and header tests, then orders and cuts them to the limit. Items of linked folders go
 * through the same tests after the walk. Path order can stop at the first match past the limit,
 * while the date orders gather every match before they sort and cut. A newest-first find then adds
 * files from live sources, whose times are texts, and orders the joined list again by those texts.
 * A bad start folder or glob fails the whole find, but a live source that gives no answer is
 * passed over.
 */
#include "pemrik_core/tools/find.hpp"

#include "pemrik_core/calendar.hpp"
#include "pemrik_core/live/mounts.hpp"
#include "pemrik_core/live/source.hpp"
#include "pemrik_core/walk/candidates.hpp"
#include "pemrik_core/glob.hpp"
#include "pemrik_core/tools/stat.hpp"
#include "pemrik_core/walk/text_source.hpp"
#include "pemrik_core/walk/walk.hpp"
#include "pemrik_core/in_place/linked_files.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>

namespace pemrik_core::tools {
namespace {

using namespace std::chrono;

constexpr std::uint64_t kDefaultLimit = 200;
constexpr std::int64_t kDaySeconds = 86'400;

struct Found {
  disk::WalkItem item;
  bool is_file = false;
};

// Items dated more than a day ahead come after the others; within each group newest first.
void sort_newest(std::vector<Found>& found) {
  // Read once before sorting: a clock read inside the comparison could change an item's group
  // midway and break the ordering the sort relies on.
  const std::int64_t cutoff = duration_cast<seconds>(system_clock::now().time_since_epoch()).count() + kDaySeconds;
  std::stable_sort(found.begin(), found.end(), [&](const Found& a, const Found& b) {
    const auto& ma = a.item.metadata;
    const auto& mb = b.item.metadata;
    const bool future_a = ma.modified_seconds > cutoff;
    const bool future_b = mb.modified_seconds > cutoff;
    if (future_a != future_b) return !future_a;
    if (ma.modified_seconds != mb.modified_seconds) return ma.modified_seconds > mb.modified_seconds;
    return ma.modified_nanos > mb.modified_nanos;
  });
}

// Needs no group for future dates, which already come last in ascending order. Equal times keep
// the order in which the items were found.
void sort_oldest(std::vector<Found>& found) {
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    const auto& ma = a.item.metadata;
    const auto& mb = b.item.metadata;
    if (ma.modified_seconds != mb.modified_seconds) return ma.modified_seconds < mb.modified_seconds;
    return ma.modified_nanos < mb.modified_nanos;
  });
}

// A live source to ask. `inner` is empty when the whole mount lies below the start folder;
// `folder` is where the access check is made, either the start folder or the mount point.
struct LivePlace {
  live::Mount mount;
  live::Names inner;
  VPath folder;
};

// The newest items of the live sources at and below the start folder.
std::vector<walk::Entry> newest_live(const Drive& drive, const Access& access, const FindOptions& options,
                               const glob::Glob* glob, std::uint64_t limit) {
  // A path the disk does not resolve is used as given, so a folder that only a live source has can
  // still be matched to its mount.
  const VPath start = disk::resolve(drive.disk(), options.path).value_or(options.path);
  std::vector<LivePlace> places;
  if (auto inside = live::live_path(drive, start)) places.push_back({inside->mount, inside->names, start});
  for (auto& mount : live::mounts_below(drive, start)) places.push_back({mount, {}, mount.at});

  const auto settings = drive.config();
  std::vector<walk::Entry> out;
  for (const auto& place : places) {
    if (!place.mount.source) continue;
    // The files of linked folders were candidates already.
    if (settings && in_place::folder_link(*settings, place.mount.at)) continue;
    if (!access.can_search_below(drive, place.folder, options.include_archive)) continue;
    // Each source is asked for the full limit, since all of the newest items may come from one of
    // them.
    auto answer = place.mount.source->newest(place.inner, static_cast<std::size_t>(limit));
    if (!answer || !*answer) continue;
    for (const auto& item : **answer) {
      if (!item.entry.is_file) continue;
      // The names in `item.path` count from the mount point, not from the start folder, so the
      // path is built up from there. One name that cannot be joined drops the item.
      VPath path = place.mount.at;
      bool formed = true;
      for (const auto& name : item.path) {
        auto joined = vpath::join(path, name);
        if (!joined) {
          formed = false;
          break;
        }
        path = std::move(*joined);
      }
      if (!formed || path.is_root()) continue;
      if (!access.can_search_in(drive, path, options.include_archive)) continue;
      if (disk::resolve(drive.disk(), path)) continue;  // already copied into the drive and listed from there
      if (glob && !glob->matches(path.name())) continue;
      // Both bounds include their own day: with `after` and `before` both 2024-03-05, only items
      // of that day stay. An item without a readable day fails as soon as either bound is set.
      if (options.after || options.before) {
        const auto day = walk::live_day(item.entry.modified);
        if (!day || (options.after && *day < *options.after) || (options.before && *day > *options.before)) continue;
      }
      walk::Entry entry;
      entry.path = path;
      entry.name = item.entry.name;
      entry.kind = walk::Kind::File;
      entry.size = item.entry.size;
      entry.modified = item.entry.modified;
      entry.searchable = true;
      entry.live = true;
      out.push_back(std::move(entry));
    }
  }
  return out;
}

}  // namespace

// Reads fields at fixed positions and takes the zone offset away to reach UTC.
// "2024-03-01T01:30:00+02:00" is day 19783, so 1709251200 + 5400 - 7200 = 1709249400, which is
// 23:30 UTC the evening before.
std::optional<std::int64_t> rfc3339_seconds(std::string_view text) {
  const auto y = calendar::digits_at(text, 0, 4);
  const auto mo = calendar::digits_at(text, 5, 2);
  const auto d = calendar::digits_at(text, 8, 2);
  const auto h = calendar::digits_at(text, 11, 2);
  const auto mi = calendar::digits_at(text, 14, 2);
  const auto s = calendar::digits_at(text, 17, 2);
  // The separators are indexed only after all six number reads have succeeded.
  if (!y || !mo || !d || !h || !mi || !s || text[4] != '-' || text[7] != '-' ||
      (text[10] != 'T' && text[10] != 't' && text[10] != ' ') || text[13] != ':' || text[16] != ':')
    return std::nullopt;
  const year_month_day day{year{*y}, month{static_cast<unsigned>(*mo)}, std::chrono::day{static_cast<unsigned>(*d)}};
  // Second 60 is let through for leap seconds and counts as the first second of the next minute.
  if (!day.ok() || *h > 23 || *mi > 59 || *s > 60) return std::nullopt;
  std::size_t at = 19;
  if (at < text.size() && text[at] == '.') {
    ++at;
    // Fraction digits are checked but not counted, so times within one second come out equal. A
    // dot without digits is refused.
    const std::size_t first = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    if (at == first) return std::nullopt;
  }
  // A time without a zone is refused, as it names no single moment.
  if (at >= text.size()) return std::nullopt;
  std::int64_t offset = 0;
  if (text[at] == 'Z' || text[at] == 'z') {
    ++at;
  } else if (text[at] == '+' || text[at] == '-') {
    const auto oh = calendar::digits_at(text, at + 1, 2);
    const auto om = calendar::digits_at(text, at + 4, 2);
    if (!oh || !om || text[at + 3] != ':') return std::nullopt;
    offset = (*oh * 3600 + *om * 60) * (text[at] == '-' ? -1 : 1);
    at += 6;
  } else {
    return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;
  const std::int64_t days = sys_days(day).time_since_epoch().count();
  return days * kDaySeconds + *h * 3600 + *mi * 60 + *s - offset;
}

void newest_entries_first(std::vector<walk::Entry>& entries, system_clock::time_point cutoff) {
  const std::int64_t limit = duration_cast<seconds>(cutoff.time_since_epoch()).count();
  // 0: dated up to the cut-off, 1: dated after it, 2: no readable time.
  const auto group = [&](const std::optional<std::int64_t>& time) { return !time ? 2 : (*time > limit ? 1 : 0); };
  std::vector<std::pair<std::optional<std::int64_t>, walk::Entry>> keyed;
  keyed.reserve(entries.size());
  // Each time is parsed once, ahead of the sort. `std::move` is only a cast here: the entry is
  // moved inside `emplace_back`, after its time was read.
  for (auto& entry : entries)
    keyed.emplace_back(entry.modified ? rfc3339_seconds(*entry.modified) : std::nullopt, std::move(entry));
  // With a cut-off of 1000, the times 900, 1200, none, 950 become 950, 900, 1200, none. The test
  // for group 2 keeps absent times from being dereferenced and leaves those entries in their
  // earlier order.
  std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
    const int ga = group(a.first);
    const int gb = group(b.first);
    if (ga != gb) return ga < gb;
    return ga != 2 && *a.first > *b.first;
  });
  entries.clear();
  for (auto& [time, entry] : keyed) entries.push_back(std::move(entry));
}

Result<FindResult> find(const Drive& drive, const Access& access, const FindOptions& options) {
  auto start = start_folder(drive, access, options.path);
  if (!start) return std::unexpected(start.error());
  std::optional<glob::Glob> glob;
  if (options.name) {
    auto compiled = glob::compile(*options.name);
    if (!compiled) return std::unexpected(compiled.error());
    glob.emplace(std::move(*compiled));
  }
  const std::uint64_t limit = options.limit == 0 ? kDefaultLimit : options.limit;
  walk::FileFilter filter;
  filter.headers = options.headers;
  filter.after = options.after;
  filter.before = options.before;

  FindResult result;
  std::vector<Found> kept;
  // Whether the walk stops at this item: one match more than the limit in walk order.
  const auto consider = [&](const disk::WalkItem& item) {
    // An album file counts as a folder here, so a find for files leaves it out.
    const bool is_file = !item.metadata.is_folder() && !walk::is_album_name(item.path.name());
    if (options.kind && (*options.kind == walk::Kind::File) != is_file) return false;
    if (!access.can_search_in(drive, item.path, options.include_archive)) return false;
    if (glob && !glob->matches(item.path.name())) return false;
    if (!walk::span_ok(filter, item.path, item.metadata)) return false;
    // Headers come last, so items already ruled out by name or date never have theirs read.
    // Folders and albums cannot match a header condition.
    if (!filter.headers.empty()) {
      if (!is_file) return false;
      const auto headers = walk::file_headers(drive.disk(), item.real);
      if (!walk::headers_ok(filter.headers, headers ? &*headers : nullptr)) return false;
    }
    // Only path order may stop here; for the date orders a later item may still belong among the
    // first.
    if (kept.size() >= limit && options.sort == walk::Sort::Path) {
      result.more = true;
      return true;
    }
    kept.push_back({item, is_file});
    return false;
  };
  bool stopped = false;
  for (auto& item : walk::walk(drive, access, *start))
    if ((stopped = consider(item))) break;
  // Then the files of linked folders and the whole-computer mode below the start folder.
  if (!stopped)
    for (const auto& item : in_place::indexed_files(drive, access, *start))
      if (consider(item)) break;

  // Path order runs no sort: matches stay as walked, with those of linked folders after them.
  if (options.sort == walk::Sort::Newest) sort_newest(kept);
  if (options.sort == walk::Sort::Oldest) sort_oldest(kept);
  if (kept.size() > limit) {
    kept.resize(limit);
    result.more = true;
  }
  // Entries are made after the cut, so at most `limit` of them are built.
  for (const auto& found : kept)
    result.entries.push_back(entry_at(drive, found.item.path, found.item.real, found.item.metadata));

  // Live items are files only and are not tested against headers, so a find for folders or with
  // header conditions goes without them.
  if (options.sort == walk::Sort::Newest && options.kind != walk::Kind::Folder && filter.headers.empty()) {
    auto live_entries = newest_live(drive, access, options, glob ? &*glob : nullptr, limit);
    for (auto& entry : live_entries) result.entries.push_back(std::move(entry));
    // The same one-day allowance as in `sort_newest`. Because the sort is stable and ignores
    // fractions, drive items of the same second keep their nanosecond order and stay ahead of live
    // ones.
    newest_entries_first(result.entries, system_clock::now() + hours(24));
    // With a limit of 200, 200 drive entries and 30 live ones make 230, of which the newest 200
    // stay and `more` is set.
    if (result.entries.size() > limit) {
      result.entries.resize(limit);
      result.more = true;
    }
  }
  return result;
}

}  // namespace pemrik_core::tools
