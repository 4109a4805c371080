// The same listing, reading and name-search calls, made over standard input and output to
// `pemrik-desktop mcp` and to the npm reference filesystem MCP server on the same folder, in
// one run. Reports calls per second for each and Pemrik's time per call as a ratio of the
// reference's.
//
// The build installs the npm project of libs/pemrik-mcp/tests/js (the MCP client tests' own)
// into build/<dir>/mcp-client-tests before it builds this benchmark.
#include "mcp_servers.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// One MCP server child process, spoken to line by line.
class Peer {
public:
  Peer(std::vector<std::string> argv) {
    int in[2], out[2];
    if (::pipe(in) || ::pipe(out)) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
    call("initialize", {{"protocolVersion", "2025-06-18"}, {"capabilities", json::object()},
                        {"clientInfo", {{"name", "bench"}, {"version", "1"}}}});
    send(json{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});
  }
  ~Peer() {
    ::close(to_);
    ::close(from_);
    int status;
    ::waitpid(pid_, &status, 0);
  }

  json call(const std::string& method, const json& params) {
    const int id = ++last_id_;
    send(json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
    for (;;) {
      json message = json::parse(read_line());
      if (message.value("id", json()) == id) return message;
    }
  }
  json tool(const std::string& name, const json& arguments) {
    json answer = call("tools/call", {{"name", name}, {"arguments", arguments}});
    if (!answer.contains("result") || answer["result"].value("isError", false))
      throw std::runtime_error(fmt::format("{} failed: {}", name, answer.dump()));
    return answer;
  }

private:
  void send(const json& message) {
    std::string line = message.dump() + "\n";
    for (std::string_view rest = line; !rest.empty();) {
      auto n = ::write(to_, rest.data(), rest.size());
      if (n <= 0) std::abort();
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  std::string read_line() {
    for (;;) {
      if (auto newline = buffer_.find('\n'); newline != std::string::npos) {
        std::string line = buffer_.substr(0, newline);
        buffer_.erase(0, newline + 1);
        return line;
      }
      char chunk[65536];
      auto n = ::read(from_, chunk, sizeof chunk);
      if (n <= 0) throw std::runtime_error("the server went away");
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  int last_id_ = 0;
  std::string buffer_;
};

using bench_mcp::drive;

Peer& pemrik() {
  static Peer peer(bench_mcp::pemrik_command());
  return peer;
}

Peer& reference() {
  static Peer peer(bench_mcp::reference_command());
  return peer;
}

const std::string kFolder = "personal/folder 07";
const std::string kFile = "personal/folder 07/note 03.md";

void calls(benchmark::State& state, Peer& peer, const std::string& tool, const json& arguments) {
  try {
    peer.tool(tool, arguments);
    for (auto _ : state) benchmark::DoNotOptimize(peer.tool(tool, arguments));
  } catch (const std::exception& failure) {
    state.SkipWithError(failure.what());
    return;
  }
  state.counters["calls/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void pemrik_ls(benchmark::State& state) { calls(state, pemrik(), "ls", {{"path", "/" + kFolder}}); }
void reference_ls(benchmark::State& state) {
  calls(state, reference(), "list_directory", {{"path", (drive() / kFolder).string()}});
}
void pemrik_read(benchmark::State& state) { calls(state, pemrik(), "cat", {{"path", "/" + kFile}}); }
void reference_read(benchmark::State& state) {
  calls(state, reference(), "read_text_file", {{"path", (drive() / kFile).string()}});
}
void pemrik_find(benchmark::State& state) { calls(state, pemrik(), "find", {{"path", "/personal"}, {"name", "*03*"}}); }
void reference_find(benchmark::State& state) {
  calls(state, reference(), "search_files", {{"path", (drive() / "personal").string()}, {"pattern", "**/*03*"}});
}

// The lightest call of each server, to show the cost of one round trip through each frame.
void pemrik_permissions(benchmark::State& state) { calls(state, pemrik(), "get_permissions", json::object()); }
void reference_permissions(benchmark::State& state) {
  calls(state, reference(), "list_allowed_directories", json::object());
}

BENCHMARK(pemrik_permissions)->UseRealTime();
BENCHMARK(reference_permissions)->UseRealTime();
BENCHMARK(pemrik_ls)->UseRealTime();
BENCHMARK(reference_ls)->UseRealTime();
BENCHMARK(pemrik_read)->UseRealTime();
BENCHMARK(reference_read)->UseRealTime();
BENCHMARK(pemrik_find)->UseRealTime();
BENCHMARK(reference_find)->UseRealTime();

// Prints each pair's ratio after the usual table, from the median rate of each side's runs
// (the runs of both servers are interleaved, so a machine busy with other work for a while
// slows both alike).
class RatioReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      if (auto rate = run.counters.find("calls/s"); rate != run.counters.end())
        rates_[run.run_name.function_name].push_back(rate->second.value);
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const char* call : {"permissions", "ls", "read", "find"}) {
      const double ours = median(fmt::format("pemrik_{}", call));
      const double theirs = median(fmt::format("reference_{}", call));
      if (ours <= 0 || theirs <= 0) continue;
      std::printf("%-11s pemrik %8.0f calls/s, reference %8.0f calls/s: %.2f times the reference's time per call\n",
                  call, ours, theirs, theirs / ours);
    }
  }

private:
  double median(const std::string& name) {
    auto found = rates_.find(name);
    if (found == rates_.end() || found->second.empty()) return 0;
    auto& rates = found->second;
    std::sort(rates.begin(), rates.end());
    const std::size_t middle = rates.size() / 2;
    return rates.size() % 2 ? rates[middle] : (rates[middle - 1] + rates[middle]) / 2;
  }
  std::map<std::string, std::vector<double>> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  // Several short runs of each benchmark in a random order unless the command line says
  // otherwise (its flags come later and win).
  std::vector<char*> args{argv[0]};
  std::string repetitions = "--benchmark_repetitions=7", interleaving = "--benchmark_enable_random_interleaving=true",
              shortest = "--benchmark_min_time=0.3";
  for (auto* flag : {&repetitions, &interleaving, &shortest}) args.push_back(flag->data());
  args.insert(args.end(), argv + 1, argv + argc);
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::error_code ignored;
  fs::remove_all(drive(), ignored);
  return 0;
}
