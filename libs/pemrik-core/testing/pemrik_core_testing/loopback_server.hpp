// A real HTTP/1.1 server on 127.0.0.1 for the client's tests: each connection runs on its own
// thread, each request is read whole by Boost.Beast and recorded, and a test's handler
// answers it with whatever bytes it likes (stalls, pieces, cuts included).
#pragma once

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace pemrik_core::net::testing {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

struct Received {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // Compares names without regard to letter case, as HTTP does, and answers the first match; a
  // repeated header's later values are only in `headers`.
  std::optional<std::string> header(std::string_view name) const {
    for (const auto& [key, value] : headers)
      if (boost::beast::iequals(key, boost::beast::string_view(name.data(), name.size()))) return value;
    return std::nullopt;
  }
};

class LoopbackServer;

// One request on one connection, answered by the handler.
class Exchange {
public:
  // Holds references into the stack of the connection's thread, so an Exchange must not be kept
  // after the handler returns.
  Exchange(LoopbackServer& server, tcp::socket& socket, const Received& request)
      : request(request), server_(server), socket_(socket) {}

  const Received& request;

  // False once the client has gone away.
  bool send(std::string_view bytes) {
    boost::system::error_code failed;
    asio::write(socket_, asio::buffer(bytes.data(), bytes.size()), failed);
    return !failed;
  }
  // A whole answer with its length; `headers` are extra lines such as "Location: /b".
  void respond(int status, std::string_view body = {}, const std::vector<std::string>& headers = {}) {
    // The length is worked out from `body`, so a test that wants a wrong length or a cut answer
    // uses `send`. For example, respond(302, "", {"Location: /b"}) sends a Content-Length of 0,
    // then the Location line, then the blank line that ends the headers.
    std::string text = fmt::format("HTTP/1.1 {} Whatever\r\nContent-Length: {}\r\n", status, body.size());
    for (const auto& line : headers) text += line + "\r\n";
    text += "\r\n";
    text += body;
    send(text);
  }
  // Sleeps, unless the server stops first.
  inline void wait(std::chrono::milliseconds time);
  // Ends the connection after this request.
  void close() { closed = true; }

  bool closed = false;

private:
  LoopbackServer& server_;
  tcp::socket& socket_;
};

// One thread accepts connections and one more serves each of them, so the handler may run on
// several threads at once and must guard any state it shares. `mutex_` covers the stop flag, the
// sockets, the threads and the recorded requests.
class LoopbackServer {
public:
  using Handler = std::function<void(Exchange&)>;

  // Port 0 lets the system pick a free port. The acceptor is already listening when the
  // constructor returns, so a client can connect at once.
  explicit LoopbackServer(Handler handler)
      : handler_(std::move(handler)), acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    port_ = acceptor_.local_endpoint().port();
    accepting_ = std::thread([this] { accept_all(); });
  }

  ~LoopbackServer() {
    {
      // Setting the flag and shutting the sockets under one lock leaves no gap: a connection is
      // either in the list and shut here, or its accept sees `stopping_` and drops it.
      std::lock_guard lock(mutex_);
      stopping_ = true;
      for (auto& socket : sockets_) ::shutdown(socket.native_handle(), SHUT_RDWR);
    }
    woken_.notify_all();
    ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
    // The accepting thread is joined first because it adds to `threads_`; after that the list no
    // longer changes and can be walked without the lock.
    accepting_.join();
    for (auto& thread : threads_) thread.join();
  }

  int port() const { return port_; }
  std::string url(std::string_view path = "/") const { return fmt::format("http://127.0.0.1:{}{}", port_, path); }

  std::vector<Received> received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }
  int connections() const { return connections_.load(); }

  void wait(std::chrono::milliseconds time) {
    std::unique_lock lock(mutex_);
    // Waiting releases the mutex, so other connections go on; the predicate keeps a stray wake-up
    // from ending the wait early.
    woken_.wait_for(lock, time, [this] { return stopping_; });
  }

private:
  void accept_all() {
    for (;;) {
      boost::system::error_code failed;
      tcp::socket socket(io_);
      acceptor_.accept(socket, failed);
      std::lock_guard lock(mutex_);
      if (failed || stopping_) return;
      ++connections_;
      // A list keeps its elements in place as it grows, so the reference handed to the thread
      // stays good.
      auto& kept = sockets_.emplace_back(std::move(socket));
      threads_.emplace_back([this, &kept] { serve(kept); });
    }
  }

  void serve(tcp::socket& socket) {
    // Lives across requests, since a read may take in bytes of the next request; the parser is new
    // each time because it handles one message only.
    boost::beast::flat_buffer buffer;
    for (;;) {
      http::request_parser<http::string_body> parser;
      // Raises the body limit to 1 GiB, as Beast's default would refuse large uploads.
      parser.body_limit(std::uint64_t{1} << 30);
      boost::system::error_code failed;
      http::read(socket, buffer, parser, failed);
      if (failed) break;
      const auto& message = parser.get();
      Received request{std::string(message.method_string()), std::string(message.target()), {}, message.body()};
      for (const auto& field : message) request.headers.emplace_back(field.name_string(), field.value());
      {
        // Recorded before the handler answers, so a test that has its answer finds the request in
        // `received`.
        std::lock_guard lock(mutex_);
        received_.push_back(request);
      }
      Exchange exchange(*this, socket, request);
      handler_(exchange);
      if (exchange.closed || !message.keep_alive()) break;
    }
    boost::system::error_code ignored;
    // Only shut down, not closed: the socket stays in the list, and the destructor may still use
    // its handle.
    socket.shutdown(tcp::socket::shutdown_both, ignored);
  }

  Handler handler_;
  asio::io_context io_;
  tcp::acceptor acceptor_;
  int port_ = 0;
  std::thread accepting_;
  mutable std::mutex mutex_;
  std::condition_variable woken_;
  bool stopping_ = false;
  std::list<tcp::socket> sockets_;
  std::vector<std::thread> threads_;
  std::vector<Received> received_;
  std::atomic<int> connections_{0};
};

inline void Exchange::wait(std::chrono::milliseconds time) { server_.wait(time); }

}  // namespace pemrik_core::net::testing
