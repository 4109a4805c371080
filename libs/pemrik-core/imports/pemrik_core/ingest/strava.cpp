/*
 * Turns the activities table of a picked archive into health workouts and hands them to the health
 * ledger writer. The first row decides which position each wanted column has, and every later cell
 * is fetched through that mapping, so a column that was not found simply reads as absent. A row
 * needs a readable date to count; its other values are optional and several have fallbacks. An
 * unreadable table stops the import, while a missing or unreadable profile only means no e-mail is
 * offered for the account name.
 */
#include "pemrik_core/ingest/strava.hpp"

#include "pemrik_core/filing/archive.hpp"
#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/filing/places.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/ingest/read/dates.hpp"
#include "pemrik_core/ingest/read/money.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <utility>

namespace pemrik_core::ingest::strava {
namespace {

struct Known {
  std::string_view name;
  // Counted from 1 among the columns with the same name.
  unsigned occurrence;
  std::size_t assumed;  // where Strava puts it
};

// The entries must stand in the order of the Column enum: columns_of fills slot k from entry k,
// and cell looks the slot up by the enum's value. A new column needs its enum value, its entry
// here and a larger kColumns together.
constexpr Known kKnown[kColumns] = {
    {"Activity ID", 1, 0},         {"Activity Date", 1, 1},  {"Activity Name", 1, 2},  {"Activity Type", 1, 3},
    {"Activity Description", 1, 4}, {"Elapsed Time", 1, 5},  {"Distance", 1, 6},       {"Elapsed Time", 2, 15},
    {"Moving Time", 1, 16},        {"Distance", 2, 17},      {"Elevation Gain", 1, 20}, {"Average Heart Rate", 1, 31},
    {"Calories", 1, 34},
};

// Absent, too short a row and blank all give nullopt, so callers need only one test. The view
// points into `row` and must not outlive it.
std::optional<std::string_view> cell(const std::vector<std::string>& row, const Columns& columns, Column column) {
  const auto at = columns[static_cast<std::size_t>(column)];
  if (!at || *at >= row.size()) return std::nullopt;
  const auto text = unicode::trim(row[*at]);
  if (text.empty()) return std::nullopt;
  return text;
}

// A plain number, else the amount in a localised one ("5,21"); exponent forms, NaN and
// infinities are unreadable.
std::optional<double> number_of(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  if (const auto plain = health::number(*text)) return plain;
  // Exponents are refused before the amount parser sees them: in "1e5" the 'e' follows a digit and
  // has a character after it, so the text is unreadable.
  for (std::size_t i = 1; i + 1 < text->size(); ++i)
    if (((*text)[i] == 'e' || (*text)[i] == 'E') && std::isdigit(static_cast<unsigned char>((*text)[i - 1])))
      return std::nullopt;
  const auto amount = money::parse_amount(*text);
  if (!amount || !std::isfinite(amount->first)) return std::nullopt;
  return amount->first;
}

// The text with every bracketed strava:// mention taken out.
std::string without_mentions(std::string_view text) {
  std::string out;
  for (;;) {
    const auto at = text.find("[strava://");
    if (at == std::string_view::npos) break;
    const auto end = text.find(']', at);
    // A mention without its closing bracket stays in the text as it stands.
    if (end == std::string_view::npos) break;
    out += text.substr(0, at);
    text.remove_prefix(end + 1);
  }
  out += text;
  return out;
}

}  // namespace

Columns columns_of(const std::vector<std::string>& first_row) {
  Columns columns{};
  // Only the first cell is compared, ignoring ASCII case; the other names must then match exactly
  // after trimming.
  const bool by_name = !first_row.empty() && unicode::ascii_iequal(unicode::trim(first_row.front()), "activity id");
  if (by_name) {
    std::map<std::string, unsigned, std::less<>> seen;
    for (std::size_t at = 0; at < first_row.size(); ++at) {
      const auto name = unicode::trim(first_row[at]);
      // Counting starts at 1, so the second "Distance" matches the entry with occurrence 2 and
      // fills Distance2. A name that is not found leaves its slot empty, with no fallback to the
      // assumed position.
      const auto occurrence = ++seen[std::string(name)];
      for (std::size_t k = 0; k < kColumns; ++k)
        if (kKnown[k].name == name && kKnown[k].occurrence == occurrence) columns[k] = at;
    }
  } else {
    // A first row of 16 cells reaches positions 0 to 15, so Moving Time at 16 and the columns
    // beyond it stay empty.
    for (std::size_t k = 0; k < kColumns; ++k)
      if (first_row.size() > kKnown[k].assumed) columns[k] = kKnown[k].assumed;
  }
  return columns;
}

std::optional<std::chrono::sys_seconds> activity_date(std::string_view text) {
  if (const auto read = dates::read_fixed(text, "%b %d, %Y, %I:%M:%S %p")) return read->utc();
  return dates::activity_time_in(std::string(text) + " UTC", false);
}

Result<Activities> activities(std::string_view text) {
  std::string clean(text);
  std::erase(clean, '\0');
  const auto rows = filing::doc::csv_rows(clean);
  if (rows.empty()) return fail(error::Import{"activities.csv is empty"});
  const auto columns = columns_of(rows.front());
  Activities out;
  // The first row only serves to find the columns, even when its names were not recognised, and
  // never becomes a workout.
  for (std::size_t r = 1; r < rows.size(); ++r) {
    const auto& row = rows[r];
    const auto get = [&](Column column) { return cell(row, columns, column); };
    const auto date = get(Column::Date);
    const auto start = date ? activity_date(*date) : std::nullopt;
    if (!start) {
      ++out.undated;
      continue;
    }
    health::Workout workout;
    workout.start = *start;
    const std::string type(get(Column::Type).value_or("Activity"));
    workout.kind = unicode::collapse_white_space(type);
    // The second distance is already in metres. The first is taken as kilometres, so 5.21 becomes
    // 5210, except when the type contains "swim" in any case: there 1500 stays 1500.
    if (const auto metres = number_of(get(Column::Distance2))) workout.distance_m = metres;
    else if (const auto first = number_of(get(Column::Distance)))
      workout.distance_m = unicode::lower(type).find("swim") != std::string::npos ? *first : *first * 1000;
    // A moving time of zero counts as missing, so the duration falls to the second elapsed time
    // and then to the first.
    if (const auto moving = number_of(get(Column::MovingTime)); moving && *moving > 0) workout.duration_s = moving;
    else if (const auto detailed = number_of(get(Column::ElapsedTime2))) workout.duration_s = detailed;
    else workout.duration_s = number_of(get(Column::ElapsedTime));
    if (const auto description = get(Column::Description)) workout.notes = without_mentions(*description);
    if (const auto name = get(Column::Name)) workout.name = std::string(*name);
    workout.energy_kcal = number_of(get(Column::Calories));
    workout.elevation_gain_m = number_of(get(Column::ElevationGain));
    workout.average_heart_rate = number_of(get(Column::AverageHeartRate));
    // Without an ID cell the workout's id is left unset.
    if (const auto id = get(Column::Id)) workout.id = "strava " + std::string(*id);
    out.workouts.push_back(std::move(workout));
  }
  return out;
}

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& picked, const filing::Target& target) {
  const auto named = [&](std::string_view wanted) {
    return picked.matching([wanted](std::string_view name) { return name == wanted; });
  };
  const auto tables = named("activities.csv");
  if (tables.empty())
    return fail(error::Import{
        "this doesn't look like a Strava archive: pick the export_\u2026.zip from Request Your Archive (it has "
        "activities.csv)"});
  auto text = picked.read_lines(tables.front());
  if (!text) return fail(text.error());
  auto read = activities(*text);
  if (!read) return fail(read.error());

  std::optional<std::string> email;
  // The profile is optional, and a failed read is deliberately not returned as an error. Only the
  // first record is looked at, and its value is used only if it contains an '@'.
  if (const auto profiles = named("profile.csv"); !profiles.empty())
    if (auto profile = picked.read_lines(profiles.front())) {
      const auto records = money::table(*profile, {"email address"});
      if (!records.empty())
        if (const auto it = records.front().find("email address");
            it != records.front().end() && it->second.find('@') != std::string::npos)
          email = it->second;
    }
  const auto account = filing::account(target, email);
  auto folder = filing::source_folder(drive, target.vault, "strava", account);
  if (!folder) return fail(folder.error());
  filing::Report report;
  auto written = health::write(drive, *folder, fmt::format("strava {} {}", target.vault, account), "Strava", {},
                               read->workouts, report);
  if (!written) return fail(written.error());
  report.read = written->second;
  // Skipped rows don't fail the import; their number reaches the user as one warning.
  if (read->undated > 0)
    report.warnings.push_back(fmt::format("{} activities without a readable date were skipped", read->undated));
  return report;
}

}  // namespace pemrik_core::ingest::strava
