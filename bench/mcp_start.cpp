// An AI app starting its MCP server: from starting `pemrik-desktop mcp` to reading its answer
// to `initialize`, beside a small native program's whole run (`rg --version` printing its
// version into a pipe: the goal is at most 1.5 times its time) and the npm reference
// filesystem MCP server started on the same folder, the sides in interleaved rounds. Prints
// the median start of each with its quartiles, and the load. With PEMRIK_BEFORE naming another
// build's pemrik-desktop, that build is started in the same rounds too, and this build's start
// is also given over its start.
//
// Then the first search of a new session beside the same search again in that session: in
// each of 9 sessions started on the drive with 20,000 more notes, a grep call for a word no
// note holds (so every note is read) is timed twice, and the medians of the first and the
// second are compared (the goal: at most 1.5 times).
//
// The build installs the npm project of libs/pemrik-mcp/tests/js (with the reference server)
// into build/<dir>/mcp-client-tests before it builds this benchmark.
#include "mcp_servers.hpp"
#include "piped_child.hpp"
#include "rounds.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using bench_mcp::drive;

using bench_support::PipedChild;

const std::string kInitialize =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},)"
    R"("clientInfo":{"name":"bench","version":"1"}}})"
    "\n";

void starts(benchmark::State& state, const std::vector<std::string>& command) {
  for (auto _ : state) {
    std::optional<PipedChild> server(std::in_place, command);
    server->send(kInitialize);
    const std::string answer = server->read_line().value_or("");
    state.PauseTiming();
    server.reset();
    state.ResumeTiming();
    if (answer.find(R"("id":1)") == std::string::npos || answer.find(R"("result")") == std::string::npos) {
      state.SkipWithError(("no answer to initialize: " + answer).c_str());
      return;
    }
  }
}

void pemrik_start(benchmark::State& state) { starts(state, bench_mcp::pemrik_command()); }

// Another build of pemrik-desktop, named by PEMRIK_BEFORE, started beside this one in the same
// rounds: how two versions compare on the same machine at the same time.
const char* before_program() { return std::getenv("PEMRIK_BEFORE"); }
void before_start(benchmark::State& state) { starts(state, bench_mcp::pemrik_command(before_program())); }
void reference_start(benchmark::State& state) { starts(state, bench_mcp::reference_command()); }

// Started and read to the end of its answer, as the MCP server is read to its first answer.
void rg_start(benchmark::State& state) {
  for (auto _ : state) {
    std::optional<PipedChild> version(std::in_place, std::vector<std::string>{"rg", "--version"});
    version->close_input();
    const std::string line = version->read_line().value_or("");
    state.PauseTiming();
    version.reset();
    state.ResumeTiming();
    if (!line.starts_with("ripgrep")) {
      state.SkipWithError("rg --version printed no version");
      return;
    }
  }
}

// Each start is a child process, so the times that count are wall-clock times; the slow
// reference runs fewer starts per round.
BENCHMARK(pemrik_start)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(reference_start)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);
BENCHMARK(rg_start)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// Adds 20,000 notes of 30 lines in 200 folders under the drive's vault.
void add_many_notes() {
  for (int folder = 0; folder < 200; ++folder) {
    const auto dir = drive() / "personal" / "many" / fmt::format("folder {:03}", folder);
    std::filesystem::create_directories(dir);
    for (int note = 0; note < 100; ++note) {
      std::ofstream file(dir / fmt::format("note {:03}.md", note));
      for (int line = 0; line < 30; ++line)
        file << fmt::format("Line {} of note {} in folder {}, about the meeting and the budget.\n", line, note, folder);
    }
  }
}

// The first and the second time of the same search in each of `sessions` new sessions, in
// milliseconds.
std::pair<std::vector<double>, std::vector<double>> first_and_again(int sessions) {
  const std::string initialized = R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n";
  const auto search = [](int id) {
    return fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"tools/call","params":{{"name":"grep","arguments":)"
                       R"({{"pattern":"zqxvw"}}}}}})"
                       "\n",
                       id);
  };
  std::vector<double> first, again;
  for (int session = 0; session < sessions; ++session) {
    PipedChild server(bench_mcp::pemrik_command());
    server.send(kInitialize);
    (void)server.read_line();
    server.send(initialized);
    for (int call = 0; call < 2; ++call) {
      const auto start = std::chrono::steady_clock::now();
      server.send(search(10 + call));
      const std::string answer = server.read_line().value_or("");
      (call == 0 ? first : again)
          .push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      if (answer.find(R"("result")") == std::string::npos) {
        fmt::print(stderr, "the search gave no result: {}\n", answer);
        std::exit(1);
      }
    }
  }
  return {first, again};
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  if (before_program())
    benchmark::RegisterBenchmark("before_start", before_start)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
  bench_rounds::MedianReporter reporter;
  bench_rounds::run_in_rounds(argc, argv, reporter, 9, 0.5);
  const auto ours = reporter.quartiles_of("pemrik_start"), theirs = reporter.quartiles_of("reference_start"),
             rg = reporter.quartiles_of("rg_start");
  if (ours.median > 0 && theirs.median > 0 && rg.median > 0)
    fmt::print("start to the initialize answer (median rounds, quartiles; {}): pemrik {:.2f} ms ({:.2f}-{:.2f}), "
               "rg --version {:.2f} ms ({:.2f}-{:.2f}): {:.2f} times rg's time (goal: at most 1.5); the reference "
               "{:.1f} ms ({:.1f}-{:.1f}): {:.2f} times its time\n",
               bench_rounds::load_now(), ours.median, ours.low, ours.high, rg.median, rg.low, rg.high,
               ours.median / rg.median, theirs.median, theirs.low, theirs.high, ours.median / theirs.median);
  if (const auto earlier = reporter.quartiles_of("before_start"); earlier.median > 0 && ours.median > 0 && rg.median > 0)
    fmt::print("the build before {:.2f} ms ({:.2f}-{:.2f}): {:.2f} times rg's time; this build takes {:.2f} times its "
               "time\n",
               earlier.median, earlier.low, earlier.high, earlier.median / rg.median, ours.median / earlier.median);
  add_many_notes();
  const auto [first, again] = first_and_again(9);
  const auto a = bench_rounds::quartiles(first), b = bench_rounds::quartiles(again);
  fmt::print("the first search of a new session (a word no note of 20,400 holds, median of 9 sessions, quartiles; {}): "
             "{:.1f} ms ({:.1f}-{:.1f}), the same search again {:.1f} ms ({:.1f}-{:.1f}): {:.2f} times (goal: at most "
             "1.5)\n",
             bench_rounds::load_now(), a.median, a.low, a.high, b.median, b.low, b.high, a.median / b.median);
  std::error_code ignored;
  std::filesystem::remove_all(drive(), ignored);
  return 0;
}
