// Two sides of a comparison measured in turns: each benchmark runs several rounds and the
// rounds of all of them run in a random order, so a machine busy with other work for a while
// slows both sides alike; each side's median round is what its ratio is made of.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace bench_rounds {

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

}  // namespace bench_rounds
