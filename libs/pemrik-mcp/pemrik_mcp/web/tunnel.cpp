/*
 * Runs the ngrok agent as a child process and presents it as a Tunnel. The opener writes a
 * temporary settings file, spawns the agent with its output on a pipe, then polls the agent's
 * local HTTP interface until it names an https address, the agent exits or the wait runs out.
 * Meanwhile AgentTunnel's reader thread drains the pipe and keeps the last failure it finds, which
 * becomes the error text. The child has to end before the reader is joined, because the join waits
 * for the agent's end of the pipe to close.
 */
#include "pemrik_mcp/web/tunnel.hpp"

#include "pemrik_core/files.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

extern char** environ;

namespace pemrik_mcp::web {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;

// Binding port 0 makes the system choose; the probe closes on return, which frees the port for the
// agent to bind.
std::string free_loopback_port_address() {
  try {
    asio::io_context io;
    tcp::acceptor probe(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    return fmt::format("127.0.0.1:{}", probe.local_endpoint().port());
  } catch (const std::exception&) {
    return "127.0.0.1:4040";  // the agent's usual address
  }
}

// The https address of the agent's first https tunnel, from its local interface.
std::optional<std::string> ask_agent(const std::string& api_address) {
  try {
    const auto colon = api_address.rfind(':');
    asio::io_context io;
    tcp::resolver resolver(io);
    tcp::socket socket(io);
    asio::connect(socket, resolver.resolve(api_address.substr(0, colon), api_address.substr(colon + 1)));
    const timeval limit{2, 0};
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    bhttp::request<bhttp::empty_body> request{bhttp::verb::get, "/api/tunnels", 11};
    request.set(bhttp::field::host, api_address);
    request.set(bhttp::field::accept, "application/json");
    bhttp::write(socket, request);
    beast::flat_buffer buffer;
    bhttp::response_parser<bhttp::string_body> parser;
    // A reply over 1 MiB (1 << 20 bytes) makes the read throw, which ends in no address, just like
    // a refused connection; the opener then asks again.
    parser.body_limit(1u << 20);
    bhttp::read(socket, buffer, parser);
    if (parser.get().result() != bhttp::status::ok) return std::nullopt;
    const auto value = nlohmann::json::parse(parser.get().body(), nullptr, false);
    if (!value.is_object() || !value.contains("tunnels") || !value["tunnels"].is_array()) return std::nullopt;
    for (const auto& tunnel : value["tunnels"]) {
      const auto url = tunnel.value("public_url", std::string());
      if (url.starts_with("https://")) return url;
    }
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

// The failure an agent log line reports, if any: its "err" field, else its "msg" for an error
// level, else a plain line that names an error.
std::optional<std::string> failure_in(std::string_view line) {
  // Parsed without exceptions: a line that isn't JSON gives a discarded value, which is no object
  // and falls to the plain text test below.
  const auto value = nlohmann::json::parse(line, nullptr, false);
  if (value.is_object()) {
    // "<nil>" counts as no error. With {"lvl":"eror","msg":"x","err":"<nil>"} the level decides
    // and the result is "x".
    if (auto err = value.find("err"); err != value.end() && err->is_string() && *err != "<nil>") return err->get<std::string>();
    const auto level = value.value("lvl", std::string());
    if ((level == "eror" || level == "crit" || level == "error") && value.contains("msg") && value["msg"].is_string())
      return value["msg"].get<std::string>();
    return std::nullopt;
  }
  if (line.find("ERR_NGROK") != std::string_view::npos || line.find("ERROR") != std::string_view::npos) return std::string(line);
  return std::nullopt;
}

// Owns the child and the thread that reads its log. pid_ is positive until reap has collected the
// child and -1 from then on. lock_ covers only failure_, the one value the reader shares, so calls
// that reap must not overlap on two threads.
class AgentTunnel final : public Tunnel {
public:
  AgentTunnel(pid_t pid, int log_fd) : pid_(pid), reader_([this, log_fd] { read_log(log_fd); }) {}
  ~AgentTunnel() override { close(); }

  const std::string& public_url() const override { return url_; }
  void set_url(std::string url) { url_ = std::move(url); }

  void close() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      // Up to 50 waits of 60 ms give the agent 3 seconds to leave on SIGTERM; after that SIGKILL
      // is sent and the wait blocks.
      for (int i = 0; i < 50 && !reap(false); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(60));
      if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        reap(true);
      }
    }
    if (reader_.joinable()) reader_.join();
  }

  std::optional<std::string> ended() override {
    if (!reap(false)) return std::nullopt;
    // The join comes first so that the log's last line has been read before failure_ is looked at.
    if (reader_.joinable()) reader_.join();
    std::lock_guard guard(lock_);
    if (!failure_.empty()) return failure_;
    return fmt::format("the ngrok agent stopped (exit status {})", exit_status_);
  }

  // Whether the agent has ended (reaped now or before).
  bool reap(bool wait) {
    if (pid_ <= 0) return true;
    int status = 0;
    // With WNOHANG waitpid gives 0 while the agent still runs. ECHILD means there is no child left
    // to collect, which counts as ended too.
    const pid_t done = ::waitpid(pid_, &status, wait ? 0 : WNOHANG);
    if (done == pid_ || (done < 0 && errno == ECHILD)) {
      // Once collected, the number may go to another process, so close must find nothing left to
      // signal.
      pid_ = -1;
      exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return true;
    }
    return false;
  }

  std::string failure_text() {
    if (reader_.joinable()) reader_.join();  // the agent has ended: its log is complete
    std::lock_guard guard(lock_);
    if (!failure_.empty()) return failure_;
    return fmt::format("the ngrok agent ended without opening a tunnel (exit status {})", exit_status_);
  }

private:
  void read_log(int log_fd) {
    const pemrik_core::files::Descriptor fd(log_fd);
    std::string pending;
    char chunk[4096];
    for (;;) {
      const ssize_t count = ::read(fd.get(), chunk, sizeof chunk);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) break;
      pending.append(chunk, static_cast<std::size_t>(count));
      // A read can end in mid-line: after "ab\ncd" the line "ab" is checked and "cd" waits for the
      // next read. A later failure replaces an earlier one.
      for (auto newline = pending.find('\n'); newline != std::string::npos; newline = pending.find('\n')) {
        if (auto failure = failure_in(std::string_view(pending).substr(0, newline))) {
          std::lock_guard guard(lock_);
          failure_ = *failure;
        }
        pending.erase(0, newline + 1);
      }
      if (pending.size() > 64 * 1024) pending.clear();  // a line this long is not a log line
    }
    // Checks a final line that ended without a newline; empty text yields no failure.
    if (auto failure = failure_in(pending)) {
      std::lock_guard guard(lock_);
      failure_ = *failure;
    }
  }

  pid_t pid_;
  int exit_status_ = 0;
  std::string url_;
  std::mutex lock_;
  std::string failure_;
  // Stays the last member: the constructor starts the thread here, and the thread uses lock_ and
  // failure_, which must already exist.
  std::thread reader_;
};

}  // namespace

OpenTunnel ngrok_agent(NgrokAgent settings) {
  return [settings](std::string_view token, std::string_view target) -> std::expected<std::unique_ptr<Tunnel>, std::string> {
    const std::string api = settings.api_address.empty() ? free_loopback_port_address() : settings.api_address;

    // The agent's settings file: the local interface's address and the one endpoint. The
    // token is not in it; it goes in the environment.
    char config_name[] = "/tmp/pemrik-ngrok-XXXXXX";
    // mkstemp writes the real name over the X's, and that name is what the agent and the later
    // unlink get.
    pemrik_core::files::Descriptor config_fd(::mkstemp(config_name));
    if (!config_fd) return std::unexpected(fmt::format("couldn't write the agent's settings: {}", std::strerror(errno)));
    const std::string config = fmt::format(
        "version: \"2\"\nweb_addr: {}\nupdate_check: false\ntunnels:\n  pemrik:\n    proto: http\n    addr: {}\n"
        "    metadata: \"Pemrik web access\"\n",
        api, target);
    const bool written = pemrik_core::files::write_all(config_fd.get(), config).has_value() && config_fd.close();
    // Deletes the file on every way out from here. On success that is after the agent has reported
    // its address, and so has read its settings.
    struct Remove {
      const char* name;
      ~Remove() { ::unlink(name); }
    } remove_config{config_name};
    if (!written) return std::unexpected(std::string("couldn't write the agent's settings"));

    std::vector<std::string> environment;
    // An inherited token is dropped so that the one passed in is the only one the agent sees.
    for (char** entry = environ; entry && *entry; ++entry)
      if (!std::string_view(*entry).starts_with("NGROK_AUTHTOKEN=")) environment.emplace_back(*entry);
    environment.push_back("NGROK_AUTHTOKEN=" + std::string(token));
    std::vector<char*> env;
    // These pointers reach into environment's strings, so that vector must not change before the
    // spawn; the same holds for argv and arguments.
    for (auto& entry : environment) env.push_back(entry.data());
    env.push_back(nullptr);

    std::vector<std::string> arguments = {settings.program.string(), "start", "pemrik", "--config", config_name,
                                          "--log", "stdout", "--log-format", "json"};
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    int log_pipe[2];
    // Close-on-exec keeps both pipe ends out of other child processes; the copies made by dup2
    // stay open in the agent. A stray writing end would keep the reader from seeing the end of the
    // log.
    if (::pipe2(log_pipe, O_CLOEXEC) != 0) return std::unexpected(fmt::format("couldn't start the ngrok agent: {}", std::strerror(errno)));
    pemrik_core::files::Descriptor log_read(log_pipe[0]), log_write(log_pipe[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, log_write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, log_write.get(), STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    // posix_spawnp returns the error number instead of setting errno, hence strerror(spawned)
    // below.
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    (void)log_write.close();  // the agent holds the writing end now
    if (spawned != 0) {
      if (spawned == ENOENT)
        return std::unexpected(fmt::format("the ngrok agent isn't installed on this computer (no {} program found)",
                                           settings.program.string()));
      return std::unexpected(fmt::format("couldn't start the ngrok agent: {}", std::strerror(spawned)));
    }
    auto tunnel = std::make_unique<AgentTunnel>(pid, log_read.release());

    const auto give_up = std::chrono::steady_clock::now() + settings.wait;
    while (std::chrono::steady_clock::now() < give_up) {
      // Tested before asking, so an agent that exits early is reported with its own failure
      // instead of after the full wait.
      if (tunnel->reap(false)) return std::unexpected(tunnel->failure_text());
      if (auto url = ask_agent(api)) {
        tunnel->set_url(*url);
        return std::unique_ptr<Tunnel>(std::move(tunnel));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    tunnel->close();
    return std::unexpected(fmt::format("the ngrok agent gave no public address within {} seconds",
                                       std::chrono::duration_cast<std::chrono::seconds>(settings.wait).count()));
  };
}

}  // namespace pemrik_mcp::web
