// An answer that takes twelve tool rounds: a fake chat-completions model on loopback asks for
// one grep call at a time until twelve have been made, then answers. Pemrik's Asker runs the
// loop with its own tool runner, beside the official openai npm client running the same loop
// on the same fake with its calls made through `pemrik-desktop mcp --ask` (the MCP SDK's stdio
// client). Both stream every answer. Reports the time of one whole answer for each.
//
// The build makes pemrik-desktop and installs the npm project of libs/pemrik-ask/tests/js (the
// Ask library's Node tests' own) into build/<dir>/ask-node-tests before it builds this benchmark.
#include "ask_bench.hpp"

#include "pemrik_ask/asker.hpp"

#include "pemrik_core/ask_chats.hpp"
#include "pemrik_core/drive.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>

namespace {

namespace fs = std::filesystem;
namespace chats = pemrik_core::chats;
using nlohmann::json;

constexpr int kRounds = 12;

std::string chunk(const json& delta, const json& finish) {
  const json value = {{"id", "chatcmpl-b"}, {"object", "chat.completion.chunk"}, {"created", 1767225600}, {"model", "bench-model"},
                      {"choices", json::array({{{"index", 0}, {"delta", delta}, {"finish_reason", finish}}})}};
  return "data: " + value.dump() + "\n\n";
}

// One grep call while fewer than twelve tool results came back, then the answer.
std::string model_turn(const std::string& body) {
  const json request = json::parse(body, nullptr, false);
  int results = 0;
  if (request.is_object() && request["messages"].is_array())
    for (const auto& message : request["messages"]) results += message.value("role", "") == "tool";
  std::string out = chunk({{"role", "assistant"}, {"content", ""}}, nullptr);
  if (results < kRounds) {
    out += chunk({{"tool_calls", json::array({{{"index", 0}, {"id", fmt::format("call_{}", results)}, {"type", "function"},
                                               {"function", {{"name", "grep"}, {"arguments", ""}}}}})}},
                 nullptr);
    out += chunk({{"tool_calls", json::array({{{"index", 0}, {"function", {{"arguments", "{\"pattern\": \"Lisbon\", \"path\": \"/personal\"}"}}}}})}},
                 nullptr);
    out += chunk(json::object(), "tool_calls");
  } else {
    out += chunk({{"content", "You booked a flight to Lisbon.\n\nSources:\n- /personal/trips/trip 0.md"}}, nullptr);
    out += chunk(json::object(), "stop");
  }
  return out + "data: [DONE]\n\n";
}

ask_bench::FakeService* the_fake = nullptr;

// Forty notes in a personal vault, a few of them about the trip.
const fs::path& drive_root() {
  static const fs::path root = [] {
    std::string pattern = (fs::temp_directory_path() / "pemrik-bench-rounds-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    const fs::path folder = fs::path(pattern) / "Pemrik";
    fs::create_directories(folder / ".pemrik");
    fs::create_directories(folder / "personal" / "trips");
    std::ofstream(folder / ".pemrik" / "config.toml") << "version = 1\n\n[[vault]]\nid = \"personal\"\nname = \"Personal\"\n";
    for (int i = 0; i < 40; ++i) {
      std::ofstream note(folder / "personal" / "trips" / fmt::format("trip {}.md", i));
      for (int line = 0; line < 40; ++line)
        note << (i % 8 == 0 && line == 3 ? "Booked the flight to Lisbon.\n" : fmt::format("Line {} of note {}.\n", line, i));
    }
    return folder;
  }();
  return root;
}

void openai_mcp_answer(benchmark::State& state) {
  try {
    static ask_bench::Peer peer({"node", (ask_bench::node_tests() / "peer-tools.mjs").string(), the_fake->base() + "/v1",
                                 drive_root().string(), (ask_bench::build_folder() / "apps/desktop/pemrik-desktop").string()});
    peer.ask("warm");
    double calls = 0;
    for (auto _ : state) {
      const std::string line = peer.ask("go");
      const auto space = line.find(' ');
      state.SetIterationTime(std::stod(line.substr(0, space)) / 1e3);
      calls = std::stod(line.substr(space + 1));
    }
    state.counters["tool calls"] = calls;
  } catch (const std::exception& failure) {
    state.SkipWithError(failure.what());
  }
}

// Pemrik's side is timed by the benchmark's clock, given as manual time like the peer's.
void pemrik_answer_timed(benchmark::State& state) {
  const auto drive = pemrik_core::Drive::open(drive_root());
  const auto question = chats::Message::make(chats::Role::User, std::nullopt, {chats::TextPart{"Where am I flying?"}});
  const std::vector<const chats::Message*> thread = {&question};
  pemrik_ask::AskOptions options;
  options.model = "bench-model";
  options.vaults = {"personal"};
  const std::atomic<bool> stop{false};
  double calls = 0;
  for (auto _ : state) {
    const auto started = std::chrono::steady_clock::now();
    const auto asker = pemrik_ask::Asker::compatible(the_fake->base() + "/v1", "");
    auto replied = asker.reply(*drive, thread, options, [](const pemrik_ask::conversation::Event&) {}, stop);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    if (!replied) {
      state.SkipWithError(replied.error().message().c_str());
      return;
    }
    calls = 0;
    for (const auto& part : replied->parts) calls += std::holds_alternative<chats::ToolPart>(part);
  }
  state.counters["tool calls"] = calls;
}

BENCHMARK(pemrik_answer_timed)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(openai_mcp_answer)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  ask_bench::FakeService service(model_turn);
  the_fake = &service;
  ask_bench::RatioReporter reporter({{"pemrik_answer_timed", "openai_mcp_answer", "an answer of 12 tool rounds"}});
  const int status = ask_bench::run(argc, argv, reporter);
  std::error_code ignored;
  fs::remove_all(drive_root().parent_path(), ignored);
  return status;
}
