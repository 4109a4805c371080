// A first Gmail sync of 20,000 messages of about 20 KB each from the Gmail fake on loopback
// (messages made by the tests' Python email script), beside its peer: `curl --parallel
// --parallel-max 6` downloading the same raw answers, plus `pemrik-import --connector gmail`
// filing the same messages as one mbox; the peer's time is the sum of the two. The sides run
// in rounds, in a new order each round, each in a child process of its own. Prints each
// side's median, the ratio of ours to the peer's sum (goal at most 0.8), our peak memory and
// what the sync writes to `.pemrik/state`. PEMRIK_BENCH_MESSAGES makes a smaller mailbox for
// a trial run; with PEMRIK_BENCH_KEEP set the inputs stay, and PEMRIK_BENCH_MAIL names a
// folder where they are kept and taken again by the next run.
#include "node_fake.hpp"
#include "rounds.hpp"
#include "support.hpp"

#include "pemrik_sync/gmail.hpp"
#include "pemrik_sync/google/google.hpp"
#include "pemrik_sync/report.hpp"

#include "pemrik_core/drive.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const int kMessages = std::getenv("PEMRIK_BENCH_MESSAGES") ? std::atoi(std::getenv("PEMRIK_BENCH_MESSAGES")) : 20'000;
constexpr int kMessageBytes = 20'000;
constexpr int kRounds = 3;

fs::path work, mail, mbox, curl_config, downloads, drive_folder;
std::optional<pemrik_sync::testing::NodeFake> fake;
std::map<std::string, double> peak_mb;
std::uint64_t state_bytes = 0;

std::string base() { return fake->url(""); }

// The mailbox and the peer's mbox are made in a new folder, or in the kept folder
// PEMRIK_BENCH_MAIL names, where a later run (of the same size) takes them as they are.
const char* const kept_inputs = std::getenv("PEMRIK_BENCH_MAIL");

bool make_inputs() {
  if (kept_inputs) {
    work = kept_inputs;
    fs::create_directories(work);
  } else {
    std::string name = (fs::temp_directory_path() / "pemrik-bench-gmail-XXXXXX").string();
    work = ::mkdtemp(name.data());
  }
  mail = work / "mail";
  mbox = work / "mail.mbox";
  curl_config = work / "curl.conf";
  downloads = work / "downloads";
  drive_folder = work / "drive";
  const bool made = fs::exists(mail / "scenario.json") && fs::exists(mbox);
  if (!made) {
    fs::remove_all(mail);
    if (std::system(fmt::format(
                        "python3 '{}/libs/pemrik-sync/tests/scripts/make_gmail_messages.py' '{}' --count {} --size {}",
                        PEMRIK_SOURCE_DIR, mail.string(), kMessages, kMessageBytes)
                        .c_str()) != 0)
      return false;
  }
  const auto scenario = nlohmann::json::parse(std::ifstream(mail / "scenario.json"));
  if (scenario["messages"].size() != static_cast<std::size_t>(kMessages)) {
    std::fprintf(stderr, "%s holds another number of messages\n", work.c_str());
    return false;
  }
  if (!made) {
    // The peer's mbox holds the same messages the fake serves.
    std::ofstream out(mbox, std::ios::binary);
    for (const auto& message : scenario["messages"]) {
      std::ifstream in(mail / message["file"].get<std::string>(), std::ios::binary);
      std::string text((std::istreambuf_iterator<char>(in)), {});
      out << "From 1798765432109876543@xxx Wed May 08 04:30:00 +0000 2024\n" << text << "\n";
    }
  }
  const std::uint64_t bytes = fs::file_size(mbox);
  fake.emplace("fake-google-api.mjs", std::vector<std::string>{(mail / "scenario.json").string()});
  if (!fake->port()) return false;
  std::ofstream config(curl_config);
  config << "header = \"Authorization: Bearer fake-access-1\"\nfail\n";
  for (const auto& message : scenario["messages"]) {
    const std::string id = message["id"];
    config << fmt::format("url = \"{}/gmail/v1/users/me/messages/{}?format=raw\"\noutput = \"{}/{}.json\"\n", base(),
                          id, downloads.string(), id);
  }
  std::printf("mailbox: %d messages, %.0f MB as an mbox\n", kMessages, static_cast<double>(bytes) / 1e6);
  return true;
}

std::uint64_t folder_bytes(const fs::path& folder) {
  std::uint64_t total = 0;
  if (!fs::exists(folder)) return 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) total += entry.file_size();
  }
  return total;
}

// The child's side of the sync: true when this run is one.
bool run_child(int argc, char** argv) {
  if (argc < 4 || std::string(argv[1]) != "--child-sync") return false;
  auto drive = pemrik_core::Drive::open(argv[2]);
  if (!drive) std::exit(1);
  pemrik_sync::google::Google client;
  client.endpoints = pemrik_sync::Endpoints::defaults();
  client.endpoints.google_token = std::string(argv[3]) + "/token";
  client.endpoints.gmail_api = argv[3];
  client.client_id = "bench";
  client.client_secret = "bench";
  client.refresh_token = "bench";
  pemrik_sync::SyncOptions options;
  const pemrik_sync::ProgressSink progress = [](const pemrik_sync::Progress&) {};
  const pemrik_sync::services::GooglePart part{client, *drive, "personal", "ann@example.com", options, progress};
  auto report = pemrik_sync::gmail::sync_gmail(part);
  if (!report || report->added != static_cast<std::uint64_t>(kMessages)) {
    std::fprintf(stderr, "%s\n", report ? report->json().c_str() : report.error().message().c_str());
    std::exit(1);
  }
  std::exit(0);
}

bool timed(benchmark::State& state, const std::string& side, const std::vector<std::string>& command, double& seconds) {
  const auto run = bench_support::run_child_process(command, true);
  if (run.status != 0) {
    std::fprintf(stderr, "%s failed (exit status %d)\n", side.c_str(), run.status);
    return false;
  }
  seconds += run.seconds;
  peak_mb[side] = std::max(peak_mb[side], run.peak_megabytes);
  (void)state;
  return true;
}

bool fresh_drive() {
  fs::remove_all(drive_folder);
  return static_cast<bool>(pemrik_core::Drive::init(drive_folder));
}

void pemrik_gmail_sync(benchmark::State& state) {
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  for (auto _ : state) {
    if (!fresh_drive()) return state.SkipWithError("could not make a drive");
    double seconds = 0;
    const bool done = timed(state, "pemrik_gmail_sync", {self, "--child-sync", drive_folder.string(), base()}, seconds);
    state_bytes = folder_bytes(drive_folder / ".pemrik" / "state");
    fs::remove_all(drive_folder);
    if (!done) return state.SkipWithError("the sync failed");
    state.SetIterationTime(seconds);
    state.counters["messages/s"] = kMessages / seconds;
  }
}

void curl_and_import(benchmark::State& state) {
  for (auto _ : state) {
    if (!fresh_drive()) return state.SkipWithError("could not make a drive");
    fs::remove_all(downloads);
    fs::create_directories(downloads);
    double seconds = 0;
    const bool done =
        timed(state, "curl",
              {"curl", "--silent", "--no-progress-meter", "--parallel", "--parallel-max", "6", "-K",
               curl_config.string()},
              seconds) &&
        timed(state, "pemrik_import",
              {PEMRIK_IMPORT, "--drive", drive_folder.string(), "--connector", "gmail", mbox.string()}, seconds);
    fs::remove_all(downloads);
    fs::remove_all(drive_folder);
    if (!done) return state.SkipWithError("the peer failed");
    state.SetIterationTime(seconds);
    state.counters["messages/s"] = kMessages / seconds;
  }
}

class GmailReporter : public bench_rounds::MedianReporter {
public:
  void Finalize() override {
    MedianReporter::Finalize();
    const double ours = median("pemrik_gmail_sync");
    const double peer = median("curl_and_import");
    for (const auto& [side, seconds] :
         {std::pair<const char*, double>{"pemrik_gmail_sync", ours}, {"curl_and_import", peer}}) {
      const auto spread = quartiles_of(side);
      if (seconds > 0)
        std::printf("%-18s %7.2f s (%.2f-%.2f)  %8.0f messages/s\n", side, seconds, spread.low, spread.high,
                    kMessages / seconds);
    }
    if (ours > 0 && peer > 0)
      std::printf("ours over the peer's sum: %.2f (goal at most 0.8); %s\n", ours / peer, bench_rounds::load_now().c_str());
    std::printf("peak memory: sync %.0f MB, curl %.0f MB, pemrik-import %.0f MB\n", peak_mb["pemrik_gmail_sync"],
                peak_mb["curl"], peak_mb["pemrik_import"]);
    // The Gmail state is written on the way at every 200th message and at the end.
    std::printf(".pemrik/state after a sync: %.1f KB\n", static_cast<double>(state_bytes) / 1e3);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (run_child(argc, argv)) return 0;
  if (std::system("command -v curl >/dev/null && command -v node >/dev/null") != 0) {
    std::fprintf(stderr, "curl and node are needed\n");
    return 1;
  }
  if (!make_inputs()) {
    std::fprintf(stderr, "couldn't make the mailbox or start the Gmail fake\n");
    return 1;
  }
  using Side = void (*)(benchmark::State&);
  for (const auto& [name, side] :
       {std::pair<const char*, Side>{"pemrik_gmail_sync", pemrik_gmail_sync}, {"curl_and_import", curl_and_import}})
    benchmark::RegisterBenchmark(name, side)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
  GmailReporter reporter;
  bench_rounds::run_in_rounds(argc, argv, reporter, kRounds, 0.1);
  fake.reset();
  if (kept_inputs || std::getenv("PEMRIK_BENCH_KEEP")) std::printf("kept the inputs in %s\n", work.c_str());
  else fs::remove_all(work);
  return 0;
}
