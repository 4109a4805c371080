/*
 * Runs one JSON-RPC session over two file descriptors, one message per line. The calling thread
 * reads and checks the lines and answers them itself, except for valid tools/call requests: those
 * go through a queue to worker threads, so their answers can come back in another order than the
 * requests. Both sides write through one Output, whose lock keeps lines whole. initialize must
 * come before tools/list and tools/call, and the notification that follows it completes the
 * handshake, without which the end of input counts as an error.
 */
#include "pemrik_mcp/session.hpp"

#include "pemrik_mcp/catalogue.hpp"

#include "pemrik_core/error.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace pemrik_mcp {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Newest first: the first entry is the one offered to an app that asks for an unknown version.
constexpr std::string_view kVersions[] = {"2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"};

// Writes whole lines to the AI app; one line at a time, from any thread. Once the app has
// closed its end, further answers are dropped.
class Output {
public:
  explicit Output(int fd) : fd_(fd) {}

  // The text must hold no line break of its own, since a line break ends a message.
  void line(std::string text) {
    text.push_back('\n');
    std::lock_guard guard(lock_);
    if (closed_) return;
    std::string_view rest = text;
    // write may take only part of the text, so the loop goes on with what is left, under the lock
    // so that no other answer lands in the middle.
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

// By default dump throws on invalid UTF-8. With replace, such bytes become U+FFFD and the answer
// can still be sent.
std::string dump(const ordered_json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The result is inserted as finished JSON text and isn't checked. Doubled braces are fmt's escape:
// id 7 and "{}" give {"jsonrpc":"2.0","id":7,"result":{}}.
std::string result_line(const json& id, std::string_view result_json) {
  return fmt::format(R"({{"jsonrpc":"2.0","id":{},"result":{}}})", id.dump(), result_json);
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

// The count lives inside the returned callback, so each parse needs a new one. Throwing is what
// stops the parser; returning false would only discard the value and read on.
json::parser_callback_t bounded_parse() {
  return [values = std::size_t{0}](int depth, json::parse_event_t event, json&) mutable {
    if (depth > kDeepest) throw TooComplex{};
    if (event == json::parse_event_t::value && ++values > kMostValues) throw TooComplex{};
    return true;
  };
}

// A request id found in the head or tail of a line too long to parse, so that the app can
// match the refusal to its request: `"id":<number or string>` right after the opening brace
// or (as most clients write it) as the last member.
json salvage_id(std::string_view head, std::string_view tail) {
  // Reads a string or whole number at the start of the text and tells how many characters it took:
  // `42}` gives 42 and 2.
  auto read_value = [](std::string_view text) -> std::optional<std::pair<json, std::size_t>> {
    std::size_t end = 0;
    if (!text.empty() && text[0] == '"') {
      end = 1;
      while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
      // A backslash skips two characters, so an escaped quote doesn't end the string, and one at
      // the very end can carry the position past the size.
      if (end >= text.size()) return std::nullopt;
      ++end;
    } else {
      while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '-')) ++end;
      if (end == 0) return std::nullopt;
    }
    // The scan is loose, so the parser decides: "007" or "4-2" comes back discarded, without an
    // exception.
    json value = json::parse(text.substr(0, end), nullptr, false);
    if (value.is_discarded() || !(value.is_string() || value.is_number_integer())) return std::nullopt;
    return std::pair{value, end};
  };
  constexpr std::string_view key = "\"id\":";
  // An "id" near the end may belong to a nested object, so it counts only if a single closing
  // brace follows: `"id":7}` gives 7, while `"id":7}}` is passed over.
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
  // JSON-RPC uses a null id in an error for a request whose id couldn't be determined.
  return nullptr;
}

class Session {
public:
  Session(int output_fd, const ToolHandler& tools, const SessionLimits& limits)
      : output_(output_fd), tools_(tools), limits_(limits) {}

  // Workers use the members of this object, so they must be joined before those go, also when run
  // is left by an exception.
  ~Session() { finish_calls(); }

  Served run(int input_fd);

private:
  void handle_line(std::string_view line);
  void handle_request(const json& id, const std::string& method, const json& params);
  void handle_call(const json& id, const json& params);
  void refuse(const json& id, int code, std::string message) { output_.line(error_line(id, {code, std::move(message)})); }
  void refuse_long_line(std::string_view head, std::string_view tail);
  void finish_calls();

  Output output_;
  // Held by reference: the handler must outlive the session and allow calls from several threads
  // at once.
  const ToolHandler& tools_;
  SessionLimits limits_;
  // These two flags are touched by the reading thread alone and need no lock, unlike the queue,
  // the worker list and the counts below, which calls_lock_ guards.
  bool initialize_seen_ = false;
  bool handshake_done_ = false;

  // Tool calls run on worker threads that are kept for the session and started as needed,
  // at most max_running_calls of them; a request waits to be read while all are busy.
  void work();
  std::mutex calls_lock_;
  std::condition_variable call_queued_;
  std::condition_variable call_ended_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::jthread> workers_;
  std::size_t idle_ = 0;
  std::size_t busy_ = 0;
  bool closing_ = false;
};

Served Session::run(int input_fd) {
  std::string line;
  bool skipping = false;  // inside a line that is over the limit
  std::string head, tail;  // the start and end of a skipped line, for its request id
  std::vector<char> chunk(64 * 1024);
  constexpr std::size_t kWindow = 4096;
  for (;;) {
    const ssize_t count = ::read(input_fd, chunk.data(), chunk.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      // Saved first, because finish_calls may change errno. After a completed handshake a read
      // error ends the session like a normal close.
      const std::error_code code(errno, std::generic_category());
      finish_calls();
      if (!handshake_done_) return std::unexpected(Error(error::Transport{code}));
      return {};
    }
    if (count == 0) break;
    std::string_view data(chunk.data(), static_cast<std::size_t>(count));
    while (!data.empty()) {
      const auto newline = data.find('\n');
      // Without a newline the position is npos, and substr takes all that is left of the chunk.
      const std::string_view piece = data.substr(0, newline);
      if (skipping) {
        tail.append(piece);
        if (tail.size() > kWindow) tail.erase(0, tail.size() - kWindow);
      } else if (line.size() + piece.size() > limits_.max_line) {
        // The line doesn't include the current piece yet, so the head is topped up from it: 4000
        // bytes already held take 96 more.
        head = line.substr(0, kWindow);
        head.append(piece.substr(0, kWindow - std::min(kWindow, head.size())));
        tail.assign(piece.substr(piece.size() - std::min(kWindow, piece.size())));
        // clear would keep the buffer; swapping with an empty string frees it.
        std::string().swap(line);
        skipping = true;
      } else {
        line.append(piece);
      }
      if (newline == std::string_view::npos) break;
      if (skipping) {
        refuse_long_line(head, tail);
        skipping = false;
        head.clear();
        tail.clear();
      } else {
        handle_line(line);
        line.clear();
        // One large message shouldn't hold more than 1 MiB for the rest of the session.
        if (line.capacity() > (1u << 20)) std::string().swap(line);
      }
      data.remove_prefix(newline + 1);
    }
  }
  // Input may end without a final newline; what was read so far still gets its answer.
  if (skipping)
    refuse_long_line(head, tail);
  else if (!line.empty())
    handle_line(line);
  finish_calls();
  if (!handshake_done_) return std::unexpected(Error(error::HandshakeUnfinished{}));
  return {};
}

// The shift turns bytes into whole MiB: 67108864 >> 20 is 64.
void Session::refuse_long_line(std::string_view head, std::string_view tail) {
  refuse(salvage_id(head, tail), kInvalidRequest,
         fmt::format("the message is too large: one message may hold at most {} MB", limits_.max_line >> 20));
}

void Session::handle_line(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  if (line.find_first_not_of(" \t\r") == std::string_view::npos) return;
  json message;
  try {
    message = json::parse(line, bounded_parse());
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
  // An id of null counts as present and fails the type check, so such a message isn't mistaken for
  // a notification.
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
  const json params = message.value("params", json::object());
  if (!has_id) {
    // Sent before initialize, this notification has no effect.
    if (*method == "notifications/initialized" && initialize_seen_) handshake_done_ = true;
    return;  // other notifications (cancelled, progress, roots) need nothing from this server
  }
  handle_request(id, method->get<std::string>(), params);
}

void Session::handle_request(const json& id, const std::string& method, const json& params) {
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
    // An unknown version is no error: the answer names the newest one, and the app decides whether
    // to go on.
    std::string_view settled = kVersions[0];
    for (auto known : kVersions)
      if (*asked == known) settled = known;
    // Set only after the checks, so a refused initialize leaves the session uninitialized.
    initialize_seen_ = true;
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

void Session::handle_call(const json& id, const json& params) {
  if (!params.is_object()) return refuse(id, kInvalidParams, "failed to deserialize parameters: expected an object");
  const auto name = params.find("name");
  if (name == params.end()) return refuse(id, kInvalidParams, "failed to deserialize parameters: missing field `name`");
  if (!name->is_string())
    return refuse(id, kInvalidParams, "failed to deserialize parameters: the tool name must be a string");
  json arguments = params.value("arguments", json::object());
  // An explicit null is treated like absent arguments.
  if (arguments.is_null()) arguments = json::object();
  if (!arguments.is_object())
    return refuse(id, kInvalidParams, "failed to deserialize parameters: the arguments must be an object");

  // The task owns copies of the id, name and arguments, because the parsed message may be gone
  // before a worker gets to it.
  auto task = [this, id, tool = name->get<std::string>(), arguments = std::move(arguments)] {
    CallOutcome outcome;
    // An exception that left a worker thread would end the whole process, so it becomes an error
    // answer to this one request.
    try {
      outcome = tools_(tool, arguments);
    } catch (const std::exception& failure) {
      outcome = std::unexpected(RpcError{kInternalError, fmt::format("tool crashed: {}", failure.what())});
    } catch (...) {
      outcome = std::unexpected(RpcError{kInternalError, "tool crashed: the call failed with an unknown fault"});
    }
    output_.line(outcome ? result_line(id, tool_result_json(*outcome)) : error_line(id, outcome.error()));
  };
  std::unique_lock guard(calls_lock_);
  // This holds up the reading thread, so later messages, pings included, wait too. The limit must
  // be at least 1, or the wait would never end.
  call_ended_.wait(guard, [&] { return busy_ + queue_.size() < limits_.max_running_calls; });
  queue_.push_back(std::move(task));
  // A worker that was notified but hasn't woken still counts as idle while its task is queued.
  // Hence the comparison with the queue length: one idle worker and two queued tasks start another
  // thread.
  if (idle_ < queue_.size()) workers_.emplace_back([this] { work(); });
  call_queued_.notify_one();
}

void Session::work() {
  std::unique_lock guard(calls_lock_);
  for (;;) {
    // The lock is held from the end of a task up to this wait, so handle_call can't see a finished
    // worker as neither busy nor idle.
    ++idle_;
    call_queued_.wait(guard, [&] { return closing_ || !queue_.empty(); });
    --idle_;
    // The wait also ends for a closing session with tasks left; those are run before the worker
    // stops.
    if (queue_.empty()) return;  // closing, nothing left to run
    auto task = std::move(queue_.front());
    queue_.pop_front();
    ++busy_;
    // Released during the task so that calls can run side by side and the reader can queue more.
    guard.unlock();
    task();
    guard.lock();
    --busy_;
    call_ended_.notify_all();
  }
}

// The workers are moved out under the lock but joined without it, as they need it to finish. A
// second call, from the destructor after run, finds none to join. closing_ stays set, so a session
// can run only once.
void Session::finish_calls() {
  std::vector<std::jthread> workers;
  {
    std::lock_guard guard(calls_lock_);
    closing_ = true;
    workers.swap(workers_);
  }
  call_queued_.notify_all();
  for (auto& worker : workers) worker.join();  // each runs what is queued before it stops
}

}  // namespace

// An image block keeps its data in the text field, which goes out unchanged and so must already be
// base64.
std::string tool_result_json(const ToolResult& result) {
  ordered_json content = ordered_json::array();
  for (const auto& block : result.content) {
    if (block.kind == Block::Kind::Text)
      content.push_back({{"type", "text"}, {"text", block.text}});
    else
      content.push_back({{"type", "image"}, {"data", block.text}, {"mimeType", block.mime_type}});
  }
  return dump(ordered_json{{"content", std::move(content)}, {"isError", result.is_error}});
}

// The views point at constants and stay valid for the life of the program.
std::vector<std::string_view> protocol_versions() { return {std::begin(kVersions), std::end(kVersions)}; }

Served serve_session(int input_fd, int output_fd, const ToolHandler& tools, const SessionLimits& limits) {
  Session session(output_fd, tools, limits);
  return session.run(input_fd);
}

}  // namespace pemrik_mcp
