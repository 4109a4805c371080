// An AI app starting its MCP server: from starting `pemrik-desktop mcp` to reading its answer
// to `initialize`, beside the npm reference filesystem MCP server started on the same folder,
// the sides in interleaved rounds. `rg` searching one note, from start to exit, shows how
// fast a small native program starts on this machine. Prints the median start of each and
// Pemrik's start over the reference's.
//
// The build installs the npm project of libs/pemrik-mcp/tests/js (with the reference server)
// into build/<dir>/mcp-client-tests before it builds this benchmark.
#include "mcp_servers.hpp"
#include "rounds.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using bench_mcp::drive;

// A command started with pipes on its standard input and output; when it goes, its input is
// closed and it is waited for.
class Start {
public:
  explicit Start(const std::vector<std::string>& command) {
    int in[2], out[2];
    if (::pipe(in) || ::pipe(out)) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    std::vector<std::string> copy = command;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~Start() {
    if (to_ >= 0) ::close(to_);
    ::close(from_);
    int status;
    ::waitpid(pid_, &status, 0);
  }

  void send(std::string_view line) {
    if (::write(to_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) std::abort();
  }
  void close_input() {
    ::close(to_);
    to_ = -1;
  }
  // The first line of the output, or all of it when it has no line feed.
  std::string first_line() {
    std::string got;
    char chunk[65536];
    for (ssize_t n; got.find('\n') == std::string::npos && (n = ::read(from_, chunk, sizeof chunk)) > 0;)
      got.append(chunk, static_cast<std::size_t>(n));
    return got.substr(0, got.find('\n'));
  }

private:
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
};

const std::string kInitialize =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},)"
    R"("clientInfo":{"name":"bench","version":"1"}}})"
    "\n";

void starts(benchmark::State& state, const std::vector<std::string>& command) {
  for (auto _ : state) {
    std::optional<Start> server(std::in_place, command);
    server->send(kInitialize);
    const std::string answer = server->first_line();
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
    Start search({"rg", "-c", "Line 7 of", (drive() / "personal/folder 00/note 00.md").string()});
    search.close_input();
    if (search.first_line().empty()) {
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
