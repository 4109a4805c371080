// An AI app starting its MCP server: from starting `pemrik-desktop mcp` to reading its answer
// to `initialize`, beside the npm reference filesystem MCP server started on the same folder,
// the sides in interleaved rounds. `rg` searching one note, from start to exit, shows how
// fast a small native program starts on this machine. Prints the median start of each and
// Pemrik's start over the reference's.
//
// The build installs the npm project of libs/pemrik-mcp/tests/js (with the reference server)
// into build/<dir>/mcp-client-tests before it builds this benchmark.
#include "mcp_servers.hpp"
#include "piped_child.hpp"
#include "rounds.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <csignal>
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
void reference_start(benchmark::State& state) { starts(state, bench_mcp::reference_command()); }

void rg_start(benchmark::State& state) {
  for (auto _ : state) {
    PipedChild search({"rg", "-c", "Line 7 of", (drive() / "personal/folder 00/note 00.md").string()});
    search.close_input();
    if (search.read_line().value_or("").empty()) {
      state.SkipWithError("rg found nothing");
      return;
    }
  }
}

// Each start is a child process, so the times that count are wall-clock times; the slow
// reference runs fewer starts per round.
BENCHMARK(pemrik_start)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(reference_start)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);
BENCHMARK(rg_start)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  bench_rounds::MedianReporter reporter;
  bench_rounds::run_in_rounds(argc, argv, reporter, 9, 0.5);
  const double ours = reporter.median("pemrik_start"), theirs = reporter.median("reference_start"),
               rg = reporter.median("rg_start");
  if (ours > 0 && theirs > 0)
    fmt::print("start to the initialize answer: pemrik {:.1f} ms (goal: at most 20), reference {:.1f} ms, "
               "rg start to exit {:.1f} ms (median rounds): {:.2f} times the reference's time\n",
               ours, theirs, rg, ours / theirs);
  std::error_code ignored;
  std::filesystem::remove_all(drive(), ignored);
  return 0;
}
