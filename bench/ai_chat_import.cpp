// A ChatGPT export of about 300 MB in three parts (conversations-000.json to -002.json, made
// here with the shapes ChatGPT writes: message trees whose nodes carry their bookkeeping,
// hidden system and memory messages, reasoning, web searches and the pages they read,
// citations; the shown text is about a third of the bytes), imported into a
// fresh drive and then imported again unchanged, beside `jq length` over the same three
// files in the same run, each a child process of this program, the two sides taking turns in
// an order turned round every round. Prints the re-import's median time with its quartiles
// as a ratio of jq's (the goal: at most 1.0), with the load, and the first import's peak memory beside that of a
// whole-file nlohmann parse of the largest part, each measured in a child process of its
// own (the goal: at most a third). With PEMRIK_BENCH_KEEP set the export and the drive stay.
#include "rounds.hpp"
#include "support.hpp"

#include "pemrik_core/connectors.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/filing/report.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kPartBytes = 100ull * 1024 * 1024;
constexpr int kParts = 3;

fs::path work;     // the benchmark's temporary folder
fs::path exported;  // the export folder
fs::path drive_folder;
bench_rounds::Quartiles reimport_seconds, jq_seconds;

std::string words(std::mt19937& random, std::size_t bytes) {
  const auto& vocabulary = bench_support::vocabulary();
  std::string out;
  while (out.size() < bytes) {
    out += vocabulary[random() % vocabulary.size()];
    out += random() % 12 == 0 ? ".\\n\\n" : " ";
  }
  return out;
}

std::string node_id(std::mt19937& random) {
  return fmt::format("{:08x}-{:04x}-4{:03x}-a{:03x}-{:012x}", random(), random() & 0xffff, random() & 0xfff,
                     random() & 0xfff, (static_cast<std::uint64_t>(random()) << 16) ^ random());
}

// One message node as ChatGPT exports it, with the bookkeeping each node carries.
std::string message_node(const std::string& id, const std::string& parent, const std::string& child,
                         std::string_view role, double time, const std::string& content, const std::string& extra,
                         std::string_view recipient = "all") {
  return fmt::format(
      R"(, "{0}": {{"id": "{0}", "message": {{"id": "{0}", "author": {{"role": "{1}", "name": null, "metadata": {{}}}}, "create_time": {2:.6f}, "update_time": null, "content": {3}, "status": "finished_successfully", "end_turn": {4}, "weight": 1.0, "metadata": {{{5}"request_id": "9a3f1c2e4b7d8f60-AMS", "message_source": null, "timestamp_": "absolute", "message_type": null, "parent_id": "{6}", "serialization_metadata": {{"custom_symbol_offsets": []}}, "pad": "AAAAAAAAAAAAAAAAAAAAAAAAAAAA"}}, "recipient": "{7}", "channel": null}}, "parent": "{6}", "children": ["{8}"]}})",
      id, role, time, content, role == "assistant" ? "true" : "null", extra, parent, recipient, child);
}

// One conversation as ChatGPT exports it: a hidden system message, then exchanges of a
// question and an answer, now and then with the model's reasoning, a web search and the
// pages it read, which the drive leaves out or tells in one line.
void write_conversation(std::FILE* out, std::mt19937& random, int number) {
  const double created = 1'700'000'000.0 + number * 3600.25;
  constexpr int kExchanges = 12;
  std::vector<std::string> ids;
  for (int i = 0; i < 2 + kExchanges * 4; ++i) ids.push_back(node_id(random));
  std::string mapping =
      fmt::format(R"("{0}": {{"id": "{0}", "message": null, "parent": null, "children": ["{1}"]}})", ids[0], ids[1]);
  std::size_t at = 1;
  auto next = [&](std::string_view role, const std::string& content, const std::string& extra,
                  std::string_view recipient = "all") {
    const auto& id = ids[at];
    mapping += message_node(id, ids[at - 1], at + 1 < ids.size() ? ids[at + 1] : std::string(), role,
                            created + static_cast<double>(at) * 30.5, content, extra, recipient);
    ++at;
  };
  next("system", R"({"content_type": "text", "parts": [""]})", R"("is_visually_hidden_from_conversation": true, )");
  const std::string answer_extra =
      R"("finish_details": {"type": "stop", "stop_tokens": [200002]}, "is_complete": true, "citations": [], "content_references": [], "gizmo_id": null, "model_slug": "gpt-4o", "default_model_slug": "gpt-4o", )";
  for (int exchange = 0; exchange < kExchanges; ++exchange) {
    next("user", fmt::format(R"({{"content_type": "text", "parts": ["{}"]}})", words(random, 160)),
         R"("selected_github_repos": [], "dictation": false, )");
    if (exchange % 3 == 1) {
      next("assistant", fmt::format(R"({{"content_type": "thoughts", "thoughts": [{{"summary": "Thinking", "content": "{}"}}], "source_analysis_msg_id": "x"}})", words(random, 500)),
           R"("reasoning_status": "is_reasoning", "model_slug": "o3", )");
      next("assistant", R"({"content_type": "code", "language": "unknown", "text": "{\"search_query\": [{\"q\": \"weather in rome\"}]}"})",
           R"("model_slug": "o3", )", "web.run");
      next("tool", fmt::format(R"({{"content_type": "tether_browsing_display", "result": "{}", "summary": null, "assets": null}})", words(random, 700)),
           R"("command": "search", "status": "finished", )", "all");
    } else {
      next("assistant", fmt::format(R"({{"content_type": "model_editable_context", "model_set_context": "{}"}})", words(random, 300)),
           R"("is_visually_hidden_from_conversation": true, )");
      next("tool", R"({"content_type": "text", "parts": ["Model set context updated."]})", R"("kwargs": {"message_id": "x"}, )", "assistant");
      next("system", R"({"content_type": "text", "parts": [""]})", R"("is_visually_hidden_from_conversation": true, "rebase_system_message": true, )");
    }
    const std::string text = exchange % 4 == 3
                                 ? fmt::format("{} \ue200cite\ue202turn0search{}\ue201 {}", words(random, 500), exchange, words(random, 300))
                                 : words(random, 800);
    next("assistant", fmt::format(R"({{"content_type": "text", "parts": ["{}"]}})", text),
         exchange % 4 == 3
             ? fmt::format(R"("citations": [{{"metadata": {{"title": "Page {0}", "url": "https://example.com/{0}?utm_source=chatgpt.com", "type": "webpage", "extra": {{"cited_message_idx": 3, "evidence_text": "source"}}}}}}], "finish_details": {{"type": "stop"}}, "model_slug": "gpt-4o", )", exchange)
             : answer_extra);
  }
  std::fprintf(out,
               R"({"title": "Conversation %d", "create_time": %.6f, "update_time": %.6f, "mapping": {%s}, "moderation_results": [], "current_node": "%s", "plugin_ids": null, "conversation_id": "conv-%08d", "conversation_template_id": null, "gizmo_id": null, "gizmo_type": null, "is_archived": false, "is_starred": null, "safe_urls": [], "blocked_urls": [], "default_model_slug": "gpt-4o", "conversation_origin": null, "voice": null, "async_status": null, "disabled_tool_ids": [], "is_do_not_remember": false, "memory_scope": "global_enabled", "sugar_item_id": null, "id": "conv-%08d"})",
               number, created, created + 1300.0, mapping.c_str(), ids[at - 1].c_str(), number, number);
}

void make_export() {
  std::string name = (fs::temp_directory_path() / "pemrik-bench-chat-XXXXXX").string();
  work = mkdtemp(name.data());
  exported = work / "export";
  drive_folder = work / "drive";
  fs::create_directories(exported);
  std::ofstream(exported / "user.json") << R"({"id": "user-bench", "email": "bench@example.com"})";
  std::mt19937 random(42);
  int number = 0;
  for (int part = 0; part < kParts; ++part) {
    const auto file = exported / fmt::format("conversations-{:03}.json", part);
    std::FILE* out = std::fopen(file.c_str(), "wb");
    std::fputc('[', out);
    for (bool first = true; std::ftell(out) < static_cast<long>(kPartBytes); first = false) {
      if (!first) std::fputs(", ", out);
      write_conversation(out, random, number++);
    }
    std::fputs("]\n", out);
    std::fclose(out);
  }
  std::printf("export: %d conversations in %d parts, %.0f MB\n", number, kParts,
              static_cast<double>(fs::file_size(exported / "conversations-000.json") * kParts) / 1e6);
}

pemrik_core::Result<pemrik_core::filing::Report> import_once() {
  auto drive = pemrik_core::Drive::open(drive_folder);
  if (!drive) return std::unexpected(drive.error());
  return pemrik_core::connectors::import(*drive, "chatgpt", exported, {"personal", std::nullopt});
}

// Runs this program's child mode in a fresh image and gives its peak resident memory.
double peak_megabytes(const std::vector<std::string>& arguments) {
  const auto run = bench_support::run_self(arguments);
  if (run.status != 0) {
    std::fprintf(stderr, "the measured child failed\n");
    std::exit(1);
  }
  return run.peak_megabytes;
}

// The child's side of `peak_megabytes`: true when this run is one of them.
bool run_child(int argc, char** argv) {
  if (argc < 3) return false;
  const std::string what = argv[1];
  if (what == "--child-import") {
    drive_folder = argv[2];
    exported = argv[3];
    auto report = import_once();
    if (!report) std::fprintf(stderr, "%s\n", report.error().message().c_str());
    std::exit(report ? 0 : 1);
  }
  if (what == "--child-reimport") {  // exits 2 when the import was not unchanged
    drive_folder = argv[2];
    exported = argv[3];
    auto report = import_once();
    if (!report) std::fprintf(stderr, "%s\n", report.error().message().c_str());
    std::exit(!report ? 1 : report->added + report->updated != 0 ? 2 : 0);
  }
  if (what == "--child-parse") {
    std::ifstream in(argv[2], std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto value = nlohmann::json::parse(text);
    std::exit(value.is_array() ? 0 : 1);
  }
  return false;
}

void reimport_and_jq(benchmark::State& state) {
  std::vector<std::string> jq = {"jq", "length"};
  for (int part = 0; part < kParts; ++part) jq.push_back((exported / fmt::format("conversations-{:03}.json", part)).string());
  std::vector<double> ours, theirs;
  const auto ours_once = [&] {
    const auto run = bench_support::run_self({"--child-reimport", drive_folder.string(), exported.string()});
    if (run.status == 0) ours.push_back(run.seconds);
    return run.status == 0;
  };
  const auto theirs_once = [&] {
    const auto run = bench_support::run_child_process(jq, true);
    if (run.status == 0) theirs.push_back(run.seconds);
    return run.status == 0;
  };
  int round = 0;
  for (auto _ : state) {
    const bool done = round++ % 2 == 0 ? ours_once() && theirs_once() : theirs_once() && ours_once();
    if (!done) {
      state.SkipWithError("the second import was not unchanged, or jq failed");
      return;
    }
  }
  reimport_seconds = bench_rounds::quartiles(ours);
  jq_seconds = bench_rounds::quartiles(theirs);
  state.counters["pemrik_s"] = reimport_seconds.median;
  state.counters["jq_s"] = jq_seconds.median;
}

}  // namespace

int main(int argc, char** argv) {
  if (run_child(argc, argv)) return 0;
  if (std::system("command -v jq >/dev/null") != 0) {
    std::fprintf(stderr, "jq is not installed; nothing to compare with\n");
    return 1;
  }
  make_export();
  if (auto made = pemrik_core::Drive::init(drive_folder); !made) {
    std::fprintf(stderr, "could not make a drive: %s\n", made.error().message().c_str());
    return 1;
  }
  const double import_peak = peak_megabytes({"--child-import", drive_folder.string(), exported.string()});
  const double parse_peak = peak_megabytes({"--child-parse", (exported / "conversations-000.json").string()});
  benchmark::RegisterBenchmark("chatgpt unchanged re-import, then jq length", reimport_and_jq)
      ->Iterations(5)
      ->Unit(benchmark::kSecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("unchanged re-import %.2f s (%.2f-%.2f), jq length %.2f s (%.2f-%.2f), medians of 5 rounds, %s: %.2f "
              "times jq's time\n",
              reimport_seconds.median, reimport_seconds.low, reimport_seconds.high, jq_seconds.median, jq_seconds.low,
              jq_seconds.high, bench_rounds::load_now().c_str(), reimport_seconds.median / jq_seconds.median);
  std::printf("peak memory: first import %.0f MB, whole-file parse of one 100 MB part %.0f MB: %.2f of it\n",
              import_peak, parse_peak, import_peak / parse_peak);
  if (std::getenv("PEMRIK_BENCH_KEEP")) std::printf("kept the export and the drive in %s\n", work.c_str());
  else fs::remove_all(work);
  return 0;
}
