// Two sides of a comparison measured in turns: each benchmark runs several rounds and the
// rounds of all of them run in a random order, so a machine busy with other work for a while
// slows both sides alike; each side's median round is what its ratio is made of.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace bench_rounds {

// The middle of a side's rounds and the quartiles around it: a quarter of the rounds took
// `low` or less, a quarter `high` or more. Zeros when the side never ran.
struct Quartiles {
  double low = 0, median = 0, high = 0;
};

// Read from the values at the nearest ranks (the middle one, or the mean of the two middle
// ones, for the median).
inline Quartiles quartiles(std::vector<double> values) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size(), middle = n / 2;
  const double median = n % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
  return {values[(n - 1) / 4], median, values[n - 1 - (n - 1) / 4]};
}

// The machine's load now, as uptime gives it (the average number of runnable threads over the
// last minute, five and fifteen), for the line beside each figure: this machine is shared.
inline std::string load_now() {
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) != 3) return "load unknown";
  char text[64];
  std::snprintf(text, sizeof text, "load %.1f, %.1f, %.1f", load[0], load[1], load[2]);
  return text;
}

// The usual table, and each benchmark's rounds kept: its time per iteration (real time, in
// the benchmark's unit) and its counters.
class MedianReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const std::string& name = run.run_name.function_name;
      rounds_[name].push_back(run.GetAdjustedRealTime());
      for (const auto& [counter, value] : run.counters) rounds_[name + "/" + counter].push_back(value.value);
    }
  }
  // The median time per iteration of a benchmark's rounds; 0 when it did not run.
  double median(const std::string& benchmark) const { return median_of(benchmark); }
  // The median of one counter of a benchmark's rounds; 0 when it did not run.
  double median(const std::string& benchmark, const std::string& counter) const {
    return median_of(benchmark + "/" + counter);
  }

  // The quartiles of a benchmark's rounds (its time per iteration).
  Quartiles quartiles_of(const std::string& benchmark) const {
    const auto found = rounds_.find(benchmark);
    return found == rounds_.end() ? Quartiles{} : quartiles(found->second);
  }

  // The fastest and the slowest round of a benchmark; zeros when it did not run.
  std::pair<double, double> spread(const std::string& benchmark) const {
    const auto found = rounds_.find(benchmark);
    if (found == rounds_.end() || found->second.empty()) return {0, 0};
    const auto [low, high] = std::minmax_element(found->second.begin(), found->second.end());
    return {*low, *high};
  }

private:
  double median_of(const std::string& key) const {
    const auto found = rounds_.find(key);
    if (found == rounds_.end() || found->second.empty()) return 0;
    auto values = found->second;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
  }
  std::map<std::string, std::vector<double>> rounds_;
};

// Runs the registered benchmarks in `rounds` rounds each, in a random order, each round at
// least `seconds` long (unless a benchmark fixes its iterations); flags on the command line
// come later and win.
inline void run_in_rounds(int argc, char** argv, MedianReporter& reporter, int rounds, double seconds) {
  std::vector<std::string> defaults = {"--benchmark_repetitions=" + std::to_string(rounds),
                                       "--benchmark_enable_random_interleaving=true",
                                       "--benchmark_min_time=" + std::to_string(seconds)};
  std::vector<char*> args{argv[0]};
  for (auto& flag : defaults) args.push_back(flag.data());
  args.insert(args.end(), argv + 1, argv + argc);
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
}

// Runs the two sides of one round, `first` first in even rounds and second in odd ones, so
// that neither always runs on a machine the other has just warmed.
inline void in_turn(int round, const std::function<void()>& first, const std::function<void()>& second) {
  if (round % 2 == 0) {
    first();
    second();
  } else {
    second();
    first();
  }
}

// A side that times one run of its own and answers the lines it counted, or nothing when it
// failed.
using CountedSide = std::pair<std::string, std::function<std::optional<double>()>>;

// Runs the sides in turns, one run each per round, the order forwards and backwards in turn
// so neither side always runs on a warmer machine; answers the quartiles of each side's
// seconds (zeros for a side that never ran). Flags on the command line are passed on to the
// benchmark library.
inline std::map<std::string, Quartiles> run_sides_in_rounds(int argc, char** argv, const std::vector<CountedSide>& sides,
                                                            int rounds) {
  std::map<std::string, std::vector<double>> times;
  for (int round = 0; round < rounds; ++round)
    for (std::size_t k = 0; k < sides.size(); ++k) {
      const CountedSide& side = sides[round % 2 == 0 ? k : sides.size() - 1 - k];
      benchmark::RegisterBenchmark((side.first + "/round " + std::to_string(round + 1)).c_str(),
                                   [&times, &side](benchmark::State& state) {
                                     for (auto _ : state) {
                                       const auto start = std::chrono::steady_clock::now();
                                       const auto counted = side.second();
                                       times[side.first].push_back(
                                           std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
                                               .count());
                                       if (!counted) {
                                         state.SkipWithError(("the " + side.first + " side failed").c_str());
                                         return;
                                       }
                                       state.counters["lines"] = *counted;
                                     }
                                   })
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
    }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::map<std::string, Quartiles> out;
  for (const auto& side : sides) out[side.first] = quartiles(times[side.first]);
  return out;
}

// The same, answering each side's median seconds alone.
inline std::map<std::string, double> run_sides_in_turn(int argc, char** argv, const std::vector<CountedSide>& sides,
                                                       int rounds) {
  std::map<std::string, double> medians;
  for (const auto& [side, spread] : run_sides_in_rounds(argc, argv, sides, rounds)) medians[side] = spread.median;
  return medians;
}

}  // namespace bench_rounds
