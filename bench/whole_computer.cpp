// The whole-computer mode over a generated home of 200,000 small files in 20,000 folders, of
// kinds that have no text to extract, linked in place, beside the usual tools in one run:
//   - the walk alone (the checked-file list) beside `fdfind -H -I` (goal: at most 1.5 times);
//   - the first scan (an empty folder index) beside `updatedb -U tree -o db` (plocate);
//   - the unchanged rescan beside `find -printf '%s %T@\n'` (goal: at most 4 times).
// Then, once: the prune after a linked folder of 50,000 files is removed from the settings.
// Each Pemrik side is a child process of this program, as each tool is. The runs are
// interleaved in rounds; the ratios are of median times, printed with quartiles and the load.
//
//   bench_whole_computer [--files=N] [--keep_dir=DIR] [benchmark options]
//
// Everything is made in a temporary folder that is removed at the end; with --keep_dir the
// drive and the home are made in DIR when it is new, reused when it holds them, and left there
// (so that one side can be profiled on its own: `bench_whole_computer --child walk DIR/drive N`).
#include "pemrik_core/computer/listed.hpp"
#include "pemrik_core/computer/scan.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/links/install.hpp"

#include "rounds.hpp"
#include "support.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
using pemrik_core::computer::index_file;

int file_count = 200'000;
constexpr int kPerFolder = 10;
fs::path work_folder;
fs::path drive_root;
fs::path home;
std::optional<fs::path> kept;  // --keep_dir

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "bench_whole_computer: %s\n", what.c_str());
  std::error_code ignored;
  if (!work_folder.empty() && !kept) fs::remove_all(work_folder, ignored);
  std::exit(1);
}

// `count` files of a few hundred bytes, ten to a folder, two folder levels deep; kinds whose
// text is never extracted (videos, disk archives, fonts).
void make_tree(const fs::path& top, int count) {
  static const char* kEndings[] = {".avi", ".mkv", ".7z", ".ttf", ".exe"};
  const std::string bytes(300, 'x');
  for (int i = 0; i < count; ++i) {
    const int folder = i / kPerFolder;
    const fs::path at = top / fmt::format("f{:03}", folder / 100) / fmt::format("g{:05}", folder);
    if (i % kPerFolder == 0) fs::create_directories(at);
    std::ofstream(at / fmt::format("item{:06}{}", i, kEndings[i % 5])) << bytes;
  }
}

pemrik_core::Drive drive() {
  auto opened = pemrik_core::Drive::open(drive_root);
  if (!opened) fail(opened.error().message());
  return *opened;
}

void add_link(const std::string& name, const fs::path& folder) {
  auto ok = drive().edit_config([&](pemrik_core::config::Config& settings) -> pemrik_core::Status {
    settings.link.push_back({pemrik_core::config::LinkKind::Folder, "persona", name, folder.string(), {}});
    settings.reading.whole_computer = true;  // the mode's 26 exclusions are tested on every entry
    return {};
  });
  if (!ok) fail(ok.error().message());
}

void remove_index() {
  for (const char* ending : {"", "-wal", "-shm"}) fs::remove(index_file(drive()).string() + ending);
}

void run_peer(const std::vector<std::string>& command) {
  if (bench_support::run_child_process(command, true).status != 0) fail("a peer failed: " + command[0]);
}

// The Pemrik sides' work, done in a child (`--child walk|scan <drive> <files>`).
int child_work(const std::string& what, int files) {
  pemrik_core::links::install();
  const auto opened = drive();
  if (what == "walk") {
    pemrik_core::computer::forget_checked(opened.root());
    const auto listed = pemrik_core::computer::checked_files(opened);
    if (listed->size() < static_cast<std::size_t>(files)) fail("the walk missed files");
    return 0;
  }
  if (auto done = pemrik_core::computer::scan(opened); !done) fail(done.error().message());
  return 0;
}

void run_ours(const std::string& what) {
  if (bench_support::run_self({"--child", what, drive_root.string(), std::to_string(file_count)}).status != 0)
    fail("the " + what + " failed");
}

void pemrik_walk(benchmark::State& state) {
  for (auto _ : state) run_ours("walk");
}
void fdfind(benchmark::State& state) {
  for (auto _ : state) run_peer({"fdfind", "-H", "-I", ".", home.string()});
}
void pemrik_first_scan(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    remove_index();
    state.ResumeTiming();
    run_ours("scan");
  }
}
void updatedb(benchmark::State& state) {
  const fs::path db = work_folder / "plocate.db";
  for (auto _ : state) run_peer({"updatedb", "-l", "0", "-U", home.string(), "-o", db.string()});
}
void pemrik_rescan(benchmark::State& state) {
  if (!fs::exists(index_file(drive()))) run_ours("scan");
  for (auto _ : state) run_ours("scan");
}
void find(benchmark::State& state) {
  for (auto _ : state) run_peer({"find", home.string(), "-printf", "%s %T@\\n"});
}

BENCHMARK(pemrik_walk)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(fdfind)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(pemrik_first_scan)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(updatedb)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(pemrik_rescan)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(find)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The prune of a removed link of 50,000 files, timed once after the rounds.
double prune_after_removing_a_link() {
  const fs::path extra = work_folder / "extra";
  make_tree(extra, 50'000);
  add_link("Extra", extra);
  if (auto done = pemrik_core::computer::scan(drive()); !done) fail(done.error().message());
  auto ok = drive().edit_config([](pemrik_core::config::Config& settings) -> pemrik_core::Status {
    std::erase_if(settings.link, [](const auto& link) { return link.name == "Extra"; });
    return {};
  });
  if (!ok) fail(ok.error().message());
  const auto start = std::chrono::steady_clock::now();
  if (auto pruned = pemrik_core::computer::prune(drive()); !pruned) fail(pruned.error().message());
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string_view(argv[1]) == "--child") {
    drive_root = argv[3];
    return child_work(argv[2], std::stoi(argv[4]));
  }
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument.starts_with("--files=")) file_count = std::stoi(std::string(argument.substr(8)));
    else if (argument.starts_with("--keep_dir=")) kept = fs::absolute(std::string(argument.substr(11)));
    else rest.push_back(argv[i]);
  }
  if (kept) {
    fs::create_directories(*kept);
    work_folder = *kept;
  } else {
    std::string pattern = (fs::temp_directory_path() / "pemrik-whole-computer-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) fail("no temporary folder could be made");
    work_folder = pattern;
  }
  drive_root = work_folder / "drive";
  home = work_folder / "home";
  pemrik_core::links::install();
  if (!kept || !fs::exists(drive_root)) {
    if (!pemrik_core::Drive::create(drive_root)) fail("the drive couldn't be made");
    make_tree(home, file_count);
    add_link("Home", home);
  }
  fmt::print("{} files in {} folders under {}\n", file_count, file_count / kPerFolder, home.string());

  bench_rounds::MedianReporter reporter;
  bench_rounds::run_in_rounds(static_cast<int>(rest.size()), rest.data(), reporter, 3, 0);
  // The ratio of medians, then each side's median and its quartiles.
  const auto ratio = [&](const char* ours, const char* theirs, const char* goal) {
    const double a = reporter.median(ours), b = reporter.median(theirs);
    if (a <= 0 || b <= 0) return;
    const auto q = reporter.quartiles_of(ours), r = reporter.quartiles_of(theirs);
    fmt::print("{} / {}: {:.2f}{}; medians {:.0f} ms ({:.0f}-{:.0f}) and {:.0f} ms ({:.0f}-{:.0f}); {}\n", ours, theirs,
               a / b, goal, a, q.low, q.high, b, r.low, r.high, bench_rounds::load_now());
  };
  ratio("pemrik_walk", "fdfind", " (goal: at most 1.5)");
  ratio("pemrik_first_scan", "updatedb", "");
  ratio("pemrik_rescan", "find", " (goal: at most 4)");
  if (kept) return 0;
  fmt::print("prune after removing a link of 50,000 files: {:.0f} ms\n", prune_after_removing_a_link());
  std::error_code ignored;
  fs::remove_all(work_folder, ignored);
  return 0;
}
