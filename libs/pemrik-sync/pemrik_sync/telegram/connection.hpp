// One Telegram client: a `pemrik-td` child process that runs TDLib and relays its JSON lines
// over standard input and output, with one TDLib client in it. TDLib's own OpenSSL and its
// crashes stay out of the desktop's process, and a sign-out that hangs ends with a kill.
// Every request has a time limit (TDLib waits silently for the network) and honours the
// caller's stop. The sign-in, the sync and the sign-out each open one.
#pragma once

#include "pemrik_sync/telegram/errors.hpp"
#include "pemrik_sync/telegram/session.hpp"

#include "pemrik_core/config/config.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace pemrik_sync::telegram::client {

using Answer = std::expected<nlohmann::json, Failure>;

// Where pemrik-td is: beside this program when installed, else where the build made it.
std::filesystem::path td_program();

class Connection {
public:
  struct Options {
    std::chrono::milliseconds limit{30'000};  // for one request
  };

  // Starts the helper and hands TDLib its parameters over the session's folder and key.
  // The answer is TDLib's to the parameters (a wrong key is refused there).
  static std::expected<std::unique_ptr<Connection>, Failure> open(const pemrik_core::config::TelegramApp& app,
                                                                  const StoredSession& session, std::stop_token stop,
                                                                  Options options);
  static std::expected<std::unique_ptr<Connection>, Failure> open(const pemrik_core::config::TelegramApp& app,
                                                                  const StoredSession& session, std::stop_token stop) {
    return open(app, session, std::move(stop), Options{});
  }
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Sends one request and waits for its answer; an answer of type "error" is an Rpc failure.
  // A flood wait of at most 60 seconds is slept through once and the request sent again.
  Answer call(nlohmann::json request, std::stop_token stop);
  Answer call_once(nlohmann::json request, std::stop_token stop);
  // `call` for each request, their answers in the same order. A few dozen are sent before the
  // first answer is awaited, so a long list does not wait out one round trip per request;
  // each answer still has the time limit of one request.
  std::vector<Answer> call_all(std::vector<nlohmann::json> requests, std::stop_token stop);

  // TDLib's current authorization state (its object, "@type" naming the state).
  std::expected<nlohmann::json, Failure> authorization_state(std::stop_token stop);

private:
  Connection() = default;
  void read_answers();
  // The two halves of `call_once`: the request sent under a new id, and its answer awaited.
  std::uint64_t send(nlohmann::json request);
  Answer await(std::uint64_t id, std::stop_token stop);
  // A flood wait of at most 60 seconds in the answer slept through and the request sent again.
  Answer retried(Answer answer, nlohmann::json request, std::stop_token stop);

  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  Options options_;
  std::mutex mutex_;
  std::condition_variable_any answered_;
  std::map<std::uint64_t, std::optional<nlohmann::json>> waiting_;
  std::uint64_t next_ = 1;
  bool ended_ = false;
  std::string end_reason_;
  std::mutex write_mutex_;
  std::thread reader_;
};

}  // namespace pemrik_sync::telegram::client
