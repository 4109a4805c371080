// The same listing, reading and name-search calls, made over standard input and output to
// `pemrik-desktop mcp` and to the npm reference filesystem MCP server on the same folder, in
// one run, by two clients: this program's own (which writes each request and reads each
// answer as little as it can) and the npm MCP SDK's (`mcp_sdk_client.mjs`: the client AI apps
// built on the SDK use, which starts the server with the SDK's stdio transport and checks
// every result). Reports calls per second for each server and client and Pemrik's time per
// call as a ratio of the reference's with the same client, with the machine's load. With
// PEMRIK_BEFORE naming another build's pemrik-desktop, that build makes the same calls in the
// same rounds, and each call's time is also given over its time.
//
// The SDK's client is also timed against a stand-in server (this program, started with
// --stand-in) that answers each call at once with a one-word text: the client's own time per
// call on this machine, and so the best ratio any server could reach with it. A second
// stand-in waits 5 µs before each answer, as a server doing a little work would: the client
// has gone to sleep by then, and its waking is then part of every call's time.
//
// The build installs the npm project of libs/pemrik-mcp/tests/js (the MCP client tests' own)
// into build/<dir>/mcp-client-tests before it builds this benchmark.
#include "mcp_servers.hpp"
#include "piped_child.hpp"
#include "rounds.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <sys/uio.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// One MCP server child process, spoken to line by line.
class Peer {
public:
  explicit Peer(const std::vector<std::string>& argv) : child_(argv) {
    call("initialize", {{"protocolVersion", "2025-06-18"}, {"capabilities", json::object()},
                        {"clientInfo", {{"name", "bench"}, {"version", "1"}}}});
    send(json{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});
  }

  json call(const std::string& method, const json& params) {
    const int id = ++last_id_;
    send(json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
    for (;;) {
      auto line = child_.read_line();
      if (!line) throw std::runtime_error("the server went away");
      json message = json::parse(*line);
      if (message.value("id", json()) == id) return message;
    }
  }
  json tool(const std::string& name, const json& arguments) {
    json answer = call("tools/call", {{"name", name}, {"arguments", arguments}});
    if (!answer.contains("result") || answer["result"].value("isError", false))
      throw std::runtime_error(fmt::format("{} failed: {}", name, answer.dump()));
    return answer;
  }

  // A tools/call request made once, for the timed calls: each puts only its id in, and its
  // answer is told by its id and checked for an error flag without being read whole, so the
  // client's own work per call stays small beside either server's (a client that parsed each
  // answer spent about 30 µs of its own per call, which hid part of the faster server's lead).
  struct Prepared {
    std::string head, tail;
  };
  static Prepared prepare(const std::string& name, const json& arguments) {
    const std::string text =
        json{{"jsonrpc", "2.0"}, {"id", 0}, {"method", "tools/call"}, {"params", {{"name", name}, {"arguments", arguments}}}}.dump();
    const auto at = text.find("\"id\":0");  // keys come out sorted, so the id's is first
    return {text.substr(0, at + 5), text.substr(at + 6) + "\n"};
  }
  void quick(const Prepared& request) {
    const int id = ++last_id_;
    const std::string number = std::to_string(id);
    child_.send(request.head + number + request.tail);
    for (;;) {
      auto line = child_.read_line();
      if (!line) throw std::runtime_error("the server went away");
      // Inside a text answer a quote is escaped, so these spellings can only be the message's own.
      const auto at = line->find("\"id\":" + number);
      const std::size_t after = at == std::string::npos ? 0 : at + 5 + number.size();
      const bool ours = at != std::string::npos && after < line->size() && (line->at(after) == ',' || line->at(after) == '}');
      if (!ours) {
        // Spelled otherwise (or a notification): read it whole.
        json message = json::parse(*line);
        if (message.value("id", json()) != id) continue;
        if (!message.contains("result") || message["result"].value("isError", false))
          throw std::runtime_error(fmt::format("the call failed: {}", *line));
        return;
      }
      if (line->find("\"isError\":true") != std::string::npos || line->find("\"error\":{") != std::string::npos)
        throw std::runtime_error(fmt::format("the call failed: {}", *line));
      return;
    }
  }

private:
  void send(const json& message) { child_.send(message.dump() + "\n"); }

  bench_support::PipedChild child_;
  int last_id_ = 0;
};

// The SDK's client of one server, in a node process of its own that makes the calls when told
// to (mcp_sdk_client.mjs).
class SdkPeer {
public:
  explicit SdkPeer(const std::vector<std::string>& server) : child_(command(server)) {}

  // Calls the tool for about `seconds`, one call at a time; gives the calls made and the
  // seconds they took.
  std::pair<double, double> calls(const std::string& tool, const json& arguments, double seconds) {
    child_.send(json{{"tool", tool}, {"arguments", arguments}, {"seconds", seconds}}.dump() + "\n");
    const auto line = child_.read_line();
    if (!line) throw std::runtime_error("the SDK's client went away (a call failed)");
    const json answer = json::parse(*line);
    return {answer.at("calls").get<double>(), answer.at("seconds").get<double>()};
  }

private:
  static std::vector<std::string> command(const std::vector<std::string>& server) {
    std::vector<std::string> words = {"node", PEMRIK_SOURCE_DIR "/bench/mcp_sdk_client.mjs",
                                      (bench_mcp::build_folder() / "mcp-client-tests/node_modules").string()};
    words.insert(words.end(), server.begin(), server.end());
    return words;
  }
  bench_support::PipedChild child_;
};

using bench_mcp::drive;

// The stand-in: answers initialize, tools/list (one tool) and each tools/call as soon as its
// line is read (or, given `delay`, that long after), without parsing more than the id (the
// SDK's client writes it last), and looks for the next request for 100 µs before sleeping in
// the read, as Pemrik's session does.
int stand_in(std::chrono::microseconds delay) {
  const std::string initialize =
      R"({"protocolVersion":"2025-06-18","capabilities":{"tools":{}},"serverInfo":{"name":"stand-in","version":"1"}})";
  const std::string tools = R"({"tools":[{"name":"echo","inputSchema":{"type":"object"}}]})";
  const std::string called = R"({"content":[{"type":"text","text":"done"}],"isError":false})";
  std::string input, out;
  std::vector<char> chunk(64 * 1024);
  bool flowing = false;
  for (;;) {
    ssize_t count = -1;
    if (flowing) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(100);
      iovec into{chunk.data(), chunk.size()};
      do count = ::preadv2(0, &into, 1, -1, RWF_NOWAIT);
      while (count < 0 && errno == EAGAIN && std::chrono::steady_clock::now() < until);
    }
    if (count < 0) count = ::read(0, chunk.data(), chunk.size());
    if (count <= 0) return 0;
    flowing = true;
    input.append(chunk.data(), static_cast<std::size_t>(count));
    std::size_t start = 0;
    for (std::size_t end; (end = input.find('\n', start)) != std::string::npos; start = end + 1) {
      const std::string_view line(input.data() + start, end - start);
      const auto at = line.rfind("\"id\":");
      if (at == std::string_view::npos) continue;  // a notification
      const auto id = line.substr(at + 5, line.find_first_of(",}", at + 5) - at - 5);
      const std::string& result = line.find(R"("method":"initialize")") != std::string_view::npos ? initialize
                                  : line.find(R"("method":"tools/list")") != std::string_view::npos ? tools
                                                                                                      : called;
      // Waited out awake, as a server working for that long would be.
      for (const auto until = std::chrono::steady_clock::now() + delay; std::chrono::steady_clock::now() < until;) {
      }
      out = R"({"jsonrpc":"2.0","id":)";
      out.append(id).append(R"(,"result":)").append(result).append("}\n");
      if (::write(1, out.data(), out.size()) != static_cast<ssize_t>(out.size())) return 1;
    }
    input.erase(0, start);
  }
}

SdkPeer& sdk_stand_in() {
  static SdkPeer peer({fs::canonical("/proc/self/exe").string(), "--stand-in"});
  return peer;
}

constexpr int kStandInDelay = 5;  // µs

SdkPeer& sdk_slower_stand_in() {
  static SdkPeer peer({fs::canonical("/proc/self/exe").string(), "--stand-in", std::to_string(kStandInDelay)});
  return peer;
}

SdkPeer& sdk_pemrik() {
  static SdkPeer peer(bench_mcp::pemrik_command());
  return peer;
}

SdkPeer& sdk_reference() {
  static SdkPeer peer(bench_mcp::reference_command());
  return peer;
}

Peer& pemrik() {
  static Peer peer(bench_mcp::pemrik_command());
  return peer;
}

Peer& reference() {
  static Peer peer(bench_mcp::reference_command());
  return peer;
}

// Another build of pemrik-desktop, named by PEMRIK_BEFORE, measured beside this one in the
// same rounds: how two versions compare on the same machine at the same time.
const char* before_program() { return std::getenv("PEMRIK_BEFORE"); }

Peer& before() {
  static Peer peer(bench_mcp::pemrik_command(before_program()));
  return peer;
}

// How long the SDK's client calls in each run.
constexpr double sdk_seconds = 0.3;

const std::string kFolder = "personal/folder 07";
const std::string kFile = "personal/folder 07/note 03.md";

void calls(benchmark::State& state, Peer& peer, const std::string& tool, const json& arguments) {
  try {
    peer.tool(tool, arguments);  // read whole once: the call works on this server
    const Peer::Prepared request = Peer::prepare(tool, arguments);
    for (auto _ : state) peer.quick(request);
  } catch (const std::exception& failure) {
    state.SkipWithError(failure.what());
    return;
  }
  state.counters["calls/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The same through the SDK's client: its node process makes the calls for the time the
// benchmark library asks of a run.
void sdk_calls(benchmark::State& state, SdkPeer& peer, const std::string& tool, const json& arguments) {
  for (auto _ : state) {
    try {
      const auto [made, seconds] = peer.calls(tool, arguments, sdk_seconds);
      state.SetIterationTime(seconds);
      state.counters["calls/s"] = made / seconds;
    } catch (const std::exception& failure) {
      state.SkipWithError(failure.what());
      return;
    }
  }
}

// Each call of Pemrik's, with its arguments, and the reference server's same call.
struct Call {
  const char* name;
  std::string tool;
  json arguments;
  std::string reference_tool;
  json reference_arguments;
};

const std::vector<Call>& pairs() {
  static const std::vector<Call> all = {
      // The lightest call of each server, to show the cost of one round trip through each frame.
      {"permissions", "get_permissions", json::object(), "list_allowed_directories", json::object()},
      {"ls", "ls", {{"path", "/" + kFolder}}, "list_directory", {{"path", (drive() / kFolder).string()}}},
      {"read", "cat", {{"path", "/" + kFile}}, "read_text_file", {{"path", (drive() / kFile).string()}}},
      {"find", "find", {{"path", "/personal"}, {"name", "*03*"}}, "search_files",
       {{"path", (drive() / "personal").string()}, {"pattern", "**/*03*"}}},
  };
  return all;
}

void register_calls() {
  benchmark::RegisterBenchmark("sdk_stand_in", [](benchmark::State& state) {
    sdk_calls(state, sdk_stand_in(), "echo", json::object());
  })->UseManualTime()->Iterations(1);
  benchmark::RegisterBenchmark("sdk_slower_stand_in", [](benchmark::State& state) {
    sdk_calls(state, sdk_slower_stand_in(), "echo", json::object());
  })->UseManualTime()->Iterations(1);
  for (const Call& call : pairs()) {
    benchmark::RegisterBenchmark(fmt::format("pemrik_{}", call.name).c_str(), [&call](benchmark::State& state) {
      calls(state, pemrik(), call.tool, call.arguments);
    })->UseRealTime();
    benchmark::RegisterBenchmark(fmt::format("reference_{}", call.name).c_str(), [&call](benchmark::State& state) {
      calls(state, reference(), call.reference_tool, call.reference_arguments);
    })->UseRealTime();
    benchmark::RegisterBenchmark(fmt::format("sdk_pemrik_{}", call.name).c_str(), [&call](benchmark::State& state) {
      sdk_calls(state, sdk_pemrik(), call.tool, call.arguments);
    })->UseManualTime()->Iterations(1);
    benchmark::RegisterBenchmark(fmt::format("sdk_reference_{}", call.name).c_str(), [&call](benchmark::State& state) {
      sdk_calls(state, sdk_reference(), call.reference_tool, call.reference_arguments);
    })->UseManualTime()->Iterations(1);
    if (before_program())
      benchmark::RegisterBenchmark(fmt::format("before_{}", call.name).c_str(), [&call](benchmark::State& state) {
        calls(state, before(), call.tool, call.arguments);
      })->UseRealTime();
  }
}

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
    std::printf("medians of the runs, interleaved; %s\n", bench_rounds::load_now().c_str());
    const double floor = median("sdk_stand_in");
    if (floor > 0)
      std::printf("the SDK's client against a stand-in that answers at once: %.0f calls/s (%.1f µs a call, the "
                  "client's own time)\n",
                  floor, 1e6 / floor);
    const double slower = median("sdk_slower_stand_in");
    if (slower > 0)
      std::printf("the SDK's client against a stand-in that answers after %d µs: %.0f calls/s (%.1f µs a call)\n",
                  kStandInDelay, slower, 1e6 / slower);
    for (const Call& call : pairs()) {
      const double ours = median(fmt::format("pemrik_{}", call.name));
      const double theirs = median(fmt::format("reference_{}", call.name));
      if (ours <= 0 || theirs <= 0) continue;
      std::printf("%-11s pemrik %8.0f calls/s, reference %8.0f calls/s: %.2f times the reference's time per call "
                  "(%.2f times its calls per second)\n",
                  call.name, ours, theirs, theirs / ours, ours / theirs);
      const double sdk_ours = median(fmt::format("sdk_pemrik_{}", call.name));
      const double sdk_theirs = median(fmt::format("sdk_reference_{}", call.name));
      if (sdk_ours > 0 && sdk_theirs > 0)
        std::printf("%-11s with the SDK's client: pemrik %8.0f calls/s, reference %8.0f calls/s: %.2f times the "
                    "reference's time per call (%.2f times its calls per second)\n",
                    call.name, sdk_ours, sdk_theirs, sdk_theirs / sdk_ours, sdk_ours / sdk_theirs);
      if (sdk_theirs > 0 && floor > 0)
        std::printf("%-11s with the SDK's client, a server answering at once would reach %.2f times the reference's "
                    "calls per second\n",
                    call.name, floor / sdk_theirs);
      if (sdk_theirs > 0 && slower > 0)
        std::printf("%-11s with the SDK's client, a server answering after %d µs would reach %.2f times the "
                    "reference's calls per second\n",
                    call.name, kStandInDelay, slower / sdk_theirs);
      if (const double earlier = median(fmt::format("before_{}", call.name)); earlier > 0)
        std::printf("%-11s the build before %8.0f calls/s: %.2f times the reference's time per call; this build takes "
                    "%.2f times its time\n",
                    call.name, earlier, theirs / earlier, earlier / ours);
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
  if (argc >= 2 && std::string_view(argv[1]) == "--stand-in")
    return stand_in(std::chrono::microseconds(argc >= 3 ? std::atoi(argv[2]) : 0));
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
  register_calls();
  benchmark::Initialize(&count, args.data());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::error_code ignored;
  fs::remove_all(drive(), ignored);
  return 0;
}
