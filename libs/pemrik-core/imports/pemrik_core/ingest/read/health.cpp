/*
 * Turns per-day totals and workout records into one-line Markdown entries and files them in two
 * month ledgers. BySource keeps each data source's figures for a date apart until merge_into folds
 * them into one Day per date. write then builds an entry from each day with day_line and from each
 * workout with workout_line and workout_key, and hands them to ledger::Ledger, which merges them
 * with what earlier runs stored. Measured doubles become whole numbers through rounded, so an
 * extreme value saturates instead of overflowing the cast.
 */
#include "pemrik_core/ingest/read/health.hpp"

#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/format.hpp"
#include "pemrik_core/ingest/ingest.hpp"
#include "pemrik_core/ingest/read/ledger.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include <unicode/uchar.h>

namespace pemrik_core::ingest::health {
namespace {

constexpr std::string_view kDot = " \u00b7 ";

// The value with `decimals` fixed decimals, rounded half away from zero.
std::string fixed(double value, int decimals) {
  // A count other than 1 is treated as two decimals, so the scale and the padding width below
  // agree for 1 and 2 alone.
  const std::int64_t scale = decimals == 1 ? 10 : 100;
  const std::int64_t units = rounded(value * static_cast<double>(scale));
  // Negating in unsigned arithmetic also covers the smallest int64, which has no positive
  // counterpart in the signed type. The sign comes from the rounded units, so -0.04 at one decimal
  // is 0 units and prints as "0.0" without a minus.
  const std::uint64_t magnitude = units < 0 ? 0 - static_cast<std::uint64_t>(units) : static_cast<std::uint64_t>(units);
  // The fraction is padded with zeros to the number of decimals: 5.03 at two decimals is 503
  // units, which gives 5 and "03", not "5.3".
  return fmt::format("{}{}.{:0{}}", units < 0 ? "-" : "", magnitude / scale, magnitude % scale, decimals);
}

// Works on code points, so a first letter of several bytes is changed whole; the remaining letters
// keep their case.
std::string upper_first(std::string_view word) {
  const auto points = unicode::code_points(word);
  if (points.empty()) return {};
  std::string out;
  unicode::append_utf8(out, points.front());
  out = unicode::upper(out);
  for (std::size_t i = 1; i < points.size(); ++i) unicode::append_utf8(out, points[i]);
  return out;
}

}  // namespace

std::optional<double> number(std::string_view text) {
  const auto s = unicode::trim(text);
  double value = 0;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  // The number must use up the whole trimmed text, so "12.5 km" and "1,234" are absent rather than
  // read as 12.5 and 1. Empty text fails through the error code.
  if (error != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Tests every row, so a header that stands below introductory lines is still found. The names in
// `required` are compared as they stand and must already be lower-case. An empty list is met by
// the first row, while a text without rows gives false.
bool has_header(std::string_view text, const std::vector<std::string>& required) {
  for (const auto& row : filing::doc::csv_rows(text)) {
    std::size_t held = 0;
    for (const auto& name : required)
      for (const auto& cell : row)
        if (unicode::lower(unicode::trim(cell)) == name) {
          // Leaving the cells at the first hit counts a name once; otherwise a column that appears
          // twice could make up for a missing one.
          ++held;
          break;
        }
    if (held == required.size()) return true;
  }
  return false;
}

std::int64_t rounded(double value) {
  if (std::isnan(value)) return 0;
  const double whole = std::round(value);
  // 2^63 is exact as a double; anything at or past it saturates.
  if (whole >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  // -2^63 itself fits and passes through; converting anything lower would be undefined behaviour.
  if (whole < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(whole);
}

// Creates an empty Day on first use, so a caller can add to the result straight away. The
// reference stays valid while further days and sources are added, because map nodes do not move,
// but merge_into clears them.
Day& BySource::day(std::chrono::year_month_day date, std::string_view source) {
  auto& sources = days_[date];
  auto found = sources.find(source);
  if (found == sources.end()) found = sources.emplace(std::string(source), Day{}).first;
  return found->second;
}

// With 8,000 steps from one source and 9,500 from another the day gets 9,500, since adding them
// would count the same walk twice. Values already in `days` take part in the comparison too.
void BySource::merge_into(Days& days) && {
  for (auto& [date, sources] : days_)
    for (auto& [source, from] : sources) {
      Day& into = days[date];
      into.steps = std::max(into.steps, from.steps);
      into.distance_m = std::max(into.distance_m, from.distance_m);
      into.active_kcal = std::max(into.active_kcal, from.active_kcal);
      into.exercise_min = std::max(into.exercise_min, from.exercise_min);
      into.floors = std::max(into.floors, from.floors);
      into.sleep_min = std::max(into.sleep_min, from.sleep_min);
      // Sum and count are pooled separately so that the average is weighted by samples: 700 over
      // 10 and 90 over 1 give 790 / 11, about 72, not the mean of 70 and 90.
      into.heart_rate_sum += from.heart_rate_sum;
      into.heart_rate_count += from.heart_rate_count;
      if (from.resting_heart_rate) into.resting_heart_rate = from.resting_heart_rate;
      if (from.weight_kg) into.weight_kg = from.weight_kg;
    }
  days_.clear();
}

std::string activity_name(std::string_view type) {
  constexpr std::string_view kPrefix = "HKWorkoutActivityType";
  auto rest = unicode::trim(type);
  while (rest.starts_with(kPrefix)) rest.remove_prefix(kPrefix.size());
  // Starts with one empty word so that back() is valid from the first letter. Neighbouring
  // separators leave empty words behind, which the loop at the end skips.
  std::vector<std::u32string> words(1);
  bool after_lower = false;
  for (const char32_t c : unicode::code_points(rest)) {
    if (c == U' ' || c == U'-' || c == U'_') {
      words.emplace_back();
      after_lower = false;
      continue;
    }
    const bool upper = u_isUUppercase(static_cast<UChar32>(c));
    // A capital starts a new word only after a lower-case letter, so "openWater" splits in two
    // while a run such as "HIIT" stays one word and comes out as "Hiit".
    if (upper && after_lower) words.emplace_back();
    words.back() += c;
    after_lower = u_isULowercase(static_cast<UChar32>(c));
  }
  std::string out;
  for (const auto& word : words) {
    if (word.empty()) continue;
    std::string bytes;
    for (const char32_t c : word) unicode::append_utf8(bytes, c);
    if (!out.empty()) out += ' ';
    out += upper_first(unicode::lower(bytes));
  }
  return out;
}

std::string duration_text(std::int64_t minutes) {
  if (minutes <= 59) return fmt::format("{} min", minutes);
  const auto hours = minutes / 60;
  const auto rest = minutes % 60;
  return rest == 0 ? fmt::format("{} h", hours) : fmt::format("{} h {} min", hours, rest);
}

// A total of 0 is left out, whereas the optional measures appear whenever they are present. The
// check on the sample count also keeps the average from dividing by zero.
std::string day_line(const Day& day) {
  std::vector<std::string> parts;
  if (day.steps > 0)
    parts.push_back(fmt::format("**{} steps**", format::count(static_cast<std::uint64_t>(rounded(day.steps)))));
  if (day.distance_m > 0) parts.push_back(fixed(day.distance_m / 1000, 1) + " km");
  if (day.active_kcal > 0) parts.push_back(fmt::format("{} kcal active", rounded(day.active_kcal)));
  if (day.exercise_min > 0) parts.push_back(fmt::format("{} min exercise", rounded(day.exercise_min)));
  if (day.floors > 0) parts.push_back(fmt::format("{} floors", rounded(day.floors)));
  if (day.sleep_min > 0) parts.push_back("slept " + duration_text(rounded(day.sleep_min)));
  if (day.resting_heart_rate) parts.push_back(fmt::format("resting heart rate {}", rounded(*day.resting_heart_rate)));
  if (day.heart_rate_count != 0)
    parts.push_back(fmt::format("average heart rate {}", rounded(day.heart_rate_sum / day.heart_rate_count)));
  if (day.weight_kg) parts.push_back("weight " + fixed(*day.weight_kg, 1) + " kg");
  std::string line;
  for (const auto& part : parts) {
    if (!line.empty()) line += kDot;
    line += part;
  }
  return line;
}

// Without an id, two workouts with the same start and kind share a key such as
// "1700000000|Running" and so become one entry. The 0 for a missing start does not reach the
// ledger, because write skips those workouts.
std::string workout_key(const Workout& workout) {
  if (workout.id) return *workout.id;
  const auto seconds = workout.start ? workout.start->time_since_epoch().count() : 0;
  return fmt::format("{}|{}", seconds, workout.kind);
}

// White space is collapsed in the kind, name and notes so that the entry stays on one line of the
// month's list. Asterisks are dropped from the title because they would break its bold markup.
std::string workout_line(const Workout& workout) {
  const auto kind = unicode::collapse_white_space(workout.kind);
  std::string title = kind;
  std::erase(title, '*');
  // A kind of nothing but asterisks would otherwise leave an empty bold title.
  if (title.empty()) title = "Workout";
  std::string line = "**" + title + "**";
  // Absent, zero, negative and NaN values all fail this test, so their part is left out of the
  // line.
  const auto positive = [](const std::optional<double>& value) { return value && *value > 0; };
  if (positive(workout.distance_m)) line += fmt::format("{}{} km", kDot, fixed(*workout.distance_m / 1000, 2));
  if (positive(workout.duration_s)) line += fmt::format("{}{}", kDot, duration_text(rounded(*workout.duration_s / 60)));
  if (positive(workout.energy_kcal)) line += fmt::format("{}{} kcal", kDot, rounded(*workout.energy_kcal));
  if (positive(workout.elevation_gain_m))
    line += fmt::format("{}{} m climbed", kDot, rounded(*workout.elevation_gain_m));
  if (positive(workout.average_heart_rate))
    line += fmt::format("{}average heart rate {}", kDot, rounded(*workout.average_heart_rate));
  if (workout.name) {
    const auto name = unicode::collapse_white_space(*workout.name);
    if (!name.empty() && !unicode::ascii_iequal(name, kind)) line += fmt::format("{}{}", kDot, name);
  }
  if (workout.notes) {
    const auto notes = unicode::collapse_white_space(*workout.notes);
    if (!notes.empty()) line += fmt::format("{}{}", kDot, notes);
  }
  return line;
}

// The two ledgers are filed one after the other: a failure in the first leaves the workouts
// unwritten, and a failure in the second leaves the days already filed.
Result<std::pair<std::uint64_t, std::uint64_t>> write(const Drive& drive, const VPath& folder,
                                                      std::string_view ledger_name, std::string_view service,
                                                      const Days& days, std::span<const Workout> workouts,
                                                      filing::Report& report) {
  ledger::Ledger day_book;
  day_book.name = std::string(ledger_name) + " days";
  std::uint64_t day_count = 0;
  for (const auto& [date, day] : days) {
    auto line = day_line(day);
    // A day without a line is not added, so an entry stored for that date by an earlier run stays
    // as it is.
    if (line.empty()) continue;
    const auto parts = date_parts(date);
    day_book.add_day(date, fmt::format("{}-{}-{}", parts[0], parts[1], parts[2]), std::move(line));
    ++day_count;
  }
  auto days_folder = join(folder, "days");
  if (!days_folder) return fail(days_folder.error());
  if (auto written = std::move(day_book).write(drive, *days_folder, "Daily activity", service, report); !written)
    return fail(written.error());

  ledger::Ledger workout_book;
  workout_book.name = std::string(ledger_name) + " workouts";
  std::set<std::string> keys;
  for (const auto& workout : workouts) {
    if (!workout.start) continue;
    auto key = workout_key(workout);
    workout_book.add(*workout.start, key, workout_line(workout));
    // Counted as a set, because a later workout with the same key replaces the earlier one in its
    // month instead of adding an entry.
    keys.insert(std::move(key));
  }
  auto workouts_folder = join(folder, "workouts");
  if (!workouts_folder) return fail(workouts_folder.error());
  if (auto written = std::move(workout_book).write(drive, *workouts_folder, "Workouts", service, report); !written)
    return fail(written.error());
  return std::pair{day_count, static_cast<std::uint64_t>(keys.size())};
}

}  // namespace pemrik_core::ingest::health
