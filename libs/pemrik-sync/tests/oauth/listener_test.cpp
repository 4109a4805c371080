/*
 * Checks the loopback listener that receives the redirect at the end of a sign-in. The first tests
 * call judge and page directly on text. The fixture's tests run wait_for_code on a second thread
 * with a bound listener, while the test thread talks to its port through curl, nc or a raw socket.
 * The future links the two: it stays pending while stray requests are answered, and becomes ready
 * on a redirect with the right state, on the time limit or on a stop request.
 */
#include "pemrik_sync/oauth/listener.hpp"

#include "../sync_fixture.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <future>
#include <thread>

namespace pemrik_sync::oauth {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kSignedIn = "You're signed in to Pemrik. You can close this tab and go back to the app.";
constexpr std::string_view kCancelled = "Sign-in was cancelled. You can close this tab.";
// Also the reply when the state is missing, so a plain request for "/" gets it.
constexpr std::string_view kExpired = "This sign-in link has expired. Go back to Pemrik and try again.";

// The target goes in as written, so each case does its own percent-encoding.
std::string get(std::string_view target) { return "GET " + std::string(target) + " HTTP/1.1\r\nHost: x\r\n\r\n"; }

TEST(Listener, JudgesEachRequestByPathStateAndAnswer) {
  // An empty answer means the request gets its page but settles nothing about the sign-in.
  struct Case { std::string request; std::uint16_t status; std::string_view message; std::optional<Answer> answer; };
  const std::vector<Case> cases = {
      {get("/favicon.ico"), 404, "Not found", std::nullopt},
      {get("/?state=OLD&code=c"), 400, kExpired, std::nullopt},
      {get("/?code=c"), 400, kExpired, std::nullopt},
      {get("/?state=S%2B1&code=c"), 400, kExpired, std::nullopt},  // %2B is "+", not the space
      {get("/?state=S+1&code=c%2Fd"), 200, kSignedIn, Code{"c/d"}},
      {get("/?state=S+1&&state=OLD&code=x"), 200, kSignedIn, Code{"x"}},  // the first state decides
      {get("/?state=OLD&state=S+1&code=x"), 400, kExpired, std::nullopt},
      {get("/?state=S+1"), 400, "Bad request", std::nullopt},
      {get("/?state=S+1&error=access_denied"), 200, kCancelled, Refusal{"you declined"}},
      {get("/?state=S+1&error=server_error&code=c"), 200, kCancelled, Refusal{"server_error"}},
      {"GET\r\n\r\n", 400, kExpired, std::nullopt},  // no target: "/"
      {"", 400, kExpired, std::nullopt},
      {get("/other?state=S+1&code=c"), 404, "Not found", std::nullopt},
      {"GET /?state=S+1&code=c HTTP/1.1\r\n", 200, kSignedIn, Code{"c"}},
  };
  for (const auto& c : cases) {
    // The expected state holds a space. "S+1" matches because "+" decodes to a space, while
    // "S%2B1" decodes to a literal "S+1" and is refused.
    const Reply reply = judge(c.request, "/", "S 1");
    EXPECT_EQ(reply.status, c.status) << c.request;
    EXPECT_EQ(reply.message, c.message) << c.request;
    EXPECT_EQ(reply.answer, c.answer) << c.request;
  }
  // The path is compared without its query, and a path other than "/" can be the expected one.
  EXPECT_EQ(judge(get("/callback?state=s&code=c"), "/callback", "s").answer, std::optional<Answer>(Code{"c"}));
}

TEST(Listener, PageIsOneSmallHtmlReplyThatClosesTheConnection) {
  const std::string reply = page(400, "Bad request");
  const std::string body =
      "<!doctype html><meta charset=utf-8><title>Pemrik</title><body style=\"font:16px -apple-system,system-ui,"
      "sans-serif;color:#0f1729;background:#f6f7f9;display:grid;place-items:center;height:90vh\"><p>Bad request</p>"
      "</body>";
  // The whole reply is compared, so Content-Length must equal the body's size in bytes. The reason
  // phrase is "Error" for 400, just as curl sees it for 404 further down.
  EXPECT_EQ(reply, "HTTP/1.1 400 Error\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                       std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  EXPECT_TRUE(page(200, "x").starts_with("HTTP/1.1 200 OK\r\n"));
}

std::string run(const std::string& command) { return testing::shell(command).out; }

// Cuts the message out of a page, or returns the whole reply if it holds no paragraph, so that a
// failed comparison shows what arrived. The 3 is the length of the opening tag.
std::string body_of(const std::string& reply) {
  const auto start = reply.find("<p>");
  const auto end = reply.find("</p>");
  return start == std::string::npos || end == std::string::npos ? reply : reply.substr(start + 3, end - start - 3);
}

class ListenerServe : public ::testing::Test {
protected:
  // Port 0 lets the system pick a free port. It must be read before the listener is moved into the
  // thread, because the requests are addressed to it.
  void start(std::chrono::milliseconds limit = 10s, std::chrono::milliseconds per_request = 5s) {
    auto bound = Listener::bind(0);
    ASSERT_TRUE(bound) << bound.error().message();
    port_ = bound->port();
    ASSERT_NE(port_, 0);
    // The lambda owns the listener and is mutable so that it can move it on into wait_for_code.
    waiting_ = std::async(std::launch::async, [this, limit, per_request, listener = std::move(*bound)]() mutable {
      return wait_for_code(std::move(listener), "/", "S1", limit, stop_.get_token(), per_request);
    });
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string curl(const std::string& target) {
    // -i keeps the status line and headers in the output for the tests to check. The quotes stop
    // the shell from splitting the command at "&".
    return run("curl -s -i --max-time 5 '" + base() + target + "'");
  }
  std::string nc(const std::string& bytes_file) {
    // -N closes the sending side once the file has gone out, so input without a blank line still
    // comes to an end.
    return run("nc -N 127.0.0.1 " + std::to_string(port_) + " < '" + bytes_file + "'");
  }

  std::uint16_t port_ = 0;
  std::stop_source stop_;
  // A future from std::async waits for its thread when destroyed. Declared after stop_, it is
  // destroyed first, so the thread has finished with stop_ by then.
  std::future<Result<std::optional<Answer>>> waiting_;
  testing::TempFolder folder_;
};

TEST_F(ListenerServe, StrayRequestsAreAnsweredAndTheRedirectEndsTheWait) {
  start();
  const std::string icon = curl("/favicon.ico");
  EXPECT_TRUE(icon.starts_with("HTTP/1.1 404 Error\r\n")) << icon;
  EXPECT_EQ(body_of(icon), "Not found");
  EXPECT_EQ(body_of(curl("/?state=EARLIER&code=zzz")), kExpired);
  // A request line with a method and nothing else is a request for "/".
  testing::write_file(folder_.path() / "bare", "GET\r\n\r\n");
  EXPECT_EQ(body_of(nc((folder_.path() / "bare").string())), kExpired);
  // More than 8192 bytes without a blank line is judged on its first 8192.
  testing::write_file(folder_.path() / "long", "GET /?state=NO&code=c HTTP/1.1\r\nX-Long: " + std::string(9000, 'x'));
  EXPECT_EQ(body_of(nc((folder_.path() / "long").string())), kExpired);
  // Four requests have been answered by now and none of them ended the wait.
  EXPECT_EQ(waiting_.wait_for(0s), std::future_status::timeout);

  // The code arrives percent-encoded and must come out decoded, as "4/0Ab".
  const std::string done = curl("/?state=S1&code=4%2F0Ab");
  EXPECT_TRUE(done.starts_with("HTTP/1.1 200 OK\r\n")) << done;
  EXPECT_EQ(body_of(done), kSignedIn);
  auto answer = waiting_.get();
  ASSERT_TRUE(answer) << answer.error().message();
  EXPECT_EQ(*answer, std::optional<Answer>(Code{"4/0Ab"}));
  // The listener is closed when the wait ends: its port can be bound again.
  EXPECT_TRUE(Listener::bind(port_));
}

// A connection to the port on this computer, as a browser's idle preconnect would open.
int connect_to(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(port);
  where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) return -1;
  // Makes recv fail after 3 seconds instead of hanging if the listener never closes. That is
  // longer than the 2500 ms the test allows, so it can't pass for a timely close.
  timeval patience{3, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  return fd;
}

TEST_F(ListenerServe, ASilentConnectionIsDroppedAndHoldsNothingUp) {
  start(10s, 700ms);
  const int silent = connect_to(port_);
  ASSERT_GE(silent, 0);
  // While it sits there, a redirect on another connection is served at once.
  const auto begun = std::chrono::steady_clock::now();
  EXPECT_EQ(body_of(curl("/?state=S1&code=late")), kSignedIn);
  // Less than the 700 ms a silent connection is given, so the redirect can't have waited for that
  // one to be dropped.
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 500ms);
  ASSERT_TRUE(waiting_.get());

  // The first wait ended with its redirect, so this one has a new listener and port. The older
  // silent connection belongs to the first.
  start(10s, 700ms);
  const int idle = connect_to(port_);
  ASSERT_GE(idle, 0);
  char byte = 0;
  const auto opened = std::chrono::steady_clock::now();
  // recv gives 0 when the peer closes in good order, 1 if a byte of a page came, and -1 on the
  // timeout.
  EXPECT_EQ(::recv(idle, &byte, 1, 0), 0);  // closed without a page
  const auto held = std::chrono::steady_clock::now() - opened;
  // The clock starts only after the connection is made, so the measured time can fall a little
  // short of 700 ms.
  EXPECT_GE(held, 600ms);
  EXPECT_LT(held, 2500ms);
  EXPECT_EQ(waiting_.wait_for(0s), std::future_status::timeout);
  EXPECT_EQ(body_of(curl("/?state=S1&error=access_denied")), kCancelled);
  auto answer = waiting_.get();
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, std::optional<Answer>(Refusal{"you declined"}));
  ::close(silent);
  ::close(idle);
}

TEST_F(ListenerServe, TheLimitAndTheStopEndTheWait) {
  start(200ms);
  auto expired = waiting_.get();
  ASSERT_TRUE(expired);
  // Running out of time is a success without an answer, not an error. The stop below does come
  // back as an error.
  EXPECT_EQ(*expired, std::nullopt);

  start();
  std::this_thread::sleep_for(50ms);
  // The limit is 10 seconds here, so only the stop can end the wait this early. A stop source
  // can't be reset, so no later start() in this test could wait again.
  stop_.request_stop();
  auto stopped = waiting_.get();
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(stopped.error().is<error::Stopped>());
}

TEST(Listener, APortInUseCannotBeBound) {
  auto first = Listener::bind(0);
  ASSERT_TRUE(first);
  auto second = Listener::bind(first->port());
  ASSERT_FALSE(second);
  // The system's text and number for this error on Linux. The first listener has to stay alive
  // until here to keep the port taken.
  EXPECT_EQ(second.error().message(), "Address already in use (os error 98)");
}

}  // namespace
}  // namespace pemrik_sync::oauth
