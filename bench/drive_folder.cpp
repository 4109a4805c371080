// A Drive screen folder of 2,000 photos as the desktop's commands answer it: `list`,
// `storage_modes` with totals, and every `photo_preview` of the folder through the
// dispatcher, beside `ls -l` of the folder and `cat` of the cached previews. Prints each
// time against its peer's; the goal is at most 3 times.
#include "pemrik_core/drive.hpp"
#include "pemrik_core/photos/previews.hpp"
#include "pemrik_core/vpath.hpp"

#include "desktop_commands.hpp"
#include "rounds.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kPhotos = 2000;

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

template <typename Work>
void with_desktop(benchmark::State& state, Work work) {
  bench_desktop::Desktop desktop(drive_root());
  for (auto _ : state)
    if (!work(desktop)) state.SkipWithError("a command failed");
}

void list(benchmark::State& state) {
  with_desktop(state, [](bench_desktop::Desktop& desktop) { return !desktop.call("list", R"({"path":"/photos/trip"})").empty(); });
}

void storage_modes(benchmark::State& state) {
  with_desktop(state, [](bench_desktop::Desktop& desktop) {
    return !desktop.call("storage_modes", R"({"scope":"/photos/trip","totals":true})").empty();
  });
}

void photo_previews(benchmark::State& state) {
  with_desktop(state, [](bench_desktop::Desktop& desktop) {
    for (int i = 0; i < kPhotos; ++i) {
      const auto body = desktop.call("photo_preview", fmt::format(R"({{"path":"/photos/trip/IMG_{:04}.jpg"}})", i));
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
  std::error_code ignored;
  fs::remove_all(drive_root().parent_path(), ignored);
  return 0;
}
