// Reading a streamed answer: 10 MB of 50,000 server-sent events (Anthropic text deltas), cut
// into events and their data taken, handed over whole and in 16 KiB pieces as a network gives
// them (each event's data taken as the providers take it: in place, or into
// one reused text when it has several lines), beside npm
// eventsource-parser reading the same text the same two ways (timed inside
// Node, so its start-up is not counted). Reports the rate of each.
//
// The build installs the npm project of libs/pemrik-ask/tests/js (the Ask library's Node
// tests' own) into build/<dir>/ask-node-tests before it builds this benchmark.
#include "ask_bench.hpp"

#include "pemrik_ask/events.hpp"

#include <chrono>
#include <fstream>

namespace {

namespace fs = std::filesystem;

constexpr int kEvents = 50'000;
constexpr std::size_t kPiece = 16 * 1024;

// Each event about 200 bytes, the text varying so no two are alike.
const std::string& stream() {
  static const std::string bytes = [] {
    std::string out;
    for (int i = 0; i < kEvents; ++i)
      out += fmt::format(
          "event: content_block_delta\ndata: {{\"type\":\"content_block_delta\",\"index\":0,\"delta\":{{\"type\":"
          "\"text_delta\",\"text\":\"piece {:05} of the answer about the Lisbon trip, caf\u00e9 and all {}\"}}}}\n\n",
          i, std::string(static_cast<std::size_t>(i % 40), 'x'));
    return out;
  }();
  return bytes;
}

const fs::path& stream_file() {
  static const fs::path file = [] {
    std::string pattern = (fs::temp_directory_path() / "pemrik-bench-sse-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    const fs::path path = fs::path(pattern) / "stream.txt";
    std::ofstream(path, std::ios::binary) << stream();
    return path;
  }();
  return file;
}

std::size_t read_events(std::size_t piece) {
  pemrik_ask::events::Buffer buffer;
  std::string data;
  std::size_t seen = 0;
  const std::string_view bytes = stream();
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    buffer.append(bytes.substr(at, piece));
    while (buffer.next())
      if (auto value = buffer.data(data)) seen += value->size();
  }
  return seen;
}

void pemrik_events(benchmark::State& state) {
  const std::size_t piece = state.range(0) ? static_cast<std::size_t>(state.range(0)) : stream().size();
  for (auto _ : state) {
    const auto started = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(read_events(piece));
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream().size()));
}

void eventsource_parser(benchmark::State& state) {
  try {
    static ask_bench::Peer peer({"node", (ask_bench::node_tests() / "peer-sse.mjs").string(), stream_file().string()});
    const std::string request = state.range(0) ? std::to_string(state.range(0)) : "whole";
    peer.ask(request);
    for (auto _ : state) {
      const std::string line = peer.ask(request);
      state.SetIterationTime(std::stod(line.substr(0, line.find(' '))) / 1e3);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream().size()));
  } catch (const std::exception& failure) {
    state.SkipWithError(failure.what());
  }
}

BENCHMARK(pemrik_events)->Arg(0)->Arg(kPiece)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(eventsource_parser)->Arg(0)->Arg(kPiece)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  ask_bench::RatioReporter reporter({{"pemrik_events/0", "eventsource_parser/0", "10 MB of events, whole"},
                                     {"pemrik_events/16384", "eventsource_parser/16384", "10 MB of events, 16 KiB pieces"}});
  const int status = ask_bench::run(argc, argv, reporter);
  std::error_code ignored;
  fs::remove_all(stream_file().parent_path(), ignored);
  return status;
}
