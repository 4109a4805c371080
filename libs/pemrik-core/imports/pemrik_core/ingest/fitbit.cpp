/*
 * Turns a Fitbit export into figures per day and a list of workouts, then hands both to
 * health::write. Names in the picked archive are first sorted by kind, into CSV tables and older
 * JSON files, and an older kind is read only where the table that stands for it is absent. Both
 * readers add to one Gathered, which holds figures per day and source, finished days, workouts and
 * the log IDs already met. The sources must be merged into the days before writing, which
 * days_until does while it drops days after today.
 */
#include "pemrik_core/ingest/fitbit.hpp"

#include "pemrik_core/calendar.hpp"
#include "pemrik_core/filing/archive.hpp"
#include "pemrik_core/filing/places.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/ingest/read/dates.hpp"
#include "pemrik_core/ingest/read/hosts.hpp"
#include "pemrik_core/ingest/read/json_fields.hpp"
#include "pemrik_core/ingest/read/money.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <map>
#include <utility>

#include <unicode/uchar.h>

namespace pemrik_core::ingest::fitbit {
namespace {

using std::chrono::year_month_day;
using json = nlohmann::json;

struct TableInfo {
  std::string_view prefix;
  std::string_view words;  // how the info line names the kind
  // Names the columns by which money::table and health::has_header recognise the header. Other
  // columns are looked up row by row, and their absence costs only that figure.
  std::vector<std::string> required;
};

// The enum value is the index, so the rows must stand in the order of Table. A kind added to one
// and not the other would shift the prefixes and required columns of those after it.
const TableInfo& info(Table table) {
  static const TableInfo kTables[] = {
      {"steps_", "steps", {"timestamp"}},
      {"distance_", "distance", {"timestamp"}},
      {"active_minutes_", "active minutes", {"timestamp"}},
      {"floors_", "floors", {"timestamp"}},
      {"heart_rate_", "heart rate", {"timestamp"}},
      {"daily_resting_heart_rate", "resting heart rate", {"timestamp", "beats per minute"}},
      {"weight", "weight", {"timestamp", "weight grams"}},
      {"usersleeps", "sleep", {"sleep_end", "minutes_asleep"}},
      {"userexercises", "exercises", {"exercise_id", "exercise_start"}},
  };
  return kTables[static_cast<std::size_t>(table)];
}

// No prefix here is the start of another, so the order of the rows doesn't matter:
// "resting_heart_rate-" doesn't begin with "heart_rate-".
constexpr std::pair<std::string_view, Older> kOlder[] = {
    {"steps-", Older::Steps},
    {"heart_rate-", Older::HeartRate},
    {"resting_heart_rate-", Older::RestingHeartRate},
    {"sleep-", Older::Sleep},
    {"exercise-", Older::Exercises},
};

std::optional<year_month_day> local_date(std::int64_t seconds) {
  const auto local = calendar::local_time(seconds);
  if (!local) return std::nullopt;
  return year_month_day{std::chrono::year(local->year), std::chrono::month(local->month), std::chrono::day(local->day)};
}

// Flooring rounds towards the earlier day, also before 1970: -1 second falls on 1969-12-31, where
// plain truncation would give 1970-01-01.
year_month_day utc_date(std::int64_t seconds) {
  return year_month_day(std::chrono::floor<std::chrono::days>(std::chrono::sys_seconds(std::chrono::seconds(seconds))));
}

// A cell's number, or 0 when it is missing or unreadable.
double amount(const money::Record& record, const std::string& column) {
  const auto cell = money::field(record, {column});
  return cell ? health::number(*cell).value_or(0) : 0;
}

// Takes the first column, in the order given, that holds a number above 0. A zero or unreadable
// cell counts as absent, so a tracker column of 0 falls through to the manually logged one.
std::optional<double> positive(const money::Record& record, std::initializer_list<std::string> columns) {
  for (const auto& column : columns)
    if (const auto cell = money::field(record, {column}))
      if (const auto value = health::number(*cell); value && *value > 0) return value;
  return std::nullopt;
}

std::optional<std::int64_t> instant(const money::Record& record, const std::string& column) {
  const auto cell = money::field(record, {column});
  if (!cell) return std::nullopt;
  const auto at = dates::rfc3339(*cell);
  if (!at) return std::nullopt;
  // Fractions of a second are floored away, since days are worked out from whole seconds.
  return std::chrono::floor<std::chrono::seconds>(*at).time_since_epoch().count();
}

std::optional<std::int64_t> zoned(const money::Record& record, const std::string& column) {
  const auto cell = money::field(record, {column});
  if (!cell) return std::nullopt;
  const auto written = dates::read_fixed(*cell, "%Y-%m-%d %H:%M:%S%z");
  // Without an offset the text doesn't fix an instant, so the cell is refused and not taken as
  // local or UTC.
  if (!written || !written->offset) return std::nullopt;
  return written->utc().time_since_epoch().count();
}

// "-07:00", "+5:30" or "08:00" in seconds, when under a day.
std::optional<std::int64_t> utc_offset(std::string_view text) {
  text = unicode::trim(text);
  int sign = 1;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    sign = text.front() == '-' ? -1 : 1;
    text.remove_prefix(1);
  }
  const auto colon = text.find(':');
  // Needs at least one hour digit and exactly two minute digits, so "5:30" passes while "530",
  // ":30" and "5:3" don't.
  if (colon == std::string_view::npos || colon == 0 || text.size() - colon - 1 != 2) return std::nullopt;
  std::int64_t hours = 0, minutes = 0;
  for (const char c : text.substr(0, colon)) {
    // The limit is tested before each further digit, so hours can't pass 1009 and a long run of
    // digits can't overflow.
    if (c < '0' || c > '9' || hours > 100) return std::nullopt;
    hours = hours * 10 + (c - '0');
  }
  for (const char c : text.substr(colon + 1)) {
    if (c < '0' || c > '9') return std::nullopt;
    minutes = minutes * 10 + (c - '0');
  }
  // "-07:00" gives 7 * 3600 = 25200 and returns -25200; "+5:30" gives 18000 + 1800 = 19800.
  // "24:00" reaches 86400 and is refused.
  const auto seconds = hours * 3600 + minutes * 60;
  if (minutes > 59 || seconds >= 86400) return std::nullopt;
  return sign * seconds;
}

// A JSON number, or a string holding one; absent for anything else.
std::optional<double> json_number(const json* value, bool strings_too = true) {
  if (value == nullptr) return std::nullopt;
  if (value->is_number()) {
    const auto read = value->get<double>();
    // An infinite or NaN value would spoil every sum it was added to, so it counts as absent.
    return std::isfinite(read) ? std::optional<double>(read) : std::nullopt;
  }
  if (strings_too && value->is_string()) return health::number(value->get_ref<const std::string&>());
  return std::nullopt;
}

// The text carries no offset, so its fields are taken as UTC; callers that need a day pass the
// result through local_date.
std::optional<std::int64_t> older_time(const json& element, std::string_view key) {
  const auto* text = json_fields::text_at(element, key);
  if (text == nullptr) return std::nullopt;
  const auto written = dates::read_fixed(*text, "%m/%d/%y %H:%M:%S");
  if (!written) return std::nullopt;
  return written->utc().time_since_epoch().count();
}

// A string is used bare and anything else as its JSON text, so 123 and "123" give the same ID and
// count as one entry.
std::string log_id(const json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

bool non_empty_object(const json& value) { return value.is_object() && !value.empty(); }

}  // namespace

// The folder is looked for anywhere in the lowered path, but the prefix and ".csv" only in the
// file name. The loop relies on Exercises being the last value of Table.
std::optional<Table> table_of(std::string_view name) {
  const auto lowered = unicode::lower(name);
  if (lowered.find("googledata") == std::string::npos) return std::nullopt;
  const auto file = filing::archive::file_name(lowered);
  if (!file.ends_with(".csv")) return std::nullopt;
  for (std::uint8_t i = 0; i <= static_cast<std::uint8_t>(Table::Exercises); ++i) {
    const auto table = static_cast<Table>(i);
    if (!file.starts_with(info(table).prefix)) continue;
    if (table == Table::HeartRate) {
      // Only the daily files (heart_rate_2024-05-01.csv), not other heart-rate series.
      const auto points = unicode::code_points(file.substr(info(table).prefix.size()));
      if (points.empty() || u_getNumericValue(static_cast<UChar32>(points.front())) == U_NO_NUMERIC_VALUE)
        return std::nullopt;
    }
    return table;
  }
  return std::nullopt;
}

std::optional<Older> older_of(std::string_view name) {
  const auto lowered = unicode::lower(name);
  if (lowered.find("global export data") == std::string::npos) return std::nullopt;
  const auto file = filing::archive::file_name(lowered);
  if (!file.ends_with(".json")) return std::nullopt;
  for (const auto& [prefix, older] : kOlder)
    if (file.starts_with(prefix)) return older;
  return std::nullopt;
}

// Returns whether the columns were recognised, not whether rows were read: a file with a proper
// header and no rows gives true. In the loop, `continue` drops the current row and `break` only
// leaves the switch.
bool read_table(Table table, std::string_view text, Gathered& into) {
  const auto& about = info(table);
  const auto records = money::table(text, about.required);
  if (records.empty()) return health::has_header(text, about.required);
  for (const auto& record : records) {
    switch (table) {
      case Table::Steps:
      case Table::Distance:
      case Table::ActiveMinutes:
      case Table::Floors:
      case Table::HeartRate: {
        const auto at = instant(record, "timestamp");
        if (!at) continue;
        const auto date = local_date(*at);
        if (!date) continue;
        // Figures stay apart by data source until days_until merges them, so two devices that
        // recorded the same day aren't added together here.
        auto& day = into.sources.day(*date, money::field(record, {"data source"}).value_or(""));
        if (table == Table::Steps) day.steps += amount(record, "steps");
        else if (table == Table::Distance) day.distance_m += amount(record, "distance");
        else if (table == Table::ActiveMinutes) day.exercise_min += amount(record, "moderate") + amount(record, "very");
        else if (table == Table::Floors) day.floors += amount(record, "floors");
        else if (const auto bpm = positive(record, {"beats per minute"})) {
          // Sum and count are kept instead of an average, so readings from several files can add
          // to the same day and source.
          day.heart_rate_sum += *bpm;
          ++day.heart_rate_count;
        }
        break;
      }
      case Table::RestingHeartRate: {
        const auto stamp = money::field(record, {"timestamp"});
        if (!stamp || stamp->size() < 10) continue;
        // The date is taken as written, with no shift to local time. If a day appears twice, the
        // later row replaces the earlier one.
        const auto date = dates::read_fixed_day(std::string_view(*stamp).substr(0, 10), "%Y-%m-%d");
        const auto bpm = positive(record, {"beats per minute"});
        if (date && bpm) into.days[*date].resting_heart_rate = *bpm;
        break;
      }
      case Table::Weight: {
        const auto at = instant(record, "timestamp");
        const auto grams = positive(record, {"weight grams"});
        if (!at || !grams) continue;
        // Grams become kilograms, 72500 giving 72.5. The last row read for a day wins, whatever
        // its time.
        if (const auto date = local_date(*at)) into.days[*date].weight_kg = *grams / 1000;
        break;
      }
      case Table::Sleep: {
        const auto end = zoned(record, "sleep_end");
        if (!end) continue;
        std::optional<year_month_day> date;
        // Sleep belongs to the day it ended where the sleeper was. An end at 06:30 UTC on 2 May
        // with "-07:00" is 23:30 on 1 May, so it counts for 1 May. Without a usable offset, the
        // local date stands in.
        if (const auto cell = money::field(record, {"end_utc_offset"}))
          if (const auto offset = utc_offset(*cell)) date = utc_date(*end + *offset);
        if (!date) date = local_date(*end);
        // Added and not assigned, so a nap and a night that end on the same day both count.
        if (date) into.days[*date].sleep_min += amount(record, "minutes_asleep");
        break;
      }
      case Table::Exercises: {
        const auto start = zoned(record, "exercise_start");
        if (!start) continue;
        health::Workout workout;
        workout.start = std::chrono::sys_seconds(std::chrono::seconds(*start));
        // The duration stays unset when the end is missing, unreadable or not after the start; the
        // workout is still kept.
        if (const auto end = zoned(record, "exercise_end"); end && *end > *start)
          workout.duration_s = static_cast<double>(*end - *start);
        workout.kind = money::field(record, {"activity_name"}).value_or("Exercise");
        // The tracker's distance goes before the one typed in by hand. Millimetres become metres:
        // 5000000 gives 5000.
        if (const auto mm = positive(record, {"tracker_total_distance_mm", "manually_logged_total_distance_mm"}))
          workout.distance_m = *mm / 1000;
        workout.energy_kcal = positive(record, {"tracker_total_calories", "manually_logged_total_calories"});
        workout.average_heart_rate = positive(record, {"tracker_avg_heart_rate"});
        if (const auto id = money::field(record, {"exercise_id"})) workout.id = "fitbit " + *id;
        into.workouts.push_back(std::move(workout));
        break;
      }
    }
  }
  return true;
}

// Anything but an array is ignored. Unusable elements are skipped one at a time, so one bad entry
// doesn't cost the rest of the file.
void read_older(Older older, const json& value, Gathered& into) {
  if (!value.is_array()) return;
  for (const auto& element : value) {
    switch (older) {
      case Older::Steps:
      case Older::HeartRate: {
        if (!non_empty_object(element)) continue;
        const auto at = older_time(element, "dateTime");
        if (!at) continue;
        const auto date = local_date(*at);
        if (!date) continue;
        // These files name no data source, so all their readings go under one fixed source.
        auto& day = into.sources.day(*date, "Fitbit");
        const auto* reading = json_fields::member(element, "value");
        if (older == Older::Steps) {
          day.steps += json_number(reading).value_or(0);
        } else if (reading != nullptr && reading->is_object()) {
          if (const auto bpm = json_number(json_fields::member(*reading, "bpm")); bpm && *bpm > 0) {
            day.heart_rate_sum += *bpm;
            ++day.heart_rate_count;
          }
        }
        break;
      }
      case Older::RestingHeartRate: {
        const auto* reading = json_fields::member(element, "value");
        if (reading == nullptr || !non_empty_object(*reading)) continue;
        const auto* date_text = json_fields::text_at(*reading, "date");
        const auto rate = json_number(json_fields::member(*reading, "value"));
        if (date_text == nullptr || !rate || *rate <= 0) continue;
        if (const auto date = dates::read_fixed_day(*date_text, "%m/%d/%y")) into.days[*date].resting_heart_rate = *rate;
        break;
      }
      case Older::Sleep: {
        const auto* id = json_fields::member(element, "logId");
        const auto* date_text = json_fields::text_at(element, "dateOfSleep");
        if (id == nullptr || date_text == nullptr) continue;
        const auto date = dates::read_fixed_day(*date_text, "%Y-%m-%d");
        // The date is checked before the ID is recorded, so an entry with an unreadable date
        // doesn't use up its ID and a good one with the same ID still counts. The prefix keeps
        // sleep and exercise IDs apart in the shared set.
        if (!date || !into.seen.insert("sleep " + log_id(*id)).second) continue;
        into.days[*date].sleep_min += json_number(json_fields::member(element, "minutesAsleep")).value_or(0);
        break;
      }
      case Older::Exercises: {
        const auto* id = json_fields::member(element, "logId");
        if (id == nullptr || !into.seen.insert("exercise " + log_id(*id)).second) continue;
        health::Workout workout;
        // An unreadable start time doesn't drop the workout; its other fields are still filled in.
        if (const auto at = older_time(element, "startTime"))
          workout.start = std::chrono::sys_seconds(std::chrono::seconds(*at));
        const auto* name = json_fields::text_at(element, "activityName");
        workout.kind = name != nullptr ? *name : "Exercise";
        // Milliseconds become seconds: 1800000 gives 1800. The false argument here and below
        // refuses numbers written as strings.
        if (const auto ms = json_number(json_fields::member(element, "duration"), false)) workout.duration_s = *ms / 1000;
        if (const auto distance = json_number(json_fields::member(element, "distance"), false)) {
          const auto* unit = json_fields::text_at(element, "distanceUnit");
          // 3 with "Mile" gives 4828.032 and 400 with "Meter" stays 400. Any other unit, or none,
          // is taken as kilometres, so 5 gives 5000.
          const double metres = unit != nullptr && *unit == "Mile"    ? *distance * 1609.344
                                : unit != nullptr && *unit == "Meter" ? *distance
                                                                      : *distance * 1000;
          if (metres > 0) workout.distance_m = metres;
        }
        workout.energy_kcal = json_number(json_fields::member(element, "calories"), false);
        workout.average_heart_rate = json_number(json_fields::member(element, "averageHeartRate"), false);
        workout.id = "fitbit " + log_id(*id);
        into.workouts.push_back(std::move(workout));
        break;
      }
    }
  }
}

health::Days days_until(Gathered&& gathered, year_month_day today) {
  // Merging must come first, or days held only by the sources would escape the cut below.
  std::move(gathered.sources).merge_into(gathered.days);
  // upper_bound finds the first day after today, so today itself stays. Workouts aren't cut.
  gathered.days.erase(gathered.days.upper_bound(today), gathered.days.end());
  return std::move(gathered.days);
}

// Takes today as a parameter, so the result doesn't depend on the clock. A CSV that can't be read
// ends the import, while a JSON file that can't be read only adds a warning.
Result<filing::Report> import_until(const Drive& drive, filing::archive::Archive& picked, const filing::Target& target, year_month_day today) {
  std::map<Table, std::vector<std::string>> tables;
  std::map<Older, std::vector<std::string>> olders;
  for (const auto& name : picked.names()) {
    if (const auto table = table_of(name)) tables[*table].push_back(name);
    else if (const auto older = older_of(name)) olders[*older].push_back(name);
  }
  filing::Report report;
  Gathered gathered;
  for (auto& [table, names] : tables) {
    bool any_header = false;
    for (const auto& name : names) {
      auto text = picked.read_lines(name);
      if (!text) return fail(text.error());
      // read_table stands left of the || so that it runs for every file. The other way round, the
      // first recognised header would stop the later files from being read.
      any_header = read_table(table, *text, gathered) || any_header;
    }
    // Reported once per kind, and only when none of its files had the expected columns.
    if (!any_header)
      report.info.push_back(
          fmt::format("{}: its column names aren't the ones Fitbit writes, so nothing was read", info(table).words));
  }
  const auto has = [&](Table table) { return tables.contains(table); };
  // Steps, sleep or exercises mark the archive as Fitbit data; tables of other kinds alone, such
  // as weight, don't.
  bool found = has(Table::Steps) || has(Table::Sleep) || has(Table::Exercises);
  const auto read_olders = [&](Older older) {
    const auto it = olders.find(older);
    if (it == olders.end()) return;
    // Set once files of the kind are listed, even if reading them then fails, so a damaged file
    // leads to a warning and not to the "doesn't look like" error.
    if (older != Older::RestingHeartRate) found = true;
    for (const auto& name : it->second) {
      auto value = picked.read_json(name);
      if (!value) {
        report.warnings.push_back(value.error().message());
        continue;
      }
      read_older(older, *value, gathered);
    }
  };
  // The steps table stands for all three older kinds here: when it is present, older heart rates
  // are left out too, even if there is no heart rate table.
  if (!has(Table::Steps)) {
    read_olders(Older::Steps);
    read_olders(Older::HeartRate);
    read_olders(Older::RestingHeartRate);
  }
  // Both forms add to the same day's minutes, so reading the two would count a night twice.
  if (!has(Table::Sleep)) read_olders(Older::Sleep);
  if (!has(Table::Exercises)) read_olders(Older::Exercises);
  if (!found)
    return fail(error::Import{fmt::format(
        "this doesn't look like Google Health (Fitbit) data: choose Google Health on {} and pick the .zip",
        hosts::kTakeoutSite)});

  // The move hands over only the sources and days that days_until takes, so gathered.workouts is
  // still whole for the write below.
  const auto days = days_until(std::move(gathered), today);
  const auto account = filing::account(target);
  auto folder = filing::source_folder(drive, target.vault, "fitbit", account);
  if (!folder) return fail(folder.error());
  auto written = health::write(drive, *folder, fmt::format("fitbit {} {}", target.vault, account), "Fitbit", days,
                               gathered.workouts, report);
  if (!written) return fail(written.error());
  report.read = written->first;
  return report;
}

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& picked, const filing::Target& target) {
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  const auto today = local_date(now.time_since_epoch().count());
  // The UTC date stands in when no local time can be worked out, so there is always a day to cut
  // at.
  return import_until(drive, picked, target, today.value_or(utc_date(now.time_since_epoch().count())));
}

}  // namespace pemrik_core::ingest::fitbit
