/*
 * Runs the helper process, writes JSON requests to its input line by line and hands each answering
 * line to the caller waiting for it. `send` reserves a slot in `waiting_` under a fresh id, the
 * reader thread in `read_answers` fills the slot whose id comes back in "@extra", and `await`
 * takes the value out. `mutex_` guards the slots and the end state, `write_mutex_` the writing.
 * `call` and `call_all` build on that pair and add the flood-wait retry.
 */
#include "pemrik_sync/telegram/connection.hpp"

#include "pemrik_sync/answer.hpp"

#include "pemrik_core/hash.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

extern char** environ;

#ifndef PEMRIK_TD_BUILT
#define PEMRIK_TD_BUILT ""
#endif

namespace pemrik_sync::telegram::client {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

Failure io_failure(std::string message) { return Failure{Failure::Kind::Io, 0, std::move(message)}; }

// Nothing notifies this condition variable and its predicate stays false, so the wait ends at the
// timeout or on the stop token. False means a stop was requested.
bool sleep_for(std::chrono::seconds wait, std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any never;
  std::unique_lock lock(mutex);
  never.wait_for(lock, stop, wait, [] { return false; });
  return !stop.stop_requested();
}

}  // namespace

std::filesystem::path td_program() {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const auto beside = self.parent_path() / "pemrik-td";
    if (std::filesystem::exists(beside, ec)) return beside;
  }
  return PEMRIK_TD_BUILT;
}

std::expected<std::unique_ptr<Connection>, Failure> Connection::open(const pemrik_core::config::TelegramApp& app,
                                                                     const StoredSession& session,
                                                                     std::stop_token stop, Options options) {
  const auto program = td_program();
  int input[2];   // our end, the child's standard input
  int output[2];  // the child's standard output, our end
  // A socket pair instead of a pipe, because `send` needs a socket for MSG_NOSIGNAL: writing to a
  // dead helper then gives an error, not a SIGPIPE. Close-on-exec keeps our ends out of the child;
  // the dup2 copies don't carry the flag.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0) return std::unexpected(io_failure(std::strerror(errno)));
  if (::pipe2(output, O_CLOEXEC) != 0) {
    ::close(input[0]);
    ::close(input[1]);
    return std::unexpected(io_failure(std::strerror(errno)));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[1], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const std::string path = program.string();
  std::vector<char*> argv{const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  // The child's ends are closed here next, whether or not the spawn worked. With output[1] still
  // open in this process, `read_answers` would never see the end of output.
  posix_spawn_file_actions_destroy(&actions);
  ::close(input[1]);
  ::close(output[1]);
  if (spawned != 0) {
    ::close(input[0]);
    ::close(output[0]);
    return std::unexpected(io_failure(fmt::format("couldn't start {}: {}", path, std::strerror(spawned))));
  }
  // From here the Connection owns the child and both descriptors, so an early return below ends
  // the helper through the destructor. The reader starts last, once the fields it uses are set.
  std::unique_ptr<Connection> connection(new Connection());
  connection->pid_ = pid;
  connection->to_child_ = input[0];
  connection->from_child_ = output[0];
  connection->options_ = options;
  connection->reader_ = std::thread([raw = connection.get()] { raw->read_answers(); });

  json parameters = {{"@type", "setTdlibParameters"},
                     {"use_test_dc", false},
                     {"database_directory", folder_of(session).string()},
                     {"files_directory", (folder_of(session) / "files").string()},
                     {"database_encryption_key", pemrik_core::hash::base64(session.key)},
                     {"use_file_database", false},
                     {"use_chat_info_database", false},
                     {"use_message_database", false},
                     {"use_secret_chats", false},
                     {"api_id", app.api_id},
                     {"api_hash", app.api_hash},
                     {"system_language_code", "en"},
                     {"device_model", "Pemrik"},
                     {"system_version", ""},
                     {"application_version", "0.1.0"}};
  auto answer = connection->call_once(std::move(parameters), stop);
  if (!answer) return std::unexpected(answer.error());
  return connection;
}

Connection::~Connection() {
  // End of input asks the helper to close TDLib and leave; one that doesn't is killed.
  ::shutdown(to_child_, SHUT_RDWR);
  ::close(to_child_);
  // Polls for up to about 3 seconds (150 times 20 ms) before the kill. The blocking waitpid after
  // the kill reaps the child, so no zombie stays behind. `pid_` is a real child here, since `open`
  // creates the object only after a successful spawn.
  bool gone = false;
  for (int i = 0; i < 150 && !gone; ++i) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      gone = true;
    } else {
      std::this_thread::sleep_for(20ms);
    }
  }
  if (!gone) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  // The child's exit ends the reader's loop. The join comes before the close, so the reader can't
  // read from a descriptor number that has been reused.
  if (reader_.joinable()) reader_.join();
  ::close(from_child_);
}

void Connection::read_answers() {
  std::string buffer;
  char chunk[65536];
  for (;;) {
    const ssize_t got = ::read(from_child_, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    buffer.append(chunk, static_cast<std::size_t>(got));
    std::size_t start = 0;
    // A read may end in the middle of a line: after `{"a":1}`, a newline and `{"b"`, the first
    // object is handled, 8 bytes are erased and `{"b"` waits for the next chunk.
    for (std::size_t end; (end = buffer.find('\n', start)) != std::string::npos; start = end + 1) {
      json line = answer::parse(std::string_view(buffer).substr(start, end - start)).value_or(json());
      if (!line.is_object()) continue;
      std::lock_guard lock(mutex_);
      if (line.value("@type", "") == "pemrikFailed") {
        end_reason_ = line.value("message", "");
        continue;
      }
      const auto extra = line.find("@extra");
      if (extra == line.end() || !extra->is_string()) continue;  // an update: nothing waits for it
      std::uint64_t id = 0;
      try {
        id = std::stoull(extra->get<std::string>());
      } catch (const std::exception&) {
        continue;
      }
      // An answer that comes after its caller gave up finds no slot, because `await` erased it,
      // and is dropped.
      if (auto waiting = waiting_.find(id); waiting != waiting_.end()) {
        waiting->second = std::move(line);
        answered_.notify_all();
      }
    }
    buffer.erase(0, start);
  }
  std::lock_guard lock(mutex_);
  ended_ = true;
  answered_.notify_all();
}

std::uint64_t Connection::send(json request) {
  std::uint64_t id = 0;
  {
    // The slot must exist before the request is written, or a quick answer would find nobody
    // waiting. The lock is released before the write, which can block: the reader needs `mutex_`
    // to keep draining the helper's output. Id 0 is free to mean "ended" because `next_` starts at
    // 1.
    std::lock_guard lock(mutex_);
    // A helper that has ended is told when the answer is awaited.
    if (ended_) return 0;
    id = next_++;
    waiting_[id] = std::nullopt;
  }
  request["@extra"] = std::to_string(id);
  const std::string line = request.dump() + "\n";
  std::lock_guard lock(write_mutex_);
  for (std::size_t sent = 0; sent < line.size();) {
    const ssize_t wrote = ::send(to_child_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (wrote < 0 && errno == EINTR) continue;
    // A failed write isn't reported here; the slot stays empty and `await` returns the failure
    // when the helper ends or the time limit passes.
    if (wrote <= 0) break;
    sent += static_cast<std::size_t>(wrote);
  }
  return id;
}

Answer Connection::await(std::uint64_t id, std::stop_token stop) {
  std::unique_lock lock(mutex_);
  if (id == 0) return std::unexpected(io_failure(end_reason_.empty() ? "the Telegram helper stopped" : end_reason_));
  // The clock starts when the answer is awaited, not when the request was sent, which matters for
  // the requests `call_all` sends ahead.
  const auto deadline = std::chrono::steady_clock::now() + options_.limit;
  answered_.wait_until(lock, stop, deadline, [&] { return waiting_[id].has_value() || ended_; });
  auto answer = std::move(waiting_[id]);
  waiting_.erase(id);
  if (!answer) {
    if (stop.stop_requested()) return std::unexpected(Failure{Failure::Kind::Stopped, 0, "stopped"});
    if (ended_) return std::unexpected(io_failure(end_reason_.empty() ? "the Telegram helper stopped" : end_reason_));
    // The cast drops fractions: a limit of 30000 ms reads "30 seconds", 1500 ms "1 second".
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(options_.limit).count();
    return std::unexpected(io_failure(fmt::format("no answer in {} second{}", seconds, seconds == 1 ? "" : "s")));
  }
  if (answer->value("@type", "") == "error") {
    return std::unexpected(Failure{Failure::Kind::Rpc, answer->value("code", 0), answer->value("message", "")});
  }
  return std::move(*answer);
}

Answer Connection::call_once(json request, std::stop_token stop) { return await(send(std::move(request)), stop); }

Answer Connection::retried(Answer answer, json request, std::stop_token stop) {
  if (answer || answer.error().kind != Failure::Kind::Rpc) return answer;
  const auto rpc = read_error(answer.error().code, answer.error().message);
  // A wait of 60 seconds is slept through, one of 61 goes back to the caller as it came. The
  // second try is a `call_once`, so another flood answer is returned without a further wait.
  if (rpc.name != "FLOOD_WAIT" || !rpc.value || *rpc.value > 60) return answer;
  if (!sleep_for(std::chrono::seconds(*rpc.value), stop)) return std::unexpected(Failure{Failure::Kind::Stopped, 0, "stopped"});
  return call_once(std::move(request), stop);
}

Answer Connection::call(json request, std::stop_token stop) {
  auto answer = call_once(request, stop);
  return retried(std::move(answer), std::move(request), stop);
}

std::vector<Answer> Connection::call_all(std::vector<json> requests, std::stop_token stop) {
  constexpr std::size_t kInFlight = 32;
  std::vector<Answer> answers;
  answers.reserve(requests.size());
  std::vector<std::uint64_t> ids;
  ids.reserve(requests.size());
  // A sliding window: with 40 requests, 32 are sent, the first answer is awaited, then the 33rd
  // request goes out, and so on. Answers are taken in request order, so answers[i] belongs to
  // requests[i] even when the helper replies out of order, and a failure fills its own place
  // without ending the loop.
  for (std::size_t next = 0; answers.size() < requests.size();) {
    for (; next < requests.size() && next < answers.size() + kInFlight; ++next) ids.push_back(send(requests[next]));
    const auto i = answers.size();
    answers.push_back(retried(await(ids[i], stop), requests[i], stop));
  }
  return answers;
}

std::expected<json, Failure> Connection::authorization_state(std::stop_token stop) {
  return call(json{{"@type", "getAuthorizationState"}}, stop);
}

}  // namespace pemrik_sync::telegram::client
