/*
 * Finishes a count: it lists the places not read in full and turns the buckets into the groups
 * shown. The list from live_places is handed on to not_in_full, which needs the number of unread
 * documents and so runs after the files are walked. render_groups uses up the buckets.
 */
#include "pemrik_core/tally/result.hpp"

#include "pemrik_core/in_place/linked_files.hpp"
#include "pemrik_core/live/mounts.hpp"

#include <algorithm>
#include <cmath>

namespace pemrik_core::tally {
namespace {

// Applied only to finished sums, so shown groups may not add up to the shown total: three groups
// of 0.004 each show 0, their total 0.01.
double cents(double value) { return std::round(value * 100.0) / 100.0; }

}  // namespace

std::vector<VPath> live_places(const Drive& drive, const Access& access, const VPath& folder, bool include_archive) {
  const auto settings = drive.config();
  // Without settings no mount counts as linked.
  const auto linked = [&](const VPath& mount) { return settings && in_place::folder_link(*settings, mount); };
  std::vector<VPath> places;
  for (const auto& mount : live::mounts_below(drive, folder))
    if (access.can_search_in(drive, mount.at, include_archive) && !linked(mount.at)) places.push_back(mount.at);
  if (auto holder = live::mount_of(drive, folder);
      holder && access.can_search_in(drive, folder, include_archive) && !linked(holder->first.at))
    places.push_back(holder->first.at);
  return places;
}

std::vector<VPath> not_in_full(const Drive& drive, const Access& access, const VPath& folder, bool include_archive,
                               std::vector<VPath> places, std::uint64_t not_read_yet) {
  // Folders read in place whose documents were not all read yet.
  if (not_read_yet > 0)
    for (auto& around : in_place::folders_around(drive, access, folder, include_archive))
      places.push_back(std::move(around));
  // unique drops only neighbouring repeats, so the sort must come first.
  std::sort(places.begin(), places.end());
  places.erase(std::unique(places.begin(), places.end()), places.end());
  return places;
}

// `result.by_date` must be set before the call, as it picks the order. A requested limit of 0
// shows one group, and `distinct` is taken before the cut.
void render_groups(TallyResult& result, Buckets&& buckets, std::uint64_t requested, bool by_amount) {
  result.counted = buckets.counted;
  result.without_key = buckets.without_key;
  const std::uint64_t limit = std::clamp<std::uint64_t>(requested, 1, 500);
  result.distinct = buckets.list.size();
  auto& list = buckets.list;
  if (result.by_date) {
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // The earliest keys go: of 14 months with a limit of 12, the first two are dropped.
    if (list.size() > limit) list.erase(list.begin(), list.end() - static_cast<std::ptrdiff_t>(limit));
  } else {
    std::stable_sort(list.begin(), list.end(), [&](const auto& a, const auto& b) {
      // A bucket without an amount ranks as 0 here; equal amounts fall back to the count, then the
      // label.
      if (by_amount && a.second.amount != b.second.amount) return a.second.amount > b.second.amount;
      if (a.second.count != b.second.count) return a.second.count > b.second.count;
      return a.second.label < b.second.label;
    });
    if (list.size() > limit) list.resize(limit);
  }
  // A group in which no item had an amount shows none rather than 0.
  for (auto& [key, bucket] : list)
    result.groups.push_back(Group{bucket.has_amount ? std::optional<double>(cents(bucket.amount)) : std::nullopt,
                                  std::move(bucket.label), std::move(bucket.example), bucket.count});
  if (buckets.has_total) result.total = cents(buckets.total);
}

}  // namespace pemrik_core::tally
