// Samsung Health's personal-data download (a samsunghealth_… folder of CSV files, one or more
// per data type, or a zip of it): steps, sleep, heart rate, weight and exercises into day
// totals and workouts for the health ledgers. The `samsung-health` connector runs `import`.
#pragma once

#include "pemrik_core/error.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/ingest/read/health.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_core::filing::archive {
class Archive;
}

namespace pemrik_core::ingest::samsung_health {

// The data type of a file name such as "com.samsung.shealth.sleep.20240301.csv"
// ("com.samsung.shealth.sleep"); absent for any other file.
std::optional<std::string> data_type(std::string_view file_name);
// The account a samsunghealth_{name}_{stamp} folder around the entry names, if any.
std::optional<std::string> account_in(std::string_view entry);
// The calendar date of a UTC time at an offset written "UTC+0900"; the computer's date of it
// when the offset is missing, unreadable or a day or more.
std::chrono::year_month_day local_day(std::chrono::sys_seconds time, std::optional<std::string_view> offset);

// The data types read, in reading order.
enum class Kind : std::uint8_t { Steps, Sleep, HeartRate, Weight, Exercise };
std::string_view type_name(Kind kind);

struct Gathered {
  health::BySource devices;  // step records by device
  health::Days combined;     // the step records Samsung combined across devices
  health::Days days;         // sleep, heart rate and weight
  std::vector<health::Workout> workouts;
};

// One file's text of the kind; false when no row of it holds the kind's column names.
bool read_file(Kind kind, std::string_view text, Gathered& into);
// The days once every file was read: the combined step record wins over the devices'.
health::Days days_of(Gathered&& gathered);

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& picked, const filing::Target& target);

}  // namespace pemrik_core::ingest::samsung_health
