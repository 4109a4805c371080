/*
 * Reads a Samsung Health download into day totals and workouts and hands both to the writer of the
 * health ledgers. `import` groups the archive's files by the data type in their names, then reads
 * them kind by kind, with each file adding to one shared `Gathered`. Step records stay apart by
 * device while files are read, and `days_of` settles them into the days, so it must run after the
 * last file. A row that lacks what its kind needs is passed over by itself, and a kind with no
 * recognised header costs only a note in the report.
 */
#include "pemrik_core/ingest/samsung_health.hpp"

#include "pemrik_core/calendar.hpp"
#include "pemrik_core/filing/archive.hpp"
#include "pemrik_core/filing/places.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/ingest/read/dates.hpp"
#include "pemrik_core/ingest/read/money.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>

#include <map>
#include <utility>

namespace pemrik_core::ingest::samsung_health {
namespace {

using std::chrono::year_month_day;

// The record Samsung writes for a day's steps combined across every device.
constexpr std::string_view kCombined = "VfS0qUERdZ";

// A kind's data type as file names spell it, the words for it in messages to the user, and a
// column the file must have to be read.
struct KindInfo {
  std::string_view type;
  std::string_view words;
  std::string required;
};

// The enum's value is the index, so the rows must stay in the order of `Kind`, and a new kind
// needs a row here too.
const KindInfo& info(Kind kind) {
  static const KindInfo kKinds[] = {
      {"com.samsung.shealth.tracker.pedometer_day_summary", "steps", "step_count"},
      {"com.samsung.shealth.sleep", "sleep", "com.samsung.health.sleep.end_time"},
      {"com.samsung.shealth.tracker.heart_rate", "heart rate", "com.samsung.health.heart_rate.heart_rate"},
      {"com.samsung.health.weight", "weight", "weight"},
      {"com.samsung.shealth.exercise", "exercise", "com.samsung.health.exercise.start_time"},
  };
  return kKinds[static_cast<std::size_t>(kind)];
}

// True for an empty text as well, so a caller that needs at least one digit has to test for that
// itself.
bool ascii_digits(std::string_view text) {
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// A column of one type: its full name wins over the bare one.
std::optional<std::string> typed(const money::Record& record, std::string_view type, std::string_view column) {
  // For type "sleep" and column "end_time" the names are "com.samsung.health.sleep.end_time" and
  // "end_time".
  return money::field(record, {fmt::format("com.samsung.health.{}.{}", type, column), std::string(column)});
}

std::optional<double> number_in(const std::optional<std::string>& cell) {
  return cell ? health::number(*cell) : std::nullopt;
}

// Zero and below count as not recorded, so a distance of 0 leaves the workout's distance absent.
std::optional<double> positive(const std::optional<std::string>& cell) {
  const auto value = number_in(cell);
  return value && *value > 0 ? value : std::nullopt;
}

// "2024-03-01 23:00:00" with an optional fraction of a second, taken as UTC.
std::optional<std::chrono::sys_seconds> time_of(const std::optional<std::string>& cell) {
  if (!cell) return std::nullopt;
  auto text = unicode::trim(*cell);
  // Only digits may follow the dot. The fraction is cut off and not rounded, so "23:00:00.999" is
  // still 23:00:00.
  if (const auto dot = text.find('.'); dot != std::string_view::npos) {
    if (!ascii_digits(text.substr(dot + 1))) return std::nullopt;
    text = text.substr(0, dot);
  }
  const auto written = dates::read_fixed(text, "%Y-%m-%d %H:%M:%S");
  if (!written) return std::nullopt;
  return written->utc();
}

// A two-character number: two digits, or a sign and one digit.
std::optional<int> pair_number(std::string_view pair) {
  // The length is counted in bytes. "09" and "+9" both give 9, "-5" gives -5, and "+-" fails the
  // digit test below.
  if (pair.size() != 2) return std::nullopt;
  int sign = 1;
  if (pair[0] == '+' || pair[0] == '-') {
    sign = pair[0] == '-' ? -1 : 1;
    pair.remove_prefix(1);
  }
  if (pair.empty() || !ascii_digits(pair)) return std::nullopt;
  int value = 0;
  for (const char c : pair) value = value * 10 + (c - '0');
  return sign * value;
}

// Whether a character starts at byte `at` (or the text ends there).
bool boundary(std::string_view text, std::size_t at) {
  // In UTF-8 the bytes that continue a character have the form 10xxxxxx, and the mask yields 0x80
  // for exactly those.
  return at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

// The date in the computer's own time zone, or the UTC date when no local time can be had.
year_month_day computer_day(std::chrono::sys_seconds time) {
  if (const auto local = calendar::local_time(time.time_since_epoch().count()))
    return year_month_day{std::chrono::year(local->year), std::chrono::month(local->month),
                          std::chrono::day(local->day)};
  return year_month_day(std::chrono::floor<std::chrono::days>(time));
}

// Only the start time is required; a row without one adds no workout. The other values stay absent
// or fall back when their cells are missing.
void workout_from(const money::Record& record, std::vector<health::Workout>& into) {
  const auto start = time_of(typed(record, "exercise", "start_time"));
  if (!start) return;
  health::Workout workout;
  workout.start = *start;
  // Zero stands for a missing or unreadable code. It isn't in the table below, so the kind then
  // comes from the title.
  std::uint32_t code = 0;
  if (auto text = typed(record, "exercise", "exercise_type")) {
    std::string_view digits = *text;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    // Ten digits are enough for the largest 32-bit value, 4294967295, and few enough that the
    // conversion can't overflow. Ten-digit values above that limit are refused by the next test.
    if (!digits.empty() && digits.size() <= 10 && ascii_digits(digits)) {
      const auto value = std::stoull(std::string(digits));
      if (value <= 0xFFFFFFFFull) code = static_cast<std::uint32_t>(value);
    }
  }
  auto title = money::field(record, {"title"});
  if (!title) title = money::field(record, {"com.samsung.health.exercise.exercise_custom_type"});
  static const std::map<std::uint32_t, std::string_view> kCodes = {{1001, "Walking"},  {1002, "Running"},
                                                                   {11007, "Cycling"}, {13001, "Hiking"},
                                                                   {14001, "Swimming"}, {15005, "Treadmill"}};
  // A known code decides the kind even when there is a title, which still becomes the name: code
  // 1002 titled "Morning loop" is a "Running" named "Morning loop". With an unknown code the title
  // is the kind too, or "Exercise" without one.
  if (const auto it = kCodes.find(code); it != kCodes.end()) workout.kind = it->second;
  else workout.kind = title.value_or("Exercise");
  workout.name = title;
  // The cell holds milliseconds: 1800000 becomes 1800 seconds.
  if (const auto ms = positive(typed(record, "exercise", "duration"))) workout.duration_s = *ms / 1000;
  workout.distance_m = positive(typed(record, "exercise", "distance"));
  workout.energy_kcal = positive(typed(record, "exercise", "calorie"));
  // The total is looked at only when the exercise's own calories are missing, unreadable or not
  // above zero.
  if (!workout.energy_kcal) workout.energy_kcal = number_in(money::field(record, {"total_calorie"}));
  workout.elevation_gain_m = positive(typed(record, "exercise", "altitude_gain"));
  workout.average_heart_rate = positive(typed(record, "exercise", "mean_heart_rate"));
  workout.id = typed(record, "exercise", "datauuid");
  into.push_back(std::move(workout));
}

}  // namespace

std::optional<std::string> data_type(std::string_view file_name) {
  if (!file_name.ends_with(".csv")) return std::nullopt;
  const auto stem = file_name.substr(0, file_name.size() - 4);
  const auto dot = stem.rfind('.');
  // The name must end in a dot and at least one digit before ".csv".
  // "com.samsung.shealth.sleep.csv" is refused, because its last part is "sleep".
  if (dot == std::string_view::npos || dot + 1 == stem.size() || !ascii_digits(stem.substr(dot + 1)))
    return std::nullopt;
  const auto type = stem.substr(0, dot);
  if (type.size() < 12 || !type.starts_with("com.samsung.")) return std::nullopt;
  return std::string(type);
}

std::optional<std::string> account_in(std::string_view entry) {
  constexpr std::string_view kPrefix = "samsunghealth_";
  // Only the folder directly around the file counts, not one further up the path.
  const auto folder = filing::archive::file_name(filing::archive::parent(entry));
  if (!folder.starts_with(kPrefix) || filing::archive::parent(entry).empty()) return std::nullopt;
  const auto rest = folder.substr(kPrefix.size());
  // The split is at the last underscore, so the name may hold underscores itself:
  // "samsunghealth_a_b_20240301" gives "a_b". An empty name counts as none.
  const auto last = rest.rfind('_');
  if (last == std::string_view::npos || !ascii_digits(rest.substr(last + 1)) || last == 0) return std::nullopt;
  return std::string(rest.substr(0, last));
}

year_month_day local_day(std::chrono::sys_seconds time, std::optional<std::string_view> offset) {
  if (!offset) return computer_day(time);
  const auto text = unicode::trim(*offset);
  // The sign is byte 3, the hours bytes 4 and 5, the minutes bytes 6 and 7. Six bytes are the
  // least that make the sign and hours readable, and the boundary tests keep the cuts from falling
  // inside a longer UTF-8 character.
  if (!text.starts_with("UTC") || text.size() < 6 || !boundary(text, 4) || !boundary(text, 6))
    return computer_day(time);
  const char sign = text[3];
  const auto hours = pair_number(text.substr(4, 2));
  // Text too short for minutes keeps this zero, so "UTC+09" is nine hours. Minutes that are there
  // but unreadable make the whole offset unreadable.
  std::optional<int> minutes = 0;
  if (text.size() >= 8 && boundary(text, 8)) minutes = pair_number(text.substr(6, 2));
  if (!hours || !minutes) return computer_day(time);
  // "UTC-0330" gives 3 * 3600 + 30 * 60 = 12600, which the sign turns into -12600.
  std::int64_t seconds = std::int64_t{*hours} * 3600 + std::int64_t{*minutes} * 60;
  if (sign == '-') seconds = -seconds;
  if (seconds < -86399 || seconds > 86399) return computer_day(time);
  // 2024-03-01 23:00:00 at "UTC+0900" moves on by 32400 seconds to 08:00 of the next day, so the
  // result is 2024-03-02.
  return year_month_day(std::chrono::floor<std::chrono::days>(time + std::chrono::seconds(seconds)));
}

std::string_view type_name(Kind kind) { return info(kind).type; }

// Adds to `into` and clears nothing, so several files of a kind can be read one after another into
// the same object.
bool read_file(Kind kind, std::string_view text, Gathered& into) {
  const auto& about = info(kind);
  std::vector<std::string> required = {about.required};
  // Step rows are filed by the day they name, so that column is needed beside the count.
  if (kind == Kind::Steps) required.insert(required.begin(), "day_time");
  const auto records = money::table(text, required);
  // No rows can also mean a file without entries, so the header alone then decides whether its
  // columns were the right ones.
  if (records.empty()) return health::has_header(text, required);
  for (const auto& record : records) {
    // Inside the switch, `continue` gives up the record and `break` only ends its case.
    switch (kind) {
      case Kind::Steps: {
        const auto cell = money::field(record, {"day_time"});
        if (!cell) continue;
        std::optional<year_month_day> date;
        // The day is either a number of milliseconds since 1970 or text that starts with a date.
        // 1709251200000 and "2024-03-01 00:00:00" both give 2024-03-01.
        std::string_view digits = *cell;
        if (digits.starts_with('+') || digits.starts_with('-')) digits.remove_prefix(1);
        // Eighteen digits fit a signed 64-bit number, so the conversion can't overflow, nor can
        // the change of sign.
        if (!digits.empty() && digits.size() <= 18 && ascii_digits(digits)) {
          auto ms = std::stoll(std::string(digits));
          if (cell->starts_with('-')) ms = -ms;
          date = year_month_day(std::chrono::floor<std::chrono::days>(
              std::chrono::sys_time<std::chrono::milliseconds>(std::chrono::milliseconds(ms))));
        } else if (cell->size() >= 10) {
          date = dates::read_fixed_day(std::string_view(*cell).substr(0, 10), "%Y-%m-%d");
        }
        if (!date) continue;
        // Records that name no device are gathered together under an empty name.
        const auto device = money::field(record, {"deviceuuid"}).value_or("");
        // The combined record goes into its own days, so that it is not taken for one more device.
        auto& day = device == kCombined ? into.combined[*date] : into.devices.day(*date, device);
        const auto value = [&](const char* column) { return number_in(money::field(record, {column})).value_or(0); };
        // Repeated records of a day keep the largest value of each column and not the sum: 4000
        // and then 6500 steps leave 6500. A missing column counts as 0 and can't lower what is
        // there.
        day.steps = std::max(day.steps, value("step_count"));
        day.distance_m = std::max(day.distance_m, value("distance"));
        day.active_kcal = std::max(day.active_kcal, value("calorie"));
        break;
      }
      case Kind::Sleep: {
        const auto offset = typed(record, "sleep", "time_offset");
        const auto start = time_of(typed(record, "sleep", "start_time"));
        const auto end = time_of(typed(record, "sleep", "end_time"));
        // Sleep is filed under the day it ends, so a night from 23:00 to 06:30 belongs to the
        // morning's date.
        if (!end) continue;
        double minutes = 0;
        // A recorded duration, in minutes, wins over the span between the two times. Without one,
        // 23:00 to 06:30 is 27000 seconds, or 450 minutes; without a start either, the sleep adds
        // 0.
        if (const auto duration = positive(money::field(record, {"sleep_duration"}))) minutes = *duration;
        else if (start) minutes = static_cast<double>((*end - *start).count()) / 60;
        // An end before the start would otherwise take minutes away from the day.
        if (minutes < 0) minutes = 0;
        // Adds up, so a nap joins the night that ended on the same day.
        into.days[local_day(*end, offset)].sleep_min += minutes;
        break;
      }
      case Kind::HeartRate: {
        const auto offset = typed(record, "heart_rate", "time_offset");
        const auto start = time_of(typed(record, "heart_rate", "start_time"));
        const auto rate = number_in(typed(record, "heart_rate", "heart_rate"));
        if (!start || !rate) continue;
        auto& day = into.days[local_day(*start, offset)];
        // Sum and count are kept apart, so that readings from later rows and files can still join
        // them.
        if (*rate > 0) {
          day.heart_rate_sum += *rate;
          ++day.heart_rate_count;
        }
        break;
      }
      case Kind::Weight: {
        const auto offset = typed(record, "weight", "time_offset");
        const auto start = time_of(typed(record, "weight", "start_time"));
        const auto weight = positive(money::field(record, {"weight"}));
        // The last weight read for a day replaces the ones before it, whatever their times.
        if (start && weight) into.days[local_day(*start, offset)].weight_kg = *weight;
        break;
      }
      case Kind::Exercise: workout_from(record, into.workouts); break;
    }
  }
  return true;
}

health::Days days_of(Gathered&& gathered) {
  health::Days merged;
  std::move(gathered.devices).merge_into(merged);
  auto& days = gathered.days;
  // Copies only the three step values, so sleep, heart rate and weight already held for that day
  // stay as they are.
  const auto take = [&](year_month_day date, const health::Day& from) {
    auto& day = days[date];
    day.steps = from.steps;
    day.distance_m = from.distance_m;
    day.active_kcal = from.active_kcal;
  };
  for (const auto& [date, day] : merged) {
    const auto combined = gathered.combined.find(date);
    take(date, combined != gathered.combined.end() ? combined->second : day);
  }
  // Adds the days that only the combined record has. For days already taken above it sets the same
  // values again.
  for (const auto& [date, day] : gathered.combined) take(date, day);
  return std::move(days);
}

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& picked, const filing::Target& target) {
  std::map<std::string, std::vector<std::string>> by_type;
  std::optional<std::string> found_account;
  for (const auto& name : picked.names()) {
    const auto type = data_type(filing::archive::file_name(name));
    if (!type) continue;
    by_type[*type].push_back(name);
    // The first file whose folder names an account settles it for the whole import.
    if (!found_account) found_account = account_in(name);
  }
  if (by_type.empty())
    return fail(error::Import{"this doesn't look like a Samsung Health export: pick the samsunghealth_\u2026 folder "
                              "from Settings \u2192 Download personal data"});
  filing::Report report;
  Gathered gathered;
  // The loop ends at `Kind::Exercise`, so that must remain the last kind for each one to be read.
  for (std::uint8_t i = 0; i <= static_cast<std::uint8_t>(Kind::Exercise); ++i) {
    const auto kind = static_cast<Kind>(i);
    const auto it = by_type.find(std::string(type_name(kind)));
    if (it == by_type.end()) continue;
    bool any_header = false;
    for (const auto& name : it->second) {
      auto text = picked.read_lines(name);
      if (!text) return fail(text.error());
      // The call stands left of the `||` so that it runs for each file; the other way round, files
      // after the first recognised one would never be read.
      any_header = read_file(kind, *text, gathered) || any_header;
    }
    if (!any_header)
      report.info.push_back(fmt::format("{}: its column names aren't the ones Samsung Health writes, so nothing was read",
                                        info(kind).words));
  }
  // Only the days and device records are moved out of `gathered`; its workouts are still used
  // further down.
  const auto days = days_of(std::move(gathered));
  const auto account = filing::account(target, found_account);
  auto folder = filing::source_folder(drive, target.vault, "samsung-health", account);
  if (!folder) return fail(folder.error());
  auto written = health::write(drive, *folder, fmt::format("samsung-health {} {}", target.vault, account),
                               "Samsung Health", days, gathered.workouts, report);
  if (!written) return fail(written.error());
  report.read = written->first;
  return report;
}

}  // namespace pemrik_core::ingest::samsung_health
