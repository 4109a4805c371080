// Health days and workouts: the per-day totals and workout records that the activity and
// fitness importers share, the table that folds several data sources into one day, and the
// writer that files them as the "Daily activity" and "Workouts" month ledgers.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/vpath.hpp"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pemrik_core::ingest::health {

// The totals of one calendar day; a total of 0 means nothing was reported.
struct Day {
  double steps = 0;
  double distance_m = 0;
  double active_kcal = 0;
  double exercise_min = 0;
  double floors = 0;
  double sleep_min = 0;
  std::optional<double> resting_heart_rate{};
  double heart_rate_sum = 0;
  std::uint32_t heart_rate_count = 0;
  std::optional<double> weight_kg{};
  bool operator==(const Day&) const = default;
};

struct Workout {
  std::optional<std::chrono::sys_seconds> start{};  // a workout without it is never written
  std::string kind{};
  std::optional<std::string> name{};
  std::optional<std::string> notes{};
  std::optional<std::string> id{};  // the ledger key when present
  std::optional<double> duration_s{};
  std::optional<double> distance_m{};
  std::optional<double> energy_kcal{};
  std::optional<double> elevation_gain_m{};
  std::optional<double> average_heart_rate{};
  bool operator==(const Workout&) const = default;
};

using Days = std::map<std::chrono::year_month_day, Day>;

// Days per (date, data source). Kept ordered so that a merge visits the sources of a day in
// the same order on every run, and the single-valued measures always come from one source.
class BySource {
public:
  Day& day(std::chrono::year_month_day date, std::string_view source);
  // Folds every source's day into `days`: totals take the largest source, heart-rate samples
  // pool, and resting heart rate and weight come from the last source (in name order) that has one.
  void merge_into(Days& days) &&;

private:
  std::map<std::chrono::year_month_day, std::map<std::string, Day, std::less<>>> days_;
};

// "Traditional Strength Training" for "HKWorkoutActivityTypeTraditionalStrengthTraining".
std::string activity_name(std::string_view type);

// The day's line ("**12,345 steps** · 8.2 km · ..."); empty when the day has nothing to show.
std::string day_line(const Day& day);
// The workout's line ("**Morning Run** · 5.00 km · 31 min · ...").
std::string workout_line(const Workout& workout);
// The workout's ledger key: its id, or its start in Unix seconds and its kind.
std::string workout_key(const Workout& workout);
// "59 min", "1 h", "1 h 1 min".
std::string duration_text(std::int64_t minutes);
// A decimal number read from an export: finite, surrounding white space allowed; absent for
// anything else ("nan", "inf" and overflowing numbers included).
std::optional<double> number(std::string_view text);
// Whether a CSV text has a row holding every required column name (trimmed, lower-cased), as
// the table reader looks for it: tells a file whose columns are renamed from one with no rows.
bool has_header(std::string_view text, const std::vector<std::string>& required);
// Half away from zero, saturating at the ends of the range; NaN gives 0.
std::int64_t rounded(double value);

// Writes the "Daily activity" ledger into `folder`/days and the "Workouts" ledger into
// `folder`/workouts; the numbers of day and workout entries given to them.
Result<std::pair<std::uint64_t, std::uint64_t>> write(const Drive& drive, const VPath& folder,
                                                      std::string_view ledger_name, std::string_view service,
                                                      const Days& days, std::span<const Workout> workouts,
                                                      filing::Report& report);

}  // namespace pemrik_core::ingest::health
