// Reading a hosted MCP server's event stream until the answer: 100,000 progress notifications
// and then the answer, and one 10 MB answer, each cut into the same random 1-4096-byte pieces,
// beside npm eventsource-parser reading the same bytes in the same pieces (decoding each piece
// as it comes, parsing only the events that may answer, timed inside Node). Reports the rate
// of each; the goal is at most the peer's time.
//
// The build installs the sync engine's npm fakes (libs/pemrik-sync/tests/js) into
// build/<dir>/sync-fakes before it builds this benchmark.
#include "ask_bench.hpp"

#include "pemrik_sync/live/mcp/event_stream.hpp"

#include <chrono>
#include <fstream>
#include <random>

namespace {

namespace fs = std::filesystem;

// The lengths in `pieces` add up to at least the size of `bytes`; the last one may reach past the
// end, so a reader has to clamp it.
struct Stream {
  std::string bytes;
  std::vector<std::size_t> pieces;
  // Copies on disk for the Node side: the raw bytes, and the piece lengths in decimal, one a line.
  fs::path file, cuts;
};

fs::path folder() {
  static const fs::path made = [] {
    // mkdtemp writes the chosen name over the X's in place, so the pattern has to be a mutable
    // string.
    std::string pattern = (fs::temp_directory_path() / "pemrik-bench-mcp-sse-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    return fs::path(pattern);
  }();
  return made;
}

Stream make(const std::string& name, std::string bytes) {
  Stream stream;
  stream.bytes = std::move(bytes);
  // A fixed seed, so every call draws the same sequence of lengths.
  std::mt19937 random(7);
  std::uniform_int_distribution<std::size_t> length(1, 4096);
  for (std::size_t at = 0; at < stream.bytes.size();) {
    stream.pieces.push_back(length(random));
    // The whole drawn length is stored, even past the end: 5,000 bytes cut as 3,000 and then 2,500
    // leave `at` at 5,500, which ends the loop.
    at += stream.pieces.back();
  }
  stream.file = folder() / (name + ".txt");
  stream.cuts = folder() / (name + ".cuts");
  // The temporary stream closes at the end of this statement and `cuts` on return, so both files
  // are complete before a peer is given their paths.
  std::ofstream(stream.file, std::ios::binary) << stream.bytes;
  std::ofstream cuts(stream.cuts);
  for (const auto piece : stream.pieces) cuts << piece << "\n";
  return stream;
}

const Stream& notifications() {
  static const Stream stream = [] {
    std::string out;
    for (int i = 0; i < 100'000; ++i)
      out += fmt::format(
          "event: message\ndata: {{\"jsonrpc\":\"2.0\",\"method\":\"notifications/progress\",\"params\":"
          "{{\"progressToken\":\"search\",\"progress\":{},\"total\":100000}}}}\n\n",
          i);
    // The answer comes last, so a reader has to get through every notification first. Its id is
    // the number read_answer hands to its reader.
    out +=
        "event: message\ndata: {\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"content\":[{\"type\":\"text\","
        "\"text\":\"done\"}]}}\n\n";
    return make("notifications", std::move(out));
  }();
  return stream;
}

const Stream& large_answer() {
  static const Stream stream = [] {
    std::string text;
    while (text.size() < 10'000'000)
      text += "Roadmap caf\\u00e9 line " + std::to_string(text.size()) + " of the page\\n";
    return make("large",
                "event: message\ndata: {\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"content\":[{\"type\":"
                "\"text\",\"text\":\"" +
                    text + "\"}]}}\n\n");
  }();
  return stream;
}

std::size_t read_answer(const Stream& stream) {
  pemrik_sync::live::mcp::client::EventReader reader(1);
  const std::string_view bytes = stream.bytes;
  std::size_t at = 0;
  // `pieces[i]` stays in range because the lengths cover all the bytes, and substr shortens the
  // last piece.
  for (std::size_t i = 0; at < bytes.size(); ++i) {
    const std::size_t length = stream.pieces[i];
    if (reader.feed(bytes.substr(at, length))) break;
    at += length;
  }
  // A stream that ends without an answer stops the program, so a failed reading never counts as a
  // fast one.
  if (!reader.answered() && !reader.finish()) std::abort();
  return reader.answer().size();
}

const Stream& chosen(const benchmark::State& state) { return state.range(0) == 0 ? notifications() : large_answer(); }

void pemrik_reader(benchmark::State& state) {
  // The stream is built on first use, here, outside the timed part.
  const Stream& stream = chosen(state);
  for (auto _ : state) {
    const auto started = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(read_answer(stream));
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.bytes.size()));
}

void eventsource_parser(benchmark::State& state) {
  try {
    const Stream& stream = chosen(state);
    ask_bench::Peer peer({"node", (ask_bench::build_folder() / "sync-fakes" / "peer-mcp-sse.mjs").string(),
                          stream.file.string(), stream.cuts.string()});
    // One untimed round first, so Node's start and first pass stay out of the figures.
    peer.ask("go");
    for (auto _ : state) {
      const std::string line = peer.ask("go");
      // The line's first field is taken as milliseconds: 12.5 becomes 0.0125 s. If it is no
      // number, stod throws and the catch below reports this benchmark as skipped.
      state.SetIterationTime(std::stod(line.substr(0, line.find(' '))) / 1e3);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.bytes.size()));
  } catch (const std::exception& failure) {
    state.SkipWithError(failure.what());
  }
}

BENCHMARK(pemrik_reader)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(eventsource_parser)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  ask_bench::RatioReporter reporter(
      {{"pemrik_reader/0", "eventsource_parser/0", "the answer after 100,000 notifications"},
       {"pemrik_reader/1", "eventsource_parser/1", "one 10 MB answer"}});
  const int status = ask_bench::run(argc, argv, reporter);
  std::error_code ignored;
  // The error code keeps a failed removal from throwing, so the run's own status is still
  // returned.
  fs::remove_all(folder(), ignored);
  return status;
}
