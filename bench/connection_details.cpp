// The Connections screen's details of five connected accounts holding 200,000 files in all,
// as `connection_details` answers them through the dispatcher, beside `find -printf '%s\n' |
// awk` counting and summing each account's folder. Prints the time against the peer's; the
// goal is at most the peer's time. PEMRIK_BENCH_FILES sets a smaller drive for a quick run.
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

constexpr int kAccounts = 5;

int file_count() {
  const char* given = std::getenv("PEMRIK_BENCH_FILES");
  return given && std::atoi(given) > 0 ? std::atoi(given) : 200'000;
}

// The drive, made once: five GitHub accounts in /personal, their files spread over folders of
// 500, each file a few bytes of its own.
const fs::path& drive_root() {
  static const fs::path root = [] {
    std::string pattern = (fs::temp_directory_path() / "pemrik-bench-details-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    const fs::path made = fs::path(pattern) / "Pemrik";
    if (!pemrik_core::Drive::create(made)) std::abort();
    auto drive = pemrik_core::Drive::open(made);
    if (!drive || !drive->add_vault("Personal")) std::abort();
    auto edited = drive->edit_config([](pemrik_core::config::Config& settings) -> pemrik_core::Status {
      for (int account = 0; account < kAccounts; ++account)
        settings.connection.push_back({"github", fmt::format("user{}", account), "personal", {"repos"}, {}, {}, {}, {}});
      return {};
    });
    if (!edited) std::abort();
    const int each = file_count() / kAccounts;
    for (int account = 0; account < kAccounts; ++account)
      for (int i = 0; i < each; ++i) {
        const fs::path folder = made / "personal" / "github" / fmt::format("user{}", account) / fmt::format("d{}", i / 500);
        if (i % 500 == 0) fs::create_directories(folder);
        std::ofstream(folder / fmt::format("f{}.md", i)) << "file " << i;
      }
    return made;
  }();
  return root;
}

void connection_details(benchmark::State& state) {
  bench_desktop::Desktop desktop(drive_root());
  for (auto _ : state)
    if (desktop.call("connection_details", "{}").empty()) state.SkipWithError("the command failed");
}

void find_awk(benchmark::State& state) {
  std::string line;
  for (int account = 0; account < kAccounts; ++account)
    line += fmt::format("find '{}' -type f -printf '%s\\n' | awk '{{n++; s+=$1}} END {{print n, s}}' > /dev/null; ",
                        (drive_root() / "personal" / "github" / fmt::format("user{}", account)).string());
  for (auto _ : state)
    if (std::system(line.c_str()) != 0) state.SkipWithError("the peer failed");
}

BENCHMARK(connection_details)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(find_awk)->UseRealTime()->Unit(benchmark::kMillisecond);

class RatioReporter : public bench_rounds::MedianReporter {
public:
  void Finalize() override {
    MedianReporter::Finalize();
    const double time = median("connection_details");
    const double theirs = median("find_awk");
    if (time > 0 && theirs > 0)
      std::printf("connection_details: %.1f ms, find_awk %.1f ms: %.2f times its time\n", time, theirs, time / theirs);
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
