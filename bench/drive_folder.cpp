// A Drive screen folder of 2,000 photos as the desktop's commands answer it: `list`,
// `storage_modes` with totals, and every `photo_preview` of the folder through the
// dispatcher, beside `ls -l` of the folder and `cat` of the cached previews. Prints each
// time against its peer's; the goal is at most 3 times.
#include "pemrik_desktop/desktop.hpp"
#include "pemrik_desktop/dispatch.hpp"

#include "pemrik_core/drive.hpp"
#include "pemrik_core/photos/previews.hpp"
#include "pemrik_core/vpath.hpp"
#include "pemrik_sync_testing/memory_secrets.hpp"

#include "rounds.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kPhotos = 2000;

class NoWindow final : public pemrik_desktop::AppHandle {
public:
  std::expected<void, std::string> emit(std::string_view, std::string_view) override { return {}; }
  std::expected<void, std::string> set_title(std::string_view, std::string_view) override { return {}; }
};

// The drive, made once: 2,000 distinct photos (one picture with its own bytes after the end
// of its image data) in /photos/trip, each with its cached preview.
const fs::path& drive_root() {
  static const fs::path root = [] {
    std::string pattern = (fs::temp_directory_path() / "pemrik-bench-folder-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    const fs::path made = fs::path(pattern) / "Pemrik";
    if (!pemrik_core::Drive::create(made)) std::abort();
    auto drive = pemrik_core::Drive::open(made);
    if (!drive || !drive->add_vault("Photos")) std::abort();
    std::ifstream in(fs::path(PEMRIK_SOURCE_DIR) / "libs/pemrik-core/tests/data/photos/all.jpg", std::ios::binary);
    const std::string picture((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (picture.empty()) std::abort();
    fs::create_directories(made / "photos" / "trip");
    for (int i = 0; i < kPhotos; ++i) {
      const std::string name = fmt::format("IMG_{:04}.jpg", i);
      std::ofstream(made / "photos" / "trip" / name, std::ios::binary) << picture << fmt::format("photo {}", i);
      auto path = pemrik_core::vpath::parse("/photos/trip/" + name);
      if (!path || !pemrik_core::photos::make_preview(*drive, *path)) std::abort();
    }
    return made;
  }();
  return root;
}

std::string call(pemrik_desktop::Desktop& desktop, std::string_view name, std::string_view args) {
  std::promise<pemrik_desktop::Answer> answered;
  auto answer = answered.get_future();
  pemrik_desktop::dispatch(desktop, name, args, [&](pemrik_desktop::Answer reply) { answered.set_value(std::move(reply)); });
  auto reply = answer.get();
  return reply.ok() ? reply.body : "";
}

template <typename Work>
void with_desktop(benchmark::State& state, Work work) {
  NoWindow window;
  pemrik_desktop::Desktop::Options options(drive_root(), window);
  options.secrets = std::make_shared<pemrik_sync::testing::MemorySecrets>();
  pemrik_desktop::Desktop desktop(std::move(options));
  for (auto _ : state)
    if (!work(desktop)) state.SkipWithError("a command failed");
}

void list(benchmark::State& state) {
  with_desktop(state, [](pemrik_desktop::Desktop& desktop) { return !call(desktop, "list", R"({"path":"/photos/trip"})").empty(); });
}

void storage_modes(benchmark::State& state) {
  with_desktop(state, [](pemrik_desktop::Desktop& desktop) {
    return !call(desktop, "storage_modes", R"({"scope":"/photos/trip","totals":true})").empty();
  });
}

void photo_previews(benchmark::State& state) {
  with_desktop(state, [](pemrik_desktop::Desktop& desktop) {
    for (int i = 0; i < kPhotos; ++i) {
      const auto body = call(desktop, "photo_preview", fmt::format(R"({{"path":"/photos/trip/IMG_{:04}.jpg"}})", i));
      if (body.empty() || body == "null") return false;
    }
    return true;
  });
}

void shell(benchmark::State& state, const std::string& line) {
  for (auto _ : state)
    if (std::system(line.c_str()) != 0) state.SkipWithError("the peer failed");
}

void ls_folder(benchmark::State& state) { shell(state, "ls -l '" + (drive_root() / "photos" / "trip").string() + "' > /dev/null"); }
void cat_previews(benchmark::State& state) {
  shell(state, "cat '" + (drive_root() / ".pemrik" / "previews").string() + "'/* > /dev/null");
}

BENCHMARK(list)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(storage_modes)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ls_folder)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(photo_previews)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(cat_previews)->UseRealTime()->Unit(benchmark::kMillisecond);

// The usual table, then each of ours beside its peer, from the median rounds.
class RatioReporter : public bench_rounds::MedianReporter {
public:
  void Finalize() override {
    MedianReporter::Finalize();
    const std::pair<const char*, const char*> pairs[] = {
        {"list", "ls_folder"}, {"storage_modes", "ls_folder"}, {"photo_previews", "cat_previews"}};
    for (const auto& [ours, peer] : pairs) {
      const double time = median(ours);
      const double theirs = median(peer);
      if (time > 0 && theirs > 0)
        std::printf("%s: %.1f ms, %s %.1f ms: %.2f times its time\n", ours, time, peer, theirs, time / theirs);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  (void)drive_root();
  RatioReporter reporter;
  bench_rounds::run_in_rounds(argc, argv, reporter, 3, 0.5);
  return 0;
}
