// The Storage screen's asks on a drive of 100,000 files (PEMRIK_BENCH_FILES sets another
// count): `drive_status`, `storage_modes` of "/" with totals and `reading_status`, answered
// through the dispatcher as the window asks them together, beside `du -sb` of the drive
// folder, in interleaved rounds. Prints the time against the peer's; the goal is at most 2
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
#include <string>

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
    if (!drive || !drive->add_vault("Work")) std::abort();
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

void storage_screen(benchmark::State& state) {
  bench_desktop::Desktop desktop(drive_root());
  for (auto _ : state) {
    const bool answered = !desktop.call("drive_status", "{}").empty() &&
                          !desktop.call("storage_modes", R"({"scope":"/","totals":true})").empty() &&
                          !desktop.call("reading_status", "{}").empty();
    if (!answered) state.SkipWithError("a command failed");
  }
}

void du_drive(benchmark::State& state) {
  const std::string line = "du -sb '" + drive_root().string() + "' > /dev/null";
  for (auto _ : state)
    if (std::system(line.c_str()) != 0) state.SkipWithError("du failed");
}

BENCHMARK(storage_screen)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(du_drive)->UseRealTime()->Unit(benchmark::kMillisecond);

class RatioReporter : public bench_rounds::MedianReporter {
public:
  void Finalize() override {
    MedianReporter::Finalize();
    const double ours = median("storage_screen");
    const double theirs = median("du_drive");
    if (ours > 0 && theirs > 0)
      std::printf("storage_screen: %.1f ms, du -sb %.1f ms: %.2f times its time (goal: at most 2)\n", ours, theirs, ours / theirs);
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
