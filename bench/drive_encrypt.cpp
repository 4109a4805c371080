// Encrypting a drive of 20,000 files and 1 GB (made here: notes, mail, photos and a few large
// files in vault folders, random bytes so nothing compresses) with the drive lock, beside a
// script doing the same with the tools alone: `gocryptfs -init`, a mount, `cp -a`, two
// `find | wc -l`, `du -sb` and the unmount. The two sides take turns, each from the same plain
// drive, and both keep gocryptfs's own key-stretching cost. Prints the lock's time as a ratio
// of the script's (the goal: at most 1.15). Everything it makes is removed at the end.
#include "pemrik_lock/lock.hpp"
#include "pemrik_lock/places.hpp"
#include "pemrik_lock_testing/lock_testing.hpp"
#include "pemrik_secrets_testing/memory_secrets.hpp"

#include "pemrik_core/drive.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 20'000;
constexpr std::uint64_t kBytes = 1'000'000'000;

fs::path work;   // the benchmark's temporary folder
fs::path drive;  // the plain drive both sides start from
double lock_seconds = 0, script_seconds = 0;

// Sizes as a drive holds them: most files small, some photos, a few large recordings; the
// sum is kBytes.
std::vector<std::uint64_t> file_sizes() {
  std::mt19937_64 random(21);
  std::vector<std::uint64_t> sizes(kFiles);
  double total = 0;
  for (auto& size : sizes) {
    const auto kind = random() % 100;
    const double weight = kind < 80 ? 1.0 + random() % 8 : kind < 99 ? 40.0 + random() % 80 : 2000.0 + random() % 2000;
    size = static_cast<std::uint64_t>(weight * 1000);
    total += static_cast<double>(size);
  }
  std::uint64_t sum = 0;
  for (auto& size : sizes) {
    size = static_cast<std::uint64_t>(static_cast<double>(size) * static_cast<double>(kBytes) / total);
    sum += size;
  }
  sizes.back() += kBytes - sum;
  return sizes;
}

void make_drive() {
  std::string name = (fs::temp_directory_path() / "pemrik-bench-encrypt-XXXXXX").string();
  work = mkdtemp(name.data());
  drive = work / "Pemrik";
  if (auto made = pemrik_core::Drive::init(drive); !made) {
    std::fprintf(stderr, "could not make a drive: %s\n", made.error().message().c_str());
    std::exit(1);
  }
  std::mt19937_64 random(7);
  std::vector<std::uint64_t> block(1 << 17);
  for (auto& word : block) word = random();
  const auto sizes = file_sizes();
  const char* vaults[] = {"persona", "work", "mail", "photos"};
  for (int i = 0; i < kFiles; ++i) {
    const fs::path folder = drive / vaults[i % 4] / fmt::format("{:03}", i % 200);
    fs::create_directories(folder);
    std::FILE* out = std::fopen((folder / fmt::format("item-{:05}.md", i)).c_str(), "wb");
    for (std::uint64_t left = sizes[i]; left > 0;) {
      const std::size_t piece = std::min<std::uint64_t>(left, block.size() * sizeof(std::uint64_t));
      // A different start in the block for each file keeps the files apart.
      const std::size_t start = (static_cast<std::size_t>(i) * 8191) % (block.size() * 8 - piece + 1);
      std::fwrite(reinterpret_cast<const char*>(block.data()) + start, 1, piece, out);
      left -= piece;
    }
    std::fclose(out);
  }
  std::printf("drive: %d files, %.2f GB\n", kFiles, static_cast<double>(kBytes) / 1e9);
}

// Puts the plain drive back where it was after the lock encrypted it.
bool undo_encryption(const pemrik_lock::Encrypted& done) {
  const auto at = pemrik_lock::places(drive);
  if (std::system(fmt::format("fusermount3 -u '{}'", drive.string()).c_str()) != 0) return false;
  std::error_code failed;
  fs::remove(drive, failed);
  fs::rename(done.plain_copy, drive, failed);
  fs::permissions(drive, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec, failed);
  fs::remove_all(at.image, failed);
  return !failed;
}

fs::path script_cipher() { return work / "script.cipher"; }
fs::path script_mount() { return work / "script.mount"; }

// What the script does; removing its image afterwards is not part of it, as the lock's undoing
// is not part of the lock's time.
std::string script() {
  return fmt::format(
      "set -e; mkdir -m 700 '{1}' '{2}'; printf '%s' \"$PEMRIK_BENCH_KEY\" | gocryptfs -init -q -passfile /dev/stdin '{1}';"
      " printf '%s' \"$PEMRIK_BENCH_KEY\" | gocryptfs -q -passfile /dev/stdin '{1}' '{2}' 2>/dev/null;"
      " cp -a -T '{0}' '{2}'; find '{0}' -type f | wc -l > /dev/null; find '{2}' -type f | wc -l > /dev/null;"
      " du -sb '{0}' '{2}' > /dev/null; fusermount3 -u '{2}'",
      drive.string(), script_cipher().string(), script_mount().string());
}

void lock_and_script(benchmark::State& state) {
  const std::string tools = script();
  ::setenv("PEMRIK_BENCH_KEY", "0123-4567-89AB-CDEF-0123-4567-89AB-CDEF-0123-4567-89AB-CDEF", 1);
  pemrik_secrets::testing::MemorySecrets secrets;
  double ours = 0, theirs = 0;
  // Each side starts with nothing of the other's left to write back to the disk.
  auto ours_once = [&]() -> std::optional<std::string> {
    ::sync();
    const auto start = std::chrono::steady_clock::now();
    auto done = pemrik_lock::encrypt(drive, secrets);
    ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!done) return done.error().message();
    if (!undo_encryption(*done)) return "the plain drive could not be put back";
    return std::nullopt;
  };
  auto theirs_once = [&]() -> std::optional<std::string> {
    ::sync();
    const auto start = std::chrono::steady_clock::now();
    if (std::system(tools.c_str()) != 0) return "the script failed";
    theirs += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::error_code ignored;
    fs::remove_all(script_cipher(), ignored);
    fs::remove(script_mount(), ignored);
    return std::nullopt;
  };
  bool ours_first = true;
  for (auto _ : state) {
    // The sides swap places each round, so neither always runs after the other's clean-up.
    auto failed = ours_first ? ours_once() : theirs_once();
    if (!failed) failed = ours_first ? theirs_once() : ours_once();
    if (failed) {
      state.SkipWithError(failed->c_str());
      return;
    }
    ours_first = !ours_first;
  }
  lock_seconds = ours / static_cast<double>(state.iterations());
  script_seconds = theirs / static_cast<double>(state.iterations());
  state.counters["lock_s"] = lock_seconds;
  state.counters["script_s"] = script_seconds;
}

}  // namespace

int main(int argc, char** argv) {
  if (auto why = pemrik_lock::testing::why_no_fuse()) {
    std::fprintf(stderr, "can't mount encrypted drives here: %s\n", why->c_str());
    return 1;
  }
  make_drive();
  benchmark::RegisterBenchmark("encrypt a drive, then the same with gocryptfs, cp, find and du", lock_and_script)
      ->Iterations(4)
      ->Unit(benchmark::kSecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("encrypt %.2f s, the tools' script %.2f s: %.2f times the script's time\n", lock_seconds,
              script_seconds, lock_seconds / script_seconds);
  pemrik_lock::testing::unmount_below(work);
  fs::remove_all(work);
  return 0;
}
