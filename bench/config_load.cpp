// Every tool call reads the drive's settings afresh, so loading them must stay cheap. This
// measures loading and validating a settings file of 50 vaults and 50 AI apps beside parsing
// the same text with toml++ alone; the ratio is what the mapping and the rules cost.
#include "pemrik_core/config/config.hpp"

#include "rounds.hpp"

#include <benchmark/benchmark.h>
#include <toml++/toml.h>

#include <cstdio>

#include <cstdlib>
#include <string>

namespace {

const std::string& settings_text() {
  // The text is built on the first call and kept for the whole run. Each benchmark calls this
  // before its timing loop, so building is never timed and all of them work on identical bytes.
  static const std::string text = [] {
    using namespace pemrik_core::config;
    Config config;
    for (int i = 0; i < 50; ++i) {
      const std::string id = "vault-" + std::to_string(i);
      config.vault.push_back(VaultDef{.icon = "folder", .description = "The vault number " + std::to_string(i),
                                      .id = id, .name = "Vault " + std::to_string(i), .isolated = i % 2 == 0});
      ClientDef app;
      app.id = "app-" + std::to_string(i);
      app.name = "App " + std::to_string(i);
      // Each app reaches its own vault and the next one. The modulo wraps at the end, so app-49
      // gets /vault-49 and /vault-0 and no path names a vault that was not made above.
      app.allow = {"/" + id, "/vault-" + std::to_string((i + 1) % 50)};
      app.deny = {"/" + id + "/private"};
      app.write = {"/" + id};
      app.notes = "/" + id + "/notes";
      app.key_sha256 = std::string(64, 'a');
      config.client.push_back(app);
    }
    // These stay below the 50 vaults, so each connection and link points at a vault that exists.
    for (int i = 0; i < 10; ++i) {
      Connection connection;
      connection.provider = "google";
      connection.account = "person" + std::to_string(i) + "@example.com";
      connection.vault = "vault-" + std::to_string(i);
      connection.services = {"gmail", "drive", "calendar"};
      connection.since = "2025-01-31";
      connection.live = {"gmail"};
      connection.recent_days = 30;
      config.connection.push_back(connection);
      config.link.push_back(Link{LinkKind::Folder, "vault-" + std::to_string(i), "Folder", "~/Folder", std::nullopt});
    }
    config.ai = AiSettings{};
    config.web = WebSettings{true};
    config.features = {{"face_search", "on"}};
    auto written = config.to_toml();
    // Reading the text back here stops the run if the settings are rejected; otherwise the loops
    // below would time a failed parse.
    if (!written || !Config::parse(*written)) std::abort();
    return *written;
  }();
  return text;
}

void LoadAndValidate(benchmark::State& state) {
  const std::string& text = settings_text();
  for (auto _ : state) {
    auto config = pemrik_core::config::Config::parse(text);
    // Nothing reads the result, so this keeps the compiler from dropping the work being measured.
    benchmark::DoNotOptimize(config);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(LoadAndValidate);

void TomlPlusPlusAlone(benchmark::State& state) {
  const std::string& text = settings_text();
  for (auto _ : state) {
    auto table = toml::parse(text);
    benchmark::DoNotOptimize(table);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(TomlPlusPlusAlone);

void WriteSettings(benchmark::State& state) {
  // Parsed once outside the loop, so only the writing is timed.
  auto config = pemrik_core::config::Config::parse(settings_text());
  for (auto _ : state) {
    auto text = config->to_toml();
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(WriteSettings);

}  // namespace

int main(int argc, char** argv) {
  bench_rounds::MedianReporter reporter;
  bench_rounds::run_in_rounds(argc, argv, reporter, 7, 0.2);
  // The names must match the functions registered with BENCHMARK above.
  const double ours = reporter.median("LoadAndValidate"), theirs = reporter.median("TomlPlusPlusAlone");
  // Both medians must be positive, which also rules out dividing by zero. They are in nanoseconds,
  // so 250,000 prints as 250.0 us.
  if (ours > 0 && theirs > 0)
    std::printf("load and validate %.1f us, toml++ alone %.1f us: %.2f times toml++'s time\n", ours / 1e3,
                theirs / 1e3, ours / theirs);
  return 0;
}
