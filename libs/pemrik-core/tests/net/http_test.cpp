/*
 * Runs the HTTP client against servers on the loopback address and checks both sides of each
 * exchange: the Result the caller gets, and what the server recorded in received() and
 * connections(). A test picks a handler for the server, builds a Request with the small helpers,
 * and sends it through a Client made from quick() settings. Failures are told apart by the kind
 * inside error::Network, and often by their exact message. Handlers and helper threads run beside
 * the test body, so values that one side writes while the other may read are atomics.
 */
#include "pemrik_core/net/http.hpp"

#include "pemrik_core_testing/loopback_server.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace pemrik_core::net {
namespace {

using namespace std::chrono_literals;
using error::NetworkFailure;
using testing::Exchange;
using testing::LoopbackServer;
using Ms = std::chrono::milliseconds;

// The text must be a valid address, because the parse result is dereferenced without a check.
Url url(const std::string& text) { return *Url::parse(text); }

Request request(const std::string& text, Method method = Method::Get) { return Request(url(text), method); }

// The default limits turn a request that hangs into a failure after at most five seconds. Tests
// pass 0ms for a limit that must not fire, so that only the cause under test can end the request.
Settings quick(Limits limits = {.connect = 2s, .between_reads = 2s, .overall = 5s}) {
  Settings settings;
  settings.limits = limits;
  return settings;
}

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros need a function returning void. An
// error of another type has already failed the test when Cut is returned, and no test here expects
// Cut, so the fallback cannot make a comparison pass.
NetworkFailure kind_of(const Error& error) {
  const auto* network = error.get_if<error::Network>();
  EXPECT_TRUE(network) << error.debug();
  return network ? network->kind : NetworkFailure::Cut;
}

// Echoes what came: the method, then the body.
void echo(Exchange& exchange) {
  // The same cookie header goes out twice in different case, which the test of repeated headers
  // relies on. An empty body still leaves the space after the method, hence answers such as "GET
  // ".
  exchange.respond(200, exchange.request.method + " " + exchange.request.body,
                   {"X-Kind: echo", "Set-Cookie: a=1", "set-cookie: b=2"});
}

TEST(HttpClient, MethodsCarryTheirBodiesBothWays) {
  LoopbackServer server(echo);
  const Client client(quick());
  struct Case { Method method; std::string body; std::string answer; };
  // HEAD expects an empty answer although echo replies with the method name, since an answer to
  // HEAD carries no body. The empty POST checks that a body of no bytes is still a valid one.
  const std::vector<Case> cases = {
      {Method::Get, "", "GET "},
      {Method::Head, "", ""},
      {Method::Post, "{\"a\":1}", "POST {\"a\":1}"},
      {Method::Post, "", "POST "},
      {Method::Put, "object bytes", "PUT object bytes"},
      {Method::Patch, "x=1", "PATCH x=1"},
      {Method::Delete, "", "DELETE "},
  };
  for (const auto& c : cases) {
    auto sent = request(server.url("/thing?v=1"), c.method);
    sent.body = c.body;
    auto answer = client.send(sent);
    ASSERT_TRUE(answer) << answer.error().message();
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, c.answer);
    EXPECT_EQ(answer->headers.get("x-KIND"), "echo");
    // Requests go out one at a time here, so the last one recorded belongs to this case.
    const auto received = server.received().back();
    EXPECT_EQ(received.target, "/thing?v=1");
    EXPECT_EQ(received.body, c.body);
    // The empty POST must announce a length of "0" rather than leave the header out.
    if (c.method == Method::Post || c.method == Method::Put) {
      EXPECT_EQ(received.header("Content-Length"), std::to_string(c.body.size()));
    }
  }
}

TEST(HttpClient, AnswerHeadersKeepEveryValueAndReadInAnyCase) {
  LoopbackServer server(echo);
  auto answer = Client(quick()).send(request(server.url()));
  ASSERT_TRUE(answer);
  // The server wrote the two names as "Set-Cookie" and "set-cookie"; all() must gather both under
  // a third spelling and keep the order in which they came.
  const auto cookies = answer->headers.all("SET-COOKIE");
  ASSERT_EQ(cookies.size(), 2u);
  EXPECT_EQ(cookies[0], "a=1");
  EXPECT_EQ(cookies[1], "b=2");
  // An absent header reads as nullopt, which keeps it apart from one with an empty value.
  EXPECT_EQ(answer->headers.get("missing"), std::nullopt);
}

TEST(HttpClient, SendsOnlyTheHeadersItIsGiven) {
  LoopbackServer server(echo);
  const Client client(quick());

  // A large PUT: no Expect (it would stall on servers that never answer 100), the Host that
  // a signature covers sent as given.
  auto put = request(server.url("/bucket/key"), Method::Put);
  // 3 << 20 is 3,145,728 bytes.
  put.body.assign(3 << 20, 'x');
  // The Host given here differs from the loopback address in the URL: the URL decides where the
  // connection goes, the header only what the server reads.
  put.headers = {{"Host", "bucket.s3.test:9000"}, {"x-amz-date", "20250102T030405Z"}};
  ASSERT_TRUE(client.send(put));
  auto received = server.received().back();
  EXPECT_EQ(received.header("Expect"), std::nullopt);
  EXPECT_EQ(received.header("Host"), "bucket.s3.test:9000");
  EXPECT_EQ(received.header("x-amz-date"), "20250102T030405Z");
  EXPECT_EQ(received.body.size(), put.body.size());
  // This is the default, sent because the request names no User-Agent. The last request of this
  // test shows that a caller's own value replaces it.
  EXPECT_EQ(received.header("User-Agent"), "Pemrik/0.1.0");

  // A POST gets no Content-Type unless the caller gives one.
  auto post = request(server.url("/token"), Method::Post);
  post.body = "grant_type=refresh_token";
  ASSERT_TRUE(client.send(post));
  EXPECT_EQ(server.received().back().header("Content-Type"), std::nullopt);
  // The same request is sent again with its body unchanged, so the headers are the only difference
  // between the two answers checked.
  post.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"User-Agent", "other/1"}};
  ASSERT_TRUE(client.send(post));
  EXPECT_EQ(server.received().back().header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(server.received().back().header("User-Agent"), "other/1");
}

TEST(HttpClient, AnUploadIsReadPieceByPiece) {
  LoopbackServer server(echo);
  const Client client(quick());
  // A source of known size is sent without Transfer-Encoding. One of unknown size has to use it,
  // since no length can be announced up front.
  for (const bool sized : {true, false}) {
    std::string source(200'000, '\0');
    // The repeating alphabet makes lost, repeated or swapped pieces visible when the bodies are
    // compared, which a run of equal bytes would hide.
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<char>('a' + i % 26);
    std::size_t offset = 0;
    int calls = 0;
    auto put = request(server.url("/upload"), Method::Put);
    put.upload = Upload{sized ? std::optional<std::uint64_t>(source.size()) : std::nullopt,
                        [&](std::span<char> room) -> Result<std::size_t> {
                          ++calls;
                          // At most 7000 bytes go out per call, so 200,000 bytes take at least 29
                          // calls however large the room is. That is why more than 10 calls can be
                          // expected below.
                          const std::size_t n = std::min<std::size_t>({room.size(), 7000, source.size() - offset});
                          std::copy_n(source.data() + offset, n, room.data());
                          offset += n;
                          return n;
                        }};
    ASSERT_TRUE(client.send(put));
    const auto received = server.received().back();
    EXPECT_EQ(received.body, source);
    EXPECT_GT(calls, 10);
    EXPECT_EQ(received.header("Transfer-Encoding").has_value(), !sized);
  }

  // The source's own failure ends the request with that failure.
  auto put = request(server.url("/upload"), Method::Put);
  // The upload promises 100 bytes but fails on its first call. The caller must see the source's
  // error itself, not a network error about a body cut short.
  put.upload = Upload{100, [](std::span<char>) -> Result<std::size_t> { return fail(Error::io("disk gone")); }};
  auto failed = client.send(put);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "disk gone");
}

TEST(HttpClient, StreamedPiecesArriveInOrderAfterTheHead) {
  LoopbackServer server([](Exchange& exchange) {
    // The handler writes the raw answer itself, so that the test decides where each chunk begins
    // and when it leaves.
    exchange.send("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n");
    for (int i = 0; i < 5; ++i) {
      const std::string piece = fmt::format("data: {}\n\n", i);
      // A chunk is its size in hexadecimal, a line break, the data and another line break. "data:
      // 0\n\n" is 9 bytes, so its size line reads 9.
      exchange.send(fmt::format("{:x}\r\n{}\r\n", piece.size(), piece));
      // The pause lets each chunk reach the client by itself instead of merging with the next.
      exchange.wait(15ms);
    }
    // A chunk of size zero ends the body; without it the client would go on waiting for more.
    exchange.send("0\r\n\r\n");
  });
  const Client client(quick());
  std::vector<std::string> pieces;
  // The status and headers must already be complete when the first piece is handed over, so the
  // sink checks them on every call.
  auto answer = client.stream(request(server.url("/events")), [&](const Response& head, std::string_view piece) -> Status {
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.headers.get("content-type"), "text/event-stream");
    pieces.emplace_back(piece);
    return {};
  });
  ASSERT_TRUE(answer) << answer.error().message();
  EXPECT_EQ(answer->status, 200);
  // The pieces went to the sink, so the returned Response holds only the head.
  EXPECT_TRUE(answer->body.empty());
  // More than five pieces are allowed, as a chunk may arrive split. The joined text is therefore
  // what proves order and completeness.
  ASSERT_GE(pieces.size(), 5u);
  std::string joined;
  for (const auto& piece : pieces) joined += piece;
  EXPECT_EQ(joined, "data: 0\n\ndata: 1\n\ndata: 2\n\ndata: 3\n\ndata: 4\n\n");

  // A sink that refuses a piece ends the request with its own error.
  int seen = 0;
  auto refused = client.stream(request(server.url("/events")), [&](const Response&, std::string_view) -> Status {
    if (++seen == 2) return fail(error::Import{"the download passed its listed size"});
    return {};
  });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "the download passed its listed size");
  // The count stays at 2 although the server has more chunks to send: after a refusal the sink is
  // not called again.
  EXPECT_EQ(seen, 2);
}

TEST(HttpClient, ACollectedBodyStopsAtItsLimit) {
  LoopbackServer server([](Exchange& exchange) { exchange.respond(200, std::string(1000, 'b')); });
  const Client client(quick());
  auto sent = request(server.url("/big?token=hidden"));
  // The limit is inclusive: 1000 bytes pass with a limit of 1000 and fail with 999.
  sent.body_limit = 1000;
  auto whole = client.send(sent);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->body.size(), 1000u);
  sent.body_limit = 999;
  auto over = client.send(sent);
  ASSERT_FALSE(over);
  EXPECT_EQ(kind_of(over.error()), NetworkFailure::TooLarge);
  // The message gives host and port but leaves out the path and the token in the query.
  EXPECT_EQ(over.error().message(), fmt::format("the answer from 127.0.0.1:{} was too large", server.port()));
}

// A server that answers nothing (or only the start of its answer) until it is stopped.
void stall(Exchange& exchange, bool send_head) {
  // The head promises 100 bytes and only the 7 of "partial" follow, so the client has to keep
  // waiting for the rest.
  if (send_head) exchange.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial");
  exchange.wait(10s);
  exchange.close();
}

// Covers four cases: a stop by flag or by token, each while waiting for the head and while waiting
// for the rest of the body.
TEST(HttpClient, AStopEndsAStalledRequestWithinAWake) {
  for (const bool send_head : {false, true}) {
    for (const bool by_token : {false, true}) {
      LoopbackServer server([&](Exchange& exchange) { stall(exchange, send_head); });
      // With both waiting limits at 0ms, nothing but the stop can end the request, so a time-out
      // cannot be mistaken for one.
      const Client client(quick({.connect = 2s, .between_reads = 0ms, .overall = 0ms}));
      std::atomic<bool> flag{false};
      std::stop_source source;
      Stop stop;
      if (by_token) stop.token = source.get_token();
      else stop.flag = &flag;
      std::atomic<std::int64_t> asked_at{0};
      // The thread is declared after the flag, the source and asked_at, so it is joined before
      // they are destroyed, even when an ASSERT leaves the test early.
      std::jthread stopper([&] {
        std::this_thread::sleep_for(150ms);
        // The time is stored before the stop is asked for. In the other order the client could
        // return while asked_at was still 0, and the wait would come out far too long.
        asked_at = std::chrono::steady_clock::now().time_since_epoch().count();
        if (by_token) source.request_stop();
        else flag = true;
      });
      auto answer = client.stream(request(server.url("/slow")), [](const Response&, std::string_view) -> Status { return {}; }, stop);
      const auto ended = std::chrono::steady_clock::now();
      ASSERT_FALSE(answer);
      EXPECT_EQ(kind_of(answer.error()), NetworkFailure::Stopped);
      EXPECT_EQ(answer.error().message(), fmt::format("the request to 127.0.0.1:{} was stopped", server.port()));
      // The atomic holds plain clock ticks, which are turned back into a time point of the same
      // steady clock before subtracting.
      const auto waited = ended - std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(asked_at.load()));
      EXPECT_LT(waited, 150ms) << "head " << send_head << ", token " << by_token;
    }
  }
}

TEST(HttpClient, AStopAskedBeforeTheRequestSendsNothing) {
  LoopbackServer server(echo);
  std::atomic<bool> flag{true};
  Stop stop;
  stop.flag = &flag;
  auto answer = Client(quick()).send(request(server.url()), stop);
  ASSERT_FALSE(answer);
  EXPECT_EQ(kind_of(answer.error()), NetworkFailure::Stopped);
  // No connection at all shows that the stop is looked at before connecting, not only while
  // waiting.
  EXPECT_EQ(server.connections(), 0);
}

// A port on which nothing listens.
int closed_port() {
  // The server serves only to obtain a port number. It is destroyed on return, so the port is
  // closed by the time the caller uses it.
  LoopbackServer server(echo);
  return server.port();
}

TEST(HttpClient, TimeLimitsEndWhatTakesTooLong) {
  // A listener whose queue is full takes no new connection: the connect limit ends it.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, which lets the system choose a free one; getsockname reads the choice back
  // into address, and both the fillers and the URL use it from there.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // A backlog of 0 keeps the queue of waiting connections as short as the system allows, and
  // nothing here calls accept, so the fillers stay in it.
  ASSERT_EQ(::listen(listener, 0), 0);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    // Non-blocking sockets let connect return at once. A blocking one would hang this loop as soon
    // as the queue was full.
    fillers.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
    ::connect(fillers.back(), reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  const std::string full = fmt::format("http://127.0.0.1:{}/", ntohs(address.sin_port));

  LoopbackServer stalled([](Exchange& exchange) { stall(exchange, true); });
  // One byte every 20ms never leaves a gap of 150ms, so the limit between reads does not fire. The
  // whole body would take about two seconds, so the overall limit of 300ms ends it first.
  LoopbackServer trickling([](Exchange& exchange) {
    exchange.send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n");
    for (int i = 0; i < 100; ++i) {
      exchange.send("x");
      exchange.wait(20ms);
    }
  });

  // Each case names the expected failure and a window for the time taken. The lower bound shows
  // that the limit was waited for, the upper one that this limit and not a later one ended the
  // request.
  struct Case {
    std::string where;
    Limits limits;
    NetworkFailure kind;
    Ms at_least;
    Ms at_most;
    std::optional<Ms> own_between_reads = std::nullopt;
  };
  const std::vector<Case> cases = {
      {full, {.connect = 150ms, .between_reads = 0ms, .overall = 0ms}, NetworkFailure::Connect, 140ms, 600ms},
      {stalled.url(), {.connect = 2s, .between_reads = 150ms, .overall = 0ms}, NetworkFailure::TimedOut, 140ms, 600ms},
      // A request's own limit takes the place of the client's.
      {stalled.url(), {.connect = 2s, .between_reads = 0ms, .overall = 0ms}, NetworkFailure::TimedOut, 140ms, 600ms, 150ms},
      {trickling.url(), {.connect = 2s, .between_reads = 150ms, .overall = 300ms}, NetworkFailure::TimedOut, 290ms, 800ms},
      {fmt::format("http://127.0.0.1:{}/", closed_port()), {}, NetworkFailure::Connect, 0ms, 600ms},
  };
  for (const auto& c : cases) {
    const auto started = std::chrono::steady_clock::now();
    auto sent = request(c.where);
    // When unset, the client's own limit applies. The third case sets 150ms over a client value of
    // 0ms, so only the request's value can explain its time-out.
    sent.between_reads = c.own_between_reads;
    auto answer = Client(quick(c.limits)).send(sent);
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(answer) << c.where;
    EXPECT_EQ(kind_of(answer.error()), c.kind) << c.where << ": " << answer.error().message();
    EXPECT_GE(took, c.at_least) << c.where;
    EXPECT_LT(took, c.at_most) << c.where;
  }
  // The fillers have to stay open until the cases have run, since closing them earlier could make
  // room in the queue.
  for (int filler : fillers) ::close(filler);
  ::close(listener);
}

TEST(HttpClient, ATimeOutOnAPooledConnectionIsTimedOutNotUnconnected) {
  // The second request goes over the connection the first left open, and its server stalls:
  // the request's own whole-request limit ends it, as a time-out.
  std::atomic<int> asked{0};
  // The first request gets a full answer, and each later one is left without a byte.
  LoopbackServer server([&](Exchange& exchange) {
    if (asked++ == 0) return exchange.respond(200, "first");
    stall(exchange, false);
  });
  // The client sets no limit on waiting, so the 200ms given to the second request is the only one
  // that can end it.
  Client client(quick({.connect = 2s, .between_reads = 0ms, .overall = 0ms}));
  ASSERT_TRUE(client.send(request(server.url())));
  auto sent = request(server.url());
  sent.overall = 200ms;
  const auto started = std::chrono::steady_clock::now();
  auto answer = client.send(sent);
  ASSERT_FALSE(answer);
  EXPECT_EQ(kind_of(answer.error()), NetworkFailure::TimedOut) << answer.error().message();
  // One connection for two requests proves that the second reused the first's; otherwise the
  // pooled case would not have been tested.
  EXPECT_EQ(server.connections(), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
}

TEST(HttpClient, FailuresNameTheHostAndNoSecret) {
  const int port = closed_port();
  auto sent = request(fmt::format("http://127.0.0.1:{}/v1/messages?key=query-secret", port), Method::Post);
  sent.headers = {{"Authorization", "Bearer sk-very-secret", true}, {"x-api-key", "key-secret", true}};
  auto answer = Client(quick()).send(sent);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message(), fmt::format("couldn't connect to 127.0.0.1:{}", port));
  // Both the message and the debug text are searched, since either may end up in a log. The path
  // counts as private here too.
  for (const std::string& text : {answer.error().message(), answer.error().debug()})
    for (const char* secret : {"sk-very-secret", "key-secret", "query-secret", "/v1/messages"})
      EXPECT_EQ(text.find(secret), std::string::npos) << text;

  // A header value that would split into two headers is never sent, and not shown.
  LoopbackServer server(echo);
  auto split = request(server.url());
  split.headers = {{"Authorization", "Bearer abc\r\nX-Injected: 1", true}};
  auto refused = Client(quick()).send(split);
  ASSERT_FALSE(refused);
  EXPECT_EQ(kind_of(refused.error()), NetworkFailure::Refused);
  EXPECT_EQ(refused.error().message().find("abc"), std::string::npos) << refused.error().message();
  // The refusal comes before connecting, so not even the harmless part of the request reaches the
  // server.
  EXPECT_EQ(server.connections(), 0);
}

TEST(HttpClient, HttpsIsVerifiedAndOnlyWebSchemesAreSpoken) {
  LoopbackServer server(echo);
  // The server speaks plain HTTP, so the connection opens but the TLS handshake cannot succeed.
  // The kind must be Secure, not Connect.
  auto secure = Client(quick()).send(request(fmt::format("https://127.0.0.1:{}/", server.port())));
  ASSERT_FALSE(secure);
  EXPECT_EQ(kind_of(secure.error()), NetworkFailure::Secure) << secure.error().message();

  // An ftp address parses as a Url, so it is the client that has to turn it down.
  auto other = Client(quick()).send(request(fmt::format("ftp://127.0.0.1:{}/", server.port())));
  ASSERT_FALSE(other);
  EXPECT_EQ(kind_of(other.error()), NetworkFailure::Refused) << other.error().message();
}

TEST(HttpClient, RedirectsAreAnswersUnlessAClientFollowsThem) {
  // A second server has another port and so another origin. It is declared first because the
  // handler below refers to it, and it must be destroyed last.
  LoopbackServer elsewhere(echo);
  LoopbackServer server([&](Exchange& exchange) {
    const auto& target = exchange.request.target;
    if (target == "/start") exchange.respond(302, "moved", {"Location: /next"});
    else if (target == "/next") exchange.respond(307, "", {"Location: " + elsewhere.url("/end")});
    else if (target == "/loop") exchange.respond(301, "", {"Location: /loop"});
    else if (target == "/https") exchange.respond(302, "", {"Location: https://127.0.0.1:1/x"});
    else echo(exchange);
  });
  auto sent = request(server.url("/start"));
  sent.headers = {{"Authorization", "Bearer t", true}, {"Accept", "text/plain"}};

  // With default settings the 302 comes back as an ordinary answer, with its body and Location,
  // and nothing else is requested.
  auto answer = Client(quick()).send(sent);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 302);
  EXPECT_EQ(answer->body, "moved");
  EXPECT_EQ(answer->headers.get("Location"), "/next");
  EXPECT_EQ(server.received().size(), 1u);

  Settings following = quick();
  // The allow function is asked about the redirect's target. may_receive_secret accepts plain http
  // to a loopback address, which both hops need.
  following.redirects = {.most = 3, .allow = [](const Url& target) { return may_receive_secret(target); }};
  const Client client(following);
  std::string streamed;
  answer = client.stream(sent, [&](const Response&, std::string_view piece) -> Status {
    streamed += piece;
    return {};
  });
  ASSERT_TRUE(answer) << answer.error().message();
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(streamed, "GET ");  // the redirects' own bodies are not handed over
  // One request came from the client that did not follow; the other two are /start and /next from
  // the one that did. Index 2 is therefore /next.
  ASSERT_EQ(server.received().size(), 3u);
  EXPECT_EQ(server.received()[2].header("Authorization"), "Bearer t");  // same origin
  const auto landed = elsewhere.received().back();
  EXPECT_EQ(landed.target, "/end");
  EXPECT_EQ(landed.header("Authorization"), std::nullopt);  // another port: no secret
  EXPECT_EQ(landed.header("Accept"), "text/plain");

  struct Case { std::string path; Settings settings; std::string message; };
  // Only the count is set and allow keeps its default, which turns down the plain http target of
  // /start.
  Settings https_only = quick();
  https_only.redirects.most = 3;
  const std::vector<Case> cases = {
      {"/loop", following, "it redirected too many times"},
      {"/start", https_only, "it redirected to an address that isn't allowed"},
  };
  for (const auto& c : cases) {
    auto refused = Client(c.settings).send(request(server.url(c.path)));
    ASSERT_FALSE(refused) << c.path;
    EXPECT_EQ(refused.error().message(), fmt::format("the request to 127.0.0.1:{} wasn't sent: {}", server.port(), c.message));
  }
  // A POST is never sent again somewhere else.
  auto post = request(server.url("/start"), Method::Post);
  answer = client.send(post);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 302);
}

TEST(HttpClient, ManyThreadsShareOneClient) {
  LoopbackServer server(echo);
  const Client client(quick());
  constexpr int kThreads = 8;
  constexpr int kEach = 20;
  std::atomic<int> good{0};
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        for (int i = 0; i < kEach; ++i) {
          auto sent = request(server.url(fmt::format("/t{}/{}", t, i)), Method::Post);
          // Each request has its own body, so an answer handed to the wrong thread would not match
          // and would not be counted.
          sent.body = fmt::format("{}-{}", t, i);
          auto answer = client.send(sent);
          if (answer && answer->body == "POST " + sent.body) ++good;
        }
      });
  }
  EXPECT_EQ(good, kThreads * kEach);
  // 160 requests may use at most 16 connections, two for each thread.
  EXPECT_LE(server.connections(), 2 * kThreads);  // connections were reused
}

TEST(HttpClient, ReasonPhrasesComeFromOurOwnTable) {
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(429), "429 Too Many Requests");
  // A code without a known phrase gives the bare number, with no space after it.
  EXPECT_EQ(status_text(599), "599");
  EXPECT_EQ(reason_phrase(529), "");
}

}  // namespace
}  // namespace pemrik_core::net
