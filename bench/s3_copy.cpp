// The bucket client's uploads beside rclone's, in one run, sides interleaved: 1,000 sealed
// objects of 1 MiB put one after another into the S3 test server (s3rver on loopback) and
// then listed, beside `rclone copy --transfers 1` of the same bytes to the same server (an
// s3 remote set up by environment). Both sides are child processes of this program, the
// order turned round every round; objects are removed between rounds. Prints each side's
// median with its quartiles, the ratio of the medians and the load.
#include "pemrik_core/cloud_store/keys.hpp"
#include "pemrik_core/cloud_store/manifest.hpp"
#include "pemrik_sync/s3/s3.hpp"

#include "rounds.hpp"
#include "support.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
namespace cloud_store = pemrik_core::cloud_store;
namespace s3 = pemrik_sync::s3;

namespace {

constexpr int kObjects = 1'000;
constexpr std::size_t kObjectSize = std::size_t{1} << 20;
constexpr int kRounds = 5;

fs::path work;
pid_t server = -1;

// Stops the server and removes the run's folder however the run ends.
struct CleanUp {
  ~CleanUp() {
    if (server > 0) {
      ::kill(server, SIGTERM);
      ::waitpid(server, nullptr, 0);
    }
    std::error_code ignored;
    if (!work.empty()) fs::remove_all(work, ignored);
  }
} clean_up;

void stop(const std::string& why) {
  std::fprintf(stderr, "failed: %s\n", why.c_str());
  std::exit(1);
}

int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

bool accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

void start_server(int port) {
  std::vector<std::string> words = {"node", S3RVER_SCRIPT, "-d", (work / "server").string(), "-a", "127.0.0.1",
                                    "-p", std::to_string(port), "--silent", "--configure-bucket", "pemrik-test"};
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  ::setenv("NODE_OPTIONS", "--openssl-legacy-provider", 1);
  if (::posix_spawnp(&server, "node", nullptr, nullptr, argv.data(), environ) != 0) stop("node s3rver");
  for (int i = 0; i < 400 && !accepts(port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (!accepts(port)) stop("s3rver did not start");
}

pemrik_core::config::StorageSettings settings_for(const std::string& endpoint) {
  pemrik_core::config::StorageSettings settings;
  settings.endpoint = endpoint;
  settings.region = "us-east-1";
  settings.bucket = "pemrik-test";
  return settings;
}

// The measured side, in a child: puts every object of the folder under the drive's id, one
// after another, then lists them.
int put_all(const fs::path& objects, const std::string& endpoint, const std::string& drive) {
  auto store = s3::S3::create(settings_for(endpoint), {"S3RVER", "S3RVER"}, drive);
  if (!store) stop(store.error().message());
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator(objects)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (auto put = store->put(entry.path().filename().string(), bytes); !put) stop(put.error().message());
    ++count;
  }
  auto listed = store->inventory("");
  if (!listed || listed->size() != count) stop("our listing");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // `--child-put <objects> <endpoint> <drive id>`: the measured side.
  if (argc == 5 && std::string(argv[1]) == "--child-put") return put_all(argv[2], argv[3], argv[4]);
  char folder[] = "/tmp/bench-s3-XXXXXX";
  if (::mkdtemp(folder) == nullptr) stop("a temporary folder");
  work = folder;
  fs::create_directories(work / "server");
  fs::create_directories(work / "objects");

  // The sealed objects, named as the cloud copy names them; rclone copies the same files.
  const cloud_store::Key master = *cloud_store::new_key();
  const cloud_store::Key sealing = *cloud_store::derive_key(master, cloud_store::kSealingLabel);
  const cloud_store::Key naming = *cloud_store::derive_key(master, cloud_store::kNamingLabel);
  std::vector<std::string> names;
  std::string plain(kObjectSize - cloud_store::kSealOverhead, '\0');
  for (int i = 0; i < kObjects; ++i) {
    std::snprintf(plain.data(), plain.size(), "object %d", i);
    const std::string name = cloud_store::content_name(naming, plain);
    std::ofstream(work / "objects" / name, std::ios::binary) << *cloud_store::seal_content(sealing, name, plain);
    names.push_back(name);
  }

  const int port = free_port();
  start_server(port);
  const std::string endpoint = "http://127.0.0.1:" + std::to_string(port);
  ::setenv("RCLONE_CONFIG_BENCHS3_TYPE", "s3", 1);
  ::setenv("RCLONE_CONFIG_BENCHS3_PROVIDER", "Other", 1);
  ::setenv("RCLONE_CONFIG_BENCHS3_ACCESS_KEY_ID", "S3RVER", 1);
  ::setenv("RCLONE_CONFIG_BENCHS3_SECRET_ACCESS_KEY", "S3RVER", 1);
  ::setenv("RCLONE_CONFIG_BENCHS3_ENDPOINT", endpoint.c_str(), 1);
  ::setenv("RCLONE_CONFIG_BENCHS3_REGION", "us-east-1", 1);
  ::setenv("RCLONE_CONFIG_BENCHS3_FORCE_PATH_STYLE", "true", 1);
  // The server is plain http on loopback; rclone's S3 client cannot take a CA bundle from the
  // environment at all.
  ::unsetenv("AWS_CA_BUNDLE");

  std::map<std::string, std::vector<double>> seconds;
  const auto ours_once = [&] {
    const std::string drive = *cloud_store::new_drive_id();
    const auto run = bench_support::run_self({"--child-put", (work / "objects").string(), endpoint, drive});
    if (run.status != 0) stop("our copy");
    seconds["pemrik"].push_back(run.seconds);
    auto store = s3::S3::create(settings_for(endpoint), {"S3RVER", "S3RVER"}, drive);
    if (!store) stop(store.error().message());
    for (const auto& name : names) (void)store->remove(name);
  };
  const auto theirs_once = [&](int round) {
    const std::string target = "benchs3:pemrik-test/rclone-" + std::to_string(round);
    const auto run = bench_support::run_child_process(
        {"rclone", "copy", "-q", "--transfers", "1", (work / "objects").string(), target}, true);
    if (run.status != 0) stop("rclone copy");
    seconds["rclone"].push_back(run.seconds);
    if (bench_support::run_child_process({"rclone", "purge", "-q", target}, true).status != 0) stop("rclone purge");
  };
  for (int round = 0; round < kRounds; ++round) bench_rounds::in_turn(round, ours_once, [&] { theirs_once(round); });
  const auto ours = bench_rounds::quartiles(seconds["pemrik"]);
  const auto theirs = bench_rounds::quartiles(seconds["rclone"]);
  std::printf("1,000 sealed 1 MiB objects put and listed (%d rounds, %s): pemrik %.2f s (%.2f-%.2f), rclone copy "
              "--transfers 1 %.2f s (%.2f-%.2f)\n",
              kRounds, bench_rounds::load_now().c_str(), ours.median, ours.low, ours.high, theirs.median, theirs.low,
              theirs.high);
  std::printf("ratio of the medians (pemrik / rclone, goal at most 1): %.2f\n", ours.median / theirs.median);
  return 0;
}
