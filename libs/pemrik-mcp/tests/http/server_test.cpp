// The server on a real socket: time limits, body bounds and persistent connections.
#include "drive_fixture.hpp"

#include <gmock/gmock.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace pemrik_mcp::http::testing {
namespace {

using namespace std::chrono_literals;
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

TEST_F(OnTheWire, IdleConnectionsAndStalledBodiesAreClosed) {
  Options o = options();
  o.limits.idle = 500ms;
  o.limits.body_stall = 500ms;
  start(std::move(o));
  Wire idle(server->port());
  idle.receive(1500ms);
  EXPECT_TRUE(idle.closed);

  Wire stalled(server->port());
  stalled.send("POST /api/ls HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + kClaudeKey +
               "\r\nContent-Length: 10\r\n\r\n{");
  const auto answer = stalled.receive(2s);
  EXPECT_TRUE(stalled.closed);
  EXPECT_EQ(answer, "");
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

}  // namespace
}  // namespace pemrik_mcp::http::testing
