#include "pemrik_core/ingest/apple_health.hpp"

#include "pemrik_core/filing/archive.hpp"
#include "pemrik_core/filing/places.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/parallel.hpp"
#include "pemrik_core/unicode.hpp"

#include <expat.h>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <future>
#include <iterator>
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

bool two(std::string_view s, std::size_t at, int& out) {
  const auto a = s[at], b = s[at + 1];
  if (a < '0' || a > '9' || b < '0' || b > '9') return false;
  out = (a - '0') * 10 + (b - '0');
  return true;
}

std::optional<std::chrono::year_month_day> day_at(std::string_view s) {
  int c = 0, y = 0, m = 0, d = 0;
  if (s.size() < 10 || s[4] != '-' || s[7] != '-' || !two(s, 0, c) || !two(s, 2, y) || !two(s, 5, m) ||
      !two(s, 8, d))
    return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(c * 100 + y), std::chrono::month(static_cast<unsigned>(m)),
                                         std::chrono::day(static_cast<unsigned>(d))};
  if (!date.ok()) return std::nullopt;
  return date;
}

std::optional<Stamp> stamp(std::string_view text) {
  const auto s = unicode::trim(text);
  int h = 0, mi = 0, se = 0, oh = 0, om = 0;
  if (s.size() != 25 || s[10] != ' ' || s[13] != ':' || s[16] != ':' || s[19] != ' ' || (s[20] != '+' && s[20] != '-'))
    return std::nullopt;
  const auto date = day_at(s);
  if (!date || !two(s, 11, h) || !two(s, 14, mi) || !two(s, 17, se) || !two(s, 21, oh) || !two(s, 23, om) || h > 23 ||
      mi > 59 || se > 60 || oh > 23 || om > 59)
    return std::nullopt;
  const auto days = std::chrono::sys_days(*date);
  const std::int64_t offset = (s[20] == '-' ? -1 : 1) * (oh * 3600 + om * 60);
  return Stamp{days, days.time_since_epoch().count() * 86400 + h * 3600 + mi * 60 + se - offset};
}

double metres(double value, std::string_view unit) {
  if (unit == "km") return value * 1000;
  if (unit == "mi") return value * 1609.344;
  if (unit == "ft") return value * 0.3048;
  if (unit == "yd") return value * 0.9144;
  if (unit == "cm") return value / 100;
  return value;
}

double kcal(double value, std::string_view unit) {
  if (unit == "cal") return value / 1000;
  if (unit == "kJ") return value / 4.184;
  return value;
}

// Attribute values by name, looked up in expat's name/value list.
struct Attrs {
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

enum class Kind : std::uint8_t {
  Other, Steps, Distance, Energy, Exercise, Floors, Resting, HeartRate, Mass, Sleep, Summary
};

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

struct Sums {
  double steps = 0, distance_m = 0, active_kcal = 0, exercise_min = 0, floors = 0;
};

struct Asleep {
  std::int32_t day;  // the end's own calendar date, in days since 1970
  std::int64_t from, to;
};

health::Workout start_workout(const Attrs& at) {
  health::Workout w;
  const auto type = at["workoutActivityType"];
  w.kind = health::activity_name(type.value_or("Workout"));
  if (const auto start = at["startDate"]) {
    if (const auto s = stamp(*start)) {
      w.start = std::chrono::sys_seconds(std::chrono::seconds(s->utc));
      w.id = fmt::format("{}|{}", s->utc, type.value_or(""));
    }
  }
  if (const auto duration = at.number_of("duration")) {
    const auto unit = at["durationUnit"].value_or("");
    w.duration_s = *duration * (unit == "h" || unit == "hr" ? 3600 : unit == "s" ? 1 : 60);
  }
  if (const auto distance = at.number_of("totalDistance"))
    w.distance_m = metres(*distance, at["totalDistanceUnit"].value_or("km"));
  if (const auto energy = at.number_of("totalEnergyBurned"))
    w.energy_kcal = kcal(*energy, at["totalEnergyBurnedUnit"].value_or(""));
  return w;
}

// One contribution to the day totals, kept in document order: sums, a day's single values
// and the daily summaries' exercise depend on the order they come in.
struct Item {
  std::int32_t day;      // the date as written, in days since 1970
  std::uint32_t source;  // the harvest's own number for the source (summed kinds only)
  double amount;         // already in the ledger's unit
  Kind kind;
};

// What a parser takes out of the bytes it was given, for the fold.
struct Harvest {
  std::vector<Item> items;
  std::vector<Asleep> asleep;
  std::vector<health::Workout> workouts;
  std::uint64_t records = 0;
  std::vector<std::string> sources;      // by the harvest's own number
  std::vector<std::uint32_t> folded_as;  // the fold's number for each source it has seen
};

// expat over export.xml: turns tags into a harvest. Element state (open workouts,
// correlations, summaries) lives here; the totals live in the fold.
class Parser {
public:
  Parser() : parser_(XML_ParserCreate(nullptr)) {
    if (parser_ == nullptr) return;
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, &Parser::on_start, &Parser::on_end);
    XML_SetDefaultHandler(parser_, &Parser::on_default);
    XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
  }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;
  ~Parser() {
    if (parser_ != nullptr) XML_ParserFree(parser_);
  }

  Status feed(std::string_view piece, bool last) {
    if (failed_) return *failed_;
    if (parser_ == nullptr) return *(failed_ = fail(Error::from_errno(ENOMEM)));
    // Pieces go in at most kPiece at a time, so a run of bytes without a tag is caught early.
    do {
      const auto size = std::min(piece.size(), kPiece);
      const bool final = last && size == piece.size();
      const auto before = events_;
      if (XML_Parse(parser_, piece.data(), static_cast<int>(size), final ? XML_TRUE : XML_FALSE) == XML_STATUS_ERROR)
        return *(failed_ = error(XML_ErrorString(XML_GetErrorCode(parser_))));
      quiet_ = events_ == before ? quiet_ + size : 0;
      if (quiet_ > kQuietLimit) return *(failed_ = error("64 MiB went by without a tag"));
      piece.remove_prefix(size);
    } while (!piece.empty());
    return {};
  }

  Harvest harvest;

private:
  std::uint32_t source_id(std::string_view name) {
    if (any_source_ && name == last_source_) return last_source_id_;
    auto found = sources_.find(std::string(name));
    if (found == sources_.end()) {
      found = sources_.emplace(std::string(name), static_cast<std::uint32_t>(harvest.sources.size())).first;
      harvest.sources.emplace_back(name);
    }
    last_source_.assign(name);
    last_source_id_ = found->second;
    any_source_ = true;
    return last_source_id_;
  }

  void add(Kind kind, std::chrono::sys_days day, double amount, std::uint32_t source = 0) {
    harvest.items.push_back({static_cast<std::int32_t>(day.time_since_epoch().count()), source, amount, kind});
  }

  // A workout tag followed by anything but its own end was a start tag: the workout it
  // displaced was left open and is dropped.
  void settle_workout() {
    if (!workout_just_started_) return;
    workout_just_started_ = false;
    displaced_.reset();
  }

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
    if (!from || !to || std::chrono::year_month_day(from->date).year() < std::chrono::year(2000)) return;
    ++harvest.records;
    const auto kind = kind_of(type);
    if (kind == Kind::Other) return;
    if (kind == Kind::Sleep) {
      if (value != nullptr && std::string_view(value).starts_with("HKCategoryValueSleepAnalysisAsleep"))
        harvest.asleep.push_back({static_cast<std::int32_t>(to->date.time_since_epoch().count()), from->utc, to->utc});
      return;
    }
    const auto amount = value == nullptr ? std::nullopt : health::number(value);
    if (!amount) return;
    const std::string_view unit_text = unit == nullptr ? "" : unit;
    const std::string_view source_text = source == nullptr ? "" : source;
    switch (kind) {
      case Kind::Steps:
      case Kind::Exercise:
      case Kind::Floors: add(kind, from->date, *amount, source_id(source_text)); break;
      case Kind::Distance: add(kind, from->date, metres(*amount, unit_text), source_id(source_text)); break;
      case Kind::Energy: add(kind, from->date, kcal(*amount, unit_text), source_id(source_text)); break;
      case Kind::Resting: add(kind, from->date, *amount); break;
      case Kind::HeartRate:
        if (*amount > 0) add(kind, from->date, *amount);
        break;
      case Kind::Mass: add(kind, from->date, unit_text == "lb" ? *amount * 0.45359237 : *amount); break;
      default: break;
    }
  }

  void statistics(const Attrs& at) {
    const auto type = at["type"].value_or("");
    const auto unit = at["unit"].value_or("");
    if (type.size() >= 32 && type.starts_with("HKQuantityTypeIdentifierDistance")) {
      if (!open_->distance_m)
        if (const auto sum = at.number_of("sum")) open_->distance_m = metres(*sum, unit);
    } else if (type == "HKQuantityTypeIdentifierHeartRate") {
      open_->average_heart_rate = at.number_of("average");
    } else if (type == "HKQuantityTypeIdentifierActiveEnergyBurned") {
      if (!open_->energy_kcal)
        if (const auto sum = at.number_of("sum")) open_->energy_kcal = kcal(*sum, unit);
    }
  }

  void started(std::string_view name, const XML_Char** list) {
    settle_workout();
    const Attrs at{list};
    if (name == "Record") {
      if (correlations_ == 0 && !open_) record(at);
    } else if (name == "WorkoutStatistics") {
      if (open_) statistics(at);
    } else if (name == "Workout") {
      displaced_ = std::move(open_);
      open_ = start_workout(at);
      workout_just_started_ = true;
    } else if (name == "ActivitySummary") {
      summary_.reset();
      const auto date = at["dateComponents"];
      const auto minutes = at.number_of("appleExerciseTime");
      if (date && minutes && *minutes > 0)
        if (const auto day = unicode::trim(*date); day.size() == 10)
          if (const auto parsed = day_at(day)) summary_.emplace(*parsed, *minutes);
    } else if (name == "Correlation") {
      ++correlations_;
    }
  }

  void ended(std::string_view name) {
    // expat reports no bytes for the end of an empty-element tag ("<X/>").
    const bool empty = XML_GetCurrentByteCount(parser_) == 0;
    if (name == "Workout") {
      if (open_) harvest.workouts.push_back(std::move(*open_));
      open_.reset();
      if (workout_just_started_ && empty) open_ = std::move(displaced_);
      workout_just_started_ = false;
      displaced_.reset();
      return;
    }
    settle_workout();
    if (name == "ActivitySummary") {
      if (summary_ && empty) add(Kind::Summary, std::chrono::sys_days(summary_->first), summary_->second, source_id("Activity"));
      summary_.reset();
    } else if (name == "Correlation") {
      if (correlations_ > 0) --correlations_;
    }
  }

  static void on_start(void* data, const XML_Char* name, const XML_Char** list) {
    auto& s = *static_cast<Parser*>(data);
    ++s.events_;
    s.started(name, list);
  }
  static void on_end(void* data, const XML_Char* name) {
    auto& s = *static_cast<Parser*>(data);
    ++s.events_;
    s.ended(name);
  }
  // Set so that references to declared entities in text are passed here, never expanded.
  static void on_default(void*, const XML_Char*, int) {}

  Status error(std::string_view why) const {
    return fail(error::Import{
        fmt::format("export.xml can't be read: {} at line {}", why, XML_GetCurrentLineNumber(parser_))});
  }

  XML_Parser parser_;
  std::optional<Status> failed_;  // the first error, kept until the caller sees it
  std::uint64_t events_ = 0;
  std::uint64_t quiet_ = 0;  // bytes fed since the last tag

  std::uint32_t correlations_ = 0;
  std::optional<health::Workout> open_;       // the workout whose children are being read
  std::optional<health::Workout> displaced_;  // the one open before a Workout tag that may be empty
  bool workout_just_started_ = false;
  std::optional<std::pair<std::chrono::year_month_day, double>> summary_;  // an ActivitySummary not yet closed

  std::unordered_map<std::string, std::uint32_t> sources_;
  std::string last_source_;
  std::uint32_t last_source_id_ = 0;
  bool any_source_ = false;
};

// The totals, made by folding harvests in document order.
class Fold {
public:
  void take(Harvest& harvest) {
    for (auto i = harvest.folded_as.size(); i < harvest.sources.size(); ++i)
      harvest.folded_as.push_back(source_id(harvest.sources[i]));
    for (const auto& item : harvest.items) apply(item, harvest.folded_as);
    harvest.items.clear();
    asleep_.insert(asleep_.end(), harvest.asleep.begin(), harvest.asleep.end());
    harvest.asleep.clear();
    std::move(harvest.workouts.begin(), harvest.workouts.end(), std::back_inserter(totals_.workouts));
    harvest.workouts.clear();
    totals_.records += harvest.records;
    harvest.records = 0;
  }

  Totals finish() &&;

private:
  std::uint32_t source_id(const std::string& name) {
    return sources_.emplace(name, static_cast<std::uint32_t>(sources_.size())).first->second;
  }
  Sums& sums_of(std::int32_t day, std::uint32_t source) {
    return sums_[(static_cast<std::uint64_t>(static_cast<std::uint32_t>(day)) << 32) | source];
  }
  health::Day& day_of(std::int32_t day) {
    if (last_day_record_ == nullptr || day != last_day_) {
      last_day_record_ = &totals_.days[std::chrono::year_month_day(std::chrono::sys_days(std::chrono::days(day)))];
      last_day_ = day;
    }
    return *last_day_record_;
  }

  void apply(const Item& item, const std::vector<std::uint32_t>& folded_as) {
    switch (item.kind) {
      case Kind::Steps: sums_of(item.day, folded_as[item.source]).steps += item.amount; break;
      case Kind::Distance: sums_of(item.day, folded_as[item.source]).distance_m += item.amount; break;
      case Kind::Energy: sums_of(item.day, folded_as[item.source]).active_kcal += item.amount; break;
      case Kind::Exercise: sums_of(item.day, folded_as[item.source]).exercise_min += item.amount; break;
      case Kind::Floors: sums_of(item.day, folded_as[item.source]).floors += item.amount; break;
      case Kind::Summary: {
        auto& row = sums_of(item.day, folded_as[item.source]);
        row.exercise_min = std::max(row.exercise_min, item.amount);
        break;
      }
      case Kind::Resting: day_of(item.day).resting_heart_rate = item.amount; break;
      case Kind::HeartRate: {
        auto& day = day_of(item.day);
        day.heart_rate_sum += item.amount;
        ++day.heart_rate_count;
        break;
      }
      case Kind::Mass: day_of(item.day).weight_kg = item.amount; break;
      default: break;
    }
  }

  Totals totals_;
  std::unordered_map<std::string, std::uint32_t> sources_;
  std::unordered_map<std::uint64_t, Sums> sums_;  // by (day, source number)
  std::vector<Asleep> asleep_;
  std::int32_t last_day_ = 0;
  health::Day* last_day_record_ = nullptr;
};

Totals Fold::finish() && {
  for (const auto& [key, row] : sums_) {
    const auto date = std::chrono::sys_days(std::chrono::days(static_cast<std::int32_t>(key >> 32)));
    auto& day = totals_.days[std::chrono::year_month_day(date)];
    day.steps = std::max(day.steps, row.steps);
    day.distance_m = std::max(day.distance_m, row.distance_m);
    day.active_kcal = std::max(day.active_kcal, row.active_kcal);
    day.exercise_min = std::max(day.exercise_min, row.exercise_min);
    day.floors = std::max(day.floors, row.floors);
  }
  // Sleep: the union of each day's asleep samples, so one night told by two devices counts once.
  auto& asleep = asleep_;
  std::sort(asleep.begin(), asleep.end(),
            [](const Asleep& a, const Asleep& b) { return std::tie(a.day, a.from, a.to) < std::tie(b.day, b.from, b.to); });
  for (std::size_t i = 0; i < asleep.size();) {
    const auto day = asleep[i].day;
    std::int64_t seconds = 0;
    std::optional<std::pair<std::int64_t, std::int64_t>> run;
    for (; i < asleep.size() && asleep[i].day == day; ++i) {
      const auto& sample = asleep[i];
      if (sample.to <= sample.from) continue;
      if (run && sample.from <= run->second) {
        run->second = std::max(run->second, sample.to);
        continue;
      }
      if (run) seconds += run->second - run->first;
      run.emplace(sample.from, sample.to);
    }
    if (run) seconds += run->second - run->first;
    if (seconds > 0)
      totals_.days[std::chrono::year_month_day(std::chrono::sys_days(std::chrono::days(day)))].sleep_min +=
          static_cast<double>(seconds) / 60;
  }
  return std::move(totals_);
}

// ---- Reading in parts ----
// Past the prolog, an export is a long run of top-level elements, each on its own line. The
// bytes are cut into parts before such lines; each part is parsed on a thread of its own
// behind the file's own prolog and root start tag, and closed by the root's end tag. A cut
// that fell inside a comment, a CDATA section or a nested element leaves some part unbalanced,
// which expat reports as an error; any error sends the whole file back to one thread, whose
// result (or error and line) is the one that counts.

constexpr std::string_view kRoot = "HealthData";
constexpr std::string_view kRootEnd = "</HealthData>";
constexpr std::size_t kHeadMost = 1024 * 1024;  // the prolog and root start tag must fit here
constexpr std::size_t kLook = 24;               // bytes a candidate line needs after its '\n'

// Finds where the root's start tag ends, and whether the file may be cut at all: UTF-8 (cut
// points are ASCII), no entity declared (so no part expands what another declared or counts
// expansion apart from the rest), and the HealthData root (whose children carry no state
// from one to the next).
class Head {
public:
  Head() : parser_(XML_ParserCreate(nullptr)) {
    if (parser_ == nullptr) return;
    XML_SetUserData(parser_, this);
    XML_SetXmlDeclHandler(parser_, &Head::on_declaration);
    XML_SetEntityDeclHandler(parser_, &Head::on_entity);
    XML_SetStartElementHandler(parser_, &Head::on_start);
    XML_SetDefaultHandler(parser_, [](void*, const XML_Char*, int) {});
    XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
  }
  Head(const Head&) = delete;
  Head& operator=(const Head&) = delete;
  ~Head() {
    if (parser_ != nullptr) XML_ParserFree(parser_);
  }

  // False once the file can't be cut.
  bool feed(std::string_view piece, bool last) {
    if (parser_ == nullptr || unfit_) return false;
    if (piece.find('\0') != std::string_view::npos) return false;  // not UTF-8 (or not XML)
    const auto status = XML_Parse(parser_, piece.data(), static_cast<int>(piece.size()), last ? XML_TRUE : XML_FALSE);
    if (end) return !unfit_;
    return status != XML_STATUS_ERROR && !unfit_;
  }

  std::optional<std::size_t> end;  // where the root's start tag ends

private:
  static void on_declaration(void* data, const XML_Char*, const XML_Char* encoding, int) {
    auto& head = *static_cast<Head*>(data);
    if (encoding != nullptr && !unicode::ascii_iequal(encoding, "UTF-8")) head.unfit_ = true;
  }
  static void on_entity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                        const XML_Char*, const XML_Char*) {
    static_cast<Head*>(data)->unfit_ = true;
  }
  static void on_start(void* data, const XML_Char* name, const XML_Char**) {
    auto& head = *static_cast<Head*>(data);
    const auto at = XML_GetCurrentByteIndex(head.parser_);
    const auto count = XML_GetCurrentByteCount(head.parser_);
    if (name != kRoot || at < 0 || count <= 0) head.unfit_ = true;
    else head.end = static_cast<std::size_t>(at) + static_cast<std::size_t>(count);
    XML_StopParser(head.parser_, XML_FALSE);
  }

  XML_Parser parser_;
  bool unfit_ = false;
};

// Where a part may end: the '<' of a line that starts, after at most one space or tab, a
// top-level element Health writes. Looks at lines whose '\n' lies in [from, to); `text` holds
// kLook bytes past `to`.
std::size_t cut_point(std::string_view text, std::size_t from, std::size_t to) {
  static constexpr std::string_view kNames[] = {"Record", "Workout", "ActivitySummary", "Correlation"};
  for (auto at = from; at < to; ++at) {
    const void* found = std::memchr(text.data() + at, '\n', to - at);
    if (found == nullptr) break;
    at = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
    auto lt = at + 1;
    if (text[lt] == ' ' || text[lt] == '\t') ++lt;
    if (text[lt] != '<') continue;
    const auto rest = text.substr(lt + 1, kLook - 3);
    for (const auto name : kNames)
      if (rest.starts_with(name)) {
        const char next = rest[name.size()];
        if (next == ' ' || next == '/' || next == '>' || next == '\n' || next == '\r' || next == '\t') return lt;
      }
  }
  return std::string_view::npos;
}

// A part's bytes: the prolog, then the part, then (unless it is the last) the root's end tag.
struct Part {
  std::unique_ptr<char[]> bytes;
  std::size_t size = 0;
  std::size_t capacity = 0;

  std::string_view text() const { return {bytes.get(), size}; }
  void append(std::string_view more) {
    std::memcpy(bytes.get() + size, more.data(), more.size());
    size += more.size();
  }
};

Part part_with(std::string_view prolog, std::string_view rest, std::size_t most) {
  Part part;
  part.capacity = prolog.size() + std::max(most, rest.size()) + kPiece + kRootEnd.size();
  part.bytes = std::make_unique_for_overwrite<char[]>(part.capacity);
  part.append(prolog);
  part.append(rest);
  return part;
}

std::optional<Harvest> parse_part(const Part& part, std::atomic<bool>& stop) {
  Parser parser;
  auto text = part.text();
  constexpr std::size_t kSlice = 1024 * 1024;  // how often a part looks whether another failed
  do {
    if (stop.load(std::memory_order_relaxed)) return std::nullopt;
    const auto slice = text.substr(0, kSlice);
    text.remove_prefix(slice.size());
    if (!parser.feed(slice, text.empty())) {
      stop = true;
      return std::nullopt;
    }
  } while (!text.empty());
  return std::move(parser.harvest);
}

std::optional<Totals> parts_of(filing::archive::Reader& reader, const Split& split) {
  const auto workers = split.workers != 0 ? split.workers : parallel::threads(1, 3);
  std::string head;
  Head finder;
  while (!finder.end) {
    if (head.size() > kHeadMost) return std::nullopt;
    const auto before = head.size();
    head.resize(before + kPiece);
    auto got = reader.read(head.data() + before, kPiece);
    if (!got) return std::nullopt;
    head.resize(before + *got);
    if (!finder.feed(std::string_view(head).substr(before), *got == 0) || (*got == 0 && !finder.end))
      return std::nullopt;
  }
  const std::string prolog = head.substr(0, *finder.end);
  Part part = part_with(prolog, std::string_view(head).substr(prolog.size()), split.most);
  head = std::string();

  std::atomic<bool> stop = false;
  Fold fold;
  std::deque<std::future<std::optional<Harvest>>> running;
  // Folds the oldest part; false when it failed.
  const auto collect = [&] {
    auto harvest = running.front().get();
    running.pop_front();
    if (!harvest) return false;
    fold.take(*harvest);
    return true;
  };
  const auto submit = [&](Part&& bytes) {
    if (running.size() >= workers && !collect()) return false;
    running.push_back(std::async(std::launch::async, [&stop, bytes = std::move(bytes)] { return parse_part(bytes, stop); }));
    return true;
  };
  const auto first_look = [&] { return prolog.size() + std::max<std::size_t>(split.part, 1); };
  bool fine = true;
  std::size_t look = first_look();  // where the next cut point is looked for
  for (;;) {
    if (part.size >= look + kLook) {
      const auto cut = cut_point(part.text(), look, part.size - kLook);
      if (cut != std::string_view::npos) {
        Part next = part_with(prolog, part.text().substr(cut), split.most);
        part.size = cut;
        part.append(kRootEnd);
        if (!(fine = submit(std::move(part)))) break;
        part = std::move(next);
        look = first_look();
        continue;
      }
      look = part.size - kLook;
    }
    if (part.size - prolog.size() > split.most) {
      fine = false;
      break;
    }
    auto got = reader.read(part.bytes.get() + part.size, std::min(kPiece, part.capacity - kRootEnd.size() - part.size));
    if (!got) {
      fine = false;
      break;
    }
    if (*got == 0) {
      fine = submit(std::move(part));
      break;
    }
    part.size += *got;
  }
  while (fine && !running.empty()) fine = collect();
  if (!fine) {
    stop = true;
    running.clear();  // each waits for its part
    return std::nullopt;
  }
  return std::move(fold).finish();
}

class Bytes final : public filing::archive::Reader {
public:
  explicit Bytes(std::string_view bytes) : bytes_(bytes) {}
  Result<std::size_t> read(char* into, std::size_t size) override {
    const auto n = std::min(size, bytes_.size());
    std::memcpy(into, bytes_.data(), n);
    bytes_.remove_prefix(n);
    return n;
  }

private:
  std::string_view bytes_;
};

}  // namespace

struct Reading::State {
  Parser parser;
  Fold fold;
};

Reading::Reading() : state_(std::make_unique<State>()) {}
Reading::~Reading() = default;

Status Reading::feed(std::string_view piece, bool last) {
  auto fed = state_->parser.feed(piece, last);
  state_->fold.take(state_->parser.harvest);
  return fed;
}

Totals Reading::finish() && { return std::move(state_->fold).finish(); }

Result<Totals> read(std::string_view bytes) {
  Reading reading;
  if (auto fed = reading.feed(bytes, true); !fed) return fail(fed.error());
  return std::move(reading).finish();
}

Result<Totals> read(filing::archive::Reader& reader) {
  Reading reading;
  std::vector<char> buffer(kPiece);
  for (;;) {
    auto got = reader.read(buffer.data(), buffer.size());
    if (!got) return fail(got.error());
    if (auto fed = reading.feed(std::string_view(buffer.data(), *got), *got == 0); !fed) return fail(fed.error());
    if (*got == 0) return std::move(reading).finish();
  }
}

std::optional<Totals> read_in_parts(filing::archive::Reader& reader, const Split& split) {
  try {
    return parts_of(reader, split);
  } catch (const std::exception&) {  // no memory or no thread: one thread will do
    return std::nullopt;
  }
}

std::optional<Totals> read_in_parts(std::string_view bytes, const Split& split) {
  Bytes reader(bytes);
  return read_in_parts(reader, split);
}

Result<Totals> read(filing::archive::Archive& archive, std::string_view name, const Split& split) {
  if (split.workers != 1) {
    auto parts = archive.stream(name, [&](filing::archive::Reader& reader) -> Result<std::optional<Totals>> {
      return read_in_parts(reader, split);
    });
    if (parts && *parts) return std::move(**parts);
  }
  return archive.stream(name, [](filing::archive::Reader& reader) { return read(reader); });
}

std::optional<std::string> main_file(filing::archive::Archive& archive) {
  const auto candidates = archive.matching([](std::string_view name) {
    return name.ends_with(".xml") && name != "export_cda.xml";
  });
  for (const auto& name : candidates) {
    auto head = archive.stream(name, [](filing::archive::Reader& reader) -> Result<std::string> {
      std::string bytes(4096, '\0');
      std::size_t have = 0;
      while (have < bytes.size()) {
        auto got = reader.read(bytes.data() + have, bytes.size() - have);
        if (!got) return fail(got.error());
        if (*got == 0) break;
        have += *got;
      }
      bytes.resize(have);
      return bytes;
    });
    if (!head) continue;
    const auto text = unicode::valid_utf8(*head);
    if (text.find("<!DOCTYPE HealthData") != std::string::npos || text.find("<HealthData") != std::string::npos)
      return name;
  }
  return std::nullopt;
}

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& picked, const filing::Target& target) {
  const auto main = main_file(picked);
  if (!main)
    return fail(error::Import{
        "this doesn't look like an Apple Health export: pick the export.zip from Health \u2192 Export All Health Data"});
  auto totals = read(picked, *main);
  if (!totals) return fail(totals.error());
  if (totals->records == 0 && totals->workouts.empty())
    return fail(error::Import{"this Apple Health export has no health records in it"});
  const auto account = filing::account(target);
  auto folder = filing::source_folder(drive, target.vault, "apple-health", account);
  if (!folder) return fail(folder.error());
  filing::Report report;
  auto counts = health::write(drive, *folder, fmt::format("apple-health {} {}", target.vault, account), "Apple Health",
                              totals->days, totals->workouts, report);
  if (!counts) return fail(counts.error());
  report.read = counts->first;
  report.info.push_back(fmt::format("Read {} days and {} workouts.", counts->first, counts->second));
  return report;
}

}  // namespace pemrik_core::ingest::apple_health
