// A WhatsApp chat of 500,000 lines (made here in the Android form: day-first dates, senders,
// multi-line messages, media notes and notices), measured beside the npm whatsapp-chat-parser
// on the same file in the same run, every side taking turns over five rounds in a new order
// each round:
// - the whole import: a pemrik-import process importing the chat into a fresh drive, against
//   the peer's node process reading and parsing the file (the goal: at most 2 times its time),
//   and against a node process that also writes every message out, for scale;
// - the parse alone (not reading the file, nor starting node; the goal: at most 0.5).
// Prints the medians as ratios, and the import's peak memory as a ratio of the file's size
// (the goal: under 4). The chat and the drives are removed at the end.
#include "rounds.hpp"
#include "support.hpp"

#include "pemrik_core/drive.hpp"
#include "pemrik_core/ingest/whatsapp_text.hpp"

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
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// PEMRIK_BENCH_LINES makes a shorter chat for a trial run.
const std::size_t kLines = std::getenv("PEMRIK_BENCH_LINES") ? std::strtoul(std::getenv("PEMRIK_BENCH_LINES"), nullptr, 10)
                                                             : 500'000;
// Rounds of the two sides; --benchmark_repetitions=N on the command line gives another count.
constexpr int kRounds = 5;

fs::path work;
fs::path chat_file;
std::string chat_text;

void make_chat() {
  std::string pattern = (fs::temp_directory_path() / "pemrik-bench-whatsapp-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) std::abort();
  work = pattern;
  fs::create_directories(work / "export");
  chat_file = work / "export" / "WhatsApp Chat with Bench.txt";
  std::mt19937 random(11);
  const std::vector<std::string> people = {"Ana Lima", "Ben", "Cleo", "Dan Okafor", "Eve"};
  std::vector<std::string> words;
  for (int i = 0; i < 2000; ++i) {
    std::string word;
    for (int k = 0, n = 2 + static_cast<int>(random() % 8); k < n; ++k) word += static_cast<char>('a' + random() % 26);
    words.push_back(word);
  }
  std::string out;
  std::int64_t minute = 0;
  std::size_t lines = 0;
  while (lines < kLines) {
    minute += random() % 7;
    const auto day = std::chrono::sys_days(std::chrono::year(2019) / 1 / 1) + std::chrono::days(minute / 1440);
    const std::chrono::year_month_day date{day};
    out += fmt::format("{:02}/{:02}/{:02}, {:02}:{:02} - ", static_cast<unsigned>(date.day()),
                       static_cast<unsigned>(date.month()), static_cast<int>(date.year()) % 100, (minute / 60) % 24,
                       minute % 60);
    const auto kind = random() % 40;
    if (kind == 0) {
      out += "Ben added Cleo\n";
    } else if (kind == 1) {
      out += people[random() % people.size()] + ": <Media omitted>\n";
    } else if (kind == 2) {
      out += people[random() % people.size()] + fmt::format(": IMG-2019{:04}-WA{:04}.jpg (file attached)\n", lines % 10000, lines % 9999);
    } else {
      out += people[random() % people.size()] + ": ";
      for (int w = 0, n = 3 + static_cast<int>(random() % 12); w < n; ++w) out += (w ? " " : "") + words[random() % words.size()];
      out += '\n';
    }
    ++lines;
    // Now and then a message goes on over more lines.
    while (lines < kLines && random() % 6 == 0) {
      for (int w = 0, n = 1 + static_cast<int>(random() % 10); w < n; ++w) out += (w ? " " : "") + words[random() % words.size()];
      out += '\n';
      ++lines;
    }
  }
  std::ofstream(chat_file, std::ios::binary) << out;
  chat_text = std::move(out);
}

// The largest peak memory of the whole imports, in MB.
double import_peak = 0;

// One whole import by the pemrik-import process into a fresh drive, made before the clock starts.
void pemrik_import_whole(benchmark::State& state) {
  for (auto _ : state) {
    const auto drive = work / "drive";
    fs::remove_all(drive);
    if (!pemrik_core::Drive::init(drive)) return state.SkipWithError("no drive could be made");
    const auto run = bench_support::run_child_process(
        {PEMRIK_IMPORT, "--drive", drive.string(), "--connector", "whatsapp", (work / "export").string()},
        bench_support::ChildOutput::Quiet);
    if (run.status != 0) return state.SkipWithError("pemrik-import failed");
    state.SetIterationTime(run.seconds);
    import_peak = std::max(import_peak, run.peak_megabytes);
  }
}

// The peer's whole process: node started, the file read and parsed once; or, with
// `written`, every message also written out as a line of JSON (into a file, so it is made).
void peer_process(benchmark::State& state, bool written) {
  for (auto _ : state) {
    const auto script = fmt::format("{}/parse_chat.mjs", PEMRIK_IMPORT_JS);
    const auto run =
        written ? bench_support::run_child_process({"sh", "-c", fmt::format("node '{}' '{}' > '{}'", script, chat_file.string(),
                                                                           (work / "messages.jsonl").string())},
                                                   bench_support::ChildOutput::Quiet)
                : bench_support::run_child_process({"node", script, "--time", chat_file.string(), "1"},
                                                   bench_support::ChildOutput::Quiet);
    if (run.status != 0) return state.SkipWithError("the npm parser did not run (is it installed under PEMRIK_IMPORT_JS?)");
    state.SetIterationTime(run.seconds);
  }
}
void parser_process(benchmark::State& state) { peer_process(state, false); }
void parser_process_written(benchmark::State& state) { peer_process(state, true); }

// The peer's own time for one parse of the file, as its script measures it.
double peer_parse() {
  const auto command = fmt::format("node '{}/parse_chat.mjs' --time '{}' 1", PEMRIK_IMPORT_JS, chat_file.string());
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return -1;
  char line[256] = {};
  const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
  if (::pclose(pipe) != 0 || !read) return -1;
  return std::strtod(line, nullptr);
}

// The two sides, each timed by its parse alone.
void pemrik_parse_chat(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const auto parsed = pemrik_core::ingest::whatsapp::parse_chat(chat_text);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    benchmark::DoNotOptimize(parsed.data());
    state.counters["messages"] = static_cast<double>(parsed.size());
  }
}

void whatsapp_chat_parser(benchmark::State& state) {
  for (auto _ : state) {
    const double peer = peer_parse();
    if (peer < 0) return state.SkipWithError("the npm parser did not run (is it installed under PEMRIK_IMPORT_JS?)");
    state.SetIterationTime(peer);
  }
}

}  // namespace

int main(int argc, char** argv) {
  make_chat();
  for (const auto& [name, run] : {std::pair{"pemrik_import_whole", &pemrik_import_whole},
                                  std::pair{"whatsapp_chat_parser_process", &parser_process},
                                  std::pair{"whatsapp_chat_parser_process_written", &parser_process_written}})
    benchmark::RegisterBenchmark(name, run)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("pemrik_parse_chat", pemrik_parse_chat)
      ->Iterations(1)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("whatsapp_chat_parser", whatsapp_chat_parser)
      ->Iterations(1)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  bench_rounds::MedianReporter reporter;
  bench_rounds::run_in_rounds(argc, argv, reporter, kRounds, 0.1);
  const double ours_ms = reporter.median("pemrik_parse_chat"), peer_ms = reporter.median("whatsapp_chat_parser");
  const double whole_ms = reporter.median("pemrik_import_whole");
  const double process_ms = reporter.median("whatsapp_chat_parser_process");
  const double written_ms = reporter.median("whatsapp_chat_parser_process_written");
  const double file_mb = static_cast<double>(fs::file_size(chat_file)) / (1024.0 * 1024.0);
  if (whole_ms > 0 && process_ms > 0)
    std::printf("whole import of %zu lines, medians of %d rounds: pemrik-import %.3f s, whatsapp-chat-parser's process "
                "%.3f s: %.2f times its time (goal: at most 2)\n",
                kLines, kRounds, whole_ms / 1e3, process_ms / 1e3, whole_ms / process_ms);
  if (whole_ms > 0 && written_ms > 0)
    std::printf("  beside its process writing every message out (%.3f s): %.2f times its time\n", written_ms / 1e3,
                whole_ms / written_ms);
  if (ours_ms > 0 && peer_ms > 0)
    std::printf("parse of %zu lines, medians of %d rounds: %.3f s, whatsapp-chat-parser %.3f s: %.2f times its time "
                "(goal: at most 0.5)\n",
                kLines, kRounds, ours_ms / 1e3, peer_ms / 1e3, ours_ms / peer_ms);
  if (import_peak > 0)
    std::printf("import peak memory %.0f MB for a %.0f MB chat: %.2f times the file's size\n", import_peak, file_mb,
                import_peak / file_mb);
  fs::remove_all(work);
  return 0;
}
