/*
 * Keeps per-source call statistics in memory and merges them into a JSON file in the drive.
 * `record` updates the counters, `timings` turns them into sorted rows, and `save_timings`
 * combines those rows with the ones `saved_timings` reads back. One mutex guards the statistics
 * and another lets one save run at a time in this process; a drive lock covers the read, merge and
 * write.
 */
#include "pemrik_core/live/timings.hpp"

#include "pemrik_core/files.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <tuple>

namespace pemrik_core::live {

namespace {

struct Statistics {
  std::uint64_t calls = 0;
  std::uint64_t failures = 0;
  // Holds at most `kKeptDurations` values, so the median and 95th percentile describe recent calls
  // while `calls` and `failures` cover the whole run.
  std::deque<std::uint64_t> durations;
};

std::mutex statistics_lock;
// Hands out a reference to shared data, so callers hold `statistics_lock` for as long as they use
// it.
std::map<std::pair<std::string, Op>, Statistics>& statistics() {
  static std::map<std::pair<std::string, Op>, Statistics> stored;
  return stored;
}

// Taken before `statistics_lock`, never after it; keep that order to avoid a deadlock.
std::mutex save_lock;
// Durations recorded by this process, and how many of them the last save took in: a save
// with nothing new leaves the file alone.
std::uint64_t recorded = 0;
std::map<std::string, std::uint64_t> recorded_when_saved;  // by drive root

std::uint64_t milliseconds(std::chrono::nanoseconds elapsed) {
  if (elapsed.count() <= 0) return 0;
  return static_cast<std::uint64_t>(elapsed.count() / 1'000'000);
}

std::uint64_t at_fraction(const std::vector<std::uint64_t>& sorted, double fraction) {
  if (sorted.empty()) return 0;
  // Rounds to the nearest index. With 50 values, 49 * 0.95 + 0.5 is 47.05, so the 95th percentile
  // is the value at index 47; the median is the one at index 25.
  const auto index = static_cast<std::size_t>(std::floor(static_cast<double>(sorted.size() - 1) * fraction + 0.5));
  return sorted[std::min(index, sorted.size() - 1)];
}

std::optional<Timing> timing_from(const nlohmann::json& row) {
  if (!row.is_object()) return std::nullopt;
  for (const char* key : {"source", "op", "calls", "failures", "median_ms", "p95_ms"})
    if (!row.contains(key)) return std::nullopt;
  if (!row["source"].is_string() || !row["op"].is_string()) return std::nullopt;
  // Negative and fractional numbers fail this test, so the unsigned reads below can't wrap or
  // truncate.
  for (const char* key : {"calls", "failures", "median_ms", "p95_ms"})
    if (!row[key].is_number_unsigned()) return std::nullopt;
  return Timing{row["source"].get<std::string>(), row["op"].get<std::string>(), row["calls"].get<std::uint64_t>(),
                row["failures"].get<std::uint64_t>(), row["median_ms"].get<std::uint64_t>(),
                row["p95_ms"].get<std::uint64_t>()};
}

}  // namespace

std::string_view word(Op op) {
  switch (op) {
    case Op::list: return "list";
    case Op::read: return "read";
    case Op::search: return "search";
    case Op::stat: return "stat";
  }
  return "list";
}

void record(std::string_view source, Op op, std::chrono::nanoseconds elapsed, bool succeeded) {
  std::lock_guard lock(statistics_lock);
  ++recorded;
  auto& entry = statistics()[{std::string(source), op}];
  ++entry.calls;
  if (!succeeded) ++entry.failures;
  entry.durations.push_back(milliseconds(elapsed));
  while (entry.durations.size() > kKeptDurations) entry.durations.pop_front();
}

std::vector<Timing> timings() {
  std::vector<Timing> rows;
  {
    std::lock_guard lock(statistics_lock);
    for (const auto& [key, entry] : statistics()) {
      std::vector<std::uint64_t> sorted(entry.durations.begin(), entry.durations.end());
      std::sort(sorted.begin(), sorted.end());
      rows.push_back(Timing{key.first, std::string(word(key.second)), entry.calls, entry.failures,
                            at_fraction(sorted, 0.5), at_fraction(sorted, 0.95)});
    }
  }
  // The map yields rows by source and then operation; the stable sort keeps that operation order
  // where median and source are equal.
  std::stable_sort(rows.begin(), rows.end(), [](const Timing& a, const Timing& b) {
    if (a.median_ms != b.median_ms) return a.median_ms > b.median_ms;
    return a.source < b.source;
  });
  return rows;
}

std::filesystem::path timings_file(const std::filesystem::path& drive_root) {
  return drive_root / ".pemrik" / "state" / "live timings.json";
}

std::vector<Timing> saved_timings(const Drive& drive) {
  auto text = files::read_whole(timings_file(drive.root()));
  if (!text || !*text) return {};
  // The `false` turns parse exceptions off: damaged text gives a discarded value, which is not an
  // array and so ends in an empty result.
  const auto value = nlohmann::json::parse(**text, nullptr, false);
  if (!value.is_array()) return {};
  std::vector<Timing> rows;
  for (const auto& row : value) {
    auto timing = timing_from(row);
    // One bad row discards them all, so a damaged file is never taken in partly.
    if (!timing) return {};
    rows.push_back(std::move(*timing));
  }
  return rows;
}

Status save_timings(const Drive& drive) {
  std::lock_guard lock(save_lock);
  const std::string& file = drive.root().native();
  std::uint64_t taking_in = 0;
  {
    std::lock_guard guard(statistics_lock);
    if (auto saved = recorded_when_saved.find(file); saved != recorded_when_saved.end() && saved->second == recorded)
      return {};
    // The count is taken before the rows. A call recorded in between may already be in the rows,
    // yet still counts as new, which costs one extra save instead of losing the call. The lock is
    // released first because `timings` takes the same non-recursive mutex.
    taking_in = recorded;
  }
  const auto rows = timings();
  if (rows.empty()) return {};
  // Every process using the drive merges into the same file: read, merge and write under the
  // drive's lock so that two saves at once cannot drop each other's rows.
  auto file_lock = drive.lock("live timings");
  if (!file_lock) return fail(file_lock.error());
  std::map<std::pair<std::string, std::string>, Timing> merged;
  for (auto& row : saved_timings(drive)) merged.insert_or_assign({row.source, row.op}, std::move(row));
  // This process's rows replace the saved ones instead of being added to them: they are running
  // totals, so adding would count earlier calls again at every save.
  for (const auto& row : rows) merged.insert_or_assign({row.source, row.op}, row);

  std::string text;
  try {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& [key, row] : merged) {
      nlohmann::ordered_json item;
      item["source"] = row.source;
      item["op"] = row.op;
      item["calls"] = row.calls;
      item["failures"] = row.failures;
      item["median_ms"] = row.median_ms;
      item["p95_ms"] = row.p95_ms;
      out.push_back(std::move(item));
    }
    // Invalid UTF-8 in a source's name is replaced; the default handler would throw.
    text = out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (const std::exception& e) {
    return fail(error::Import{e.what()});
  }
  if (!drive.is_open()) return fail(error::Closed{});
  auto written = files::write_atomic(timings_file(drive.root()), text, files::Privacy::Private);
  // Remembered only after a successful write, so a failed save is tried again next time.
  if (written) {
    std::lock_guard guard(statistics_lock);
    recorded_when_saved.insert_or_assign(file, taking_in);
  }
  return written;
}

}  // namespace pemrik_core::live
