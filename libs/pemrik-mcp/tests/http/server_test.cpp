// The server on a real socket: time limits, body bounds and persistent connections.
#include "drive_fixture.hpp"

#include "pemrik_mcp/files/uploads.hpp"

#include <gmock/gmock.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace pemrik_mcp::http::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A plain TCP client that sends bytes as the test says.
struct Wire {
  explicit Wire(std::uint16_t port) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }
  ~Wire() { ::close(fd); }
  bool send(std::string_view bytes) { return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size()); }
  // What arrives within the wait; stops early once `until` has been seen or the peer closed.
  std::string receive(std::chrono::milliseconds wait, std::string_view until = {}) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + wait;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
      if (left <= 0) break;
      pollfd ready{fd, POLLIN, 0};
      if (::poll(&ready, 1, static_cast<int>(left)) <= 0) break;
      char chunk[4096];
      const ssize_t count = ::recv(fd, chunk, sizeof chunk, 0);
      if (count <= 0) {
        closed = true;
        break;
      }
      got.append(chunk, static_cast<std::size_t>(count));
      if (!until.empty() && got.find(until) != std::string::npos) break;
    }
    return got;
  }
  int fd;
  bool closed = false;
};

const std::string kGetRoot = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

struct OnTheWire : DriveFixture {};

TEST_F(OnTheWire, SlowHeaderIsCutOffWhileOthersAreServed) {
  Options o = options();
  o.limits.header = 1500ms;
  start(std::move(o));
  Wire slow(server->port());
  const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + std::string(20, 'a') + "\r\n\r\n";
  std::size_t sent = 0;
  int served = 0;
  const auto began = std::chrono::steady_clock::now();
  while (sent < request.size() && slow.send(request.substr(sent, 1))) {
    ++sent;
    Wire other(server->port());
    other.send(kGetRoot);
    served += other.receive(2s, "Calls need an app key.").find("200 OK") != std::string::npos;
    if (!slow.receive(400ms).empty() || slow.closed) break;
    std::this_thread::sleep_for(300ms);
  }
  const auto took = std::chrono::steady_clock::now() - began;
  EXPECT_TRUE(slow.closed || !slow.send("x") || (slow.receive(500ms), slow.closed));
  EXPECT_LT(sent, request.size());
  EXPECT_LT(took, 5s);
  EXPECT_GE(served, 2);
}

TEST_F(OnTheWire, SilentIdleAndSlowConnectionsAreClosed) {
  Options o = options();
  o.limits.header = 500ms;
  o.limits.idle = 800ms;
  o.limits.body_stall = 500ms;
  o.limits.body_window = 400ms;
  o.limits.body_floor = 1000;
  start(std::move(o));
  // A new connection gets the header limit, not the idle one.
  Wire silent(server->port());
  const auto began = std::chrono::steady_clock::now();
  silent.receive(3s);
  EXPECT_TRUE(silent.closed);
  EXPECT_LT(std::chrono::steady_clock::now() - began, 750ms);

  // Between requests the idle limit holds.
  Wire idle(server->port());
  idle.send(kGetRoot);
  EXPECT_THAT(idle.receive(2s, "app key."), StartsWith("HTTP/1.1 200"));
  idle.receive(600ms);
  EXPECT_FALSE(idle.closed);
  idle.receive(1s);
  EXPECT_TRUE(idle.closed);

  const std::string head = "POST /api/ls HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + kClaudeKey + "\r\nContent-Length: 10000\r\n\r\n";
  Wire stalled(server->port());
  stalled.send(head + "{");
  EXPECT_EQ(stalled.receive(2s), "");
  EXPECT_TRUE(stalled.closed);

  // A body that trickles in below the rate floor is cut off though it never stalls.
  Wire trickle(server->port());
  trickle.send(head);
  const auto trickled = std::chrono::steady_clock::now();
  for (int i = 0; i < 40 && trickle.send(std::string(20, ' ')); ++i)
    if (trickle.receive(100ms), trickle.closed) break;
  EXPECT_TRUE(trickle.closed);
  EXPECT_LT(std::chrono::steady_clock::now() - trickled, 2s);
}

// 2,000 connections that open and send part of a header, reopened as they are closed, do not
// keep a client with a key out: the oldest idle one makes room for each newcomer.
TEST_F(OnTheWire, ClientsAreServedBesideASlowloris) {
  start();
  const auto port = server->port();
  std::atomic<bool> stop = false;
  std::atomic<int> reopened = 0;
  std::thread attacker([&] {
    std::vector<std::unique_ptr<Wire>> idle;
    for (int i = 0; i < 2000; ++i) {
      idle.push_back(std::make_unique<Wire>(port));
      idle.back()->send("GET / HTTP/1.1\r\nHost: 127");
    }
    while (!stop) {
      for (auto& wire : idle) {
        pollfd ready{wire->fd, POLLIN, 0};
        if (::poll(&ready, 1, 0) > 0) {
          wire = std::make_unique<Wire>(port);
          wire->send("GET / HTTP/1.1\r\nHost: 127");
          ++reopened;
        }
      }
      std::this_thread::sleep_for(10ms);
    }
  });
  std::this_thread::sleep_for(1s);
  const std::string call = "POST /api/ls HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + kClaudeKey +
                           "\r\nContent-Length: 2\r\n\r\n{}";
  for (int i = 0; i < 8; ++i) {
    const auto asked = std::chrono::steady_clock::now();
    Wire client(port);
    client.send(call);
    EXPECT_THAT(client.receive(10s, "}"), HasSubstr(R"("ok":true)")) << "call " << i;
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 10s);
    std::this_thread::sleep_for(250ms);
  }
  stop = true;
  attacker.join();
  EXPECT_GT(reopened.load(), 0);  // the cap was reached and made room
}

TEST_F(OnTheWire, PersistentConnectionsServeRequestsInTurn) {
  start();
  Wire wire(server->port());
  wire.send(kGetRoot + "POST /api/ls HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + kClaudeKey +
            "\r\nContent-Length: 2\r\n\r\n{}" + kGetRoot);
  std::string got;
  for (int i = 0; i < 20 && std::count(got.begin(), got.end(), 'H') < 3; ++i) got += wire.receive(200ms);
  EXPECT_THAT(got, HasSubstr(R"({"ok":true,"text":"ls for claude: {} via http://127.0.0.1"})"));
  std::size_t answers = 0;
  for (std::size_t at = got.find("HTTP/1.1 200 OK"); at != std::string::npos; at = got.find("HTTP/1.1 200 OK", at + 1)) ++answers;
  EXPECT_EQ(answers, 3u);
  EXPECT_FALSE(wire.closed);
}

// A call is answered alike whether it arrives whole, its body after its head or in chunks;
// bytes that are not a request head get a 400 and the connection ends.
TEST_F(OnTheWire, ACallIsAnsweredAlikeHoweverItsBodyArrives) {
  start();
  Wire wire(server->port());
  const std::string head = "POST /api/ls HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + kClaudeKey + "\r\n";
  const std::string answer = R"({"ok":true,"text":"ls for claude: {} via http://127.0.0.1"})";
  const std::vector<std::vector<std::string>> sendings = {
      {head + "Content-Length: 2\r\n\r\n{}"},
      {head + "Content-Length: 2\r\n\r\n", "{}"},
      {head + "Content-Length: 2\r\n", "\r\n{", "}"},
      {head + "Transfer-Encoding: chunked\r\n\r\n1\r\n{\r\n", "1\r\n}\r\n0\r\n\r\n"},
  };
  for (const auto& pieces : sendings) {
    for (const auto& piece : pieces) {
      ASSERT_TRUE(wire.send(piece));
      std::this_thread::sleep_for(20ms);
    }
    const std::string got = wire.receive(2s, answer);
    EXPECT_THAT(got, StartsWith("HTTP/1.1 200 OK")) << pieces.front();
    EXPECT_THAT(got, HasSubstr(answer)) << pieces.front();
  }
  wire.send("GET / HTTP/1.1\r\nX: a\rb\r\n\r\n");
  EXPECT_THAT(wire.receive(2s, "}"), StartsWith("HTTP/1.1 400 Bad Request"));
  wire.receive(1s);
  EXPECT_TRUE(wire.closed);
  // Lines ended by a line feed alone, and bytes that cannot begin a request (a TLS hello to
  // the plain port), are refused at once, not left to wait for a blank line.
  for (const auto& sent : {std::string("GET / HTTP/1.1\nHost: 127.0.0.1\n"),
                           std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11),
                           std::string(" GET / HTTP/1.1\r\n"), std::string("GET\r\n")}) {
    Wire early(server->port());
    early.send(sent);
    EXPECT_THAT(early.receive(2s, "}"), StartsWith("HTTP/1.1 400 Bad Request")) << sent;
  }
}

// A transfer coding whose last coding is not chunked leaves the body's end unknown: the
// request is refused and the connection ends, so what follows is never read as a request.
TEST_F(OnTheWire, ABodyOfUnknownLengthIsRefusedAndEndsTheConnection) {
  start();
  for (const std::string coding : {"gzip", "chunked, gzip", "chunked, chunked", "identity"}) {
    Wire wire(server->port());
    wire.send("POST /api/ls HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + kClaudeKey +
              "\r\nTransfer-Encoding: " + coding + "\r\n\r\n" + kGetRoot);
    std::string got;
    for (int i = 0; i < 10 && !wire.closed; ++i) got += wire.receive(200ms);
    EXPECT_THAT(got, StartsWith("HTTP/1.1 400 Bad Request")) << coding;
    EXPECT_EQ(got.find("Calls need an app key"), std::string::npos) << coding;
    EXPECT_TRUE(wire.closed) << coding;
  }
}

TEST_F(OnTheWire, AnswersLargerThanTheSocketTakesArriveWholeAndTheConnectionGoesOn) {
  Options o = options();
  const std::string big(8u << 20, 'x');
  o.tools = [&big](const ToolCall&) -> CallOutcome { return ToolResult{{Block{Block::Kind::Text, big, {}}}, false}; };
  start(std::move(o));
  Wire wire(server->port());
  const std::string call = "POST /api/ls HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + kClaudeKey +
                           "\r\nContent-Length: 2\r\n\r\n{}";
  // Nothing is read until the first answer is well under way, so the socket fills.
  wire.send(call + kGetRoot);
  std::this_thread::sleep_for(200ms);
  std::string got;
  for (int i = 0; i < 20 && !got.ends_with("Calls need an app key.\"}") && !wire.closed; ++i) got += wire.receive(300ms);
  EXPECT_TRUE(got.starts_with("HTTP/1.1 200 OK"));
  EXPECT_NE(got.find(fmt::format("\"text\":\"{}\"}}HTTP/1.1 200 OK", big)), std::string::npos);
  EXPECT_FALSE(wire.closed);
}

// A plain-interface ls call for the path, and the text its echoed answer carries.
std::string ls_call(std::string_view path) {
  const std::string body = fmt::format(R"(["{}"])", path);
  return fmt::format("POST /api/ls HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer {}\r\nContent-Length: {}\r\n\r\n{}",
                     kClaudeKey, body.size(), body);
}
std::string ls_answer(std::string_view path) { return fmt::format(R"(\"{}\")", path); }

// Echoing tools whose call for "/slow" runs until the flag is set.
Tools held_until(const std::atomic<bool>& go_on) {
  return [&go_on, echo = echo_tools()](const ToolCall& call) -> CallOutcome {
    if (call.arguments.dump() == R"(["/slow"])")
      while (!go_on) std::this_thread::sleep_for(5ms);
    return echo(call);
  };
}

// A call that runs long holds up no one else, wherever it runs: a connection opened before it
// (with one thread, on the same one) and one opened while it runs are both answered.
TEST_F(OnTheWire, ALongCallHoldsUpNoOtherConnection) {
  for (const std::size_t threads : {1, 2, 4}) {
    SCOPED_TRACE(threads);
    std::atomic<bool> go_on = false;
    Options o = options();
    o.limits.io_threads = threads;
    o.tools = held_until(go_on);
    start(std::move(o));
    Wire before(server->port()), slow(server->port());
    slow.send(ls_call("/slow"));
    std::this_thread::sleep_for(200ms);
    before.send(ls_call("/a"));
    EXPECT_THAT(before.receive(2s, "}"), HasSubstr(ls_answer("/a")));
    Wire after(server->port());
    after.send(ls_call("/b"));
    EXPECT_THAT(after.receive(2s, "}"), HasSubstr(ls_answer("/b")));
    EXPECT_EQ(slow.receive(100ms), "");
    go_on = true;
    EXPECT_THAT(slow.receive(2s, "}"), HasSubstr(ls_answer("/slow")));
    server.reset();
  }
}

// At the cap each newcomer is served in place of the oldest connection that has no request
// under way: first one kept open between requests, then one still sending its header; a
// call in progress on the oldest connection of all is left to finish.
TEST_F(OnTheWire, AtTheCapTheOldestIdleConnectionMakesRoom) {
  std::atomic<bool> go_on = false;
  Options o = options();
  o.limits.connections = 3;
  o.tools = held_until(go_on);
  start(std::move(o));
  Wire slow(server->port());
  slow.send(ls_call("/slow"));
  std::this_thread::sleep_for(100ms);
  Wire kept(server->port());
  kept.send(kGetRoot);
  EXPECT_THAT(kept.receive(2s, "app key."), StartsWith("HTTP/1.1 200"));
  Wire trickling(server->port());
  trickling.send("GET / HTTP/1.1\r\nHost: 127");
  std::this_thread::sleep_for(100ms);
  std::vector<std::unique_ptr<Wire>> fresh;
  for (Wire* closed : {&kept, &trickling}) {
    fresh.push_back(std::make_unique<Wire>(server->port()));
    fresh.back()->send(ls_call("/a"));
    EXPECT_THAT(fresh.back()->receive(2s, "}"), HasSubstr(ls_answer("/a")));
    closed->receive(1s);
    EXPECT_TRUE(closed->closed);
  }
  go_on = true;
  EXPECT_THAT(slow.receive(2s, "}"), HasSubstr(ls_answer("/slow")));
  server.reset();
}

// Calls past the bound on calls at once wait for one to end, then run.
TEST_F(OnTheWire, CallsPastTheBoundWaitTheirTurn) {
  std::atomic<bool> go_on = false;
  Options o = options();
  o.limits.blocking_threads = 1;
  o.tools = held_until(go_on);
  start(std::move(o));
  Wire slow(server->port()), waiting(server->port());
  slow.send(ls_call("/slow"));
  std::this_thread::sleep_for(200ms);
  waiting.send(ls_call("/a"));
  EXPECT_EQ(waiting.receive(400ms), "");
  Wire root(server->port());  // what needs no call is answered meanwhile
  root.send(kGetRoot);
  EXPECT_THAT(root.receive(2s, "app key."), StartsWith("HTTP/1.1 200"));
  go_on = true;
  EXPECT_THAT(slow.receive(2s, "}"), HasSubstr(ls_answer("/slow")));
  EXPECT_THAT(waiting.receive(2s, "}"), HasSubstr(ls_answer("/a")));
  server.reset();
}

TEST_F(OnTheWire, BodiesOverTheBoundAreRefusedUnread) {
  Options o = options();
  o.limits.largest_body = 1000;
  start(std::move(o));
  Wire api(server->port());
  api.send("POST /api/ls HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + kClaudeKey + "\r\nContent-Length: 1001\r\n\r\n");
  const auto refused = api.receive(2s, "}");
  EXPECT_THAT(refused, StartsWith("HTTP/1.1 413"));
  EXPECT_THAT(refused, HasSubstr("that request is too big (at most 256 MB)"));
  EXPECT_THAT(refused, HasSubstr("Connection: close"));

  Wire chunked(server->port());
  chunked.send("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + kClaudeKey +
               "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n3e9\r\n" + std::string(1001, ' ') + "\r\n0\r\n\r\n");
  EXPECT_THAT(chunked.receive(2s, "}"), ::testing::AllOf(StartsWith("HTTP/1.1 413"), HasSubstr("at most 256 MB")));
}

TEST_F(OnTheWire, LargeBodiesWaitForASlot) {
  Options o = options();
  o.limits.large_body = 10;
  o.limits.large_bodies_at_once = 1;
  start(std::move(o));
  const std::string head = "POST /api/ls HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + kClaudeKey +
                           "\r\nContent-Length: 20\r\n\r\n";
  Wire first(server->port());
  first.send(head + "[\"/a\"");  // holds the one slot while its body is incomplete
  std::this_thread::sleep_for(200ms);
  Wire second(server->port());
  second.send(head + "[\"/b\"" + std::string(14, ' ') + "]");
  EXPECT_EQ(second.receive(500ms), "");  // waits
  first.send(std::string(14, ' ') + "]");
  EXPECT_THAT(first.receive(2s, "}"), HasSubstr(R"(\"/a\")"));
  EXPECT_THAT(second.receive(2s, "}"), HasSubstr(R"(\"/b\")"));
}

// One app sending many bodies slowly holds at most its share of the connections, a quarter
// of the cap: the rest of its requests are turned away at once (an upload keeps its link),
// so it can't lock another app out, and its share comes back as its bodies arrive.
TEST_F(OnTheWire, AnAppSendingSlowlyHoldsOnlyItsShareOfTheConnections) {
  Options o = options();
  o.limits.connections = 8;
  start(std::move(o));
  const auto head = [](const std::string& key) {
    return "POST /api/ls HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + key + "\r\nContent-Length: 20\r\n\r\n";
  };
  std::vector<std::unique_ptr<Wire>> slow;
  for (int i = 0; i < 8; ++i) {
    slow.push_back(std::make_unique<Wire>(server->port()));
    slow.back()->send(head(kClaudeKey) + "[\"/a\"");
    std::this_thread::sleep_for(20ms);
  }
  std::vector<Wire*> held;
  for (auto& wire : slow) {
    const auto got = wire->receive(300ms, "}");
    if (got.empty()) {
      held.push_back(wire.get());
    } else {
      EXPECT_THAT(got, StartsWith("HTTP/1.1 429"));
      EXPECT_THAT(got, HasSubstr("this app is already sending as many requests as it may at once"));
    }
  }
  ASSERT_EQ(held.size(), 2u);
  Wire other(server->port());
  other.send(head(kReaderKey) + "[\"/b\"" + std::string(14, ' ') + "]");
  EXPECT_THAT(other.receive(2s, "}"), HasSubstr("ls for reader"));

  auto link = files::upload_link(root, url(), "claude", "later.txt", std::nullopt);
  ASSERT_TRUE(link.has_value());
  const std::string put = fmt::format("PUT {} HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\n\r\n", link->substr(link->find("/upload/")));
  Wire early(server->port());
  early.send(put + "he");
  EXPECT_THAT(early.receive(2s, "}"), ::testing::AllOf(StartsWith("HTTP/1.1 429"), HasSubstr("(the link still works)")));

  held.front()->send(std::string(14, ' ') + "]");
  EXPECT_THAT(held.front()->receive(2s, "}"), HasSubstr(R"(\"/a\")"));
  Wire later(server->port());
  later.send(put + "hello");
  EXPECT_THAT(later.receive(2s, "}"), HasSubstr("Saved the file as /personal/later.txt (5 bytes)"));
}

// The Host and Origin checks on the wire: the server's own port passes, another port and a
// second Host or Origin header are refused.
TEST_F(OnTheWire, AnotherPortAndASecondHostOrOriginAreRefused) {
  start();
  const auto port = server->port();
  struct Case {
    std::string headers;
    std::string status;
  };
  const Case cases[] = {
      {fmt::format("Host: 127.0.0.1:{}\r\n", port), "200"},
      {fmt::format("Host: localhost:{}\r\nOrigin: http://localhost:{}\r\n", port, port), "200"},
      {fmt::format("Host: 127.0.0.1:{}\r\n", port + 1), "403"},
      {fmt::format("Host: localhost:{}\r\nOrigin: http://localhost:{}\r\n", port + 1, port + 1), "403"},
      {fmt::format("Host: 127.0.0.1:{}\r\nHost: 127.0.0.1:{}\r\n", port, port), "400"},
      {fmt::format("Host: localhost:{0}\r\nOrigin: http://localhost:{0}\r\nOrigin: https://evil.example\r\n", port), "400"},
  };
  for (const auto& c : cases) {
    Wire wire(port);
    wire.send("GET / HTTP/1.1\r\n" + c.headers + "\r\n");
    EXPECT_THAT(wire.receive(2s, "}"), StartsWith("HTTP/1.1 " + c.status)) << c.headers;
  }
}

// Uploads of any allowed size go through with the command the add tool gives apps; the file
// arrives byte for byte.
TEST_F(OnTheWire, UploadLinksTakeLargeFilesWithCurl) {
  start();
  for (const std::size_t size : {std::size_t{5} << 20, std::size_t{200} << 20}) {
    const std::string name = fmt::format("big-{}.bin", size);
    const auto source = root / ".pemrik" / name;
    {
      // One random mebibyte, each copy stamped with its number, so a lost or moved block shows.
      std::ofstream out(source, std::ios::binary);
      std::mt19937 bytes(static_cast<unsigned>(size));
      std::string block(1 << 20, '\0');
      for (char& c : block) c = static_cast<char>(bytes());
      for (std::size_t written = 0; written < size; written += block.size()) {
        const std::string stamp = fmt::format("{:016}", written);
        block.replace(0, stamp.size(), stamp);
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
      }
    }
    auto link = files::upload_link(root, url(), "claude", name, std::nullopt);
    ASSERT_TRUE(link.has_value());
    const Ran sent = run(fmt::format("curl -sS -T '{}' '{}'", source.string(), *link));
    EXPECT_EQ(sent.status, 0) << sent.output;
    EXPECT_THAT(sent.output, HasSubstr(fmt::format("Saved the file as /personal/{} ({} bytes)", name, size)));
    const auto saved = root / "personal" / name;
    ASSERT_EQ(std::filesystem::file_size(saved), size);
    EXPECT_EQ(run(fmt::format("cmp '{}' '{}'", source.string(), saved.string())).status, 0);
    std::filesystem::remove(source);
    std::filesystem::remove(saved);
  }
}

// A declared length over the bound is answered before any body byte is sent.
TEST_F(OnTheWire, UploadOverTheBoundIsRefusedBeforeTheBody) {
  start();
  auto link = files::upload_link(root, url(), "claude", "huge.bin", std::nullopt);
  ASSERT_TRUE(link.has_value());
  Wire put(server->port());
  put.send(fmt::format("PUT {} HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: {}\r\n\r\n", link->substr(link->find("/upload/")),
                       kLargestBody + 1));
  const auto refused = put.receive(2s, "256 MB");
  EXPECT_THAT(refused, StartsWith("HTTP/1.1 413"));
  EXPECT_THAT(refused, HasSubstr("that file is too big (at most 256 MB)"));
}

// An MCP session begun over a wire of its own: its id.
std::string open_session(std::uint16_t port) {
  Wire wire(port);
  const std::string body =
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})";
  wire.send(fmt::format("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer {}\r\nContent-Type: application/json\r\n"
                        "Accept: application/json, text/event-stream\r\nContent-Length: {}\r\n\r\n{}",
                        kClaudeKey, body.size(), body));
  const auto answer = wire.receive(2s, "\"result\"");
  const auto at = answer.find("Mcp-Session-Id: ");
  EXPECT_NE(at, std::string::npos) << answer;
  return at == std::string::npos ? std::string() : answer.substr(at + 16, 32);
}

std::string mcp_request(std::string_view method, const std::string& session, std::string_view extra = "") {
  return fmt::format("{} /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer {}\r\nMcp-Session-Id: {}\r\n{}\r\n", method,
                     kClaudeKey, session, extra);
}

const std::string kStreamAccept = "Accept: text/event-stream\r\n";
const std::string kKeepAlive = "e\r\n: keep-alive\n\n\r\n";

// A session's GET stream: its head at once, keep-alives at the interval, one stream per
// session, POSTs answered as JSON beside it, and the end of the session ending it properly.
TEST_F(OnTheWire, AnEventStreamSendsKeepAlivesUntilItsSessionEnds) {
  Options o = options();
  o.limits.keep_alive = 200ms;
  start(std::move(o));
  const auto port = server->port();
  const auto session = open_session(port);

  Wire stream(port);
  const auto opened = std::chrono::steady_clock::now();
  stream.send(mcp_request("GET", session, kStreamAccept));
  const auto first = stream.receive(2s, kKeepAlive);
  EXPECT_THAT(first, StartsWith("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
                                "Mcp-Session-Id: " + session + "\r\nTransfer-Encoding: chunked\r\n\r\n"));
  EXPECT_THAT(first, HasSubstr(kKeepAlive));
  EXPECT_GE(std::chrono::steady_clock::now() - opened, 150ms);
  EXPECT_THAT(stream.receive(1s, kKeepAlive), HasSubstr(kKeepAlive));

  Wire second(port);
  second.send(mcp_request("GET", session, kStreamAccept));
  EXPECT_THAT(second.receive(2s, "}}"), AllOf(StartsWith("HTTP/1.1 409"), HasSubstr("only one event stream")));
  Wire post(port);
  const std::string ping = R"({"jsonrpc":"2.0","id":2,"method":"ping"})";
  post.send(mcp_request("POST", session,
                        fmt::format("Content-Type: application/json\r\nContent-Length: {}\r\n\r\n{}", ping.size(), ping)));
  EXPECT_THAT(post.receive(2s, "}}"), AllOf(StartsWith("HTTP/1.1 200"), HasSubstr("Content-Type: application/json"),
                                           HasSubstr(R"({"jsonrpc":"2.0","id":2,"result":{}})")));

  Wire end(port);
  end.send(mcp_request("DELETE", session));
  EXPECT_THAT(end.receive(2s, "\r\n\r\n"), StartsWith("HTTP/1.1 200"));
  EXPECT_THAT(stream.receive(2s), HasSubstr("0\r\n\r\n"));
  EXPECT_TRUE(stream.closed);

  // The same checks as a POST's: a key, a session that exists, a wish for the stream.
  for (const auto& [request, status] : std::vector<std::pair<std::string, std::string>>{
           {"GET /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\nMcp-Session-Id: " + session + "\r\n\r\n", "401"},
           {mcp_request("GET", session, kStreamAccept), "404"},
           {mcp_request("GET", open_session(port), "Accept: application/json\r\n"), "406"},
       }) {
    Wire refused(port);
    refused.send(request);
    EXPECT_THAT(refused.receive(2s, "}"), StartsWith("HTTP/1.1 " + status)) << request;
  }
}

// An open stream holds no call slot and counts as idle at the cap: newcomers are served, the
// stream is ended for them, and a client that goes ends its stream.
TEST_F(OnTheWire, OpenStreamsMakeRoomAtTheCapAndEndWithTheirClient) {
  Options o = options();
  o.limits.connections = 3;
  o.limits.blocking_threads = 1;
  o.limits.keep_alive = 100ms;
  start(std::move(o));
  const auto port = server->port();
  std::vector<std::string> sessions;
  for (int k = 0; k < 4; ++k) sessions.push_back(open_session(port));
  std::vector<std::unique_ptr<Wire>> streams;
  for (int k = 0; k < 3; ++k) {
    streams.push_back(std::make_unique<Wire>(port));
    streams.back()->send(mcp_request("GET", sessions[k], kStreamAccept));
    EXPECT_THAT(streams.back()->receive(2s, kKeepAlive), HasSubstr(kKeepAlive));
  }
  Wire call(port);
  call.send(ls_call("/a"));
  EXPECT_THAT(call.receive(2s, "}"), HasSubstr(ls_answer("/a")));
  EXPECT_THAT(streams.front()->receive(2s), HasSubstr("0\r\n\r\n"));  // the oldest made room
  EXPECT_TRUE(streams.front()->closed);

  // A client that closes its side ends the stream, and its session may open another.
  {
    Wire gone(port);
    gone.send(mcp_request("GET", sessions[3], kStreamAccept));
    EXPECT_THAT(gone.receive(2s, kKeepAlive), HasSubstr(kKeepAlive));
  }
  std::string answer;
  for (int tries = 0; tries < 20 && answer.find(kKeepAlive) == std::string::npos; ++tries) {
    if (tries) std::this_thread::sleep_for(50ms);
    Wire again(port);
    again.send(mcp_request("GET", sessions[3], kStreamAccept));
    answer = again.receive(1s, kKeepAlive);
  }
  EXPECT_THAT(answer, AllOf(StartsWith("HTTP/1.1 200"), HasSubstr(kKeepAlive)));
}

}  // namespace
}  // namespace pemrik_mcp::http::testing
