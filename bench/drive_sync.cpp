// A first Google Drive mirror of 5,000 files of 1 KB to 8 MB (1.5 GB in all) from the Google
// fake on loopback, beside two peers copying the same bodies with four transfers at once:
// `curl --parallel --parallel-max 4` from the Drive download addresses, and `rclone copy
// --transfers 4` from the fake's plain folder index (an `:http:` remote). The sides run in
// rounds, interleaved, each in a child process of its own. Then a sync that finds nothing
// changed over a state of 100,000 records. Prints each side's median, our ratio to each
// peer (goals at most 1.2 of curl and 1.0 of rclone), every side's peak memory (ours under
// 100 MB) and the unchanged sync's time (under 1 s). PEMRIK_BENCH_FILES and
// PEMRIK_BENCH_RECORDS make a smaller trial run; with PEMRIK_BENCH_KEEP set the inputs stay.
// `--serve` only starts the fake and makes an empty drive, prints the command of a first
// mirror (to run under perf or strace) and waits for a line on its input.
#include "node_fake.hpp"
#include "rounds.hpp"
#include "support.hpp"

#include "pemrik_sync/gdrive.hpp"
#include "pemrik_sync/google/google.hpp"
#include "pemrik_sync/report.hpp"

#include "pemrik_core/drive.hpp"
#include "pemrik_core/filing/places.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

int from_environment(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value ? std::atoi(value) : fallback;
}

const int kFiles = from_environment("PEMRIK_BENCH_FILES", 5'000);
const int kRecords = from_environment("PEMRIK_BENCH_RECORDS", 100'000);
constexpr int kRounds = 3;
constexpr const char* kAccount = "ann@example.com";

fs::path work, drive_folder, curl_out, rclone_out, curl_config, rclone_config;
std::optional<pemrik_sync::testing::NodeFake> fake;
std::map<std::string, double> peak_mb;
std::uint64_t total_bytes = 0;

std::string base() { return fake->url(""); }

// Every hundredth file is 8 MiB; the rest run from 1 KB to about 450 KB: 1.5 GB for 5,000.
std::uint64_t size_of(int i) {
  if (i % 100 == 0) return std::uint64_t{8} << 20;
  return 1'000 + (static_cast<std::uint64_t>(i) * 7'919) % 450'000;
}

bool make_inputs() {
  std::string name = (fs::temp_directory_path() / "pemrik-bench-drive-XXXXXX").string();
  work = ::mkdtemp(name.data());
  drive_folder = work / "drive";
  curl_out = work / "curl";
  rclone_out = work / "rclone";
  curl_config = work / "curl.conf";
  rclone_config = work / "rclone.conf";
  nlohmann::json files = nlohmann::json::array();
  for (int i = 0; i < kFiles; ++i) {
    files.push_back({{"id", fmt::format("f{:05}", i)},
                     {"name", fmt::format("file-{:05}.bin", i)},
                     {"mimeType", "application/octet-stream"},
                     {"parents", {"root-folder"}},
                     {"modifiedTime", "2024-02-03T04:05:06.000Z"},
                     {"synthetic", size_of(i)}});
    total_bytes += size_of(i);
  }
  std::ofstream(work / "scenario.json") << nlohmann::json{{"drive", {{"root", "root-folder"}, {"files", files}}}}.dump();
  std::ofstream(rclone_config) << "";
  fake.emplace("fake-google-api.mjs", std::vector<std::string>{(work / "scenario.json").string()});
  if (!fake->port()) return false;
  std::ofstream config(curl_config);
  config << "header = \"Authorization: Bearer fake-access-1\"\nfail\n";
  for (int i = 0; i < kFiles; ++i) {
    config << fmt::format("url = \"{}/drive/v3/files/f{:05}?alt=media\"\noutput = \"{}/file-{:05}.bin\"\n", base(), i,
                          curl_out.string(), i);
  }
  std::printf("My Drive: %d files, %.2f GB\n", kFiles, static_cast<double>(total_bytes) / 1e9);
  return true;
}

pemrik_sync::google::Google client_of(const std::string& address) {
  pemrik_sync::google::Google client;
  client.endpoints = pemrik_sync::Endpoints::defaults();
  client.endpoints.google_token = address + "/token";
  client.endpoints.drive_api = address;
  client.client_id = "bench";
  client.client_secret = "bench";
  client.refresh_token = "bench";
  return client;
}

// The child's side: a first mirror (`--child-sync DRIVE URL`), or an unchanged sync over a
// state of many records (`--child-unchanged DRIVE URL`), which prints its own time. True when
// this run is one.
bool run_child(int argc, char** argv) {
  if (argc < 4) return false;
  const std::string mode = argv[1];
  if (mode != "--child-sync" && mode != "--child-unchanged") return false;
  auto drive = pemrik_core::Drive::open(argv[2]);
  if (!drive) std::exit(1);
  const auto client = client_of(argv[3]);
  pemrik_sync::SyncOptions options;
  const pemrik_sync::ProgressSink progress = [](const pemrik_sync::Progress&) {};
  const pemrik_sync::services::GooglePart part{client, *drive, "personal", kAccount, options, progress};
  if (mode == "--child-unchanged") {
    // The records of a mirror made before, the feed's token current: nothing to fetch.
    auto root = pemrik_core::filing::source_folder(*drive, "personal", "drive", kAccount);
    if (!root) std::exit(1);
    pemrik_sync::gdrive::DriveState state;
    state.page_token = "0";
    state.root_id = "root-folder";
    state.folders_learned = true;
    for (int i = 0; i < kRecords; ++i) {
      const std::string file = fmt::format("file-{:06}.bin", i);
      state.files[fmt::format("r{:06}", i)] = pemrik_sync::gdrive::FileInfo{
          root->str() + "/" + file, "2024-02-03T04:05:06.000Z", "root-folder", file, {file}, size_of(i)};
    }
    const auto key = pemrik_sync::gdrive::state_key("personal", kAccount);
    if (!pemrik_sync::gdrive::save_drive_state(*drive, key, state)) std::exit(1);
    const auto start = std::chrono::steady_clock::now();
    auto report = pemrik_sync::gdrive::sync_drive(part);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!report || report->added != 0) {
      std::fprintf(stderr, "%s\n", report ? report->json().c_str() : report.error().message().c_str());
      std::exit(1);
    }
    std::printf("%f\n", seconds);
    std::exit(0);
  }
  auto report = pemrik_sync::gdrive::sync_drive(part);
  if (!report || report->added != static_cast<std::uint64_t>(kFiles)) {
    std::fprintf(stderr, "%s\n", report ? report->json().c_str() : report.error().message().c_str());
    std::exit(1);
  }
  std::exit(0);
}

bool fresh_drive() {
  fs::remove_all(drive_folder);
  return static_cast<bool>(pemrik_core::Drive::init(drive_folder));
}

// Runs one side's command as a quiet child and checks it brought every byte into `folder`.
bool timed(const std::string& side, const std::vector<std::string>& command, const fs::path& folder,
           double& seconds) {
  const auto run = bench_support::run_child_process(command, true);
  if (run.status != 0) {
    std::fprintf(stderr, "%s failed (exit status %d)\n", side.c_str(), run.status);
    return false;
  }
  std::uint64_t bytes = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.path().extension() == ".bin") bytes += entry.file_size();
  }
  if (bytes != total_bytes) {
    std::fprintf(stderr, "%s brought %llu bytes of %llu\n", side.c_str(), static_cast<unsigned long long>(bytes),
                 static_cast<unsigned long long>(total_bytes));
    return false;
  }
  seconds = run.seconds;
  peak_mb[side] = std::max(peak_mb[side], run.peak_megabytes);
  return true;
}

void finish(benchmark::State& state, bool done, double seconds, const char* what) {
  if (!done) return state.SkipWithError(what);
  state.SetIterationTime(seconds);
  state.counters["MB/s"] = static_cast<double>(total_bytes) / 1e6 / seconds;
}

void pemrik_drive_sync(benchmark::State& state) {
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  for (auto _ : state) {
    if (!fresh_drive()) return state.SkipWithError("could not make a drive");
    double seconds = 0;
    const bool done =
        timed("pemrik_drive_sync", {self, "--child-sync", drive_folder.string(), base()}, drive_folder, seconds);
    fs::remove_all(drive_folder);
    finish(state, done, seconds, "the sync failed");
  }
}

void curl_parallel(benchmark::State& state) {
  for (auto _ : state) {
    fs::remove_all(curl_out);
    fs::create_directories(curl_out);
    double seconds = 0;
    const bool done = timed("curl",
                            {"curl", "--silent", "--no-progress-meter", "--parallel", "--parallel-max", "4", "-K",
                             curl_config.string()},
                            curl_out, seconds);
    fs::remove_all(curl_out);
    finish(state, done, seconds, "curl failed");
  }
}

void rclone_copy(benchmark::State& state) {
  for (auto _ : state) {
    fs::remove_all(rclone_out);
    fs::create_directories(rclone_out);
    double seconds = 0;
    const bool done = timed("rclone",
                            {"rclone", "copy", "--config", rclone_config.string(), "--transfers", "4", "--http-url",
                             base() + "/_index/", "--http-no-head", "-q", ":http:", rclone_out.string()},
                            rclone_out, seconds);
    fs::remove_all(rclone_out);
    finish(state, done, seconds, "rclone failed");
  }
}

// The unchanged sync's own time over the records, the median of three.
std::optional<double> unchanged_seconds() {
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  std::vector<double> times;
  for (int i = 0; i < 3; ++i) {
    if (!fresh_drive()) return std::nullopt;
    const auto run = bench_support::run_child_process({self, "--child-unchanged", drive_folder.string(), base()},
                                                      bench_support::ChildOutput::Kept);
    if (run.status != 0) return std::nullopt;
    times.push_back(std::atof(run.output.c_str()));
    peak_mb["unchanged"] = std::max(peak_mb["unchanged"], run.peak_megabytes);
  }
  fs::remove_all(drive_folder);
  return bench_support::median(times);
}

class DriveReporter : public bench_rounds::MedianReporter {
public:
  void Finalize() override {
    MedianReporter::Finalize();
    const double ours = median("pemrik_drive_sync");
    const double curl = median("curl_parallel");
    const double rclone = median("rclone_copy");
    for (const auto& [side, seconds] : {std::pair<const char*, double>{"pemrik_drive_sync", ours},
                                        {"curl_parallel", curl},
                                        {"rclone_copy", rclone}}) {
      if (seconds > 0)
        std::printf("%-18s %7.2f s  %7.0f MB/s\n", side, seconds, static_cast<double>(total_bytes) / 1e6 / seconds);
    }
    if (ours > 0 && curl > 0) std::printf("ours over curl: %.2f (goal at most 1.2)\n", ours / curl);
    if (ours > 0 && rclone > 0) std::printf("ours over rclone: %.2f (goal at most 1.0)\n", ours / rclone);
    std::printf("peak memory: sync %.0f MB (goal under 100 MB), curl %.0f MB, rclone %.0f MB\n",
                peak_mb["pemrik_drive_sync"], peak_mb["curl"], peak_mb["rclone"]);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (run_child(argc, argv)) return 0;
  if (argc == 2 && std::string_view(argv[1]) == "--serve") {
    if (!make_inputs() || !fresh_drive()) return 1;
    std::printf("%s --child-sync %s %s\n", fs::read_symlink("/proc/self/exe").c_str(), drive_folder.c_str(),
                base().c_str());
    std::fflush(stdout);
    std::getchar();
    fake.reset();
    fs::remove_all(work);
    return 0;
  }
  if (std::system("command -v curl >/dev/null && command -v rclone >/dev/null && command -v node >/dev/null") != 0) {
    std::fprintf(stderr, "curl, rclone and node are needed\n");
    return 1;
  }
  if (!make_inputs()) {
    std::fprintf(stderr, "couldn't start the Google fake\n");
    return 1;
  }
  using Side = void (*)(benchmark::State&);
  for (const auto& [name, side] : {std::pair<const char*, Side>{"pemrik_drive_sync", pemrik_drive_sync},
                                   {"curl_parallel", curl_parallel},
                                   {"rclone_copy", rclone_copy}})
    benchmark::RegisterBenchmark(name, side)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
  DriveReporter reporter;
  bench_rounds::run_in_rounds(argc, argv, reporter, kRounds, 0.1);
  if (const auto seconds = unchanged_seconds()) {
    std::printf("unchanged sync over %d records: %.3f s (goal under 1 s), peak %.0f MB\n", kRecords, *seconds,
                peak_mb["unchanged"]);
  } else {
    std::printf("the unchanged sync failed\n");
  }
  fake.reset();
  if (std::getenv("PEMRIK_BENCH_KEEP")) std::printf("kept the inputs in %s\n", work.c_str());
  else fs::remove_all(work);
  return 0;
}
