// Fitbit data in both of its download shapes: the Google Health CSV files of a Takeout
// (GoogleData in their path) and the older account export's JSON arrays (Global Export Data),
// wherever they sit in the archive, into day totals and workouts for the health ledgers.
// The `fitbit` connector runs `import`; the Takeout importer hands it a whole Takeout.
#pragma once

#include "pemrik_core/error.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/ingest/read/health.hpp"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_core::filing::archive {
class Archive;
}

namespace pemrik_core::ingest::fitbit {

// The Google Health files read, in reading order.
enum class Table : std::uint8_t { Steps, Distance, ActiveMinutes, Floors, HeartRate, RestingHeartRate, Weight, Sleep, Exercises };
// The older export's files read.
enum class Older : std::uint8_t { Steps, HeartRate, RestingHeartRate, Sleep, Exercises };

// The kind of an entry by its name as stored; absent for a file no step reads.
std::optional<Table> table_of(std::string_view name);
std::optional<Older> older_of(std::string_view name);

// What the files read so far gave.
struct Gathered {
  health::BySource sources;  // the totals several data sources may report
  health::Days days;         // resting heart rate, weight and sleep
  std::vector<health::Workout> workouts;
  std::set<std::string> seen;  // older sleep and exercise logs already counted
};

// One Google Health file's text; false when no row of it holds the kind's column names.
bool read_table(Table table, std::string_view text, Gathered& into);
// One older file's JSON; anything but an array is passed over.
void read_older(Older older, const nlohmann::json& value, Gathered& into);
// The days of everything gathered, up to and including `today`.
health::Days days_until(Gathered&& gathered, std::chrono::year_month_day today);

// The import with "today" given, so the days it keeps don't depend on the clock.
Result<filing::Report> import_until(const Drive& drive, filing::archive::Archive& picked, const filing::Target& target,
                            std::chrono::year_month_day today);
Result<filing::Report> import(const Drive& drive, filing::archive::Archive& picked, const filing::Target& target);

}  // namespace pemrik_core::ingest::fitbit
