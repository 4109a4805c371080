/*
 * Reads an Apple Health export as a stream of XML tags and turns it into figures per day and a
 * list of workouts. expat calls back into `Reading::State`, where records add to sums per day and
 * source, sleep samples are collected, and a workout is held open while its statistics arrive.
 * `feed` must have taken the last piece without an error before `finish` folds the sums and the
 * sleep into the days. `import` picks the right XML in the archive by its content, streams it
 * through this reading, and calls `health::write` once the whole of it has parsed.
 */
#include "pemrik_core/ingest/apple_health.hpp"

#include "pemrik_core/ingest/archive.hpp"
#include "pemrik_core/unicode.hpp"

#include <expat.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>
#include <unordered_map>

namespace pemrik_core::ingest::apple_health {
namespace {

constexpr std::uint64_t kQuietLimit = 64ull * 1024 * 1024;  // bytes without a tag before the read gives up
constexpr std::size_t kPiece = 256 * 1024;

// A date as Health writes it, "2024-03-07 08:15:00 +0100", read by position: the calendar
// date as written and the instant.
struct Stamp {
  std::chrono::sys_days date;  // the date in the offset it was written with
  std::int64_t utc = 0;        // seconds since 1970
};

// Does no bounds check, so callers test the length first. A sign or a space in either place makes
// it fail.
bool two(std::string_view s, std::size_t at, int& out) {
  const auto a = s[at], b = s[at + 1];
  if (a < '0' || a > '9' || b < '0' || b > '9') return false;
  out = (a - '0') * 10 + (b - '0');
  return true;
}

// Looks at the first ten characters alone, so `stamp` can pass its whole text. The year is read as
// two pairs: "2024" gives 20 and 24, then 20 * 100 + 24.
std::optional<std::chrono::year_month_day> day_at(std::string_view s) {
  int c = 0, y = 0, m = 0, d = 0;
  if (s.size() < 10 || s[4] != '-' || s[7] != '-' || !two(s, 0, c) || !two(s, 2, y) || !two(s, 5, m) ||
      !two(s, 8, d))
    return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(c * 100 + y), std::chrono::month(static_cast<unsigned>(m)),
                                         std::chrono::day(static_cast<unsigned>(d))};
  // The digit tests let through month 13 or 2023-02-29; this check stops them before a day number
  // is computed from them.
  if (!date.ok()) return std::nullopt;
  return date;
}

std::optional<Stamp> stamp(std::string_view text) {
  const auto s = unicode::trim(text);
  int h = 0, mi = 0, se = 0, oh = 0, om = 0;
  // The length comes first in the test, since the indexes here and the `two` calls below rely on
  // 25 characters being there.
  if (s.size() != 25 || s[10] != ' ' || s[13] != ':' || s[16] != ':' || s[19] != ' ' || (s[20] != '+' && s[20] != '-'))
    return std::nullopt;
  const auto date = day_at(s);
  // Second 60 is accepted, as a leap second is written, and runs into the next minute in the sum
  // below.
  if (!date || !two(s, 11, h) || !two(s, 14, mi) || !two(s, 17, se) || !two(s, 21, oh) || !two(s, 23, om) || h > 23 ||
      mi > 59 || se > 60 || oh > 23 || om > 59)
    return std::nullopt;
  const auto days = std::chrono::sys_days(*date);
  // The sign covers the offset's hours and minutes alike, and the offset is subtracted to reach
  // UTC. For 2024-03-07 08:15:00 +0100, day 19789, that is 19789 * 86400 + 29700 - 3600 =
  // 1709795700, while `date` stays March 7 as written.
  const std::int64_t offset = (s[20] == '-' ? -1 : 1) * (oh * 3600 + om * 60);
  return Stamp{days, days.time_since_epoch().count() * 86400 + h * 3600 + mi * 60 + se - offset};
}

// A unit not listed here leaves the value as it is, taken as metres. 5 with "km" gives 5000.
double metres(double value, std::string_view unit) {
  if (unit == "km") return value * 1000;
  if (unit == "mi") return value * 1609.344;
  if (unit == "ft") return value * 0.3048;
  if (unit == "yd") return value * 0.9144;
  if (unit == "cm") return value / 100;
  return value;
}

// The comparison is case-sensitive: "cal" is the small calorie and is divided by 1000, while "Cal"
// and "kcal" pass through unchanged. 418.4 kJ gives 100.
double kcal(double value, std::string_view unit) {
  if (unit == "cal") return value / 1000;
  if (unit == "kJ") return value / 4.184;
  return value;
}

// Attribute values by name, looked up in expat's name/value list.
struct Attrs {
  // The array alternates names and values and ends with a null. It belongs to the parser and lasts
  // for the start-tag callback, so whatever must outlive that call has to be copied.
  const XML_Char** list;
  std::optional<std::string_view> operator[](std::string_view name) const {
    for (const XML_Char** a = list; *a != nullptr; a += 2)
      if (name == *a) return std::string_view(a[1]);
    return std::nullopt;
  }
  std::optional<double> number_of(std::string_view name) const {
    const auto text = (*this)[name];
    return text ? health::number(*text) : std::nullopt;
  }
};

enum class Kind : std::uint8_t { Other, Steps, Distance, Energy, Exercise, Floors, Resting, HeartRate, Mass, Sleep };

// The rest of the name must match in full, so cycling or swimming distance becomes `Other` and
// stays out of the walking and running figure. `record` counts `Other` records but takes nothing
// from them.
Kind kind_of(std::string_view type) {
  constexpr std::string_view kQuantity = "HKQuantityTypeIdentifier";
  if (type.starts_with(kQuantity)) {
    const auto rest = type.substr(kQuantity.size());
    if (rest == "StepCount") return Kind::Steps;
    if (rest == "HeartRate") return Kind::HeartRate;
    if (rest == "ActiveEnergyBurned") return Kind::Energy;
    if (rest == "DistanceWalkingRunning") return Kind::Distance;
    if (rest == "AppleExerciseTime") return Kind::Exercise;
    if (rest == "FlightsClimbed") return Kind::Floors;
    if (rest == "RestingHeartRate") return Kind::Resting;
    if (rest == "BodyMass") return Kind::Mass;
    return Kind::Other;
  }
  return type == "HKCategoryTypeIdentifierSleepAnalysis" ? Kind::Sleep : Kind::Other;
}

// What one source reported for one day, kept apart so that `finish` can compare sources instead of
// adding them up.
struct Sums {
  double steps = 0, distance_m = 0, active_kcal = 0, exercise_min = 0, floors = 0;
};

struct Asleep {
  std::int32_t day;  // the end's own calendar date, in days since 1970
  std::int64_t from, to;
};

// Builds a workout from the attributes of its own tag; `statistics` may fill in figures these
// leave out. Without a readable startDate, `start` and `id` keep their defaults.
health::Workout start_workout(const Attrs& at) {
  health::Workout w;
  const auto type = at["workoutActivityType"];
  w.kind = health::activity_name(type.value_or("Workout"));
  if (const auto start = at["startDate"]) {
    if (const auto s = stamp(*start)) {
      w.start = std::chrono::sys_seconds(std::chrono::seconds(s->utc));
      // Built from the start instant and the type alone, so the same workout in a later export
      // gets the same id even when its duration or distance differs.
      w.id = fmt::format("{}|{}", s->utc, type.value_or(""));
    }
  }
  if (const auto duration = at.number_of("duration")) {
    const auto unit = at["durationUnit"].value_or("");
    // A missing or unknown unit counts as minutes: 30 gives 1800 seconds, as does 0.5 with "hr".
    w.duration_s = *duration * (unit == "h" || unit == "hr" ? 3600 : unit == "s" ? 1 : 60);
  }
  if (const auto distance = at.number_of("totalDistance"))
    w.distance_m = metres(*distance, at["totalDistanceUnit"].value_or("km"));
  if (const auto energy = at.number_of("totalEnergyBurned"))
    w.energy_kcal = kcal(*energy, at["totalEnergyBurnedUnit"].value_or(""));
  return w;
}

}  // namespace

// What the callbacks carry from one tag to the next. expat holds its address as user data, so it
// must stay in place while the parser lives.
struct Reading::State {
  XML_Parser parser = nullptr;
  std::optional<Status> failed;  // the first error, kept until the caller sees it
  std::uint64_t events = 0;
  std::uint64_t quiet = 0;  // bytes fed since the last tag

  // How many Correlation elements are open; records are skipped while this is above zero.
  std::uint32_t correlations = 0;
  std::optional<health::Workout> open;       // the workout whose children are being read
  std::optional<health::Workout> displaced;  // the one open before a Workout tag that may be empty
  bool workout_just_started = false;
  std::optional<std::pair<std::chrono::year_month_day, double>> summary;  // an ActivitySummary not yet closed

  Totals totals;
  std::unordered_map<std::string, std::uint32_t> sources;
  std::string last_source;
  std::uint32_t last_source_id = 0;
  bool any_source = false;
  std::unordered_map<std::uint64_t, Sums> sums;  // by (day, source id)
  std::vector<Asleep> asleep;
  // The day looked up last and its record, so a run of records for one day needs one map lookup.
  // The pointer is kept while other days are added, which requires a map whose elements stay in
  // place.
  std::int32_t last_day = 0;
  health::Day* last_day_record = nullptr;

  std::uint32_t source_id(std::string_view name) {
    // `last_source` starts out blank, so without `any_source` a first record with a blank source
    // name would match it and never be entered in `sources`.
    if (any_source && name == last_source) return last_source_id;
    auto found = sources.find(std::string(name));
    // The id is the map's size before the insertion, so sources are numbered 0, 1, 2 in order of
    // first appearance.
    if (found == sources.end()) found = sources.emplace(std::string(name), static_cast<std::uint32_t>(sources.size())).first;
    last_source.assign(name);
    last_source_id = found->second;
    any_source = true;
    return last_source_id;
  }
  Sums& sums_of(std::chrono::sys_days day, std::string_view source) {
    // The day fills the upper 32 bits and the source id the lower: day 19789 with source 2 is
    // 19789 * 2^32 + 2. `finish` shifts and casts back to a signed day, so days before 1970
    // survive the round trip.
    const auto key = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(day.time_since_epoch().count())) << 32) |
                     source_id(source);
    return sums[key];
  }
  health::Day& day_of(std::chrono::sys_days day) {
    const auto count = static_cast<std::int32_t>(day.time_since_epoch().count());
    if (last_day_record == nullptr || count != last_day) {
      last_day_record = &totals.days[std::chrono::year_month_day(day)];
      last_day = count;
    }
    return *last_day_record;
  }

  // A workout tag followed by anything but its own end was a start tag: the workout it
  // displaced was left open and is dropped.
  void settle_workout() {
    if (!workout_just_started) return;
    workout_just_started = false;
    displaced.reset();
  }

  // Gathers the attributes in one pass, where a lookup through `Attrs` would walk the list again
  // for every name.
  void record(const Attrs& at) {
    const XML_Char *type = nullptr, *start = nullptr, *end = nullptr, *value = nullptr, *unit = nullptr,
                   *source = nullptr;
    for (const XML_Char** a = at.list; *a != nullptr; a += 2) {
      const std::string_view name(a[0]);
      if (name == "type") type = a[1];
      else if (name == "startDate") start = a[1];
      else if (name == "endDate") end = a[1];
      else if (name == "value") value = a[1];
      else if (name == "unit") unit = a[1];
      else if (name == "sourceName") source = a[1];
    }
    if (type == nullptr || start == nullptr || end == nullptr) return;
    const auto from = stamp(start);
    const auto to = stamp(end);
    // An unreadable date or a start before 2000 drops the record, from the count as well.
    if (!from || !to || std::chrono::year_month_day(from->date).year() < std::chrono::year(2000)) return;
    // Counted before its kind is known, so `import` can tell an export with nothing but unused
    // record types from an empty one.
    ++totals.records;
    const auto kind = kind_of(type);
    if (kind == Kind::Other) return;
    if (kind == Kind::Sleep) {
      // The prefix covers plain sleep and its stages, while time in bed or awake is passed over. A
      // sample belongs to the date it ends on: 23:00 to 07:00 counts for the morning.
      if (value != nullptr && std::string_view(value).starts_with("HKCategoryValueSleepAnalysisAsleep"))
        asleep.push_back({static_cast<std::int32_t>(to->date.time_since_epoch().count()), from->utc, to->utc});
      return;
    }
    const auto amount = value == nullptr ? std::nullopt : health::number(value);
    if (!amount) return;
    const std::string_view unit_text = unit == nullptr ? "" : unit;
    const std::string_view source_text = source == nullptr ? "" : source;
    switch (kind) {
      // Sums go by the start date as written, so a sample running past midnight stays with the day
      // it began.
      case Kind::Steps: sums_of(from->date, source_text).steps += *amount; break;
      case Kind::Distance: sums_of(from->date, source_text).distance_m += metres(*amount, unit_text); break;
      case Kind::Energy: sums_of(from->date, source_text).active_kcal += kcal(*amount, unit_text); break;
      case Kind::Exercise: sums_of(from->date, source_text).exercise_min += *amount; break;
      case Kind::Floors: sums_of(from->date, source_text).floors += *amount; break;
      // Resting heart rate and weight are overwritten, not summed: the day's last record in file
      // order wins, whatever its source.
      case Kind::Resting: day_of(from->date).resting_heart_rate = *amount; break;
      case Kind::HeartRate:
        // A sum and a count are enough to form a mean without keeping the samples; readings of
        // zero or less would distort it.
        if (*amount > 0) {
          auto& day = day_of(from->date);
          day.heart_rate_sum += *amount;
          ++day.heart_rate_count;
        }
        break;
      case Kind::Mass: day_of(from->date).weight_kg = unit_text == "lb" ? *amount * 0.45359237 : *amount; break;
      default: break;
    }
  }

  // Needs a workout in `open`, which `started` checks. Distance and energy are set only while
  // absent, so the totals on the Workout tag win, then the first matching statistic. The average
  // heart rate is replaced by a later one.
  void statistics(const Attrs& at) {
    const auto type = at["type"].value_or("");
    const auto unit = at["unit"].value_or("");
    if (type.size() >= 32 && type.starts_with("HKQuantityTypeIdentifierDistance")) {
      if (!open->distance_m)
        if (const auto sum = at.number_of("sum")) open->distance_m = metres(*sum, unit);
    } else if (type == "HKQuantityTypeIdentifierHeartRate") {
      open->average_heart_rate = at.number_of("average");
    } else if (type == "HKQuantityTypeIdentifierActiveEnergyBurned") {
      if (!open->energy_kcal)
        if (const auto sum = at.number_of("sum")) open->energy_kcal = kcal(*sum, unit);
    }
  }

  void started(std::string_view name, const XML_Char** list) {
    // Has to run before the branches below: after the Workout branch it would clear the state that
    // branch has just set.
    settle_workout();
    const Attrs at{list};
    if (name == "Record") {
      // Records inside a correlation or a workout are left out, so a sample that is also listed at
      // the top level isn't counted twice.
      if (correlations == 0 && !open) record(at);
    } else if (name == "WorkoutStatistics") {
      if (open) statistics(at);
    } else if (name == "Workout") {
      // The start callback is the same for `<Workout/>` and `<Workout>`, so the workout open until
      // now is set aside until the next event tells which it was.
      displaced = std::move(open);
      open = start_workout(at);
      workout_just_started = true;
    } else if (name == "ActivitySummary") {
      summary.reset();
      const auto date = at["dateComponents"];
      const auto minutes = at.number_of("appleExerciseTime");
      if (date && minutes && *minutes > 0)
        if (const auto day = unicode::trim(*date); day.size() == 10)
          if (const auto parsed = day_at(day)) summary.emplace(*parsed, *minutes);
    } else if (name == "Correlation") {
      ++correlations;
    }
  }

  void ended(std::string_view name) {
    // expat reports no bytes for the end of an empty-element tag ("<X/>").
    const bool empty = XML_GetCurrentByteCount(parser) == 0;
    if (name == "Workout") {
      if (open) totals.workouts.push_back(std::move(*open));
      open.reset();
      // After an empty tag the displaced workout is open again, and its remaining statistics still
      // reach it.
      if (workout_just_started && empty) open = std::move(displaced);
      workout_just_started = false;
      displaced.reset();
      return;
    }
    settle_workout();
    if (name == "ActivitySummary") {
      // Minutes count only from the empty form, `<ActivitySummary .../>`; a separate end tag has
      // bytes of its own and discards them.
      if (summary && empty) {
        // The summary gets a row under its own source name, so `finish` weighs it against the
        // devices' exercise time instead of adding to it: 20 minutes from records and 32 here give
        // 32. `max` keeps a repeated summary from counting twice.
        auto& row = sums_of(std::chrono::sys_days(summary->first), "Activity");
        row.exercise_min = std::max(row.exercise_min, summary->second);
      }
      summary.reset();
    } else if (name == "Correlation") {
      if (correlations > 0) --correlations;
    }
  }

  static void on_start(void* data, const XML_Char* name, const XML_Char** list) {
    auto& s = *static_cast<State*>(data);
    ++s.events;
    s.started(name, list);
  }
  static void on_end(void* data, const XML_Char* name) {
    auto& s = *static_cast<State*>(data);
    ++s.events;
    s.ended(name);
  }
  // Set so that references to declared entities in text are passed here, never expanded.
  static void on_default(void*, const XML_Char*, int) {}

  Status error(std::string_view why) const {
    return fail(error::Import{
        fmt::format("export.xml can't be read: {} at line {}", why, XML_GetCurrentLineNumber(parser))});
  }
};

Reading::Reading() : state_(std::make_unique<State>()) {
  XML_Parser p = XML_ParserCreate(nullptr);
  state_->parser = p;
  // The constructor has no way to return an error, so the null parser is left for the first `feed`
  // to report.
  if (p == nullptr) return;
  XML_SetUserData(p, state_.get());
  XML_SetElementHandler(p, &State::on_start, &State::on_end);
  XML_SetDefaultHandler(p, &State::on_default);
  // Keeps expat from reading external parameter entities or an external DTD subset.
  XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
}

Reading::~Reading() {
  if (state_->parser != nullptr) XML_ParserFree(state_->parser);
}

// After a failure the same error comes back on every later call and nothing more is parsed. The
// final call must set `last`, since that is when expat reports a document cut short.
Status Reading::feed(std::string_view piece, bool last) {
  auto& s = *state_;
  if (s.failed) return *s.failed;
  if (s.parser == nullptr) return *(s.failed = fail(Error::from_errno(ENOMEM)));
  // Pieces go in at most kPiece at a time, so a run of bytes without a tag is caught early.
  do {
    const auto size = std::min(piece.size(), kPiece);
    // The loop body runs once even for an empty piece, because a last call without bytes still has
    // to tell expat that the input is over.
    const bool final = last && size == piece.size();
    const auto before = s.events;
    if (XML_Parse(s.parser, piece.data(), static_cast<int>(size), final ? XML_TRUE : XML_FALSE) == XML_STATUS_ERROR)
      return *(s.failed = s.error(XML_ErrorString(XML_GetErrorCode(s.parser))));
    // Counts whole pieces: one tag anywhere in a piece sets it back to 0. With full pieces of 256
    // KiB, 256 in a row reach the limit exactly and the next one exceeds it.
    s.quiet = s.events == before ? s.quiet + size : 0;
    if (s.quiet > kQuietLimit) return *(s.failed = s.error("64 MiB went by without a tag"));
    piece.remove_prefix(size);
  } while (!piece.empty());
  return {};
}

Totals Reading::finish() && {
  auto& s = *state_;
  for (const auto& [key, row] : s.sums) {
    const auto date = std::chrono::sys_days(std::chrono::days(static_cast<std::int32_t>(key >> 32)));
    auto& day = s.totals.days[std::chrono::year_month_day(date)];
    // A phone and a watch often count the same walk, so the largest source wins: 6000 and 8000
    // steps give 8000, not 14000. Each figure is chosen separately, so steps and floors may come
    // from different sources.
    day.steps = std::max(day.steps, row.steps);
    day.distance_m = std::max(day.distance_m, row.distance_m);
    day.active_kcal = std::max(day.active_kcal, row.active_kcal);
    day.exercise_min = std::max(day.exercise_min, row.exercise_min);
    day.floors = std::max(day.floors, row.floors);
  }
  // Sleep: the union of each day's asleep samples, so one night told by two devices counts once.
  auto& asleep = s.asleep;
  // In this order, samples of one day that overlap follow each other, and a single pass can merge
  // them.
  std::sort(asleep.begin(), asleep.end(),
            [](const Asleep& a, const Asleep& b) { return std::tie(a.day, a.from, a.to) < std::tie(b.day, b.from, b.to); });
  for (std::size_t i = 0; i < asleep.size();) {
    const auto day = asleep[i].day;
    std::int64_t seconds = 0;
    std::optional<std::pair<std::int64_t, std::int64_t>> run;
    for (; i < asleep.size() && asleep[i].day == day; ++i) {
      const auto& sample = asleep[i];
      if (sample.to <= sample.from) continue;
      // Samples that overlap or touch extend the current run: 23:00 to 03:00 and 02:00 to 07:00
      // become one run of 8 hours, 480 minutes. `max` matters when a sample lies wholly inside the
      // run.
      if (run && sample.from <= run->second) {
        run->second = std::max(run->second, sample.to);
        continue;
      }
      // A gap closes the run, so its length is added before the next one starts; the day's last
      // run is added after the loop.
      if (run) seconds += run->second - run->first;
      run.emplace(sample.from, sample.to);
    }
    if (run) seconds += run->second - run->first;
    if (seconds > 0)
      s.totals.days[std::chrono::year_month_day(std::chrono::sys_days(std::chrono::days(day)))].sleep_min +=
          static_cast<double>(seconds) / 60;
  }
  return std::move(s.totals);
}

Result<Totals> read(std::string_view bytes) {
  Reading reading;
  if (auto fed = reading.feed(bytes, true); !fed) return fail(fed.error());
  return std::move(reading).finish();
}

Result<Totals> read(archive::Reader& reader) {
  Reading reading;
  std::vector<char> buffer(kPiece);
  for (;;) {
    auto got = reader.read(buffer.data(), buffer.size());
    if (!got) return fail(got.error());
    // A read of zero bytes marks the end, and that empty piece is still fed, as the last one,
    // before `finish` may be called.
    if (auto fed = reading.feed(std::string_view(buffer.data(), *got), *got == 0); !fed) return fail(fed.error());
    if (*got == 0) return std::move(reading).finish();
  }
}

// Chooses by content: the first candidate whose opening 4096 bytes hold the HealthData doctype or
// root tag. Absent when none does.
std::optional<std::string> main_file(archive::Archive& archive) {
  const auto candidates = archive.matching([](std::string_view name) {
    return name.ends_with(".xml") && name != "export_cda.xml";
  });
  for (const auto& name : candidates) {
    auto head = archive.stream(name, [](archive::Reader& reader) -> Result<std::string> {
      std::string bytes(4096, '\0');
      std::size_t have = 0;
      // One read may return fewer bytes than asked for, so it repeats until the buffer is full or
      // the entry ends.
      while (have < bytes.size()) {
        auto got = reader.read(bytes.data() + have, bytes.size() - have);
        if (!got) return fail(got.error());
        if (*got == 0) break;
        have += *got;
      }
      bytes.resize(have);
      return bytes;
    });
    // An entry that can't be read is passed over, and the search goes on with the next.
    if (!head) continue;
    const auto text = unicode::valid_utf8(*head);
    if (text.find("<!DOCTYPE HealthData") != std::string::npos || text.find("<HealthData") != std::string::npos)
      return name;
  }
  return std::nullopt;
}

Result<Report> import(const Drive& drive, archive::Archive& picked, const Target& target) {
  const auto main = main_file(picked);
  if (!main)
    return fail(error::Import{
        "this doesn't look like an Apple Health export: pick the export.zip from Health \u2192 Export All Health Data"});
  auto totals = picked.stream(*main, [](archive::Reader& reader) { return read(reader); });
  if (!totals) return fail(totals.error());
  // Activity summaries don't add to `records`, so an export holding nothing else is refused here
  // too.
  if (totals->records == 0 && totals->workouts.empty())
    return fail(error::Import{"this Apple Health export has no health records in it"});
  const auto account = ingest::account(target);
  // Asked for after the export has been read, so a file that fails to parse never gets this far.
  auto folder = source_folder(drive, target.vault, "apple-health", account);
  if (!folder) return fail(folder.error());
  Report report;
  auto counts = health::write(drive, *folder, fmt::format("apple-health {} {}", target.vault, account), "Apple Health",
                              totals->days, totals->workouts, report);
  if (!counts) return fail(counts.error());
  report.info.push_back(fmt::format("Read {} days and {} workouts.", counts->first, counts->second));
  return report;
}

}  // namespace pemrik_core::ingest::apple_health
