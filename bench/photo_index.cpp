// Photo indexing over a drive of generated 1600 × 1200 JPEGs (2,000 by default) with the
// stand-in photo model, beside libvips' own thumbnailer in the same run:
//   - a first catch-up (a preview, a vector and the details of every photo, from an empty
//     index) beside `vipsthumbnail --size 512` over the same files (goal: at most 2 times);
//   - a second catch-up over the unchanged drive (every photo hashed for its preview, nothing
//     embedded) beside `sha256sum` over the same files, spread by `xargs -P` over as many
//     processes as the catch-up hashes on threads (goal: at most 1.3 times).
// The runs of the four are interleaved; the ratios are of their median times.
//
//   bench_photo_index [--photos=N] [benchmark options]
//
// The drive and its photos are made in a temporary folder that is removed at the end.
#include "pemrik_core/drive.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/photos/indexing.hpp"

#include "pemrik_apple/picture.hpp"
#include "pemrik_embed/model_files.hpp"

#include "pemrik_embed_testing/stand_in_models.hpp"

#include "rounds.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <vips/vips.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

int photo_count = 2000;
// The catch-up walks the drive and hashes one photo at a time on its calling thread.
constexpr int kCatchUpHashingThreads = 1;
fs::path work_folder;
fs::path drive_root;
std::vector<std::string> photo_files;

// Stops the run without leaving its data behind.
[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "bench_photo_index: %s\n", what);
  std::error_code ignored;
  if (!work_folder.empty()) fs::remove_all(work_folder, ignored);
  std::exit(1);
}

// A photo-like picture: a gradient of its own colours with soft noise, so every file has
// other bytes and a realistic size.
void write_photo(const fs::path& file, int seed) {
  constexpr int kWidth = 1600, kHeight = 1200;
  std::mt19937 random(seed);
  std::vector<std::uint8_t> pixels(std::size_t(kWidth) * kHeight * 3);
  const int r = random() % 256, g = random() % 256, b = random() % 256;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      std::uint8_t* pixel = &pixels[(std::size_t(y) * kWidth + x) * 3];
      const int noise = int(random() % 24) - 12;
      pixel[0] = std::uint8_t(std::clamp(r + x * 64 / kWidth + noise, 0, 255));
      pixel[1] = std::uint8_t(std::clamp(g + y * 64 / kHeight + noise, 0, 255));
      pixel[2] = std::uint8_t(std::clamp(b + (x + y) * 32 / (kWidth + kHeight) + noise, 0, 255));
    }
  VipsImage* image = vips_image_new_from_memory(pixels.data(), pixels.size(), kWidth, kHeight, 3, VIPS_FORMAT_UCHAR);
  if (!image || vips_jpegsave(image, file.c_str(), "Q", 85, nullptr)) fail("a photo couldn't be written");
  g_object_unref(image);
}

void make_photos() {
  std::string pattern = (fs::temp_directory_path() / "pemrik-photo-index-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) fail("no temporary folder could be made");
  work_folder = pattern;
  drive_root = work_folder / "drive";
  auto drive = pemrik_core::Drive::create(drive_root);
  if (!drive) fail("the drive couldn't be made");
  (void)drive->edit_config([](pemrik_core::config::Config& settings) -> pemrik_core::Status {
    settings.features["photo_search"] = "on";
    return {};
  });
  fs::create_directories(drive_root / "persona/photos");
  for (int i = 0; i < photo_count; ++i) {
    const auto file = drive_root / "persona/photos" / fmt::format("IMG_{:05}.jpg", i);
    write_photo(file, i);
    photo_files.push_back(file.string());
  }
}

// Runs a program and waits for it, its input from `input` when given and its output nowhere.
void run_peer(std::vector<std::string> words, const fs::path& input = {}) {
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  if (!input.empty()) posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
  pid_t child;
  if (posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0) fail("a peer couldn't be started");
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("a peer failed");
}

// Runs a program over every photo, all of them named on its command line.
void run_over_photos(std::vector<std::string> words) {
  for (const auto& file : photo_files) words.push_back(file);
  run_peer(std::move(words));
}

void catch_up(benchmark::State& state, bool fresh) {
  const auto drive = *pemrik_core::Drive::open(drive_root);
  for (auto _ : state) {
    if (fresh) {
      state.PauseTiming();
      fs::remove_all(drive_root / ".pemrik/index");
      fs::remove_all(drive_root / ".pemrik/previews");
      state.ResumeTiming();
    }
    pemrik_core::filing::Report report;
    if (!pemrik_core::photos::catch_up(drive, report)) fail("the catch-up failed");
    if (fresh && report.photos_indexed != std::uint64_t(photo_count)) fail("the catch-up missed photos");
    if (!fresh && report.photos_indexed != 0) fail("the second catch-up indexed photos again");
  }
}

void pemrik_catch_up(benchmark::State& state) { catch_up(state, true); }
void vipsthumbnail(benchmark::State& state) {
  const fs::path out = work_folder / "thumbnails";
  fs::create_directories(out);
  for (auto _ : state) run_over_photos({"vipsthumbnail", "--size", "512", "-o", (out / "%s.jpg").string()});
  fs::remove_all(out);
}
void pemrik_second_catch_up(benchmark::State& state) {
  // From an index the first catch-up made.
  if (!pemrik_core::photos::index_exists(drive_root)) {
    pemrik_core::filing::Report report;
    (void)pemrik_core::photos::catch_up(*pemrik_core::Drive::open(drive_root), report);
  }
  catch_up(state, false);
}
// The photos' names split evenly over as many sha256sum processes as the catch-up hashes on.
void sha256sum(benchmark::State& state) {
  const fs::path names = work_folder / "photo-names";
  {
    std::ofstream list(names, std::ios::binary);
    for (const auto& file : photo_files) list << file << '\0';
  }
  const int each = (photo_count + kCatchUpHashingThreads - 1) / kCatchUpHashingThreads;
  for (auto _ : state)
    run_peer({"xargs", "-0", "-P", std::to_string(kCatchUpHashingThreads), "-n", std::to_string(std::max(each, 1)),
              "sha256sum"},
             names);
  fs::remove(names);
}

BENCHMARK(pemrik_catch_up)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(vipsthumbnail)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(pemrik_second_catch_up)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(sha256sum)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The usual table, then the two ratios of the median rounds.
class RatioReporter : public bench_rounds::MedianReporter {
public:
  void Finalize() override {
    MedianReporter::Finalize();
    const auto ratio = [&](const char* ours, const char* theirs, double goal) {
      const double a = median(ours), b = median(theirs);
      if (a > 0 && b > 0) std::printf("%s / %s: %.2f (goal: at most %.1f)\n", ours, theirs, a / b, goal);
    };
    ratio("pemrik_catch_up", "vipsthumbnail", 2.0);
    ratio("pemrik_second_catch_up", "sha256sum", 1.3);
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args{argv[0]};
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument.starts_with("--photos=")) photo_count = std::stoi(std::string(argument.substr(9)));
    else args.push_back(argv[i]);
  }
  pemrik_apple::picture::start_vips();
  ::setenv("XDG_CACHE_HOME", pemrik_embed::testing::stand_in_root().c_str(), 1);
  pemrik_embed::use_catalogue(pemrik_embed::testing::stand_in_catalogue("photo-colors", "faces-fixed"));
  make_photos();
  fmt::print("{} photos of 1600 x 1200 in {}\n", photo_count, drive_root.string());
  RatioReporter reporter;
  bench_rounds::run_in_rounds(static_cast<int>(args.size()), args.data(), reporter, 3, 0.1);
  std::error_code ignored;
  fs::remove_all(work_folder, ignored);
  return 0;
}
