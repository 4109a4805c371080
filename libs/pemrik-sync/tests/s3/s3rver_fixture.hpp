// The S3 test server (npm s3rver) behind the signature-checking front, started once for a
// test suite: s3rver on a free loopback port with the buckets "pemrik-test" and
// "pemrik-test.localhost" (virtual-host requests name the bucket in the host), the front on
// its own port. Both are stopped by their process ids.
#pragma once

#include "pemrik_sync/s3/s3.hpp"

#include "node_fake.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace pemrik_sync::testing {

// Serves as both the access key and the secret, for the front as well as for the stores made
// below.
inline constexpr std::string_view kS3rverKey = "S3RVER";

// A child process; its first output line, when asked for, is read as {"port": N}, else its
// output goes nowhere (a full pipe would stop it).
class Child {
public:
  // Blocks until the port line has come when reads_port is set, otherwise returns right after the
  // start. Failures are not thrown: they show as a pid of -1 or a port of 0.
  Child(std::vector<std::string> words, const std::vector<std::string>& environment, bool reads_port) {
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (reads_port)
      posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    else
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // The file actions run in the child, in the order added, before the program starts.
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // The child starts in the fakes folder, so relative paths in its arguments, such as
    // node_modules/s3rver, are resolved there.
    posix_spawn_file_actions_addchdir_np(&actions, fakes_folder().c_str());
    // The pointers lead into words, which is taken by value and so stays alive and writable until
    // the spawn. The list must end with a null pointer.
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    // The given entries stand before the inherited ones, so a lookup that stops at the first match
    // finds them.
    std::vector<std::string> variables(environment);
    for (char** entry = environ; *entry; ++entry) variables.emplace_back(*entry);
    // Filled only once variables is complete: growing that vector moves its strings and would
    // leave earlier pointers dangling.
    std::vector<char*> envp;
    for (auto& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    // posix_spawnp returns an error number and may leave the pid unset, so -1 is stored to keep
    // the destructor from signalling some other process.
    if (::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // The parent has closed its own write end by now, so a child that dies early gives end of file
    // here instead of a full wait.
    if (reads_port) {
      std::string line;
      // The limit of 20 seconds applies to each wait for more output, not to the whole loop.
      pollfd wait_for{out[0], POLLIN, 0};
      while (pid_ > 0 && line.find('\n') == std::string::npos && ::poll(&wait_for, 1, 20'000) > 0) {
        char buffer[256];
        const ssize_t got = ::read(out[0], buffer, sizeof buffer);
        if (got <= 0) break;
        line.append(buffer, static_cast<std::size_t>(got));
      }
      // With exceptions off, a missing or broken line gives a value that is not an object, and the
      // port stays 0.
      const auto parsed = nlohmann::json::parse(line, nullptr, false);
      if (parsed.is_object() && parsed.contains("port")) port_ = parsed["port"].get<int>();
    }
    ::close(out[0]);
  }
  // Waits after the signal until the child has ended, so that no zombie remains and its files are
  // no longer in use.
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  // A copy would signal and wait for the same process twice. This also rules out moving, which is
  // why S3rver builds its children in place.
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  int port() const { return port_; }
  pid_t pid() const { return pid_; }

private:
  pid_t pid_ = -1;
  int port_ = 0;
};

// A loopback port nothing listens on just now.
inline int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0 in the zeroed address, which asks the system to choose a free one;
  // getsockname then tells which.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// Tries one connection and drops it at once; used to see whether a server is up.
inline bool accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

// One line of the front's log.
struct Logged {
  std::string method;
  // Includes the query, so tests can look for partNumber= in it.
  std::string target;
  bool refused = false;
};

// Requests to the front's port are checked and logged; those to the server's port bypass both. The
// constructor does not report failure, so ask running() before use.
class S3rver {
public:
  explicit S3rver(const std::filesystem::path& folder) : folder_(folder) {
    std::filesystem::create_directories(folder_ / "data");
    // Chosen beforehand because the server's output is discarded and could not tell its port; the
    // front reports its own.
    server_port_ = free_port();
    server_.emplace(std::vector<std::string>{"node", "node_modules/s3rver/bin/s3rver.js", "-d", (folder_ / "data").string(),
                                             "-a", "127.0.0.1", "-p", std::to_string(server_port_), "--silent",
                                             "--configure-bucket", "pemrik-test", "--configure-bucket",
                                             "pemrik-test.localhost"},
                    std::vector<std::string>{"NODE_OPTIONS=--openssl-legacy-provider"}, false);
    // At most 200 tries with pauses of 50 ms, about 10 seconds. Running out of tries is noticed
    // later by running().
    for (int i = 0; i < 200 && !accepts(server_port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    front_.emplace(std::vector<std::string>{"/usr/bin/python3", std::string(PEMRIK_SYNC_SOURCE) + "/tests/scripts/s3_front.py",
                                            std::to_string(server_port_), log_file().string(), std::string(kS3rverKey),
                                            std::string(kS3rverKey)},
                   std::vector<std::string>{}, true);
  }

  bool running() const { return accepts(server_port_) && front_->port() > 0; }
  int front_port() const { return front_->port(); }
  int server_port() const { return server_port_; }
  std::filesystem::path log_file() const { return folder_ / "front.log"; }

  // Reads the file anew on each call, oldest request first, and skips lines that are not a JSON
  // object.
  std::vector<Logged> log() const {
    std::vector<Logged> out;
    std::ifstream in(log_file());
    for (std::string line; std::getline(in, line);) {
      auto value = nlohmann::json::parse(line, nullptr, false);
      if (value.is_object()) out.push_back({value["method"], value["target"], value["refused"]});
    }
    return out;
  }
  // Forgets what the front logged so far.
  void clear_log() const { std::ofstream(log_file(), std::ios::trunc); }

  pemrik_core::config::StorageSettings settings(
      std::string_view drive_id, pemrik_core::config::StorageAddressing addressing = pemrik_core::config::StorageAddressing::Path,
      std::string bucket = "pemrik-test") const {
    pemrik_core::config::StorageSettings value;
    value.location = pemrik_core::config::StorageLocation::Cloud;
    value.provider = pemrik_core::config::StorageProvider::S3;
    value.drive_id = std::string(drive_id);
    // Virtual-host addressing puts the bucket before the host name, as in pemrik-test.localhost,
    // which works with a name but not with an IP address.
    value.endpoint = addressing == pemrik_core::config::StorageAddressing::Path
                         ? "http://127.0.0.1:" + std::to_string(front_port())
                         : "http://localhost:" + std::to_string(front_port());
    value.region = "us-east-1";
    value.bucket = std::move(bucket);
    value.addressing = addressing;
    return value;
  }

  s3::S3 store(std::string_view drive_id,
               pemrik_core::config::StorageAddressing addressing = pemrik_core::config::StorageAddressing::Path,
               s3::Credentials credentials = {std::string(kS3rverKey), std::string(kS3rverKey)},
               std::string bucket = "pemrik-test") const {
    auto made = s3::S3::create(settings(drive_id, addressing, std::move(bucket)), std::move(credentials), drive_id);
    EXPECT_TRUE(made) << made.error().message();
    return std::move(*made);
  }

  // The aws tool against the front, with the server's keys; its output.
  std::string aws(const std::string& arguments) const {
    // The configuration files are replaced by /dev/null so that the user's own aws profiles cannot
    // change the result. The command goes through the shell, which splits and expands the
    // arguments.
    const std::string command = "AWS_ACCESS_KEY_ID=S3RVER AWS_SECRET_ACCESS_KEY=S3RVER AWS_DEFAULT_REGION=us-east-1 "
                                "AWS_CONFIG_FILE=/dev/null AWS_SHARED_CREDENTIALS_FILE=/dev/null /usr/bin/aws "
                                "--endpoint-url http://127.0.0.1:" + std::to_string(front_port()) + " " + arguments;
    // Collects standard output only; if the tool fails to start, the result is empty.
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
      char buffer[4096];
      while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, got);
      ::pclose(pipe);
    }
    return out;
  }

private:
  std::filesystem::path folder_;
  int server_port_ = 0;
  // Optional, so that each process starts in the constructor body once its folder and port are
  // ready. Members are destroyed in reverse order, so the front stops before the server behind it.
  std::optional<Child> server_;
  std::optional<Child> front_;
};

}  // namespace pemrik_sync::testing
