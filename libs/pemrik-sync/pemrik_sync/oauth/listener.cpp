// Boost 1.74 sees clang's C++20 coroutines only with libc++; libstdc++'s <coroutine> serves.
#if defined(__clang__) && defined(__cpp_impl_coroutine) && !defined(BOOST_ASIO_HAS_CO_AWAIT)
#define BOOST_ASIO_HAS_CO_AWAIT 1
#endif

#include <utility>

#include "pemrik_sync/oauth/listener.hpp"

#include "pemrik_sync/url.hpp"

#include "pemrik_core/unicode.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/net/url.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace pemrik_sync::oauth {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using asio::use_awaitable;

constexpr std::string_view kExpired = "This sign-in link has expired. Go back to Pemrik and try again.";
constexpr std::string_view kBadRequest = "Bad request";

}  // namespace

// Cuts the query at each "&" and stops at the first match. In "a=1&&b" the empty piece is skipped
// and b has an empty value, which differs from the nothing given for an absent name.
std::optional<std::string> query_value(std::string_view query, std::string_view name) {
  std::size_t start = 0;
  while (start <= query.size()) {
    const auto end = std::min(query.find('&', start), query.size());
    const std::string_view piece = query.substr(start, end - start);
    start = end + 1;
    if (piece.empty()) continue;
    const auto equals = piece.find('=');
    const std::string_view raw_name = piece.substr(0, equals);
    const std::string_view raw_value = equals == std::string_view::npos ? std::string_view() : piece.substr(equals + 1);
    if (url::form_decode(raw_name) == name) return url::form_decode(raw_value);
  }
  return std::nullopt;
}

// "GET /cb?code=x HTTP/1.1" gives "/cb?code=x". A line ending in a bare line feed is accepted too.
std::string request_target(std::string_view request) {
  const std::string text = pemrik_core::unicode::valid_utf8(request);
  if (text.empty()) return "/";
  std::string_view line = text;
  if (const auto end = line.find('\n'); end != std::string_view::npos) line = line.substr(0, end);
  if (line.ends_with('\r')) line.remove_suffix(1);
  const auto words = pemrik_core::unicode::split_white_space(line);
  return words.size() >= 2 ? words[1] : "/";
}

namespace {

Error io_error(const boost::system::error_code& failed) {
  return error::Io{std::error_code(failed.value(), std::generic_category()), {}};
}

}  // namespace

// Checks path, then state, then error, then code, so that neither a code nor a refusal counts
// without the expected state. A reply without an answer leaves the wait running: a browser's
// request for /favicon.ico gets 404 and the sign-in goes on. For path "/cb" and state "s",
// "/cb?state=s&code=x" gives 200 and Code "x".
Reply judge(std::string_view request, std::string_view path, std::string_view state) {
  const auto address = pemrik_core::net::Url::parse("http://127.0.0.1" + request_target(request));
  if (!address) return {400, std::string(kBadRequest), std::nullopt};
  if (address->path() != path) return {404, "Not found", std::nullopt};
  const std::string raw_query = address->query().value_or(std::string());
  const std::string_view query = raw_query;
  const auto given = query_value(query, "state");
  if (!given || *given != state) return {400, std::string(kExpired), std::nullopt};
  // Comes before the code, so a redirect carrying both counts as a refusal.
  if (const auto refused = query_value(query, "error")) {
    return {200, "Sign-in was cancelled. You can close this tab.",
            Refusal{*refused == "access_denied" ? std::string("you declined") : *refused}};
  }
  if (const auto code = query_value(query, "code")) {
    return {200, "You're signed in to Pemrik. You can close this tab and go back to the app.", Code{*code}};
  }
  return {400, std::string(kBadRequest), std::nullopt};
}

// The message goes into the HTML unescaped, so it has to be fixed text, as judge's messages are.
// Content-Length counts the body's bytes, not its characters. A status other than 200 reads
// "Error", as in "HTTP/1.1 404 Error".
std::string page(std::uint16_t status, std::string_view message) {
  const std::string body = fmt::format(
      "<!doctype html><meta charset=utf-8><title>Pemrik</title><body style=\"font:16px "
      "-apple-system,system-ui,sans-serif;color:#0f1729;background:#f6f7f9;display:grid;place-items:center;"
      "height:90vh\"><p>{}</p></body>",
      message);
  return fmt::format(
      "HTTP/1.1 {} {}\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}",
      status, status == 200 ? "OK" : "Error", body.size(), body);
}

// The acceptor is built on io, so io must be declared first and is destroyed last.
struct Listener::Impl {
  asio::io_context io;
  tcp::acceptor acceptor{io};
};

Listener::Listener(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Listener::Listener(Listener&&) noexcept = default;
Listener& Listener::operator=(Listener&&) noexcept = default;
Listener::~Listener() = default;

// Each step runs only when those before it succeeded, so `failed` keeps the first error. From
// listen on, the system queues connections, so a browser may arrive before serve runs.
Result<Listener> Listener::bind(std::uint16_t port) {
  auto impl = std::make_unique<Impl>();
  boost::system::error_code failed;
  const tcp::endpoint where(asio::ip::make_address_v4("127.0.0.1"), port);
  impl->acceptor.open(where.protocol(), failed);
  if (!failed) impl->acceptor.set_option(tcp::acceptor::reuse_address(true), failed);
  if (!failed) impl->acceptor.bind(where, failed);
  if (!failed) impl->acceptor.listen(asio::socket_base::max_listen_connections, failed);
  if (failed) return fail(io_error(failed));
  return Listener(std::move(impl));
}

// Asks the socket, so a listener bound to port 0 reports the port the system picked; a result of 0
// means the lookup failed.
std::uint16_t Listener::port() const {
  boost::system::error_code failed;
  const auto where = impl_->acceptor.local_endpoint(failed);
  return failed ? 0 : where.port();
}

HeldConnection::HeldConnection(int fd) : fd_(fd) {
  // The page is written with plain blocking calls, a few seconds at most.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // 5 seconds and 0 microseconds, for each send and not for the whole page.
  timeval patience{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
}

void HeldConnection::answer(std::string_view bytes) {
  if (!fd_) return;
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a closed connection into an error here instead of a SIGPIPE, which by
    // default ends the process.
    const ssize_t sent = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) break;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  ::shutdown(fd_.get(), SHUT_WR);
  // What the client still sent is read before the close, so the close doesn't reset the
  // connection under a page the client has not read yet.
  char rest[1024];
  while (::recv(fd_.get(), rest, sizeof rest, MSG_DONTWAIT) > 0) {
  }
  (void)fd_.close();
}

namespace {

// The state of one serve call, shared by the accepting task and the connection tasks. They run on
// the thread inside io.run(), so it needs no lock. Tasks still suspended at the end are destroyed
// with the io_context, after this struct, so their destructors must not touch it.
struct Wait {
  std::size_t request_limit;
  const Handler& handle;
  std::chrono::milliseconds per_request;
  bool ended = false;
  std::optional<HeldConnection> held;
  std::optional<Error> failure;
  asio::io_context* io = nullptr;

  void finish() {
    ended = true;
    io->stop();
  }
};

// Reads one request within the time allowed, answers it and hands on what it yields.
asio::awaitable<void> serve_one(tcp::socket socket, Wait& wait) {
  beast::tcp_stream stream(std::move(socket));
  // Set once and not renewed, so reads, reply and draining share it: with 5 seconds, a client
  // sending one byte a second is cut off after 5.
  stream.expires_after(wait.per_request);
  std::string buffer(wait.request_limit, '\0');
  std::size_t have = 0;
  while (have < buffer.size()) {
    boost::system::error_code failed;
    const std::size_t got = co_await stream.async_read_some(asio::buffer(buffer.data() + have, buffer.size() - have),
                                                            asio::redirect_error(use_awaitable, failed));
    have += got;
    if (failed == asio::error::eof) break;
    if (failed) co_return;  // a read error or the time ran out: no page, no outcome
    // Searches the whole buffer, because the four bytes of the blank line may be split between two
    // reads.
    if (have > 3 && std::string_view(buffer.data(), have).find("\r\n\r\n") != std::string_view::npos) break;
  }
  // Runs on the loop's thread, so other connections and the deadline wait until it returns. The
  // view points into `buffer`, which is reused below, and must not be kept.
  const Handled handled = wait.handle(std::string_view(buffer.data(), have));
  boost::system::error_code ignored;
  if (handled.ends && handled.held && !wait.ended) {
    // The time limit covered the request; the page waits for the caller.
    stream.expires_never();
    // Takes the descriptor out of the io_context, so that the connection can outlive serve.
    wait.held.emplace(stream.socket().release(ignored));
    wait.finish();
    co_return;
  }
  // Written before finish, which stops the loop and would cut the page short. A failed write is
  // ignored: the outcome stands even when the browser has gone.
  co_await asio::async_write(stream, asio::buffer(handled.reply), asio::redirect_error(use_awaitable, ignored));
  stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
  if (handled.ends) {
    if (!wait.ended) wait.finish();
    co_return;
  }
  // What the client still sends (the rest of an overlong request) is read and dropped until it
  // closes or its time is up: closing with unread bytes would reset the connection, and the
  // client could lose the page before reading it.
  for (;;) {
    boost::system::error_code done;
    co_await stream.async_read_some(asio::buffer(buffer), asio::redirect_error(use_awaitable, done));
    if (done) break;
  }
}

asio::awaitable<void> accept_all(tcp::acceptor& acceptor, Wait& wait) {
  for (;;) {
    boost::system::error_code failed;
    tcp::socket socket = co_await acceptor.async_accept(asio::redirect_error(use_awaitable, failed));
    if (failed) {
      // serve looks at `failure` before `ended`, because finish sets `ended` here as well.
      if (failed != asio::error::operation_aborted) wait.failure = io_error(failed);
      wait.finish();
      co_return;
    }
    // Each connection gets its own task, so one left idle by the browser doesn't hold up the one
    // with the redirect.
    asio::co_spawn(acceptor.get_executor(), serve_one(std::move(socket), wait), asio::detached);
  }
}

}  // namespace

// Blocks the calling thread, which runs the accepting, the connections and the deadline until
// something stops the loop. The flags then tell the cause: an accept failure counts first, then an
// ending request, then a stop, then the limit.
Result<Served> serve(Listener listener, std::size_t request_limit, const Handler& handle,
                     std::chrono::milliseconds limit, std::stop_token stop, std::chrono::milliseconds per_request) {
  // Owned here and declared first, so the listener and every connection still open end last,
  // when the wait is over.
  const auto owned = std::move(listener.impl_);
  auto& impl = *owned;
  Wait wait{request_limit, handle, per_request, false, std::nullopt, std::nullopt, &impl.io};
  bool timed_out = false;
  asio::steady_timer deadline(impl.io, limit);
  deadline.async_wait([&](const boost::system::error_code& failed) {
    if (failed || wait.ended) return;
    timed_out = true;
    impl.io.stop();
  });
  asio::co_spawn(impl.io, accept_all(impl.acceptor, wait), asio::detached);
  // Runs on whichever thread requests the stop, which io_context::stop allows. Declared after
  // `owned`, so it is unregistered before the io_context goes.
  std::stop_callback on_stop(stop, [&] { impl.io.stop(); });
  if (!stop.stop_requested()) impl.io.run();
  // What is still waiting (idle connections, the accept) ends with the listener here.
  if (wait.failure) return fail(*wait.failure);
  if (wait.ended) return Served{true, std::move(wait.held)};
  if (stop.stop_requested()) return fail(error::Stopped{});
  if (timed_out) return Served{};
  return fail(error::Stopped{});
}

// Makes judge the handler of serve, ending the wait on the first reply that carries an answer. The
// handler can capture by reference because serve returns only when the loop is over.
Result<std::optional<Answer>> wait_for_code(Listener listener, std::string_view path, std::string_view state,
                                            std::chrono::milliseconds limit, std::stop_token stop,
                                            std::chrono::milliseconds per_request) {
  std::optional<Answer> answer;
  const Handler judged = [&](std::string_view request) {
    Reply reply = judge(request, path, state);
    Handled out{page(reply.status, reply.message), reply.answer.has_value(), false};
    if (reply.answer && !answer) answer = std::move(reply.answer);
    return out;
  };
  auto served = serve(std::move(listener), kRequestLimit, judged, limit, stop, per_request);
  if (!served) return fail(served.error());
  // Passing the limit is an empty success, not an error.
  if (!served->ended) return std::nullopt;
  return answer;
}

}  // namespace pemrik_sync::oauth
