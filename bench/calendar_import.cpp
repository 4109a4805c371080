// A calendar export of 100,000 events as Google writes it (its PRODID and name, a Berlin zone
// spelled out year by year from 1970 to 2037, folded attendee lines, descriptions with escapes,
// alarms, weekly series with moved occurrences, whole days and times in UTC), imported through
// the `calendar` connector into a fresh drive and then again into the same drive, beside
// python3-icalendar parsing the file (the floor) and libical's parser (through a small driver
// of this program). The sides take turns in one run, each in a child process of its own, the
// order forwards and backwards in turn. Prints each side's median time and peak memory and
// Pemrik's time over each peer's (the goals: the import at most 0.1 of python3-icalendar's
// time and 2.0 of libical's, the re-import at most 1.0 of libical's, peak memory below
// libical's). The inputs are made in a temporary folder removed at the end; with
// PEMRIK_BENCH_KEEP set they stay.
#include "calendar_file.hpp"
#include "support.hpp"

#include "pemrik_core/connectors.hpp"
#include "pemrik_core/drive.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#ifdef PEMRIK_HAVE_LIBICAL
#include <libical/ical.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using bench_support::median;

// PEMRIK_BENCH_EVENTS makes a smaller calendar for a trial run; PEMRIK_BENCH_ROUNDS sets the rounds.
int from_environment(const char* name, int otherwise) {
  const char* value = std::getenv(name);
  return value ? std::atoi(value) : otherwise;
}
const int kEvents = from_environment("PEMRIK_BENCH_EVENTS", 100'000);
const int kRounds = from_environment("PEMRIK_BENCH_ROUNDS", 3);

fs::path work, calendar_file, drive_folder;
int components = 0;  // the VEVENTs written, moved occurrences included

std::map<std::string, bench_support::SideRuns> sides;

void make_inputs() {
  std::string name = (fs::temp_directory_path() / "pemrik-bench-calendar-XXXXXX").string();
  work = mkdtemp(name.data());
  calendar_file = work / "Bench.ics";
  drive_folder = work / "drive";
  components = bench_calendar::write(calendar_file, kEvents);
  std::printf("calendar: %d events (%d components), %.0f MB\n", kEvents, components,
              static_cast<double>(fs::file_size(calendar_file)) / 1e6);
}

bool timed(const std::string& side, const std::vector<std::string>& command) {
  return bench_support::timed_side(sides, side, command);
}

// The child modes: an import (a fresh one must add documents, a repeated one change none),
// and libical's parse of the file. True when this run is one of them.
bool run_child(int argc, char** argv) {
  if (argc < 4) return false;
  const std::string mode = argv[1];
  if (mode == "--child-import" || mode == "--child-reimport") {
    auto drive = pemrik_core::Drive::open(argv[2]);
    if (!drive) std::exit(1);
    auto report = pemrik_core::connectors::import(*drive, "calendar", argv[3], {"personal", std::nullopt});
    const bool again = mode == "--child-reimport";
    if (!report || (again ? report->added + report->updated != 0 : report->added == 0)) {
      std::fprintf(stderr, "%s\n", report ? report->json().c_str() : report.error().message().c_str());
      std::exit(1);
    }
    std::exit(0);
  }
#ifdef PEMRIK_HAVE_LIBICAL
  if (mode == "--child-libical") {
    std::ifstream in(argv[2], std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    icalcomponent* calendar = icalparser_parse_string(text.c_str());
    if (!calendar) std::exit(1);
    int events = 0;
    for (auto* c = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); c;
         c = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT))
      ++events;
    icalcomponent_free(calendar);
    std::exit(events == std::atoi(argv[3]) ? 0 : 1);
  }
#endif
  return false;
}

void rounds(benchmark::State& state) {
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string python =
      "import sys, icalendar\n"
      "c = icalendar.Calendar.from_ical(open(sys.argv[1], 'rb').read())\n"
      "sys.exit(0 if len(c.walk('VEVENT')) == int(sys.argv[2]) else 1)\n";
  const std::string count = std::to_string(components);
  int round = 0;
  for (auto _ : state) {
    using Step = std::function<bool()>;
    std::vector<Step> steps = {
        [&] {
          fs::remove_all(drive_folder);
          if (!pemrik_core::Drive::init(drive_folder)) return false;
          return timed("pemrik import", {self, "--child-import", drive_folder.string(), calendar_file.string()}) &&
                 timed("pemrik re-import", {self, "--child-reimport", drive_folder.string(), calendar_file.string()});
        },
        [&] { return timed("python3-icalendar", {"/usr/bin/python3", "-c", python, calendar_file.string(), count}); },
        [&] { return timed("libical", {self, "--child-libical", calendar_file.string(), count}); },
    };
    if (round++ % 2) std::reverse(steps.begin(), steps.end());
    for (const auto& step : steps)
      if (!step()) return state.SkipWithError("a side failed");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (run_child(argc, argv)) return 0;
#ifndef PEMRIK_HAVE_LIBICAL
  std::fprintf(stderr, "libical is not installed (tools/install-deps brings it); nothing to compare with\n");
  return 1;
#endif
  if (std::system("/usr/bin/python3 -c 'import icalendar' 2>/dev/null") != 0) {
    std::fprintf(stderr, "python3-icalendar is not installed; nothing to compare with\n");
    return 1;
  }
  make_inputs();
  benchmark::RegisterBenchmark("calendar import and re-import, python3-icalendar, libical", rounds)
      ->Iterations(kRounds)
      ->Unit(benchmark::kSecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const double ours = median(sides["pemrik import"].seconds), again = median(sides["pemrik re-import"].seconds);
  for (const auto& [name, side] : sides)
    std::printf("%-18s %7.2f s  %9.0f events/s  peak %6.0f MB\n", name.c_str(), median(side.seconds),
                kEvents / std::max(median(side.seconds), 1e-9), side.peak_mb);
  const double python = median(sides["python3-icalendar"].seconds), libical = median(sides["libical"].seconds);
  const double peak = std::max(sides["pemrik import"].peak_mb, sides["pemrik re-import"].peak_mb);
  if (ours > 0 && python > 0 && libical > 0) {
    std::printf("pemrik's import over python3-icalendar's parse: %.3f (goal at most 0.1)\n", ours / python);
    std::printf("pemrik's import over libical's parse: %.2f (goal at most 2.0)\n", ours / libical);
    std::printf("pemrik's re-import over libical's parse: %.2f (goal at most 1.0)\n", again / libical);
    std::printf("pemrik's peak memory over libical's: %.0f MB / %.0f MB = %.2f (goal below 1.0)\n", peak,
                sides["libical"].peak_mb, peak / sides["libical"].peak_mb);
  }
  if (std::getenv("PEMRIK_BENCH_KEEP")) std::printf("kept the inputs in %s\n", work.c_str());
  else fs::remove_all(work);
  return 0;
}
