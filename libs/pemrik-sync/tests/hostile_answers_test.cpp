// Services on loopback that answer every request with something hostile or beside the point:
// megabytes of opening brackets, objects nested a million deep, null, an empty array, a page
// of the wrong type. Each case runs in a child process whose peak memory is measured; it must
// end in a sentence that tells the truth and leave the summaries on the drive as they were.
#include "pemrik_sync/github/session.hpp"
#include "pemrik_sync/gmail.hpp"
#include "pemrik_sync/live/google/account.hpp"
#include "pemrik_sync/live/google/drive.hpp"
#include "pemrik_sync/live/google/gmail.hpp"
#include "pemrik_sync/live/mcp/discovery.hpp"
#include "pemrik_sync/spotify/session.hpp"

#include "pemrik_core_testing/loopback_server.hpp"

#include "sync_fixture.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pemrik_sync {
namespace {

namespace fs = std::filesystem;
using pemrik_core::net::testing::Exchange;
using pemrik_core::net::testing::LoopbackServer;

// A body sent in pieces, each a text repeated, so that the server never holds it whole.
using Body = std::vector<std::pair<std::string, std::size_t>>;

// One byte repeated 60,000,000 times, with no closing bracket, so the answer is both huge and
// never complete JSON.
const Body kBrackets = {{"[", 60'000'000}};
// Well-formed JSON: 1,000,000 opening pieces of 5 bytes, a 1 in the middle and as many closing
// braces, 6,000,001 bytes in all. A parser can't refuse it for its syntax, so this body tests
// depth, where a reader that recurses per level would run out of stack.
const Body kDeep = {{"{\"a\":", 1'000'000}, {"1", 1}, {"}", 1'000'000}};
const Body kNull = {{"null", 1}};
const Body kEmptyArray = {{"[]", 1}};

// Answers a token at every path under /token and `body` at every other one.
class HostileService {
public:
  // The test thread replaces the body here while a handler may be copying it on another thread,
  // hence the lock on both sides.
  void answer(Body body) {
    std::lock_guard hold(lock_);
    body_ = std::move(body);
  }
  std::string url(std::string_view path) const { return server_.url(path); }

private:
  void serve(Exchange& exchange) {
    // The match is on the start of the target. "/token" gets the fixed grant, so Google and
    // Spotify clients get past their token refresh and meet the hostile body at the API, while
    // "/oauth/token" doesn't match and gets the hostile body itself.
    if (exchange.request.target.starts_with("/token")) {
      return exchange.respond(200, R"({"access_token":"at-1","expires_in":3600,"token_type":"Bearer"})",
                              {"Content-Type: application/json"});
    }
    // The body is copied under the lock and sent after it is released, so a slow client can't
    // block answer(). The copy is cheap, as it holds short texts and counts, not the repeated
    // bytes.
    Body body;
    {
      std::lock_guard hold(lock_);
      body = body_;
    }
    // The length has to go out in the header before the body exists anywhere, so it is worked out
    // from the pieces: 5 × 1,000,000 + 1 + 1,000,000 = 6,000,001 for kDeep.
    std::size_t length = 0;
    for (const auto& [text, times] : body) length += text.size() * times;
    if (!exchange.send(fmt::format("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: {}\r\n\r\n",
                                   length)))
      return;
    for (const auto& [text, times] : body) {
      // How many repeats fit in 1 MiB: 1,048,576 of "[" or 209,715 of the 5-byte opening piece. A
      // text longer than 1 MiB still gets one repeat, or the loop below would never advance. Texts
      // must not be empty, because their size is the divisor.
      const std::size_t per_piece = std::max<std::size_t>(1, (1 << 20) / text.size());
      std::string piece;
      // A text repeated fewer times than fit in a piece is built just as often as it is needed, so
      // "null" stays 4 bytes.
      for (std::size_t i = 0; i < std::min(times, per_piece); ++i) piece += text;
      // The same piece is sent again and again, and the last send is cut to what remains. For
      // 60,000,000 brackets that is 57 full pieces and then 231,168 bytes. The cut falls on a
      // multiple of the text's size, so the total matches the promised Content-Length.
      for (std::size_t sent = 0; sent < times; sent += per_piece) {
        const std::size_t now = std::min(per_piece, times - sent);
        if (!exchange.send(std::string_view(piece).substr(0, now * text.size()))) return;
      }
    }
  }

  std::mutex lock_;
  Body body_;
  // Declared last on purpose of order: the lock and the body exist before the handler can run, and
  // the server is destroyed before them.
  LoopbackServer server_{[this](Exchange& exchange) { serve(exchange); }};
};

// What a child process left behind: its last sentence and its peak resident memory, which Linux
// reports in KiB.
struct Outcome {
  std::string sentence;
  long peak_kib = 0;
};

// Runs `work` in a child process: the sentence it ends in and the child's peak memory.
Outcome in_child(const std::function<std::string()>& work) {
  // Peak memory is a high-water mark that never falls within a process, so measuring each case on
  // its own takes a process of its own. The pipe carries the sentence back, since the child's
  // memory is a copy the parent can't see.
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return {"no pipe", 0};
  // After the fork the child has just the calling thread. The loopback server goes on answering
  // from the parent's threads, which is why the parent may block in read below while the child
  // makes its requests.
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
#if !defined(__SANITIZE_ADDRESS__)
    // A reader that isn't bounded fails here instead of taking the machine's memory.
    const rlimit most{std::uint64_t{4} << 30, std::uint64_t{4} << 30};
    ::setrlimit(RLIMIT_AS, &most);
#endif
    // The child must leave through _exit below: returning would carry on the test run in a second
    // process and destroy copies of the fixture, which shares its files on disk with the parent.
    const std::string said = work();
    // write may take fewer bytes than offered, so the loop goes on from where the last call
    // stopped and gives up on an error.
    std::size_t written = 0;
    while (written < said.size()) {
      const ssize_t n = ::write(pipe_ends[1], said.data() + written, said.size() - written);
      if (n <= 0) break;
      written += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(pipe_ends[1]);
  // The parent closed its own write end above, otherwise read would never see the end of the pipe.
  // Reading comes before waiting, because a child with more to say than the pipe holds would block
  // in write and never exit.
  Outcome out;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) out.sentence.append(buffer, n);
  ::close(pipe_ends[0]);
  // wait4 reports the usage of this one child, whereas the totals for all children would keep the
  // largest peak of earlier cases.
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  // A crash replaces whatever was written, so it can't pass as a sentence. The number is the raw
  // wait status: on Linux an exit code of 1 shows as 256, and a plain kill by signal 11 as 11.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) out.sentence = fmt::format("the child ended with status {}", status);
  out.peak_kib = usage.ru_maxrss;
  return out;
}

// A hostile answer that is accepted gives "ok", which no row of the table expects, so wrongly
// reading one as success fails the case.
template <typename T> std::string said(const T& result) {
  if (!result) return result.error().message();
  return "ok";
}
// A sync can succeed and still carry warnings. They are added after "ok", so a failure told merely
// as a warning doesn't match the bare sentences in the table.
std::string said_report(const Result<pemrik_core::filing::Report>& result) {
  if (!result) return result.error().message();
  std::string out = "ok";
  for (const auto& warning : result->warnings) out += " · " + warning;
  return out;
}

// Each runner below points one real client at the hostile server, performs one operation and
// returns the sentence a user would get. The runners are const and share a signature, so the table
// can hold them as member pointers.
class HostileAnswers : public testing::SyncDriveTest {
protected:
  // The account names must match those the runners open: "Alex" for Spotify and "ann" for GitHub.
  void SetUp() override {
    testing::SyncDriveTest::SetUp();
    connect("spotify", "Alex", "personal", {"library"});
    connect("github", "ann", "personal", {"starred"});
  }

public:
  // Every file under the vaults, with its bytes.
  std::map<std::string, std::string> summaries() const {
    // Keyed by path relative to the root, so a file that was added, removed or changed makes two
    // snapshots differ.
    std::map<std::string, std::string> out;
    for (const char* vault : {"personal", "work"}) {
      // The directory iterator throws on a folder that doesn't exist, and a vault need not have
      // been written to yet.
      if (!fs::exists(root() / vault)) continue;
      for (const auto& entry : fs::recursive_directory_iterator(root() / vault))
        if (entry.is_regular_file())
          out[fs::relative(entry.path(), root()).string()] = testing::read_file(entry.path());
    }
    return out;
  }

  // The empty path makes the server's root the API base, so whatever a client asks for outside
  // /token reaches the hostile body.
  google::Google google_client() const {
    google::Google client;
    client.endpoints.google_token = service_.url("/token");
    client.endpoints.gmail_api = service_.url("");
    client.endpoints.drive_api = service_.url("");
    client.client_id = "client-id";
    client.client_secret = "client-secret";
    client.refresh_token = "refresh-1";
    // Waits between attempts return at once, so retries don't slow the test.
    client.sleep = [](std::chrono::milliseconds, std::stop_token) {};
    return client;
  }

  // The live account the MCP mode reads Drive and Gmail through.
  std::shared_ptr<const live::google::Account> live_account() const {
    // The refresh token is stored under the same address the account is built with below.
    auto secrets = std::make_shared<pemrik_secrets::testing::MemorySecrets>();
    (void)secrets->set("google:ann@example.com", "refresh-1");
    auto endpoints = Endpoints::defaults();
    endpoints.drive_api = service_.url("");
    endpoints.gmail_api = service_.url("");
    endpoints.google_token = service_.url("/token");
    return std::make_shared<const live::google::Account>(
        endpoints, pemrik_core::config::GoogleApp{"client-id", "client-secret"}, "ann@example.com", secrets);
  }
  // Success gives a count, so an unreadable answer taken for an empty result would show as "0
  // hits" instead of the expected error.
  template <typename Source> static std::string search(const Source& source) {
    using pemrik_core::live::Terms;
    const auto found = source.search(pemrik_core::live::LiveQuery{Terms{Terms::Form::All, {"budget"}}, {}, 10});
    if (!found) return found.error().message();
    return fmt::format("{} hits", found->size());
  }
  std::string drive_search() const {
    return search(live::google::GoogleDrive(std::make_shared<live::google::DriveInner>(live_account())));
  }
  std::string gmail_search() const {
    return search(live::google::Gmail(std::make_shared<live::google::GmailInner>(drive(), "personal", live_account())));
  }

  std::string gmail_sync() const {
    const auto client = google_client();
    SyncOptions options;
    const ProgressSink progress;
    return said_report(gmail::sync_gmail(services::GooglePart{client, drive(), "personal", "ann@example.com", options, progress}));
  }

  std::string github_starred() const {
    auto client = github::GitHub::make(pemrik_core::net::Client(), service_.url(""), "tok");
    client.sleep = [](std::chrono::milliseconds, std::stop_token) {};
    auto session = github::Session::open(std::move(client), drive(), "personal", "ann", {});
    // Opening the session can fail before any sync starts; that message is returned the same way,
    // so the table sees whichever step failed.
    if (!session) return session.error().message();
    return said_report((*session)->sync("starred"));
  }

  std::string spotify_library() const {
    Endpoints endpoints;
    endpoints.spotify_api = service_.url("");
    endpoints.spotify_token = service_.url("/token");
    // Declared before the client and the session, so the store outlives both.
    pemrik_secrets::testing::MemorySecrets secrets;
    auto client = spotify::Spotify::make(pemrik_core::net::Client(), endpoints, "app", secrets, drive(), "Alex", "R0");
    client.sleep = [](std::chrono::milliseconds, std::stop_token) {};
    auto session = spotify::Session::open(std::move(client), drive(), "personal", "Alex", {});
    if (!session) return session.error().message();
    return said_report((*session)->sync("library"));
  }

  std::string oauth_registration() const {
    pemrik_secrets::testing::MemorySecrets store;
    const live::mcp::client::AuthServer auth{service_.url("/authorize"), service_.url("/oauth/token"), service_.url("/register")};
    return said(live::mcp::client::register_client(store, service_.url("/mcp"), pemrik_core::net::Client(), auth,
                                                   "http://127.0.0.1:1/callback", "Notion"));
  }

  // A refresh as the session makes it: the answer must grant a token.
  std::string oauth_token() const {
    auto answer = live::mcp::client::token_request(pemrik_core::net::Client(), service_.url("/oauth/token"),
                                                   {{"grant_type", "refresh_token"}, {"refresh_token", "r"}}, "Notion");
    if (!answer) return answer.error().message();
    // The last check is on the content: JSON that can be read may still grant nothing. The rows
    // for null and [] expect the sentence written here.
    return live::mcp::client::Granted::from_answer(*answer) ? "ok" : "Notion sent no access token";
  }

  mutable HostileService service_;
};

TEST_F(HostileAnswers, EveryServiceEndsInASentenceWithinItsMemoryAndKeepsTheDrive) {
  testing::write_file(root() / "personal" / "spotify" / "Alex" / "library.md", "# Spotify library\n\nkept\n");
  testing::write_file(root() / "personal" / "github" / "ann" / "starred.md", "# Starred on GitHub\n\nkept\n");
  // Taken after the two files are written. Their "kept" lines would vanish if a failed sync
  // rewrote the summary.
  const auto before = summaries();

  const std::string google = "Google sent an answer Pemrik couldn't read";
  const std::string github = "GitHub sent an answer Pemrik couldn't read";
  const std::string spotify = "Spotify sent an answer Pemrik couldn't read";
  const std::string notion = "Notion sent an answer Pemrik couldn't read";
  // Every page names "t1" as the next one, so the page fetched with "t1" points back to itself and
  // a client that just followed the token would never stop.
  const std::string loop = "Google's pages led back to one already read, so the list was left unfinished";
  using Run = std::string (HostileAnswers::*)() const;
  // `answer` is a label for messages; `body` is what the server sends, and `sentence` must match
  // in full.
  struct Case {
    const char* service;
    Run run;
    const char* answer;
    Body body;
    std::string sentence;
  };
  // The same body can call for different sentences. Null is valid JSON, so GitHub's row expects to
  // hear that a list was missing, while the Google and Spotify rows expect the general sentence.
  // GitHub has no row for [], which is a list and so the right shape there.
  const std::vector<Case> cases = {
      {"Drive search", &HostileAnswers::drive_search, "60 MB of [", kBrackets, google},
      {"Drive search", &HostileAnswers::drive_search, "deep objects", kDeep, google},
      {"Drive search", &HostileAnswers::drive_search, "null", kNull, google},
      {"Drive search", &HostileAnswers::drive_search, "[]", kEmptyArray, google},
      {"Drive search", &HostileAnswers::drive_search, "files of the wrong type", {{R"({"files":{"id":"x"}})", 1}}, google},
      {"Drive search", &HostileAnswers::drive_search, "a page naming itself as the next",
       {{R"({"files":[],"nextPageToken":"t1"})", 1}}, loop},
      {"Gmail search", &HostileAnswers::gmail_search, "60 MB of [", kBrackets, google},
      {"Gmail search", &HostileAnswers::gmail_search, "null", kNull, google},
      {"Gmail search", &HostileAnswers::gmail_search, "messages of the wrong type", {{R"({"messages":{}})", 1}}, google},
      {"Gmail sync", &HostileAnswers::gmail_sync, "60 MB of [", kBrackets, google},
      {"Gmail sync", &HostileAnswers::gmail_sync, "deep objects", kDeep, google},
      {"Gmail sync", &HostileAnswers::gmail_sync, "null", kNull, google},
      {"Gmail sync", &HostileAnswers::gmail_sync, "[]", kEmptyArray, google},
      {"Gmail sync", &HostileAnswers::gmail_sync, "messages of the wrong type", {{R"({"messages":"m1"})", 1}}, google},
      {"Gmail sync", &HostileAnswers::gmail_sync, "a page naming itself as the next",
       {{R"({"messages":[],"nextPageToken":"t1"})", 1}}, loop},
      {"GitHub stars", &HostileAnswers::github_starred, "60 MB of [", kBrackets, github},
      {"GitHub stars", &HostileAnswers::github_starred, "deep objects", kDeep, github},
      {"GitHub stars", &HostileAnswers::github_starred, "null", kNull,
       "GitHub sent something unreadable: nothing where a list belongs"},
      {"GitHub stars", &HostileAnswers::github_starred, "a page of the wrong type", {{R"({"message":"Moved"})", 1}},
       "GitHub sent something unreadable: an object where a list belongs"},
      {"Spotify library", &HostileAnswers::spotify_library, "60 MB of [", kBrackets, spotify},
      {"Spotify library", &HostileAnswers::spotify_library, "deep objects", kDeep, spotify},
      {"Spotify library", &HostileAnswers::spotify_library, "null", kNull, spotify},
      {"Spotify library", &HostileAnswers::spotify_library, "[]", kEmptyArray, spotify},
      {"Spotify library", &HostileAnswers::spotify_library, "items of the wrong type", {{R"({"items":{"a":1}})", 1}},
       spotify},
      {"OAuth registration", &HostileAnswers::oauth_registration, "60 MB of [", kBrackets, notion},
      {"OAuth registration", &HostileAnswers::oauth_registration, "deep objects", kDeep, notion},
      {"OAuth registration", &HostileAnswers::oauth_registration, "null", kNull,
       "Notion sign-in didn't finish: Notion registered Pemrik without a client id"},
      {"OAuth registration", &HostileAnswers::oauth_registration, "[]", kEmptyArray,
       "Notion sign-in didn't finish: Notion registered Pemrik without a client id"},
      {"OAuth token", &HostileAnswers::oauth_token, "60 MB of [", kBrackets, notion},
      {"OAuth token", &HostileAnswers::oauth_token, "deep objects", kDeep, notion},
      {"OAuth token", &HostileAnswers::oauth_token, "null", kNull, "Notion sent no access token"},
      {"OAuth token", &HostileAnswers::oauth_token, "[]", kEmptyArray, "Notion sent no access token"},
  };
  for (const auto& c : cases) {
    // Set in the parent before the fork, because the parent's server sends it; a change made
    // inside the child would touch a copy.
    service_.answer(c.body);
    const Outcome outcome = in_child([&] { return (this->*c.run)(); });
    const std::string name = fmt::format("{}, {}", c.service, c.answer);
    // The checks below don't stop the loop, so the name tells which rows failed.
    EXPECT_EQ(outcome.sentence, c.sentence) << name;
    std::cout << fmt::format("{}: peak {} MB, \"{}\"\n", name, outcome.peak_kib / 1024, outcome.sentence);
#if !defined(__SANITIZE_ADDRESS__)
    // 300 MiB leaves room for the 60 MB text itself but not for a tree of it: at even 16 bytes a
    // bracket, the parsed nodes would take 960 MB. Address sanitizer's own memory would distort
    // the figure, so the limit doesn't apply there.
    EXPECT_LT(outcome.peak_kib, 300 * 1024) << name;
#endif
    // The child writes to the same folder on disk, so its changes would show here. Searches are
    // held to this as well as syncs.
    EXPECT_EQ(summaries(), before) << name;
  }
}

}  // namespace
}  // namespace pemrik_sync
