// Boost 1.74 sees clang's C++20 coroutines only with libc++; libstdc++'s <coroutine> serves.
#if defined(__clang__) && defined(__cpp_impl_coroutine) && !defined(BOOST_ASIO_HAS_CO_AWAIT)
#define BOOST_ASIO_HAS_CO_AWAIT 1
#endif

#include "pemrik_mcp/http/server.hpp"

#include "pemrik_mcp/files/uploads.hpp"
#include "pemrik_mcp/http/mcp_service.hpp"
#include "pemrik_mcp/http/request_head.hpp"
#include "pemrik_mcp/http/routes.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <atomic>
#include <cstdio>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <thread>
#include <utility>
#include <vector>

namespace pemrik_mcp::http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;
using asio::use_awaitable;

// One thread and its own io context, serving a share of the connections. A connection that
// is its worker's only one runs its tool calls right there, so a request is read, answered
// and sent by the thread the socket woke, with no hand-over between threads; one that
// shares its worker hands its calls to the pool, so no connection waits behind another's.
// New connections go to a worker that is not in a call, and calls run in place on all but
// one worker at most, so there always is one.
struct Worker {
  std::atomic<std::size_t> connections{0};
  std::atomic<bool> calling{false};
  asio::io_context io{1};  // run by its one thread alone; last, so it goes first
};

// One open connection as the cap sees it: whether a request is in progress, and a way to
// close it from the accept loop (run on the connection's own strand).
struct Connection {
  Connection(tcp::socket socket, Worker& worker)
      : descriptor(socket.native_handle()), stream(std::move(socket)), worker(worker) {}
  const int descriptor;  // as accepted, for a look from the accept loop without the stream
  beast::tcp_stream stream;
  Worker& worker;
  bool busy = false;      // guarded by the server's connection lock
  // Asked to make room for a newcomer: it ends unless a whole request header reaches it.
  // Set and read on the connection's own strand only.
  bool yielding = false;
  std::uint64_t id = 0;   // its place among the server's connections, by age
};

// Whether a whole request header has arrived that the connection has not read yet: a request
// its worker has not come to, rather than an idle connection or one sending its header slowly
// (its bytes are looked at in place, not taken).
bool request_waiting(const Connection& connection) {
  int count = 0;
  if (::ioctl(connection.descriptor, FIONREAD, &count) != 0 || count < 4) return false;
  char bytes[16 * 1024];
  const ssize_t got = ::recv(connection.descriptor, bytes, sizeof bytes, MSG_PEEK | MSG_DONTWAIT);
  return got >= 4 && std::string_view(bytes, static_cast<std::size_t>(got)).find("\r\n\r\n") != std::string_view::npos;
}

// While requests flow on a connection alone on its worker, the next one often follows the
// answer within microseconds: looking for it for a moment before waiting in the reactor
// spares the thread a sleep and a wake-up, which cost tens of microseconds on some machines.
// A connection that shares its worker, or stays quiet that long, waits as usual. Reads what
// arrives within the moment into the buffer; the bytes read (0 when none came, or the socket
// has something else to say, which the asynchronous read then reports). The first look is a
// read that does not wait: the next request is usually there by the time the answer's send
// returns (the client ran meanwhile), and then it takes one system call. The later looks are
// polls that do not wait: unlike a read they leave the socket's lock alone, so the sender's
// delivery of the request is not held up by them; the request is read once it is there.
std::size_t read_arriving(Connection& connection, beast::flat_buffer& buffer, std::chrono::microseconds moment) {
  const auto take = [&] {
    const auto space = buffer.prepare(16 * 1024);
    const ssize_t got = ::recv(connection.descriptor, space.data(), space.size(), MSG_DONTWAIT);
    if (got > 0) buffer.commit(static_cast<std::size_t>(got));
    return got;
  };
  if (const ssize_t got = take(); got >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
    return got > 0 ? static_cast<std::size_t>(got) : 0;  // an end or a fault: the asynchronous read reports it
  const auto until = std::chrono::steady_clock::now() + moment;
  pollfd socket{connection.descriptor, POLLIN, 0};
  for (;;) {
    const int ready = ::poll(&socket, 1, 0);
    if (ready > 0) break;
    if (ready < 0 && errno != EINTR) return 0;
    if (connection.worker.connections.load() != 1 || std::chrono::steady_clock::now() >= until) return 0;
  }
  if ((socket.revents & POLLIN) == 0) return 0;  // an error or a hang-up: the asynchronous read reports it
  const ssize_t got = take();
  return got > 0 ? static_cast<std::size_t>(got) : 0;
}

// The slots for tool calls and uploads running at once, wherever they run. A request past
// them waits for one, first come first served.
class CallSlots {
public:
  explicit CallSlots(std::size_t count) : free_(std::max<std::size_t>(1, count)) {}

  // Held while a call runs.
  class Held {
  public:
    explicit Held(CallSlots& slots) : slots_(&slots) {}
    Held(Held&& other) noexcept : slots_(std::exchange(other.slots_, nullptr)) {}
    Held& operator=(Held&&) = delete;
    ~Held() {
      if (slots_) slots_->release();
    }

  private:
    CallSlots* slots_;
  };

  // A slot, at once when one is free, else when one is handed over.
  template <typename Executor>
  asio::awaitable<Held> acquire(Executor executor) {
    std::shared_ptr<asio::steady_timer> wake;
    {
      std::lock_guard guard(lock_);
      if (free_ > 0) {
        --free_;
        co_return Held(*this);
      }
      wake = std::make_shared<asio::steady_timer>(executor, asio::steady_timer::time_point::max());
      waiting_.push_back(wake);
    }
    // Woken by release() on this connection's own strand, so never before this wait begins.
    boost::system::error_code ignored;
    co_await wake->async_wait(asio::redirect_error(use_awaitable, ignored));
    co_return Held(*this);
  }

  // A slot when one is free now: no waiting, so no suspension of the connection.
  std::optional<Held> try_acquire() {
    std::lock_guard guard(lock_);
    if (free_ == 0) return std::nullopt;
    --free_;
    return Held(*this);
  }

  // Forgets the waiting requests: for a server that stops, whose connections never resume.
  void drop_waiters() {
    std::lock_guard guard(lock_);
    waiting_.clear();
  }

private:
  void release() {
    std::shared_ptr<asio::steady_timer> next;
    {
      std::lock_guard guard(lock_);
      if (waiting_.empty()) {
        ++free_;
        return;
      }
      next = std::move(waiting_.front());
      waiting_.pop_front();
    }
    // The slot passes to the first waiter as it is.
    asio::post(next->get_executor(), [next] { next->cancel(); });
  }

  std::mutex lock_;
  std::size_t free_;
  std::deque<std::shared_ptr<asio::steady_timer>> waiting_;
};

}  // namespace

struct Server::Impl {
  explicit Impl(std::filesystem::path root, Options options)
      : state(std::move(root), std::move(options)),
        slots(state.options().limits.blocking_threads),
        acceptor(io),
        blocking(std::max<std::size_t>(1, state.options().limits.blocking_threads)) {
    for (std::size_t i = 0; i < std::max<std::size_t>(1, limits().io_threads); ++i)
      workers.push_back(std::make_unique<Worker>());
  }

  // The connections' own records of themselves are dropped here, while the io contexts still
  // live; the table outlives the contexts, whose unfinished connections leave it as they end.
  ~Impl() {
    slots.drop_waiters();
    std::lock_guard guard(connection_lock);
    connections.clear();
  }

  State state;
  std::mutex connection_lock;
  std::map<std::uint64_t, std::shared_ptr<Connection>> connections;  // by age, oldest first
  std::uint64_t next_connection = 0;
  // What unfinished connections hold comes before the io contexts, which end them.
  std::atomic<std::size_t> large_bodies{0};
  // Bodies still on their way, by the app they are for. Such a connection can't make room
  // for a newcomer, so each app may hold only its share of the cap that way, and one app
  // sending slowly can't fill it for the others.
  std::mutex unfinished_lock;
  std::map<std::string, std::size_t> unfinished;
  std::atomic<std::size_t> calls_in_place{0};
  CallSlots slots;
  asio::io_context io;  // the accept loop's own
  std::vector<std::unique_ptr<Worker>> workers;
  tcp::acceptor acceptor;
  asio::thread_pool blocking;  // calls of connections that share their worker
  std::vector<std::thread> threads;
  bool stopped = false;

  const Limits& limits() const { return state.options().limits; }
  // How many of the connections one app may hold with bodies still on their way.
  std::size_t app_share() const { return std::max<std::size_t>(1, limits().connections / 4); }
};

namespace {

// Runs a blocking function on the pool and resumes the connection when it is done.
template <typename F>
asio::awaitable<std::invoke_result_t<F>> on_pool(Server::Impl& impl, F work) {
  using R = std::invoke_result_t<F>;
  co_return co_await asio::co_spawn(
      impl.blocking.get_executor(), [work = std::move(work)]() mutable -> asio::awaitable<R> { co_return work(); },
      use_awaitable);
}

// Runs a tool call or an upload's saving within a call slot: on this thread when the
// connection has its worker to itself, else on the pool.
// Whether a call may run on the connection's own worker; when it may, the worker is marked
// in a call and counted until the call's `InPlace` ends.
bool enter_in_place(Server::Impl& impl, Worker& worker) {
  bool in_place = false;
  if (impl.calls_in_place.fetch_add(1) + 1 < impl.workers.size()) {
    // Marked first, then counted: a newcomer either sees the mark or is seen here.
    worker.calling.store(true);
    in_place = worker.connections.load() == 1;
    if (!in_place) worker.calling.store(false);
  }
  if (!in_place) impl.calls_in_place.fetch_sub(1);
  return in_place;
}

struct InPlace {
  Server::Impl& impl;
  Worker& worker;
  ~InPlace() {
    worker.calling.store(false);
    impl.calls_in_place.fetch_sub(1);
  }
};

template <typename F>
asio::awaitable<Response> run_call(Server::Impl& impl, Connection& connection, F work) {
  const auto slot = co_await impl.slots.acquire(connection.stream.get_executor());
  if (!enter_in_place(impl, connection.worker)) co_return co_await on_pool(impl, std::move(work));
  const InPlace done{impl, connection.worker};
  co_return work();
}

// The usual case of run_call, without suspending the connection: a slot is free and the call
// may run in place. Nothing when it may not (run_call then decides again).
template <typename F>
std::optional<Response> call_at_once(Server::Impl& impl, Connection& connection, F& work) {
  const auto slot = impl.slots.try_acquire();
  if (!slot || !enter_in_place(impl, connection.worker)) return std::nullopt;
  const InPlace done{impl, connection.worker};
  return work();
}

using Parser = bhttp::request_parser<bhttp::string_body>;

// The longest request head taken.
constexpr std::size_t kHeaderLimit = 32 * 1024;

// What the buffer holds, as text.
std::string_view held_bytes(const beast::flat_buffer& buffer) {
  return {static_cast<const char*>(buffer.data().data()), buffer.size()};
}

// Feeds the parser what the buffer already holds, up to the end of the header or of the whole
// request, as the asynchronous reads would: a request that arrived whole is then read without
// another operation on the socket, whose completion would be passed to some other thread.
// False when the bytes are not a request (the fault in `failed`).
bool parse_held(Parser& parser, beast::flat_buffer& buffer, bool header_only, boost::system::error_code& failed) {
  while (buffer.size() > 0 && !(header_only ? parser.is_header_done() : parser.is_done())) {
    const std::size_t used = parser.put(buffer.data(), failed);
    buffer.consume(used);
    if (failed == bhttp::error::need_more) {
      failed = {};
      return true;
    }
    if (failed) return false;
    if (used == 0) break;
  }
  return true;
}

// Sends the answer, its head and body in one write: as much as the socket takes at once from
// this thread, the rest as the socket drains.
using AnswerParts = std::array<asio::const_buffer, 2>;

// Writes what the socket takes now (it does not block: see accept_loop); whether the rest
// must wait for the socket to drain (`failed` then clear).
bool send_at_once(beast::tcp_stream& stream, const AnswerParts& parts, std::size_t& sent,
                  boost::system::error_code& failed) {
  sent = asio::write(stream.socket(), parts, failed);
  if (failed != asio::error::would_block && failed != asio::error::try_again) return false;
  failed = {};
  return true;
}

asio::awaitable<void> send_rest(beast::tcp_stream& stream, const AnswerParts& parts, std::size_t sent,
                                std::chrono::milliseconds limit, boost::system::error_code& failed) {
  beast::buffers_suffix<AnswerParts> rest(parts);
  rest.consume(sent);
  stream.expires_after(limit);
  co_await asio::async_write(stream, rest, asio::redirect_error(use_awaitable, failed));
}

asio::awaitable<void> send_answer(beast::tcp_stream& stream, const Response& answer, unsigned version,
                                  bool keep_alive, std::chrono::milliseconds limit, boost::system::error_code& failed) {
  const std::string head = wire_head(answer, version, keep_alive);
  const AnswerParts parts{asio::buffer(head), asio::buffer(answer.body)};
  std::size_t sent = 0;
  if (send_at_once(stream, parts, sent, failed)) co_await send_rest(stream, parts, sent, limit, failed);
}

// Holds one of the slots for large bodies while it lives.
struct LargeSlot {
  std::atomic<std::size_t>* count = nullptr;
  ~LargeSlot() {
    if (count) count->fetch_sub(1);
  }
};

enum class BodyRead { Done, TooBig, Failed };

// A small body of a declared length that the buffer already holds whole, read without
// suspending the connection, as read_body would read it; nothing when it must be waited for
// (a large body also waits for its slot there).
std::optional<BodyRead> body_held(Server::Impl& impl, Parser& parser, beast::flat_buffer& buffer, std::size_t bound) {
  const auto length = parser.content_length();
  if (!length || buffer.size() < *length) return std::nullopt;
  if (!parser.is_done() && *length >= impl.limits().large_body) return std::nullopt;
  if (*length > bound) return BodyRead::TooBig;
  parser.body_limit(bound);
  boost::system::error_code failed;
  if (!parse_held(parser, buffer, false, failed))
    return failed == bhttp::error::body_limit ? BodyRead::TooBig : BodyRead::Failed;
  if (!parser.is_done()) return std::nullopt;
  return BodyRead::Done;
}

// Reads the rest of the body within the route's bound: a declared length over it is refused
// before any of the body is read; a body that stalls longer than the limit, or waits longer
// than that for a slot among the large bodies, fails.
asio::awaitable<BodyRead> read_body(Server::Impl& impl, beast::tcp_stream& stream, beast::flat_buffer& buffer,
                                    Parser& parser, std::size_t bound) {
  const auto& limits = impl.limits();
  const auto length = parser.content_length();
  if (length && *length > bound) co_return BodyRead::TooBig;
  parser.body_limit(bound);
  boost::system::error_code failed;
  LargeSlot slot;
  if (!parser.is_done() && (!length || *length >= limits.large_body)) {
    asio::steady_timer timer(stream.get_executor());
    const auto give_up = std::chrono::steady_clock::now() + limits.body_stall;
    while (impl.large_bodies.fetch_add(1) >= limits.large_bodies_at_once) {
      impl.large_bodies.fetch_sub(1);
      if (std::chrono::steady_clock::now() > give_up) co_return BodyRead::Failed;
      timer.expires_after(std::chrono::milliseconds(20));
      co_await timer.async_wait(use_awaitable);
    }
    slot.count = &impl.large_bodies;
  }
  if (!parse_held(parser, buffer, false, failed))
    co_return failed == bhttp::error::body_limit ? BodyRead::TooBig : BodyRead::Failed;
  // A client that waits for leave to send its body (curl does for uploads) gets it now.
  if (!parser.is_done()) {
    const auto expect = parser.get()[bhttp::field::expect];
    if (beast::iequals(expect, "100-continue")) {
      bhttp::response<bhttp::empty_body> go_on{bhttp::status::continue_, parser.get().version()};
      stream.expires_after(limits.write);
      co_await bhttp::async_write(stream, go_on, asio::redirect_error(use_awaitable, failed));
      if (failed) co_return BodyRead::Failed;
    }
  }
  // Besides the stall limit, the body must keep a rate floor: after the first window, each
  // further window must have brought at least body_floor bytes.
  const auto began = std::chrono::steady_clock::now();
  while (!parser.is_done()) {
    const std::size_t received = parser.get().body().size();
    const auto due = began + limits.body_window * (1 + received / std::max<std::size_t>(1, limits.body_floor));
    const auto now = std::chrono::steady_clock::now();
    if (now >= due) co_return BodyRead::Failed;
    stream.expires_after(std::min<std::chrono::steady_clock::duration>(limits.body_stall, due - now));
    co_await bhttp::async_read_some(stream, buffer, parser, asio::redirect_error(use_awaitable, failed));
    if (failed == bhttp::error::body_limit) co_return BodyRead::TooBig;
    if (failed) co_return BodyRead::Failed;
  }
  co_return BodyRead::Done;
}

// Counts a body still on its way against its app's share while it lives; not `held` when
// the app holds its share already. A body already read whole counts for nothing.
struct UnfinishedBody {
  UnfinishedBody(Server::Impl& impl, const Parser& parser, const beast::flat_buffer& buffer, std::string client)
      : impl(impl), client(std::move(client)) {
    const auto length = parser.content_length();
    if (parser.is_done() || (length && buffer.size() >= *length)) return;
    std::lock_guard guard(impl.unfinished_lock);
    std::size_t& count = impl.unfinished[this->client];
    if (count >= impl.app_share()) {
      held = false;
      if (count == 0) impl.unfinished.erase(this->client);
      return;
    }
    ++count;
    counted = true;
  }
  ~UnfinishedBody() {
    if (!counted) return;
    std::lock_guard guard(impl.unfinished_lock);
    if (auto found = impl.unfinished.find(client); found != impl.unfinished.end() && --found->second == 0)
      impl.unfinished.erase(found);
  }
  Server::Impl& impl;
  std::string client;
  bool held = true;
  bool counted = false;
};

inline constexpr std::string_view kBusyApp =
    "this app is already sending as many requests as it may at once: send this one when another is done";

Response busy_for_mcp() {
  return {429,
          {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}},
          fmt::format(R"({{"jsonrpc":"2.0","id":null,"error":{{"code":-32600,"message":"{}"}}}})", kBusyApp)};
}

Response too_big_for_mcp() {
  return {413,
          {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}},
          R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"the message is too large: one message may hold at most 256 MB"}})"};
}

// Marks the connection's request in progress (not to be closed for a newcomer) while it lives.
// A connection that was asked to make room but has a whole request header counts again.
struct InProgress {
  InProgress(Server::Impl& impl, const std::shared_ptr<Connection>& connection) : impl(impl), connection(*connection) {
    std::lock_guard guard(impl.connection_lock);
    connection->busy = true;
    if (std::exchange(connection->yielding, false)) impl.connections.emplace(connection->id, connection);
  }
  ~InProgress() {
    std::lock_guard guard(impl.connection_lock);
    connection.busy = false;
  }
  Server::Impl& impl;
  Connection& connection;
};

// What the socket holds now, read without waiting into the buffer; the bytes read.
std::size_t take_waiting(Connection& connection, beast::flat_buffer& buffer) {
  boost::system::error_code failed;
  const std::size_t count = connection.stream.socket().read_some(buffer.prepare(16 * 1024), failed);
  if (failed) return 0;
  buffer.commit(count);
  return count;
}

// An app's MCP event stream on its connection: the head at once, then a comment each
// keep-alive interval, until the session ends, the client goes (or sends anything: nothing
// is read while the stream lasts), a keep-alive cannot be sent within the write limit, or
// the cap needs the connection for a newcomer. An open stream holds no call slot and no
// thread, and counts as idle for the cap: at the cap it makes room like an idle connection,
// so streams cannot keep others out. The connection ends with its stream; a stream that ends
// while its client is there is ended properly, which a client takes as leave to open it again.
asio::awaitable<void> serve_stream(Server::Impl& impl, const std::shared_ptr<Connection>& connection,
                                   const std::shared_ptr<EventStream>& events, const Response& head, unsigned version) {
  beast::tcp_stream& stream = connection->stream;
  const auto& limits = impl.limits();
  {
    std::lock_guard guard(impl.connection_lock);
    connection->busy = false;
  }
  // What the stream waits on, shared with the handlers that wake it, which may run after the
  // stream has ended.
  struct Watch {
    explicit Watch(const beast::tcp_stream::executor_type& executor) : timer(executor) {}
    asio::steady_timer timer;
    bool client_done = false;
  };
  const auto watch = std::make_shared<Watch>(stream.get_executor());
  events->on_end([watch] { asio::post(watch->timer.get_executor(), [watch] { watch->timer.cancel(); }); });
  // Readable means the client closed or sent something; either way the stream is over.
  stream.socket().async_wait(tcp::socket::wait_read, [watch](const boost::system::error_code& failed) {
    if (failed != asio::error::operation_aborted) watch->client_done = true;
    watch->timer.cancel();
  });

  const bool chunked = version >= 11;
  const std::string opening = stream_wire_head(head, version);
  static constexpr std::string_view kBeat = ": keep-alive\n\n";
  const std::string beat = chunked ? fmt::format("{:x}\r\n{}\r\n", kBeat.size(), kBeat) : std::string(kBeat);
  boost::system::error_code failed;
  stream.expires_after(limits.write);
  co_await asio::async_write(stream, asio::buffer(opening), asio::redirect_error(use_awaitable, failed));
  if (failed) co_return;
  for (;;) {
    if (watch->client_done || connection->yielding || events->ended()) break;
    stream.expires_never();
    watch->timer.expires_after(limits.keep_alive);
    co_await watch->timer.async_wait(asio::redirect_error(use_awaitable, failed));
    if (failed == asio::error::operation_aborted) continue;  // woken: the reason is looked at above
    stream.expires_after(limits.write);
    co_await asio::async_write(stream, asio::buffer(beat), asio::redirect_error(use_awaitable, failed));
    if (failed) co_return;
  }
  // The last chunk, written only if the socket takes it at once.
  if (chunked) asio::write(stream.socket(), asio::buffer(std::string_view("0\r\n\r\n")), failed);
  stream.socket().shutdown(tcp::socket::shutdown_send, failed);
}

asio::awaitable<void> serve_connection(Server::Impl& impl, std::shared_ptr<Connection> connection, std::uint64_t id) {
  struct Registered {
    Server::Impl& impl;
    Connection& connection;
    std::uint64_t id;
    ~Registered() {
      connection.worker.connections.fetch_sub(1);
      std::lock_guard guard(impl.connection_lock);
      impl.connections.erase(id);
    }
  } registered{impl, *connection, id};
  beast::tcp_stream& stream = connection->stream;
  const auto& limits = impl.limits();
  beast::flat_buffer buffer;
  // Kept for the connection: their texts keep their room from one request to the next.
  Request request;
  Framing framing;
  std::string head;
  boost::system::error_code failed;
  // A new connection must send a whole header within the header limit; between requests it
  // may wait for the idle limit, and from the next request's first byte on the header limit
  // holds again.
  stream.expires_after(limits.header);
  for (bool first = true;; first = false) {
    bool idle = false;  // waiting for the next request's first byte
    if (!first) {
      if (buffer.size() == 0 && limits.look_for_next.count() > 0 && connection->worker.connections.load() == 1)
        read_arriving(*connection, buffer, limits.look_for_next);
      idle = buffer.size() == 0;
      stream.expires_after(idle ? limits.idle : limits.header);
    }
    // The header, from what the buffer holds and what the socket brings. A connection asked to
    // make room stops waiting (its read is cancelled): it goes on only if what reached it by
    // then, in the buffer or still in the socket, makes a whole header. Its bytes may have
    // left the socket for the buffer before the request to make room ran, so the buffer is
    // what tells. The bytes are read once their blank line is there; each new piece is
    // searched for it only where it could be. Bytes that cannot begin a request, or a line
    // feed alone, are refused at once.
    HeadRead read = HeadRead::Incomplete;
    for (std::size_t searched = 0;;) {
      const std::string_view held = held_bytes(buffer);
      if (held.find("\r\n\r\n", searched) != std::string_view::npos || held.size() >= kHeaderLimit) {
        read = read_request_head(held, kHeaderLimit, request, framing);
        if (read != HeadRead::Incomplete) break;
      }
      if (bare_line_feed(held, searched) || cannot_begin_request(held, searched)) {
        read = HeadRead::Unreadable;
        break;
      }
      searched = held.size() < 3 ? 0 : held.size() - 3;
      if (connection->yielding) {
        if (take_waiting(*connection, buffer) == 0) co_return;
        continue;
      }
      const std::size_t count =
          co_await stream.async_read_some(buffer.prepare(16 * 1024), asio::redirect_error(use_awaitable, failed));
      buffer.commit(count);
      if (failed == asio::error::operation_aborted && connection->yielding) {
        failed = {};
        continue;
      }
      if (failed) co_return;
      if (std::exchange(idle, false)) stream.expires_after(limits.header);
    }
    if (read == HeadRead::Unreadable) {
      co_await send_answer(stream, refusal(400, "the request could not be read"), 11, false, limits.write, failed);
      co_return;
    }
    const InProgress in_progress(impl, connection);
    const unsigned version = framing.version;
    bool keep_alive = framing.keep_alive;
    request.body.clear();
    // The key check reads the settings file's identity, and the upload claim a small file:
    // both before taking a call slot.
    Route decided = route(impl.state, request);

    Response response;
    // A GET on the MCP route asks for the session's event stream, which needs no call slot.
    const bool streams = decided.kind == Route::Kind::Mcp && request.method == "GET";
    std::optional<McpService::StreamOpening> opening;
    auto work = [&impl, &decided, &request] {
      return decided.kind == Route::Kind::Mcp ? answer_mcp(decided, request) : answer_api(impl.state, decided, request);
    };
    // The usual request, whole in the buffer with a small body of a declared length, is taken
    // from the buffer as it is, and its call run at once where it may. Any other (a body still
    // on its way, a large or chunked one, an upload) goes through the HTTP library's parser,
    // which reads its head again and its body as it comes.
    const std::uint64_t length = framing.content_length.value_or(0);
    if (!framing.transfer_coded && length < limits.large_body && length <= limits.largest_body &&
        buffer.size() - framing.size >= length && decided.kind != Route::Kind::Upload) {
      const char* body = static_cast<const char*>(buffer.data().data()) + framing.size;
      if (decided.kind != Route::Kind::Answer) request.body.assign(body, static_cast<std::size_t>(length));
      buffer.consume(framing.size + static_cast<std::size_t>(length));
      if (decided.kind == Route::Kind::Answer) {
        response = std::move(decided.answer);
      } else if (streams) {
        opening = decided.service->open_stream(request);
      } else if (auto done = call_at_once(impl, *connection, work)) {
        response = std::move(*done);
      } else {
        response = co_await run_call(impl, *connection, work);
      }
    } else {
      Parser parser;
      parser.header_limit(kHeaderLimit);
      // The parser would hold a declared length against its own 1 MiB default while reading
      // the header; the route's bound is applied once the route is known. (Boost 1.74 reads a
      // none here as a bound that every length passes over.)
      parser.body_limit(std::numeric_limits<std::uint64_t>::max());
      if (!parse_held(parser, buffer, true, failed) || !parser.is_header_done()) {
        co_await send_answer(stream, refusal(400, "the request could not be read"), 11, false, limits.write, failed);
        co_return;
      }
      if (decided.kind == Route::Kind::Answer) {
        response = std::move(decided.answer);
      } else if (decided.kind == Route::Kind::Upload) {
        auto claim = files::claim_upload(impl.state.root(), decided.token);
        std::optional<UnfinishedBody> unfinished;
        if (claim) unfinished.emplace(impl, parser, buffer, claim->record().client);
        if (!claim) {
          response = refusal(404, kUploadGone);
        } else if (!unfinished->held) {
          claim->give_back();
          response = refusal(429, fmt::format("{} (the link still works)", kBusyApp));
        } else {
          const BodyRead read = co_await read_body(impl, stream, buffer, parser, limits.largest_body);
          unfinished.reset();
          const files::Pending record = claim->record();
          claim->release();  // the token is spent whatever follows
          if (read == BodyRead::Failed) co_return;
          if (read == BodyRead::TooBig) {
            response = refusal(413, kUploadTooBig);
          } else {
            std::string body = std::move(parser.get().body());
            response = co_await run_call(impl, *connection, [&impl, &record, &body] {
              return answer_upload(impl.state, record, std::move(body));
            });
          }
        }
      } else if (std::optional<UnfinishedBody> unfinished(std::in_place, impl, parser, buffer, decided.client);
                 !unfinished->held) {
        response = decided.kind == Route::Kind::Mcp ? busy_for_mcp() : refusal(429, kBusyApp);
      } else {
        std::optional<BodyRead> read = body_held(impl, parser, buffer, limits.largest_body);
        if (!read) read = co_await read_body(impl, stream, buffer, parser, limits.largest_body);
        unfinished.reset();
        if (*read == BodyRead::Failed) co_return;
        if (*read == BodyRead::TooBig) {
          response = decided.kind == Route::Kind::Mcp ? too_big_for_mcp() : refusal(413, kRequestTooBig);
        } else {
          request.body = std::move(parser.get().body());
          if (streams) {
            opening = decided.service->open_stream(request);
          } else if (auto done = call_at_once(impl, *connection, work)) {
            response = std::move(*done);
          } else {
            response = co_await run_call(impl, *connection, work);
          }
        }
      }
      // A body left unread cannot be skipped safely: the connection ends after the answer.
      if (!parser.is_done()) keep_alive = false;
    }
    if (opening && opening->stream) {
      co_await serve_stream(impl, connection, opening->stream, opening->answer, version);
      co_return;
    }
    if (opening) response = std::move(opening->answer);
    {
      write_wire_head(head, response, version, keep_alive);
      const AnswerParts parts{asio::buffer(head), asio::buffer(response.body)};
      std::size_t sent = 0;
      if (send_at_once(stream, parts, sent, failed)) co_await send_rest(stream, parts, sent, limits.write, failed);
    }
    if (failed || !keep_alive) {
      stream.socket().shutdown(tcp::socket::shutdown_send, failed);
      co_return;
    }
  }
}

// The worker for a new connection, counted in its connections already: the one with the
// fewest among those not in a call. A worker that begins a call in place meanwhile sees the
// newcomer and sends the call to the pool instead.
Worker& pick_worker(Server::Impl& impl) {
  for (std::size_t tries = 0;; ++tries) {
    Worker* best = nullptr;
    for (const auto& worker : impl.workers) {
      if (worker->calling.load() && tries <= impl.workers.size()) continue;
      if (!best || worker->connections.load() < best->connections.load()) best = worker.get();
    }
    if (!best) best = impl.workers.front().get();
    best->connections.fetch_add(1);
    if (!best->calling.load() || tries > impl.workers.size()) return *best;
    best->connections.fetch_sub(1);
  }
}

asio::awaitable<void> accept_loop(Server::Impl& impl) {
  asio::steady_timer pause(impl.io);
  for (;;) {
    boost::system::error_code failed;
    tcp::socket accepted = co_await impl.acceptor.async_accept(asio::redirect_error(use_awaitable, failed));
    if (failed == asio::error::operation_aborted || !impl.acceptor.is_open()) co_return;
    if (failed) {
      std::fprintf(stderr, "pemrik_mcp::http: could not accept a connection: %s\n", failed.message().c_str());
      pause.expires_after(std::chrono::milliseconds(100));
      co_await pause.async_wait(asio::redirect_error(use_awaitable, failed));
      continue;
    }
    // The connection goes to a worker not in a call, the one with the fewest connections, on its
    // own strand there, so the cap can close it from here.
    Worker& worker = pick_worker(impl);
    const auto protocol = accepted.local_endpoint(failed).protocol();
    const int descriptor = failed ? -1 : accepted.release(failed);
    tcp::socket socket(asio::make_strand(worker.io));
    if (!failed) socket.assign(protocol, descriptor, failed);
    if (failed) {
      if (descriptor >= 0 && !socket.is_open()) ::close(descriptor);
      worker.connections.fetch_sub(1);
      continue;
    }
    auto connection = std::make_shared<Connection>(std::move(socket), worker);
    // At the cap the oldest idle connections make room: no request in progress, and no whole
    // request arrived unread (the connections' workers may lag behind this loop); when there
    // is no such connection, the newcomer is closed.
    std::vector<std::shared_ptr<Connection>> evicted;
    std::optional<std::uint64_t> id;
    {
      std::lock_guard guard(impl.connection_lock);
      // Connections asked to make room that had a request after all count again, so the table
      // can stand over the cap for a moment.
      auto from = impl.connections.begin();
      while (impl.connections.size() >= impl.limits().connections) {
        from = std::find_if(from, impl.connections.end(),
                            [](const auto& entry) { return !entry.second->busy && !request_waiting(*entry.second); });
        if (from == impl.connections.end()) break;
        evicted.push_back(std::move(from->second));
        from = impl.connections.erase(from);
      }
      if (impl.connections.size() < impl.limits().connections) {
        id = impl.next_connection++;
        connection->id = *id;
        impl.connections.emplace(*id, connection);
      }
    }
    // The request to make room runs on the connection's own strand: what its worker had read
    // by then decides (see serve_connection), and a request in progress is left alone.
    for (auto& chosen : evicted) {
      const auto strand = chosen->stream.get_executor();
      asio::post(strand, [&impl, chosen = std::move(chosen)] {
        {
          std::lock_guard guard(impl.connection_lock);
          if (chosen->busy) {
            impl.connections.emplace(chosen->id, chosen);
            return;
          }
        }
        chosen->yielding = true;
        chosen->stream.cancel();
      });
    }
    if (!id) {
      worker.connections.fetch_sub(1);
      connection->stream.socket().close(failed);
      continue;
    }
    connection->stream.socket().set_option(tcp::no_delay(true), failed);
    // Answers are first written without waiting (send_answer); the asynchronous operations
    // are not affected.
    connection->stream.socket().non_blocking(true, failed);
    const auto executor = connection->stream.get_executor();
    asio::co_spawn(executor, serve_connection(impl, std::move(connection), *id), asio::detached);
  }
}

std::expected<std::unique_ptr<Server>, std::error_code> start(std::unique_ptr<Server::Impl> impl,
                                                              std::unique_ptr<Server> (*make)(std::unique_ptr<Server::Impl>)) {
  boost::system::error_code failed;
  impl->state.set_port(impl->acceptor.local_endpoint(failed).port());
  asio::co_spawn(impl->io, accept_loop(*impl), asio::detached);
  impl->threads.emplace_back([io = &impl->io] { io->run(); });
  for (auto& worker : impl->workers) {
    // A worker with no connection has no work either: it stays until the server stops.
    impl->threads.emplace_back([io = &worker->io] {
      const auto kept = asio::make_work_guard(*io);
      io->run();
    });
  }
  return make(std::move(impl));
}

std::error_code as_std(const boost::system::error_code& code) { return {code.value(), std::generic_category()}; }

}  // namespace

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Server::~Server() { stop(); }

void Server::stop() {
  if (!impl_ || impl_->stopped) return;
  impl_->stopped = true;
  asio::post(impl_->io, [impl = impl_.get()] {
    boost::system::error_code ignored;
    impl->acceptor.close(ignored);
  });
  impl_->io.stop();
  for (auto& worker : impl_->workers) worker->io.stop();
  for (auto& thread : impl_->threads) thread.join();
  impl_->blocking.join();
}

std::uint16_t Server::port() const {
  boost::system::error_code failed;
  return impl_->acceptor.local_endpoint(failed).port();
}

State& Server::state() { return impl_->state; }

std::expected<std::unique_ptr<Server>, std::error_code> Server::serve_on(int listening_fd, std::filesystem::path root,
                                                                         Options options) {
  auto impl = std::make_unique<Impl>(std::move(root), std::move(options));
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  if (::getsockname(listening_fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    return std::unexpected(std::error_code(errno, std::generic_category()));
  boost::system::error_code failed;
  impl->acceptor.assign(address.ss_family == AF_INET6 ? tcp::v6() : tcp::v4(), listening_fd, failed);
  if (failed) return std::unexpected(as_std(failed));
  return start(std::move(impl), [](std::unique_ptr<Impl> ready) { return std::unique_ptr<Server>(new Server(std::move(ready))); });
}

std::expected<std::unique_ptr<Server>, std::error_code> Server::listen(std::string_view address, std::uint16_t port,
                                                                       std::filesystem::path root, Options options) {
  auto impl = std::make_unique<Impl>(std::move(root), std::move(options));
  boost::system::error_code failed;
  const auto ip = asio::ip::make_address(std::string(address), failed);
  if (failed) return std::unexpected(as_std(failed));
  const tcp::endpoint endpoint(ip, port);
  impl->acceptor.open(endpoint.protocol(), failed);
  if (!failed) impl->acceptor.set_option(tcp::acceptor::reuse_address(true), failed);
  if (!failed) impl->acceptor.bind(endpoint, failed);
  if (!failed) impl->acceptor.listen(asio::socket_base::max_listen_connections, failed);
  if (failed) return std::unexpected(as_std(failed));
  return start(std::move(impl), [](std::unique_ptr<Impl> ready) { return std::unique_ptr<Server>(new Server(std::move(ready))); });
}

}  // namespace pemrik_mcp::http
