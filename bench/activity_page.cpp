// The Activity screen's first page and the AI access screen's app list, as the desktop's
// commands answer them: `activity` (AI apps, 30 entries) and `list_apps` over logs of 100,000
// and 1,000,000 lines, beside jq picking the AI entries and tail keeping the last 30
// (jq -c 'select(.actor=="ai")' | tail -n 30). Prints each time against jq's; `list_apps`
// reads only the log's end, so its time stays flat as the log grows.
#include "desktop_commands.hpp"

#include "pemrik_core/drive.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A drive whose log holds `lines` entries: AI reads of three apps and the user's changes.
const fs::path& drive_root(int lines) {
  static std::map<int, fs::path> roots;
  // Asking for a new size inserts an empty path, which marks the log as not yet built. Later calls
  // return the same folder, so each size is written once per process and every benchmark on it
  // reads the same log.
  auto& root = roots[lines];
  if (!root.empty()) return root;
  std::string pattern = (fs::temp_directory_path() / "pemrik-bench-activity-XXXXXX").string();
  // mkdtemp replaces the X's inside `pattern` itself, so only after this call does it name the
  // real folder. The drive goes one level below it, which is why main removes the parent path.
  if (!::mkdtemp(pattern.data())) std::abort();
  root = fs::path(pattern) / "Pemrik";
  if (!pemrik_core::Drive::create(root)) std::abort();
  auto drive = pemrik_core::Drive::open(root);
  if (!drive->edit_config([](pemrik_core::config::Config& settings) -> pemrik_core::Status {
        for (const char* id : {"claude", "chatgpt", "cursor"}) {
          pemrik_core::config::ClientDef app;
          app.id = id;
          app.name = id;
          app.allow = {"/persona"};
          settings.client.push_back(app);
        }
        return {};
      }))
    std::abort();
  std::ofstream log(root / ".pemrik" / "activity.jsonl", std::ios::binary);
  const char* clients[] = {"claude", "chatgpt", "cursor"};
  for (int i = 0; i < lines; ++i) {
    // Each entry is one second after the last: i = 90061 gives day 2, 01:01:01. Days wrap at 28 so
    // that the date exists in every month.
    const int second = i % 60, minute = (i / 60) % 60, hour = (i / 3600) % 24, day = 1 + (i / 86400) % 28;
    const std::string at = fmt::format("2026-{:02}-{:02}T{:02}:{:02}:{:02}.000+00:00", 1 + (i / (86400 * 28)) % 12, day, hour, minute, second);
    // One line in ten is the user's, so the `ai` filter keeps nine in ten. Since 10 and 3 share no
    // factor, the AI lines still spread evenly over the three clients.
    if (i % 10 == 9)
      log << fmt::format(R"({{"at":"{}","actor":"you","client":"","tool":"rename","detail":"Renamed note {}","paths":["/persona/n{}.md"]}})", at, i, i) << '\n';
    else
      log << fmt::format(R"({{"at":"{}","actor":"ai","client":"{}","tool":"cat","detail":"cat /persona/about-me.md","paths":["/persona/about-me.md"]}})",
                         at, clients[i % 3]) << '\n';
  }
  return root;
}

void command(benchmark::State& state, std::string_view name, std::string_view args) {
  // Building the log and the desktop happens before the loop, so neither is timed.
  bench_desktop::Desktop desktop(drive_root(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    auto body = desktop.call(name, args);
    if (body.empty()) state.SkipWithError("the command failed");
    benchmark::DoNotOptimize(body);
  }
}

void activity_ai_30(benchmark::State& state) { command(state, "activity", R"({"filter":"ai","limit":30})"); }
void list_apps(benchmark::State& state) { command(state, "list_apps", "{}"); }

void jq_tail(benchmark::State& state) {
  const auto log = (drive_root(static_cast<int>(state.range(0))) / ".pemrik" / "activity.jsonl").string();
  const std::string line = "jq -c 'select(.actor==\"ai\")' '" + log + "' | tail -n 30 > /dev/null";
  // Each pass includes starting the shell, jq and tail as well as reading the whole log.
  for (auto _ : state)
    if (std::system(line.c_str()) != 0) state.SkipWithError("jq failed");
}

// Wall time is needed to compare with jq, whose work happens in child processes. It also adds the
// `/real_time` ending to the names that Finalize looks up.
BENCHMARK(activity_ai_30)->Arg(100'000)->Arg(1'000'000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(list_apps)->Arg(100'000)->Arg(1'000'000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(jq_tail)->Arg(100'000)->Arg(1'000'000)->UseRealTime()->Unit(benchmark::kMillisecond);

class RatioReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // Repetitions also produce aggregate rows such as the mean, which must stay out of the
    // samples.
    for (const auto& run : runs)
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) times_[run.benchmark_name()].push_back(run.GetAdjustedRealTime());
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const char* lines : {"100000", "1000000"}) {
      const double jq = median(std::string("jq_tail/") + lines + "/real_time");
      for (const char* ours : {"activity_ai_30", "list_apps"}) {
        const double time = median(std::string(ours) + "/" + lines + "/real_time");
        // A benchmark left out by a filter, or one with only failed runs, has a median of 0 and
        // prints no line.
        if (time > 0 && jq > 0) std::printf("%s on %s lines: %.1f ms, jq %.1f ms: %.2f times jq's time\n", ours, lines, time, jq, time / jq);
      }
    }
  }

private:
  double median(const std::string& name) {
    auto& times = times_[name];
    if (times.empty()) return 0;
    std::sort(times.begin(), times.end());
    // With three repetitions this is index 1, the middle one; an even count takes the upper of the
    // two middle values.
    return times[times.size() / 2];
  }
  std::map<std::string, std::vector<double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args{argv[0]};
  std::string repetitions = "--benchmark_repetitions=3", interleaving = "--benchmark_enable_random_interleaving=true";
  for (auto* flag : {&repetitions, &interleaving}) args.push_back(flag->data());
  // The caller's flags follow the defaults, so a repeated flag on the command line wins.
  args.insert(args.end(), argv + 1, argv + argc);
  int count = static_cast<int>(args.size());
  // Added after counting, so the list ends in a null pointer as argv does, without it counting as
  // an argument.
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  for (int lines : {100'000, 1'000'000}) {
    std::error_code ignored;
    fs::remove_all(drive_root(lines).parent_path(), ignored);
  }
  return 0;
}
