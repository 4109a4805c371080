// Strava's "Request Your Archive" export (export_….zip): every row of activities.csv becomes
// a workout in the health "Workouts" ledger, filed under the profile's e-mail address. The
// `strava` connector runs `import`.
#pragma once

#include "pemrik_core/error.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/ingest/read/health.hpp"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_core::filing::archive {
class Archive;
}

namespace pemrik_core::ingest::strava {

// The columns read, by name and occurrence (the table repeats "Elapsed Time" and "Distance").
enum class Column : std::uint8_t {
  Id, Date, Name, Type, Description, ElapsedTime, Distance, ElapsedTime2, MovingTime, Distance2,
  ElevationGain, AverageHeartRate, Calories,
};
inline constexpr std::size_t kColumns = 13;
// The position of each column, from the first row: by name when it is the header Strava
// writes, else where Strava puts them.
using Columns = std::array<std::optional<std::size_t>, kColumns>;
Columns columns_of(const std::vector<std::string>& first_row);

// "Mar 6, 2024, 5:00:00 PM" (UTC), or a date in another language.
std::optional<std::chrono::sys_seconds> activity_date(std::string_view cell);

struct Activities {
  std::vector<health::Workout> workouts;
  std::uint64_t undated = 0;  // rows skipped for want of a readable date
};
// Every activity of the table's text; fails when the text has no rows.
Result<Activities> activities(std::string_view text);

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& picked, const filing::Target& target);

}  // namespace pemrik_core::ingest::strava
