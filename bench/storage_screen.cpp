// The Storage screen's asks on a drive of 100,000 files (PEMRIK_BENCH_FILES sets another
// count): `drive_status`, `storage_modes` of "/" with totals and `reading_status`, sent to the
// dispatcher together as the window sends them (on showing the screen and after each change)
// and timed until the last answer, beside `du -sb` of the drive folder, in interleaved rounds.
// Each ask alone is timed too. Prints the time against the peer's; the goal is at most 2
// times.
#include "pemrik_core/drive.hpp"

#include "desktop_commands.hpp"
#include "rounds.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

int file_count() {
  const char* given = std::getenv("PEMRIK_BENCH_FILES");
  return given && std::atoi(given) > 0 ? std::atoi(given) : 100'000;
}

// The drive, made once: two vaults of services with accounts, 100 files to a folder, some
// folders archived and excluded.
const fs::path& drive_root() {
  static const fs::path root = [] {
    std::string pattern = (fs::temp_directory_path() / "pemrik-bench-storage-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    const fs::path made = fs::path(pattern) / "Pemrik";
    if (!pemrik_core::Drive::create(made)) std::abort();
    auto drive = pemrik_core::Drive::open(made);
    if (!drive || !drive->add_vault("Personal") || !drive->add_vault("Work")) std::abort();
    const char* places[] = {"personal/gmail/ann", "personal/gmail/bob", "personal/notion/ann", "work/slack/team", "work/github/ann"};
    const int files = file_count();
    for (int i = 0; i < files; ++i) {
      const fs::path folder = made / places[i % 5] / fmt::format("{:04}", i / 500);
      if (i % 500 < 5) fs::create_directories(folder);
      std::ofstream(folder / fmt::format("note-{}.md", i)) << fmt::format("# Note {}\n\nSome words of note {}.\n", i, i);
    }
    std::ofstream(made / ".pemrik" / "modes.json") << R"([{"path":"/personal/gmail/ann/0000","mode":"archive"},{"path":"/work/slack","mode":"excluded"}])";
    return made;
  }();
  return root;
}

constexpr std::pair<const char*, const char*> kAsks[] = {
    {"drive_status", "{}"}, {"storage_modes", R"({"scope":"/","totals":true})"}, {"reading_status", "{}"}};

void storage_screen(benchmark::State& state) {
  bench_desktop::Desktop desktop(drive_root());
  for (auto _ : state) {
    std::vector<std::pair<std::string_view, std::string_view>> asks(std::begin(kAsks), std::end(kAsks));
    for (const auto& body : desktop.call_together(asks))
      if (body.empty()) state.SkipWithError("a command failed");
  }
}

void one_ask(benchmark::State& state, std::size_t which) {
  bench_desktop::Desktop desktop(drive_root());
  for (auto _ : state)
    if (desktop.call(kAsks[which].first, kAsks[which].second).empty()) state.SkipWithError("the command failed");
}

void du_drive(benchmark::State& state) {
  const std::string line = "du -sb '" + drive_root().string() + "' > /dev/null";
  for (auto _ : state)
    if (std::system(line.c_str()) != 0) state.SkipWithError("du failed");
}

BENCHMARK(storage_screen)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(one_ask, drive_status, 0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(one_ask, storage_modes, 1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(one_ask, reading_status, 2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(du_drive)->UseRealTime()->Unit(benchmark::kMillisecond);

class RatioReporter : public bench_rounds::MedianReporter {
public:
  void Finalize() override {
    MedianReporter::Finalize();
    const double ours = median("storage_screen");
    const double theirs = median("du_drive");
    if (ours > 0 && theirs > 0)
      std::printf("storage_screen: %.1f ms, du -sb %.1f ms: %.2f times its time (goal: at most 2)\n", ours, theirs, ours / theirs);
    double one_after_another = 0;
    for (const auto& [name, args] : kAsks) {
      const double alone = median(std::string("one_ask/") + name);
      one_after_another += alone;
      if (alone > 0 && theirs > 0) std::printf("  %s alone: %.1f ms, %.2f times du\n", name, alone, alone / theirs);
    }
    if (one_after_another > 0 && theirs > 0)
      std::printf("  the three one after another: %.1f ms, %.2f times du\n", one_after_another, one_after_another / theirs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  (void)drive_root();
  RatioReporter reporter;
  bench_rounds::run_in_rounds(argc, argv, reporter, 3, 0.5);
  std::error_code ignored;
  fs::remove_all(drive_root().parent_path(), ignored);
  return 0;
}
