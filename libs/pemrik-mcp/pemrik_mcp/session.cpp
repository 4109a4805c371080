#include "pemrik_mcp/session.hpp"

#include "pemrik_mcp/catalogue.hpp"
#include "pemrik_mcp/plain_json.hpp"

#include "pemrik_core/error.hpp"
#include "pemrik_core/json_text.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

namespace pemrik_mcp {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

constexpr std::string_view kVersions[] = {"2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"};

// Writes whole lines to the AI app; one line at a time, from any thread. Once the app has
// closed its end, further answers are dropped.
class Output {
public:
  explicit Output(int fd) : fd_(fd) {}

  // Adds the line break itself; a text with room for one more byte is not copied.
  void line(std::string text) {
    text.push_back('\n');
    std::lock_guard guard(lock_);
    if (closed_) return;
    std::string_view rest = text;
    while (!rest.empty()) {
      const ssize_t written = ::write(fd_, rest.data(), rest.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        closed_ = true;
        return;
      }
      rest.remove_prefix(static_cast<std::size_t>(written));
    }
  }

private:
  int fd_;
  std::mutex lock_;
  bool closed_ = false;
};

std::string dump(const ordered_json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string result_line(const json& id, std::string_view result_json) {
  std::string out = result_head(id, result_json.size() + 2);
  out += result_json;
  out += '}';
  return out;
}

std::string error_line(const json& id, const RpcError& error) {
  ordered_json message = {{"jsonrpc", "2.0"},
                          {"id", id},
                          {"error", {{"code", error.code}, {"message", error.message}}}};
  return dump(message);
}

// The parser's report without its internal prefix ("[json.exception.parse_error.101] ").
std::string parse_report(const std::exception& failure) {
  std::string_view what = failure.what();
  if (auto end = what.find("] "); what.starts_with("[json.exception") && end != std::string_view::npos)
    what.remove_prefix(end + 2);
  return std::string(what);
}

// Messages are small trees: deep nesting or millions of values only cost memory (a line of
// 64 MB of "[" would otherwise become 64 million nested arrays), so parsing stops early.
struct TooComplex {};
constexpr int kDeepest = 64;
constexpr std::size_t kMostValues = 100'000;

// Whether a line is too short to hold kMostValues values (each takes a byte and a separator),
// so that a reader that keeps within kDeepest may take it without counting them.
bool within_value_bound(std::string_view line) { return line.size() < 2 * kMostValues; }

// Whether a line is sure to stay within both bounds, so that it can be parsed without
// watching each value: at most kDeepest containers open at once (counted outside strings,
// which is exact over the part of the line that parses), and within the value bound.
bool surely_bounded(std::string_view line) {
  return within_value_bound(line) && pemrik_core::json_text::nests_within(line, kDeepest);
}

json::parser_callback_t bounded_parse() {
  return [values = std::size_t{0}](int depth, json::parse_event_t event, json&) mutable {
    if (depth > kDeepest) throw TooComplex{};
    if (event == json::parse_event_t::value && ++values > kMostValues) throw TooComplex{};
    return true;
  };
}

// Lines from this long on have their longest string (a file's content) taken out before
// parsing and put back in the tree, so the line is not held beside a copy of it.
constexpr std::size_t kLiftFrom = 1u << 20;

// Parses the line, taking its buffer for the longest string when it is long.
json parse_owned(std::string& line) {
  auto lifted = pemrik_core::json_text::lift_longest_string(line, kLiftFrom);
  if (!lifted) return surely_bounded(line) ? json::parse(line) : json::parse(line, bounded_parse());
  std::size_t strings = 0;
  auto bounded = bounded_parse();
  return json::parse(lifted->rest, [&](int depth, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::value && parsed.is_string() && strings++ == lifted->ordinal)
      parsed = std::move(lifted->value);
    return bounded(depth, event, parsed);
  });
}

// A request id found in the head or tail of a line too long to parse, so that the app can
// match the refusal to its request: `"id":<number or string>` right after the opening brace
// or (as most clients write it) as the last member.
json salvage_id(std::string_view head, std::string_view tail) {
  auto read_value = [](std::string_view text) -> std::optional<std::pair<json, std::size_t>> {
    std::size_t end = 0;
    if (!text.empty() && text[0] == '"') {
      end = 1;
      while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
      if (end >= text.size()) return std::nullopt;
      ++end;
    } else {
      while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '-')) ++end;
      if (end == 0) return std::nullopt;
    }
    json value = json::parse(text.substr(0, end), nullptr, false);
    if (value.is_discarded() || !(value.is_string() || value.is_number_integer())) return std::nullopt;
    return std::pair{value, end};
  };
  constexpr std::string_view key = "\"id\":";
  if (auto at = tail.rfind(key); at != std::string_view::npos) {
    if (auto found = read_value(tail.substr(at + key.size()))) {
      auto after = tail.substr(at + key.size() + found->second);
      while (!after.empty() && (after.back() == '\r' || after.back() == ' ')) after.remove_suffix(1);
      if (after == "}") return found->first;
    }
  }
  for (std::string_view opening : {std::string_view("{\"id\":"), std::string_view("{\"jsonrpc\":\"2.0\",\"id\":")})
    if (head.starts_with(opening))
      if (auto found = read_value(head.substr(opening.size()))) return found->first;
  return nullptr;
}

// Where the watcher sleeps: until a time, or until woken. A timed wait on a condition
// variable costs two system calls each time it runs out (the wait, then a wake-up of the
// lock it takes back as if another thread wanted it); this one costs the wait alone, and
// waking it costs nothing while nobody sleeps in it.
class Alarm {
public:
  using Clock = std::chrono::steady_clock;

  // Lets go of `guard` for the sleep and takes it back after. A wake-up that comes after the
  // caller last held the lock is never missed.
  void sleep(std::unique_lock<std::mutex>& guard, std::optional<Clock::time_point> until) {
    const std::uint32_t seen = word_.load();
    sleeping_.fetch_add(1);
    guard.unlock();
    timespec due{};
    if (until) {
      const auto since_boot = std::chrono::duration_cast<std::chrono::nanoseconds>(until->time_since_epoch()).count();
      due.tv_sec = static_cast<time_t>(since_boot / 1'000'000'000);
      due.tv_nsec = static_cast<long>(since_boot % 1'000'000'000);
    }
    // The steady clock is the monotonic one, which the bitset wait takes as an absolute time.
    ::syscall(SYS_futex, &word_, FUTEX_WAIT_BITSET_PRIVATE, seen, until ? &due : nullptr, nullptr,
              FUTEX_BITSET_MATCH_ANY);
    sleeping_.fetch_sub(1);
    guard.lock();
  }
  // Wakes every sleeper; called with the session's lock held.
  void wake() {
    word_.fetch_add(1);
    if (sleeping_.load() > 0) ::syscall(SYS_futex, &word_, FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr, nullptr, 0);
  }

private:
  std::atomic<std::uint32_t> word_{0};
  std::atomic<int> sleeping_{0};
};

// The session's threads take turns: one at a time reads the app's input, and the thread that
// read a tool call runs it itself, so a quick call costs no hand-over between threads. One
// idle thread watches: when a call has run for a few milliseconds it takes over reading, so
// a slow call holds up no other. It wakes only when the latest call is due to have run that
// long (or, while none runs, a step later), and sleeps until the next call once calls have
// stopped for a while. Calls that arrive together each get a thread at once.
class Session {
public:
  Session(int input_fd, int output_fd, const ToolHandler& tools, const SessionLimits& limits)
      : input_fd_(input_fd), output_(output_fd), tools_(tools), limits_(limits) {}

  ~Session() { finish_calls(); }

  Served run();

private:
  using Task = std::function<void()>;

  void serve();
  // Reads one chunk of input and handles its complete lines; false at the end of input.
  bool read_input();
  // A line of the input; a long one may take the buffer of `owner`, which holds it.
  void handle_line(std::string_view line, std::string* owner = nullptr);
  void handle_request(const json& id, const std::string& method, json& params);
  void handle_call(const json& id, json& params);
  // Queues a call whose message was checked.
  void start_call(const json& id, std::string tool, json arguments);
  void refuse(const json& id, int code, std::string message) { output_.line(error_line(id, {code, std::move(message)})); }
  void refuse_long_line(std::string_view head, std::string_view tail);
  // Whether the input should be read now and nobody is reading it.
  bool reader_wanted() const;
  // Wakes idle threads, or starts new ones, for the queued calls, and makes sure a watcher
  // is awake while a call runs.
  void call_for_help();
  // The idle wait of one thread: as the watcher, in short steps while calls are flowing.
  void wait_idle(std::unique_lock<std::mutex>& guard);
  void finish_calls();

  int input_fd_;
  Output output_;
  const ToolHandler& tools_;
  SessionLimits limits_;
  // Touched only by the thread that holds the turn to read.
  bool initialize_seen_ = false;
  bool handshake_done_ = false;
  std::string_view version_ = kVersions[0];  // settled at initialize
  std::string line_;
  // A long line is gathered in parts and joined once it is whole, each part let go as it is
  // copied: one growing buffer would hold its old and its new copy at once. Parts are big
  // enough that the allocator maps each on its own and gives it back when it goes.
  std::vector<std::string> parts_;
  std::size_t in_parts_ = 0;  // bytes of the line held in parts_
  std::size_t line_size() const { return parts_.empty() ? line_.size() : in_parts_; }
  void gather(std::string_view piece);
  void join_parts();
  bool skipping_ = false;     // inside a line that is over the limit
  std::string head_, tail_;   // the start and end of a skipped line, for its request id
  std::vector<char> chunk_ = std::vector<char>(64 * 1024);
  std::optional<std::error_code> read_failure_;
  bool input_flowing_ = false;  // the last read found input
  bool look_works_ = true;      // the input can be read without waiting (RWF_NOWAIT)

  std::mutex lock_;
  std::condition_variable wake_;        // idle threads
  std::condition_variable call_ended_;  // a reader waiting for a free call slot
  std::deque<Task> queue_;
  std::vector<std::jthread> workers_;
  bool reading_ = false;     // a thread holds the turn to read
  bool input_done_ = false;  // the input ended or failed
  std::size_t running_ = 0;  // calls being run
  std::size_t idle_ = 0;     // threads waiting on wake_
  std::size_t woken_ = 0;    // idle threads told to wake that have not yet
  Alarm watch_;
  bool watcher_ = false;           // an idle thread is the watcher
  bool watcher_sleeping_ = false;  // and waits without a time limit, calls having stopped
  Alarm::Clock::time_point last_start_{};  // when the latest call started
  std::uint64_t calls_started_ = 0;
};

// How long a call runs before another thread takes over reading, and how many steps of that
// length the watcher keeps looking while no call runs before it sleeps until the next.
constexpr auto kReadingTakeover = std::chrono::milliseconds(4);
constexpr int kWatchSteps = 250;
// How long the reader looks for the next request before it sleeps, while requests flow.
constexpr auto kLookBeforeSleeping = std::chrono::microseconds(100);

Served Session::run() {
  serve();
  finish_calls();
  if (read_failure_ && !handshake_done_) return std::unexpected(Error(error::Transport{*read_failure_}));
  if (!handshake_done_) return std::unexpected(Error(error::HandshakeUnfinished{}));
  return {};
}

bool Session::reader_wanted() const {
  return !reading_ && !input_done_ && running_ + queue_.size() < limits_.max_running_calls;
}

void Session::call_for_help() {
  std::size_t wanted = queue_.size();
  if (running_ > 0 && reader_wanted()) {
    if (watcher_sleeping_) {
      watcher_sleeping_ = false;
      watch_.wake();
    } else if (!watcher_ && idle_ == woken_) {
      ++wanted;  // a thread to become the watcher
    }
  }
  wanted = wanted > woken_ ? wanted - woken_ : 0;
  const std::size_t waking = std::min(wanted, idle_ - woken_);
  woken_ += waking;
  for (std::size_t i = 0; i < waking; ++i) wake_.notify_one();
  // Threads are kept for the session; there are never more than the calls that may run at
  // once and one to read.
  for (std::size_t i = waking; i < wanted && workers_.size() < limits_.max_running_calls + 1; ++i)
    workers_.emplace_back([this] { serve(); });
}

void Session::serve() {
  std::unique_lock guard(lock_);
  for (;;) {
    if (!queue_.empty()) {
      Task task = std::move(queue_.front());
      queue_.pop_front();
      ++running_;
      ++calls_started_;
      last_start_ = Alarm::Clock::now();
      call_for_help();
      guard.unlock();
      task();
      guard.lock();
      --running_;
      call_ended_.notify_one();
      continue;
    }
    if (reader_wanted()) {
      reading_ = true;
      guard.unlock();
      const bool more = read_input();
      guard.lock();
      reading_ = false;
      if (!more) {
        input_done_ = true;
        wake_.notify_all();
        watch_.wake();
      }
      continue;
    }
    if (input_done_) return;
    wait_idle(guard);
  }
}

void Session::wait_idle(std::unique_lock<std::mutex>& guard) {
  auto ready = [&] { return input_done_ || !queue_.empty() || (reader_wanted() && running_ == 0); };
  if (watcher_) {
    ++idle_;
    wake_.wait(guard, [&] { return woken_ > 0 || ready(); });
    --idle_;
    if (woken_ > 0) --woken_;
    return;
  }
  watcher_ = true;
  std::uint64_t seen = calls_started_;
  int quiet_steps = 0;
  while (!ready()) {
    if (calls_started_ != seen) {
      seen = calls_started_;
      quiet_steps = 0;
    }
    if (running_ > 0 && reader_wanted()) {
      // The thread that read the latest call runs it: once it has run a whole step, read on
      // beside it.
      const auto due = last_start_ + kReadingTakeover;
      if (Alarm::Clock::now() >= due) break;
      watch_.sleep(guard, due);
      continue;
    }
    if (quiet_steps >= kWatchSteps) {
      watcher_sleeping_ = true;
      while (watcher_sleeping_ && !ready()) watch_.sleep(guard, std::nullopt);
      watcher_sleeping_ = false;
      continue;
    }
    // No call keeps the reader away: a call that starts meanwhile is looked at a step later
    // (or when it is due), without waking the watcher at its start.
    ++quiet_steps;
    watch_.sleep(guard, Alarm::Clock::now() + kReadingTakeover);
  }
  watcher_ = false;
}

bool Session::read_input() {
  constexpr std::size_t kWindow = 4096;
  ssize_t count = -1;
  if (input_flowing_ && look_works_) {
    // While requests flow, the next one often follows an answer within microseconds: reading
    // what is there for a moment before sleeping in the read spares this thread a wake-up,
    // which costs tens of microseconds on some machines. Each look is a read that does not
    // wait, so the look that finds the request has read it. An idle session sleeps at once.
    const auto until = Alarm::Clock::now() + kLookBeforeSleeping;
    iovec into{chunk_.data(), chunk_.size()};
    for (;;) {
      count = ::preadv2(input_fd_, &into, 1, -1, RWF_NOWAIT);
      if (count >= 0) break;
      if (errno != EAGAIN && errno != EINTR) {
        look_works_ = errno != EOPNOTSUPP && errno != EINVAL && errno != ESPIPE;
        break;  // the waiting read below reports any other failure
      }
      if (Alarm::Clock::now() >= until) break;
    }
  }
  if (count < 0) {
    do count = ::read(input_fd_, chunk_.data(), chunk_.size());
    while (count < 0 && errno == EINTR);
  }
  if (count < 0) {
    read_failure_ = std::error_code(errno, std::generic_category());
    return false;
  }
  input_flowing_ = count > 0;
  if (count == 0) {
    if (skipping_)
      refuse_long_line(head_, tail_);
    else if (line_size() > 0) {
      join_parts();
      handle_line(line_, &line_);
    }
    return false;
  }
  std::string_view data(chunk_.data(), static_cast<std::size_t>(count));
  while (!data.empty()) {
    const auto newline = data.find('\n');
    const std::string_view piece = data.substr(0, newline);
    if (skipping_) {
      tail_.append(piece);
      if (tail_.size() > kWindow) tail_.erase(0, tail_.size() - kWindow);
    } else if (line_size() + piece.size() > limits_.max_line) {
      head_ = (parts_.empty() ? line_ : parts_.front()).substr(0, kWindow);
      head_.append(piece.substr(0, kWindow - std::min(kWindow, head_.size())));
      tail_.assign(piece.substr(piece.size() - std::min(kWindow, piece.size())));
      std::string().swap(line_);
      parts_.clear();
      in_parts_ = 0;
      skipping_ = true;
    } else if (newline != std::string_view::npos && line_size() == 0) {
      handle_line(piece);  // a whole line in the chunk: no copy
      data.remove_prefix(newline + 1);
      continue;
    } else {
      gather(piece);
    }
    if (newline == std::string_view::npos) break;
    if (skipping_) {
      refuse_long_line(head_, tail_);
      skipping_ = false;
      head_.clear();
      tail_.clear();
    } else {
      join_parts();
      handle_line(line_, &line_);
      line_.clear();
      if (line_.capacity() > (1u << 20)) std::string().swap(line_);
    }
    data.remove_prefix(newline + 1);
  }
  return true;
}

// Parts of 32 MiB: from that size on the allocator always maps a block of its own.
constexpr std::size_t kPart = 32u << 20;

void Session::gather(std::string_view piece) {
  if (parts_.empty()) {
    if (line_.size() + piece.size() <= kPart) {
      line_.append(piece);
      return;
    }
    in_parts_ = line_.size();
    parts_.push_back(std::move(line_));
    line_ = std::string();
  }
  while (!piece.empty()) {
    if (parts_.back().size() >= kPart) {
      parts_.emplace_back();
      parts_.back().reserve(kPart);
    }
    const std::size_t taken = std::min(piece.size(), kPart - parts_.back().size());
    parts_.back().append(piece.substr(0, taken));
    piece.remove_prefix(taken);
    in_parts_ += taken;
  }
}

void Session::join_parts() {
  if (parts_.empty()) return;
  std::string whole;
  whole.resize_and_overwrite(in_parts_, [&](char* out, std::size_t) {
    std::size_t at = 0;
    for (auto& part : parts_) {
      std::memcpy(out + at, part.data(), part.size());
      at += part.size();
      std::string().swap(part);
    }
    return at;
  });
  parts_.clear();
  in_parts_ = 0;
  line_ = std::move(whole);
}

void Session::refuse_long_line(std::string_view head, std::string_view tail) {
  refuse(salvage_id(head, tail), kInvalidRequest,
         fmt::format("the message is too large: one message may hold at most {} MB", limits_.max_line >> 20));
}

void Session::handle_line(std::string_view line, std::string* owner) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  if (line.find_first_not_of(" \t\r") == std::string_view::npos) return;
  // The usual tool call is read straight into what running it takes, without its whole
  // message as a JSON value.
  if (initialize_seen_ && within_value_bound(line))
    if (auto call = plain_json::tool_call(line))
      return start_call(call->id, std::string(call->tool), std::move(call->arguments));
  json message;
  try {
    if (owner && line.size() >= kLiftFrom) {
      owner->resize(line.size());
      message = parse_owned(*owner);
    } else if (auto plain = within_value_bound(line) ? plain_json::parse(line) : std::nullopt) {
      // Most requests are plain enough for the quick reader (too short to hold too many values).
      message = std::move(*plain);
    } else {
      message = surely_bounded(line) ? json::parse(line) : json::parse(line, bounded_parse());
    }
  } catch (const json::exception& failure) {
    refuse(nullptr, kParseError, "the message is not valid JSON: " + parse_report(failure));
    return;
  } catch (const TooComplex&) {
    refuse(nullptr, kInvalidRequest, "the message is nested too deeply or holds too many values");
    return;
  }
  if (message.is_array()) {
    refuse(nullptr, kInvalidRequest, "batches of messages are not supported: send one message per line");
    return;
  }
  if (!message.is_object()) {
    refuse(nullptr, kInvalidRequest, "a message must be a JSON object");
    return;
  }
  json id = nullptr;
  const bool has_id = message.contains("id");
  if (has_id) {
    id = message["id"];
    if (!id.is_string() && !id.is_number_integer() && !id.is_number_unsigned()) {
      refuse(nullptr, kInvalidRequest, "a request id must be a string or a whole number");
      return;
    }
  }
  const auto version = message.find("jsonrpc");
  if (version == message.end() || *version != "2.0") {
    refuse(id, kInvalidRequest, "the message is not JSON-RPC 2.0: \"jsonrpc\" must be \"2.0\"");
    return;
  }
  const auto method = message.find("method");
  if (method == message.end()) {
    // A reply to a request of ours; this server sends none, so there is nothing to match.
    if (message.contains("result") || message.contains("error")) return;
    refuse(id, kInvalidRequest, "the message has no method");
    return;
  }
  if (!method->is_string()) {
    refuse(id, kInvalidRequest, "the method must be a string");
    return;
  }
  // An empty object is made only when the message has no params (making one allocates).
  json params;
  if (auto given = message.find("params"); given != message.end()) params = std::move(*given);
  else params = json::object();
  if (!has_id) {
    if (*method == "notifications/initialized" && initialize_seen_) handshake_done_ = true;
    return;  // other notifications (cancelled, progress, roots) need nothing from this server
  }
  handle_request(id, method->get<std::string>(), params);
}

void Session::handle_request(const json& id, const std::string& method, json& params) {
  if (method == "ping") {
    output_.line(result_line(id, "{}"));
    return;
  }
  if (method == "initialize") {
    if (!params.is_object()) return refuse(id, kInvalidParams, "failed to deserialize parameters: expected an object");
    const auto asked = params.find("protocolVersion");
    if (asked == params.end())
      return refuse(id, kInvalidParams, "failed to deserialize parameters: missing field `protocolVersion`");
    if (!asked->is_string())
      return refuse(id, kInvalidParams, "failed to deserialize parameters: protocolVersion must be a string");
    std::string_view settled = kVersions[0];
    for (auto known : kVersions)
      if (*asked == known) settled = known;
    initialize_seen_ = true;
    version_ = settled;
    output_.line(result_line(id, dump(catalogue::initialize_result(settled))));
    return;
  }
  if (!initialize_seen_) return refuse(id, kInvalidRequest, "the session is not initialized: send initialize first");
  if (method == "tools/list") {
    output_.line(result_line(id, catalogue::tools_list_json()));
    return;
  }
  if (method == "tools/call") return handle_call(id, params);
  refuse(id, kMethodNotFound, "method not found: " + pemrik_core::error::quote(method));
}

void Session::handle_call(const json& id, json& params) {
  if (!params.is_object()) return refuse(id, kInvalidParams, "failed to deserialize parameters: expected an object");
  const auto name = params.find("name");
  if (name == params.end()) return refuse(id, kInvalidParams, "failed to deserialize parameters: missing field `name`");
  if (!name->is_string())
    return refuse(id, kInvalidParams, "failed to deserialize parameters: the tool name must be a string");
  json arguments;
  if (auto given = params.find("arguments"); given != params.end()) arguments = std::move(*given);
  if (arguments.is_null()) arguments = json::object();
  if (!arguments.is_object())
    return refuse(id, kInvalidParams, "failed to deserialize parameters: the arguments must be an object");
  start_call(id, name->get<std::string>(), std::move(arguments));
}

void Session::start_call(const json& id, std::string tool, json arguments) {
  auto task = [this, id, tool = std::move(tool), arguments = std::move(arguments), version = version_]() mutable {
    CallOutcome outcome;
    try {
      outcome = as_answered(tools_(tool, arguments), version);
    } catch (const std::exception& failure) {
      outcome = std::unexpected(RpcError{kInternalError, fmt::format("tool crashed: {}", failure.what())});
    } catch (...) {
      outcome = std::unexpected(RpcError{kInternalError, "tool crashed: the call failed with an unknown fault"});
    }
    if (!outcome) return output_.line(error_line(id, outcome.error()));
    std::string line = result_head(id, result_size(*outcome) + 2);
    append_tool_result_json(line, *outcome);
    line += '}';
    output_.line(std::move(line));
  };
  std::unique_lock guard(lock_);
  if (running_ + queue_.size() >= limits_.max_running_calls) {
    // Every slot is taken: the queued calls get their threads, and reading waits for one to end.
    call_for_help();
    call_ended_.wait(guard, [&] { return running_ + queue_.size() < limits_.max_running_calls; });
  }
  queue_.push_back(std::move(task));
}

void Session::finish_calls() {
  // Runs once the input is done (or before the session is dropped): every thread finishes
  // what is queued and stops.
  for (;;) {
    std::vector<std::jthread> workers;
    {
      std::lock_guard guard(lock_);
      input_done_ = true;
      workers.swap(workers_);
    }
    wake_.notify_all();
    {
      std::lock_guard guard(lock_);
      watch_.wake();
    }
    if (workers.empty()) return;
    for (auto& worker : workers) worker.join();
  }
}

}  // namespace

namespace {

// Written directly while every text is well-formed UTF-8 (every call's answer goes through
// here); otherwise the JSON library writes the whole result, mending the bad UTF-8.
bool append_well_formed(std::string& out, const ToolResult& result) {
  out += R"({"content":[)";
  for (std::size_t i = 0; i < result.content.size(); ++i) {
    const auto& block = result.content[i];
    if (i > 0) out.push_back(',');
    if (block.kind == Block::Kind::Text) {
      out += R"({"type":"text","text":)";
      if (!pemrik_core::json_text::append_string(out, block.text)) return false;
    } else {
      out += R"({"type":"image","data":)";
      if (!pemrik_core::json_text::append_string(out, block.text)) return false;
      out += R"(,"mimeType":)";
      if (!pemrik_core::json_text::append_string(out, block.mime_type)) return false;
    }
    out.push_back('}');
  }
  out += result.is_error ? R"(],"isError":true})" : R"(],"isError":false})";
  return true;
}

}  // namespace

std::size_t result_size(const ToolResult& result) {
  std::size_t size = 32;
  for (const auto& block : result.content) size += block.text.size() + block.mime_type.size() + 48;
  return size + size / 8;
}

void append_tool_result_json(std::string& out, const ToolResult& result) {
  const std::size_t start = out.size();
  if (append_well_formed(out, result)) return;
  out.resize(start);
  ordered_json content = ordered_json::array();
  for (const auto& block : result.content) {
    if (block.kind == Block::Kind::Text)
      content.push_back({{"type", "text"}, {"text", block.text}});
    else
      content.push_back({{"type", "image"}, {"data", block.text}, {"mimeType", block.mime_type}});
  }
  out += dump(ordered_json{{"content", std::move(content)}, {"isError", result.is_error}});
}

std::string tool_result_json(const ToolResult& result) {
  std::string out;
  out.reserve(result_size(result));
  append_tool_result_json(out, result);
  return out;
}

std::string result_head(const json& id, std::size_t room) {
  std::string out;
  out.reserve(48 + room);
  out += R"({"jsonrpc":"2.0","id":)";
  if (id.is_number_unsigned() || id.is_number_integer()) {
    char digits[24];
    const auto end = id.is_number_unsigned() ? std::to_chars(digits, digits + sizeof digits, id.get<std::uint64_t>()).ptr
                                             : std::to_chars(digits, digits + sizeof digits, id.get<std::int64_t>()).ptr;
    out.append(digits, end);
  } else {
    out += id.dump();
  }
  out += R"(,"result":)";
  return out;
}

std::vector<std::string_view> protocol_versions() { return {std::begin(kVersions), std::end(kVersions)}; }

RpcError argument_error(std::string message) { return RpcError{kInvalidParams, std::move(message), true}; }

CallOutcome as_answered(CallOutcome outcome, std::string_view version) {
  // Versions are dates, so their text compares as they do.
  if (!outcome && outcome.error().arguments && version >= std::string_view("2025-11-25"))
    return ToolResult{{Block{Block::Kind::Text, std::move(outcome.error().message), {}}}, true};
  return outcome;
}

Served serve_session(int input_fd, int output_fd, const ToolHandler& tools, const SessionLimits& limits) {
  Session session(input_fd, output_fd, tools, limits);
  return session.run();
}

}  // namespace pemrik_mcp
