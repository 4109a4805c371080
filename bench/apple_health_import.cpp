// An Apple Health export.xml of about 2 GB (records of steps, distance, energy, heart rate
// and sleep from a phone and a watch over six years, workouts with statistics, daily
// summaries), made by the generator below in a temporary folder, imported into an empty drive
// from its folder and from the zip, each side in a child process of its own and the sides in
// turn, beside:
// - `xmllint --stream --noout` on the file (goal: the folder import at most 1.0 of its time),
// - `unzip -p export.zip | xmllint --stream --noout -` (goal: the zip import within 1.2),
// - apple_health_steps.py summing the same day steps with ElementTree's iterparse (goal: at
//   least three times as fast),
// with MB/s of the file and peak memory (goal under 64 MB).
// PEMRIK_BENCH_SCALE (a fraction, such as 0.25) makes a smaller file for a shorter run; with
// PEMRIK_BENCH_KEEP set the inputs stay.
#include "support.hpp"

#include "pemrik_core/connectors.hpp"
#include "pemrik_core/drive.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using bench_support::median;

// Unset means full size. Text that isn't a number makes atof give 0, so each day's share is 0 and
// the export holds only its head and closing tag.
const double kScale = std::getenv("PEMRIK_BENCH_SCALE") ? std::atof(std::getenv("PEMRIK_BENCH_SCALE")) : 1.0;
// Must stay below kScale, since globals in one file are initialised in the order they are written.
// A scale of 0.25 gives 500,000,000 bytes.
const std::uint64_t kBytes = static_cast<std::uint64_t>(2e9 * kScale);
constexpr int kRounds = 2;

// Filled in by main and make_export in the parent only; a child run takes its paths from its
// arguments.
fs::path work, folder, xml, zipped;
// Runs by side name. The names are plain strings repeated in main, so a name changed in one place
// has to change in the report lines too.
std::map<std::string, bench_support::SideRuns> sides;

// Leaves the HealthData element open: make_export writes the days after it and then the closing
// tag.
constexpr const char* kHead = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE HealthData [
<!ELEMENT HealthData (ExportDate,Me,(Record|Correlation|Workout|ActivitySummary|ClinicalRecord)*)>
<!ATTLIST HealthData
  locale CDATA #REQUIRED
>
<!ELEMENT Record ((MetadataEntry|HeartRateVariabilityMetadataList)*)>
<!ATTLIST Record
  type CDATA #REQUIRED
  unit CDATA #IMPLIED
  value CDATA #IMPLIED
  sourceName CDATA #REQUIRED
  sourceVersion CDATA #IMPLIED
  device CDATA #IMPLIED
  creationDate CDATA #IMPLIED
  startDate CDATA #REQUIRED
  endDate CDATA #REQUIRED
>
<!ELEMENT MetadataEntry EMPTY>
<!ATTLIST MetadataEntry
  key CDATA #REQUIRED
  value CDATA #REQUIRED
>
]>
<HealthData locale="en_US">
 <ExportDate value="2025-01-01 10:00:00 +0100"/>
 <Me HKCharacteristicTypeIdentifierDateOfBirth="1990-01-01"/>
)";

// Writes the export: each day of six years gets records until the file reaches its size.
void make_export() {
  // The folder name becomes part of the entry path in the zip, and main's unzip command asks for
  // apple_health_export/export.xml by that name.
  folder = work / "apple_health_export";
  fs::create_directories(folder);
  xml = folder / "export.xml";
  std::FILE* out = std::fopen(xml.c_str(), "wb");
  std::fputs(kHead, out);
  // The fixed seed gives the same values on every run, so runs at one scale read the same export.
  std::mt19937 random(5);
  // Already escaped for XML, because fmt puts it into the attribute as it stands and a bare <
  // there would make the file malformed.
  const char* kDevice =
      "&lt;&lt;HKDevice: 0x283f0c0a0&gt;, name:Apple Watch, manufacturer:Apple Inc., model:Watch, hardware:Watch6,2, "
      "software:10.1&gt;";
  // Counts no leap days: 2190 days from 2019-01-01 end on 2024-12-29, before the head's export
  // date.
  const int kDays = 6 * 365;
  // At full size this is 2,000,000,000 / 2190 = 913,242 bytes a day.
  const std::uint64_t per_day = kBytes / kDays;
  std::uint64_t written = std::ftell(out);
  std::string buffer;
  for (int d = 0; d < kDays; ++d) {
    const auto date = std::chrono::year_month_day(std::chrono::sys_days(std::chrono::year(2019) / 1 / 1) +
                                                  std::chrono::days(d));
    const auto day = fmt::format("{:04}-{:02}-{:02}", int(date.year()), unsigned(date.month()), unsigned(date.day()));
    // Counted from where the day before really ended. A day stops only after the record that
    // reaches its share, so each may run over by part of its last write and the file ends slightly
    // above kBytes.
    const std::uint64_t until = written + per_day;
    for (int n = 0; written < until; ++n) {
      // A day with more than 1440 records starts again at midnight: n = 1500 falls on minute 60,
      // 01:00. As 1440 divides by 8, a repeated minute gets the same kind of record and the same
      // source, with a newly drawn value.
      const int minute = n % 1440;
      const auto at = fmt::format("{} {:02}:{:02}:00 +0100", day, minute / 60, minute % 60);
      const bool watch = n % 2 == 1;
      const char* source = watch ? "Ann’s Apple Watch" : "Ann’s iPhone";
      buffer.clear();
      // Of every eight records two are steps (one from each source), one distance, one energy and
      // four heart rate.
      switch (n % 8) {
        case 0:
        case 1:
          buffer = fmt::format(
              " <Record type=\"HKQuantityTypeIdentifierStepCount\" sourceName=\"{}\" sourceVersion=\"17.1\" "
              "device=\"{}\" unit=\"count\" creationDate=\"{}\" startDate=\"{}\" endDate=\"{}\" value=\"{}\"/>\n",
              source, kDevice, at, at, at, 10 + random() % 90);
          break;
        case 2:
          // The number always has two digits, 10 to 98, so it can follow "0.0" directly: 42
          // becomes 0.042 km. The energy below does the same with three digits, 0.100 to 0.998
          // kcal.
          buffer = fmt::format(
              " <Record type=\"HKQuantityTypeIdentifierDistanceWalkingRunning\" sourceName=\"{}\" "
              "sourceVersion=\"17.1\" device=\"{}\" unit=\"km\" creationDate=\"{}\" startDate=\"{}\" endDate=\"{}\" "
              "value=\"0.0{}\"/>\n",
              source, kDevice, at, at, at, 10 + random() % 89);
          break;
        case 3:
          buffer = fmt::format(
              " <Record type=\"HKQuantityTypeIdentifierActiveEnergyBurned\" sourceName=\"{}\" "
              "sourceVersion=\"10.1\" device=\"{}\" unit=\"kcal\" creationDate=\"{}\" startDate=\"{}\" "
              "endDate=\"{}\" value=\"0.{}\"/>\n",
              source, kDevice, at, at, at, 100 + random() % 899);
          break;
        default:
          buffer = fmt::format(
              " <Record type=\"HKQuantityTypeIdentifierHeartRate\" sourceName=\"Ann’s Apple Watch\" "
              "sourceVersion=\"10.1\" device=\"{}\" unit=\"count/min\" creationDate=\"{}\" startDate=\"{}\" "
              "endDate=\"{}\" value=\"{}\">\n  <MetadataEntry key=\"HKMetadataKeyHeartRateMotionContext\" "
              "value=\"0\"/>\n </Record>\n",
              kDevice, at, at, at, 55 + random() % 60);
      }
      // Once a day, added to the first record's buffer so that the byte count below includes it.
      // These entries come before records with earlier times, so the file isn't in time order
      // within a day.
      if (n == 0) {
        buffer += fmt::format(
            " <Record type=\"HKCategoryTypeIdentifierSleepAnalysis\" sourceName=\"Ann’s Apple Watch\" "
            "creationDate=\"{0} 07:00:00 +0100\" startDate=\"{0} 00:30:00 +0100\" endDate=\"{0} 07:00:00 +0100\" "
            "value=\"HKCategoryValueSleepAnalysisAsleepCore\"/>\n"
            " <Workout workoutActivityType=\"HKWorkoutActivityTypeRunning\" duration=\"31.5\" durationUnit=\"min\" "
            "sourceName=\"Ann’s Apple Watch\" startDate=\"{0} 18:00:00 +0100\" endDate=\"{0} 18:31:30 +0100\">\n"
            "  <WorkoutStatistics type=\"HKQuantityTypeIdentifierDistanceWalkingRunning\" startDate=\"{0} 18:00:00 "
            "+0100\" endDate=\"{0} 18:31:30 +0100\" sum=\"5.1\" unit=\"km\"/>\n </Workout>\n"
            " <ActivitySummary dateComponents=\"{0}\" activeEnergyBurned=\"412\" appleExerciseTime=\"35\"/>\n",
            day);
      }
      std::fwrite(buffer.data(), 1, buffer.size(), out);
      written += buffer.size();
    }
  }
  // The file must be closed before zip and file_size look at it, or the bytes still in the stdio
  // buffer would be missing.
  std::fputs("</HealthData>\n", out);
  std::fclose(out);
  zipped = work / "export.zip";
  // Runs from the work folder so that entry names begin with apple_health_export/ and not with the
  // temporary path.
  const auto zip = fmt::format("cd '{}' && zip -q -r -X '{}' apple_health_export", work.string(), zipped.string());
  if (std::system(zip.c_str()) != 0) std::exit(1);
  std::printf("export.xml: %.0f MB, zipped %.0f MB\n", static_cast<double>(fs::file_size(xml)) / 1e6,
              static_cast<double>(fs::file_size(zipped)) / 1e6);
  // Output to a pipe or file is held back in a buffer; this shows the sizes before the long runs
  // begin.
  std::fflush(stdout);
}

bool timed(const std::string& side, const std::vector<std::string>& command) {
  return bench_support::timed_side(sides, side, command);
}

// The child's side: one import into a fresh drive.
bool run_child(int argc, char** argv) {
  // Returns only when this isn't a child run; a child leaves through std::exit with 0 for a
  // finished import and 1 for a failure, which the parent sees as its status.
  if (argc < 4 || std::string(argv[1]) != "--child-import") return false;
  auto drive = pemrik_core::Drive::open(argv[2]);
  if (!drive) std::exit(1);
  auto report = pemrik_core::connectors::import(*drive, "apple-health", argv[3], {"personal", std::nullopt});
  if (!report) {
    std::fprintf(stderr, "%s\n", report.error().message().c_str());
    std::exit(1);
  }
  std::exit(0);
}

// Makes and removes the drive outside the timed part, so the measured child only opens it and
// imports. A new drive each time keeps a later round from finding the records of an earlier one.
bool import(const std::string& side, const fs::path& picked) {
  const fs::path drive = work / "drive";
  fs::remove_all(drive);
  if (!pemrik_core::Drive::init(drive)) return false;
  // Resolved here in the parent, because /proc/self names whichever process reads it.
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const bool ok = timed(side, {self, "--child-import", drive.string(), picked.string()});
  fs::remove_all(drive);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  // Has to come first, or a child would build an export and start children of its own.
  if (run_child(argc, argv)) return 0;
  if (std::system("command -v xmllint >/dev/null && command -v unzip >/dev/null && command -v zip >/dev/null && "
                  "command -v python3 >/dev/null") != 0) {
    std::fprintf(stderr, "xmllint, zip, unzip or python3 is not installed; nothing to compare with\n");
    return 1;
  }
  std::string name = (fs::temp_directory_path() / "pemrik-bench-health-XXXXXX").string();
  work = mkdtemp(name.data());
  // Must run before the commands below are put together, as they copy the paths it sets.
  make_export();
  const std::string script = std::string(PEMRIK_SOURCE_DIR) + "/bench/apple_health_steps.py";
  const std::vector<std::string> xmllint = {"xmllint", "--stream", "--noout", xml.string()};
  const std::vector<std::string> pipe = {
      "sh", "-c", fmt::format("unzip -p '{}' apple_health_export/export.xml | xmllint --stream --noout -", zipped.string())};
  const std::vector<std::string> python = {"python3", script, xml.string()};
  bool ok = true;
  // The first side that fails ends its round through && and then the loop, and the program returns
  // 1 after printing what was measured.
  for (int round = 0; round < kRounds && ok; ++round) {
    // The second round runs the sides in reverse, so no side always gains from coming after the
    // others, for instance from a file already in the page cache.
    if (round % 2 == 0) {
      ok = import("folder import", folder) && timed("xmllint", xmllint) && import("zip import", zipped) &&
           timed("unzip | xmllint", pipe) && timed("python iterparse", python);
    } else {
      ok = timed("python iterparse", python) && timed("unzip | xmllint", pipe) && import("zip import", zipped) &&
           timed("xmllint", xmllint) && import("folder import", folder);
    }
  }
  // The size of the unpacked XML serves every side, the zip ones too, so the rates compare: 2000
  // MB in 8 s is 250 MB/s.
  const double megabytes = static_cast<double>(fs::file_size(xml)) / 1e6;
  for (const auto& [side, measured] : sides) {
    const double seconds = median(measured.seconds);
    std::printf("%-18s %7.2f s (median of %zu)  %6.0f MB/s  peak %5.0f MB\n", side.c_str(), seconds,
                measured.seconds.size(), seconds > 0 ? megabytes / seconds : 0.0, measured.peak_mb);
  }
  // Median time of a over that of b: 6 s against 8 s gives 0.75. A result of 0.00 can mean that b
  // has no time to divide by, not that the goal was met. Looking up a side that never ran adds an
  // empty entry to the map, so this comes after the table.
  const auto over = [](const std::string& a, const std::string& b) {
    const double floor = median(sides[b].seconds);
    return floor > 0 ? median(sides[a].seconds) / floor : 0.0;
  };
  std::printf("Pemrik over xmllint --stream: %.2f (goal at most 1.0)\n", over("folder import", "xmllint"));
  std::printf("Pemrik over unzip | xmllint --stream: %.2f (goal at most 1.2)\n", over("zip import", "unzip | xmllint"));
  std::printf("Pemrik over the Python script: %.2f (goal at most 0.33)\n", over("folder import", "python iterparse"));
  std::printf("peak memory: %.0f MB (goal under 64 MB)\n",
              std::max(sides["folder import"].peak_mb, sides["zip import"].peak_mb));
  if (std::getenv("PEMRIK_BENCH_KEEP")) std::printf("kept the inputs in %s\n", work.c_str());
  else fs::remove_all(work);
  // Depends only on whether every side ran; a missed goal shows in the printed ratios and not in
  // the status.
  return ok ? 0 : 1;
}
