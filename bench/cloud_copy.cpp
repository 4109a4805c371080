// The cloud copy's upload beside two backup tools, in one run, the sides taking turns over
// three rounds in a new order each round and compared by their medians: 1 GB of random data
// in 10,000 files pushed to an empty stand-in folder by the cloud driver, beside `restic
// backup` into a new local repository and `rclone copy` to a crypt remote over a local folder
// (both set up by environment, all on the same file system, page cache warm, nothing left
// unwritten before each side); a second push and a sync without changes beside restic's
// second backup. Last, sealing on one core (the snapshot's work per 4 MiB piece: the file's
// SHA-256, the piece's name by HMAC, AES-256-GCM and the SHA-256 of the sealed bytes) beside
// what `openssl speed` gives for AES-256-GCM and SHA-256 on 4 MiB blocks. Prints each ratio.
#include "pemrik_core/cloud_store/keys.hpp"
#include "pemrik_core/cloud_store/manifest.hpp"

#include "rounds.hpp"
#include "support.hpp"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
namespace cloud_store = pemrik_core::cloud_store;

namespace {

// 10,000 files of 100 kB: 1 GB; PEMRIK_BENCH_FILES makes fewer for a trial run.
const int kFiles = std::getenv("PEMRIK_BENCH_FILES") ? std::atoi(std::getenv("PEMRIK_BENCH_FILES")) : 10'000;
constexpr std::size_t kFileSize = 100'000;
// Rounds of the sides; --benchmark_repetitions=N on the command line gives another count.
constexpr int kRounds = 3;

fs::path work;

// Removes the run's temporary folder however the run ends: a normal end, a failed command
// (std::exit runs static destructors) or an early return from main.
struct RemoveWork {
  ~RemoveWork() {
    std::error_code ignored;
    if (!work.empty()) fs::remove_all(work, ignored);
  }
} remove_work;
std::vector<double> sealing_rates;  // bytes per second on one core, one for each round

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Runs a command and answers how long it took; stops the run when it fails. What earlier
// sides (and other programs) left unwritten is flushed first, untimed, so a side that flushes
// its own work to disk does not also wait for theirs.
double timed(const std::string& command) {
  if (std::system("sync") != 0) std::fprintf(stderr, "sync failed\n");
  const auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void run(const std::string& command) { (void)timed(command); }

void make_drive() {
  const fs::path drive = work / "drive";
  fs::create_directories(drive / ".pemrik");
  std::ofstream(drive / ".pemrik" / "config.toml") << "version = 1\n";
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  std::string bytes(kFileSize, '\0');
  for (int f = 0; f < kFiles; ++f) {
    for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
      state += 0x9E3779B97F4A7C15ull;  // splitmix64
      std::uint64_t z = state;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      z ^= z >> 31;
      std::memcpy(bytes.data() + i, &z, 8);
    }
    const fs::path folder = drive / "files" / ("folder" + std::to_string(f / 100));
    if (f % 100 == 0) fs::create_directories(folder);
    std::ofstream(folder / ("file" + std::to_string(f) + ".bin"), std::ios::binary) << bytes;
  }
}

// What the later sides need in place, kept by the sides that make or replace it: a store
// with a push (and the drive's record of it), a restic repository with a backup, a sync
// after the last first push.
bool store_pushed = false, restic_backed_up = false, synced = false;

std::string cloud_driver(const std::string& verb) {
  return std::string(PEMRIK_CLOUD_DRIVER) + " " + verb + " --drive " + quoted(work / "drive") + " --store " +
         quoted(work / "store") + " --key-file " + quoted(work / "key.txt");
}
std::string restic_backup() {
  return "restic backup -q -r " + quoted(work / "restic") + " " + quoted(work / "drive" / "files");
}

// An empty store and a drive with no record of an earlier push; an empty restic repository.
void empty_store() {
  fs::remove_all(work / "store");
  fs::remove(work / "drive" / ".pemrik" / "cloud.json");
}
void empty_repository() {
  fs::remove_all(work / "restic");
  run("restic init -q -r " + quoted(work / "restic") + " >/dev/null");
}

void push(benchmark::State& state) {
  for (auto _ : state) {
    empty_store();
    state.SetIterationTime(timed(cloud_driver("push")));
    store_pushed = true;
    synced = false;
  }
}

void restic(benchmark::State& state) {
  for (auto _ : state) {
    empty_repository();
    state.SetIterationTime(timed(restic_backup()));
    restic_backed_up = true;
  }
}

void rclone(benchmark::State& state) {
  for (auto _ : state) {
    fs::remove_all(work / "rclone");
    fs::create_directories(work / "rclone");
    state.SetIterationTime(timed("rclone copy -q " + quoted(work / "drive" / "files") + " benchcrypt:"));
  }
}

// An untimed first push when no side has made one yet, or when a sync has since made the
// store a synced copy (which push would hand to sync).
void have_push() {
  if (store_pushed && !synced) return;
  empty_store();
  run(cloud_driver("push"));
  store_pushed = true;
  synced = false;
}

// A push with nothing changed since the last one.
void second_push(benchmark::State& state) {
  for (auto _ : state) {
    have_push();
    state.SetIterationTime(timed(cloud_driver("push")));
  }
}

void second_restic(benchmark::State& state) {
  for (auto _ : state) {
    if (!restic_backed_up) {
      empty_repository();
      run(restic_backup());
      restic_backed_up = true;
    }
    state.SetIterationTime(timed(restic_backup()));
  }
}

// A sync with nothing changed on either side since the last one.
void quiet_sync(benchmark::State& state) {
  for (auto _ : state) {
    if (!store_pushed) have_push();
    if (!synced) run(cloud_driver("sync"));
    synced = true;
    state.SetIterationTime(timed(cloud_driver("sync")));
  }
}

// What one core seals per second: the snapshot's work for each 4 MiB piece.
void sealing(benchmark::State& state) {
  const cloud_store::Key master = *cloud_store::new_key();
  const cloud_store::Key sealing_key = *cloud_store::derive_key(master, cloud_store::kSealingLabel);
  const cloud_store::Key naming_key = *cloud_store::derive_key(master, cloud_store::kNamingLabel);
  std::string piece(cloud_store::kPieceSize, '\0');
  for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<char>(i * 131 + (i >> 12));
  EVP_MD_CTX* file_digest = EVP_MD_CTX_new();
  EVP_DigestInit_ex(file_digest, EVP_sha256(), nullptr);
  double total = 0;
  for (auto _ : state) {
    piece[0]++;
    const auto start = std::chrono::steady_clock::now();
    EVP_DigestUpdate(file_digest, piece.data(), piece.size());
    const std::string name = cloud_store::content_name(naming_key, piece);
    auto sealed = cloud_store::seal_content(sealing_key, name, piece);
    const cloud_store::Object made = cloud_store::object(name, *sealed);
    benchmark::DoNotOptimize(made);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  EVP_MD_CTX_free(file_digest);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(piece.size()));
  sealing_rates.push_back(static_cast<double>(state.iterations()) * static_cast<double>(piece.size()) / total);
}

// openssl speed's rate for one algorithm on 4 MiB blocks, in bytes per second.
double openssl_rate(const std::string& algorithm) {
  FILE* pipe = ::popen(("openssl speed -evp " + algorithm + " -bytes 4194304 -seconds 2 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return 0;
  char line[512];
  double rate = 0;
  while (std::fgets(line, sizeof line, pipe)) {
    char name[128];
    double thousands = 0;
    if (std::sscanf(line, "%127s %lfk", name, &thousands) == 2) rate = thousands * 1000;
  }
  ::pclose(pipe);
  return rate;
}

}  // namespace

int main(int argc, char** argv) {
  for (const char* tool : {"restic", "rclone", "openssl"})
    if (std::system(("command -v " + std::string(tool) + " >/dev/null").c_str()) != 0) {
      std::fprintf(stderr, "%s is not installed; nothing to compare with\n", tool);
      return 1;
    }
  std::string pattern = (fs::temp_directory_path() / "pemrik-cloud-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  work = pattern;
  ::setenv("RESTIC_PASSWORD", "bench passphrase", 1);
  ::setenv("RCLONE_CONFIG_BENCHCRYPT_TYPE", "crypt", 1);
  ::setenv("RCLONE_CONFIG_BENCHCRYPT_REMOTE", (work / "rclone").c_str(), 1);
  FILE* obscure = ::popen("rclone obscure 'bench passphrase'", "r");
  char obscured[256] = {};
  if (obscure == nullptr || std::fgets(obscured, sizeof obscured, obscure) == nullptr) return 1;
  ::pclose(obscure);
  std::string password = obscured;
  while (!password.empty() && (password.back() == '\n' || password.back() == '\r')) password.pop_back();
  ::setenv("RCLONE_CONFIG_BENCHCRYPT_PASSWORD", password.c_str(), 1);
  std::ofstream(work / "key.txt") << cloud_store::recovery_key(*cloud_store::new_key()) << "\n";

  make_drive();
  run("cat " + quoted(work / "drive" / "files") + "/*/* > /dev/null");  // a warm page cache for every side

  using Side = void (*)(benchmark::State&);
  for (const auto& [name, side] : {std::pair<const char*, Side>{"push", push}, {"restic", restic}, {"rclone", rclone},
                                   {"second_push", second_push}, {"second_restic", second_restic},
                                   {"quiet_sync", quiet_sync}})
    benchmark::RegisterBenchmark(name, side)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
  benchmark::RegisterBenchmark("sealing/4 MiB pieces", sealing)->Unit(benchmark::kMillisecond)->MinTime(2.0);
  bench_rounds::MedianReporter reporter;
  bench_rounds::run_in_rounds(argc, argv, reporter, kRounds, 0.1);

  const auto median = [&](const char* side) { return reporter.median(side); };
  const double push = median("push"), restic = median("restic"), rclone = median("rclone");
  std::printf("first copy of %.0f MB in %d files, medians of %d rounds: push %.2f s, restic %.2f s, rclone crypt "
              "%.2f s\n",
              kFiles * static_cast<double>(kFileSize) / 1e6, kFiles, kRounds, push, restic, rclone);
  std::printf("  push takes %.2f times restic's time and %.2f times rclone's\n", push / restic, push / rclone);
  const double second = median("second_push"), second_restic = median("second_restic");
  std::printf("second push %.2f s, restic's second backup %.2f s: %.2f times; a sync without changes %.2f s\n",
              second, second_restic, second / second_restic, median("quiet_sync"));
  const double gcm = openssl_rate("aes-256-gcm"), sha = openssl_rate("sha256");
  const double bound = 1.0 / (1.0 / gcm + 3.0 / sha);
  const double rate = bench_support::median(sealing_rates);
  std::printf("sealing on one core %.0f MB/s; openssl AES-256-GCM %.0f MB/s, SHA-256 %.0f MB/s, so one GCM and "
              "three SHA-256 passes %.0f MB/s: %.0f %% of that bound\n",
              rate / 1e6, gcm / 1e6, sha / 1e6, bound / 1e6, 100 * rate / bound);
  return 0;
}
