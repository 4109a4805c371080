// A Gmail Takeout mbox of about 1 GB and 200,000 messages (made here as Gmail writes them:
// its envelope, X-GM-THRID and X-Gmail-Labels first, a block of Received lines, a plain and
// an HTML alternative, now and then an attachment), imported through the `gmail` connector
// into a fresh drive, beside `grep -c '^From '` over the same file (the floor), and `notmuch
// new` and `mu index` over the same messages as a Maildir made beforehand; the sides run in
// three rounds, in a new order each round, each in a child process of its own. Prints each
// side's median round as messages per second and as a ratio of ours, and its peak memory (the
// goals: no slower than notmuch, peak memory under 256 MB). Each side's output goes before
// the next starts, the inputs at the end; with PEMRIK_BENCH_KEEP set they stay.
#include "mail_file.hpp"
#include "rounds.hpp"
#include "support.hpp"

#include "pemrik_core/connectors.hpp"
#include "pemrik_core/drive.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// PEMRIK_BENCH_MESSAGES makes a smaller mailbox for a trial run.
const int kMessages = std::getenv("PEMRIK_BENCH_MESSAGES") ? std::atoi(std::getenv("PEMRIK_BENCH_MESSAGES")) : 200'000;
// Rounds of the four sides; --benchmark_repetitions=N on the command line gives another count.
constexpr int kRounds = 3;

fs::path work;  // the benchmark's temporary folder
fs::path mbox, maildir, drive_folder, notmuch_config, mu_home;

// The largest peak memory of each side's runs.
std::map<std::string, double> peak_mb;

// The mbox and the Maildir of the same messages.
void make_inputs() {
  std::string name = (fs::temp_directory_path() / "pemrik-bench-mail-XXXXXX").string();
  work = mkdtemp(name.data());
  mbox = work / "All mail Including Spam and Trash.mbox";
  maildir = work / "maildir";
  drive_folder = work / "drive";
  notmuch_config = work / "notmuch-config";
  mu_home = work / "mu";
  for (const char* sub : {"cur", "new", "tmp"}) fs::create_directories(maildir / sub);
  std::FILE* out = std::fopen(mbox.c_str(), "wb");
  std::mt19937 random(42);
  for (int number = 0; number < kMessages; ++number) {
    const std::string text = bench_mail::message(random, number);
    std::fputs(bench_mail::kEnvelope, out);
    std::fwrite(text.data(), 1, text.size(), out);
    std::fputc('\n', out);
    std::ofstream(maildir / "cur" / fmt::format("{}.bench.example:2,S", 1700000000 + number), std::ios::binary) << text;
  }
  std::fclose(out);
  std::ofstream(notmuch_config) << fmt::format(
      "[database]\npath={}\n[user]\nname=Bench\nprimary_email=owner@example.com\n[new]\ntags=inbox;\nignore=\n"
      "[search]\nexclude_tags=\n[maildir]\nsynchronize_flags=false\n",
      maildir.string());
  std::printf("mbox: %d messages, %.0f MB\n", kMessages, static_cast<double>(fs::file_size(mbox)) / 1e6);
}

// Runs the command in a child as one round of the side, its time the round's; false when it
// failed. `check`, when given, is told the child's output and says whether it is right.
bool timed(benchmark::State& state, const std::string& side, const std::vector<std::string>& command,
           const std::function<bool(const std::string&)>& check = {}) {
  const bool verbose = std::getenv("PEMRIK_BENCH_VERBOSE") != nullptr;
  const auto output = check ? bench_support::ChildOutput::Kept
                            : verbose ? bench_support::ChildOutput::Shown : bench_support::ChildOutput::Quiet;
  const auto run = bench_support::run_child_process(command, output);
  if (run.status != 0 || (check && !check(run.output))) {
    std::fprintf(stderr, "%s failed (exit status %d)\n", side.c_str(), run.status);
    return false;
  }
  state.SetIterationTime(run.seconds);
  state.counters["messages/s"] = kMessages / run.seconds;
  peak_mb[side] = std::max(peak_mb[side], run.peak_megabytes);
  return true;
}

// The child's side of the import: true when this run is one.
bool run_child(int argc, char** argv) {
  if (argc < 4 || std::string(argv[1]) != "--child-import") return false;
  auto drive = pemrik_core::Drive::open(argv[2]);
  if (!drive) std::exit(1);
  auto report = pemrik_core::connectors::import(*drive, "gmail", argv[3], {"personal", std::nullopt});
  if (!report || report->added != static_cast<std::uint64_t>(kMessages)) {
    std::fprintf(stderr, "%s\n", report ? report->json().c_str() : report.error().message().c_str());
    std::exit(1);
  }
  std::exit(0);
}

// The sides, each one registered benchmark with its untimed setup before the child runs.
void pemrik_gmail(benchmark::State& state) {
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  for (auto _ : state) {
    fs::remove_all(drive_folder);
    if (auto made = pemrik_core::Drive::init(drive_folder); !made) return state.SkipWithError("could not make a drive");
    const bool done = timed(state, "pemrik_gmail", {self, "--child-import", drive_folder.string(), mbox.string()});
    fs::remove_all(drive_folder);
    if (!done) return state.SkipWithError("the import failed");
  }
}

// The floor: reading the whole file once. Its count goes into a pipe (GNU grep stops at the
// first match when its output is /dev/null) and must be every message.
void grep_count(benchmark::State& state) {
  const auto every_message = [](const std::string& output) { return std::atoi(output.c_str()) == kMessages; };
  for (auto _ : state)
    if (!timed(state, "grep_count", {"grep", "-c", "^From ", mbox.string()}, every_message))
      return state.SkipWithError("grep did not count every message");
}

void notmuch_new(benchmark::State& state) {
  for (auto _ : state) {
    fs::remove_all(maildir / ".notmuch");
    const bool done = timed(state, "notmuch_new", {"notmuch", "--config=" + notmuch_config.string(), "new", "--quiet"});
    fs::remove_all(maildir / ".notmuch");
    if (!done) return state.SkipWithError("notmuch failed");
  }
}

void mu_index(benchmark::State& state) {
  for (auto _ : state) {
    fs::remove_all(mu_home);
    if (std::system(fmt::format("mu init --muhome='{}' --maildir='{}' >/dev/null", mu_home.string(), maildir.string())
                        .c_str()) != 0)
      return state.SkipWithError("mu init failed");
    const bool done = timed(state, "mu_index", {"mu", "index", "--muhome=" + mu_home.string(), "--quiet"});
    fs::remove_all(mu_home);
    if (!done) return state.SkipWithError("mu failed");
  }
}

// The usual table, then each side's median round beside ours.
class MailReporter : public bench_rounds::MedianReporter {
public:
  void Finalize() override {
    MedianReporter::Finalize();
    const double ours = median("pemrik_gmail");
    for (const char* side : {"pemrik_gmail", "grep_count", "notmuch_new", "mu_index"}) {
      const double seconds = median(side);
      if (seconds <= 0) continue;
      std::printf("%-13s %7.2f s  %8.0f messages/s  peak %5.0f MB  %5.2f of pemrik's time\n", side, seconds,
                  kMessages / seconds, peak_mb[side], ours > 0 ? seconds / ours : 0.0);
    }
    if (ours > 0 && median("notmuch_new") > 0)
      std::printf("pemrik's time over notmuch's: %.2f (goal at most 1.0); peak memory %.0f MB (goal under 256 MB)\n",
                  ours / median("notmuch_new"), peak_mb["pemrik_gmail"]);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (run_child(argc, argv)) return 0;
  for (const char* tool : {"notmuch", "mu"}) {
    if (std::system(fmt::format("command -v {} >/dev/null", tool).c_str()) != 0) {
      std::fprintf(stderr, "%s is not installed; nothing to compare with\n", tool);
      return 1;
    }
  }
  make_inputs();
  using Side = void (*)(benchmark::State&);
  for (const auto& [name, side] : {std::pair<const char*, Side>{"pemrik_gmail", pemrik_gmail}, {"grep_count", grep_count},
                                   {"notmuch_new", notmuch_new}, {"mu_index", mu_index}})
    benchmark::RegisterBenchmark(name, side)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
  MailReporter reporter;
  bench_rounds::run_in_rounds(argc, argv, reporter, kRounds, 0.1);
  if (std::getenv("PEMRIK_BENCH_KEEP")) std::printf("kept the inputs in %s\n", work.c_str());
  else fs::remove_all(work);
  return 0;
}
