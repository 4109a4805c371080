/*
 * Drives serve_session with stand-alone tool handlers, so that the protocol is tested without a
 * drive: the handshake, the limits on a message, errors, calls running side by side and the kinds
 * of input. Most tests send raw lines through PipeSession, close the input and collect the answers
 * until the server closes its output. Tool calls may be answered out of order, so answers to them
 * are looked up by id or sorted, while those to other messages are checked by position. A final
 * test compares the hand-written result JSON with the library's.
 */
#include "pemrik_mcp/session.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <sstream>
#include <thread>
#include <sys/socket.h>
#include <unistd.h>

namespace pemrik_mcp {
namespace {

using nlohmann::json;

// Uses id 1, so tests that send it number their own requests from 2 up or use other ids.
constexpr std::string_view kInitialize =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})";
// A notification has no id and gets no answer. Counts of expected answers leave it out.
constexpr std::string_view kInitialized = R"({"jsonrpc":"2.0","method":"notifications/initialized"})";

// A session over pipes: the test writes the app's side and reads every answer line.
struct PipeSession {
  // The handler is moved into a member because the server thread uses it after the constructor has
  // returned. That thread also holds `this`, so the object must not move.
  explicit PipeSession(ToolHandler tools, SessionLimits limits = {}) : tools_(std::move(tools)) {
    EXPECT_EQ(::pipe(to_server_), 0);
    EXPECT_EQ(::pipe(from_server_), 0);
    served_ = std::async(std::launch::async, [this, limits] {
      auto result = serve_session(to_server_[0], from_server_[1], tools_, limits);
      ::close(from_server_[1]);
      return result;
    });
  }
  // Closing the input lets the server thread run to its end. The members are then destroyed in
  // reverse order, and the future from std::async waits for its thread, so tools_ is still alive
  // while a call could use it.
  ~PipeSession() {
    close_input();
    ::close(to_server_[0]);
    ::close(from_server_[0]);
  }
  // A pipe may take just part of a long line, so the rest is written in a loop, and a full pipe
  // blocks until the server reads. Send large messages from a thread of their own while the test
  // reads answers. A failed ASSERT leaves this function, not the test that called it.
  void send(std::string_view line) {
    std::string text(line);
    text.push_back('\n');
    std::string_view rest = text;
    while (!rest.empty()) {
      auto written = ::write(to_server_[1], rest.data(), rest.size());
      ASSERT_GT(written, 0);
      rest.remove_prefix(static_cast<std::size_t>(written));
    }
  }
  // Can be called twice: the descriptor is set to -1, so the destructor doesn't close a number
  // that may since belong to another file.
  void close_input() {
    if (to_server_[1] >= 0) ::close(to_server_[1]);
    to_server_[1] = -1;
  }
  // Every answer line until the server closes its output.
  std::vector<json> answers(bool close_first = true) {
    // Pass false when another thread is still writing; that thread must then call close_input()
    // itself, or the server never ends and the loop below never sees end of file.
    if (close_first) close_input();
    // Starts from the pipe alone: bytes that next_answer() has already taken into pending_ are not
    // among these lines.
    std::string all;
    char buffer[65536];
    for (ssize_t n; (n = ::read(from_server_[0], buffer, sizeof buffer)) > 0;) all.append(buffer, static_cast<std::size_t>(n));
    std::vector<json> lines;
    std::istringstream stream(all);
    for (std::string line; std::getline(stream, line);) lines.push_back(json::parse(line));
    return lines;
  }
  // The next answer line, waiting for it.
  json next_answer() {
    // Hands out a line held in pending_ before it reads again, since one read can bring two
    // answers. Gives null json once the server has closed its output.
    for (;;) {
      if (auto end = pending_.find('\n'); end != std::string::npos) {
        json answer = json::parse(pending_.substr(0, end));
        pending_.erase(0, end + 1);
        return answer;
      }
      char buffer[4096];
      const ssize_t n = ::read(from_server_[0], buffer, sizeof buffer);
      if (n <= 0) return json();
      pending_.append(buffer, static_cast<std::size_t>(n));
    }
  }
  // Can be called once, as get() empties the future. It waits for the server, so the input has to
  // be closed first.
  Served result() { return served_.get(); }

  ToolHandler tools_;
  int to_server_[2]{-1, -1};
  int from_server_[2]{-1, -1};
  std::future<Served> served_;
  std::string pending_;
};

// The name picks the behaviour: "boom" throws, "slow" takes 300 ms, and any other name answers at
// once. The text is the name and the arguments as the server passed them on, for example `ls
// {"path":"/a"}`.
CallOutcome echo_tool(std::string_view name, const json& arguments) {
  if (name == "boom") throw std::runtime_error("the disk caught fire");
  if (name == "slow") std::this_thread::sleep_for(std::chrono::milliseconds(300));
  return ToolResult{{Block{Block::Kind::Text, std::string(name) + " " + arguments.dump(), {}}}, false};
}

// The pointer goes into the given vector, so the vector must outlive it; null means no answer has
// that id.
const json* answer_for(const std::vector<json>& answers, const json& id) {
  for (const auto& answer : answers)
    if (answer.value("id", json()) == id) return &answer;
  return nullptr;
}

TEST(Session, HandshakeNegotiatesTheVersionAndListsTheCatalogue) {
  PipeSession session(echo_tool);
  session.send(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05"}})");
  session.send(kInitialized);
  session.send(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})");
  session.send(R"({"jsonrpc":"2.0","id":3,"method":"ping"})");
  const auto answers = session.answers();
  ASSERT_TRUE(session.result().has_value());
  // Four lines went in, but the notification is not answered.
  ASSERT_EQ(answers.size(), 3u);
  const auto& init = answers[0]["result"];
  EXPECT_EQ(init["protocolVersion"], "2024-11-05");
  EXPECT_EQ(init["capabilities"], json::parse(R"({"tools":{}})"));
  EXPECT_EQ(init["serverInfo"]["name"], "pemrik");
  EXPECT_EQ(init["serverInfo"]["version"], "0.1.0");
  // Pins the length of the instructions in bytes, so an edit to that text has to change this
  // number too.
  EXPECT_EQ(init["instructions"].get<std::string>().size(), 4756u);
  std::vector<std::string> names;
  for (const auto& tool : answers[1]["result"]["tools"]) names.push_back(tool["name"]);
  // In alphabetical order. find_person is missing because it is no MCP tool.
  EXPECT_EQ(names, (std::vector<std::string>{"add_file", "add_note", "cat", "find", "get_original", "get_permissions",
                                             "grep", "ls", "recall", "stat", "tally"}));
  EXPECT_EQ(answers[2]["result"], json::object());
}

TEST(Session, AnUnknownVersionGetsTheNewest) {
  PipeSession session(echo_tool);
  session.send(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"1999-01-01"}})");
  session.send(kInitialized);
  const auto answers = session.answers();
  // The list starts with the newest version, and an unknown one gets that even when it looks older
  // than all of them.
  EXPECT_EQ(answers.at(0)["result"]["protocolVersion"], protocol_versions().front());
}

// Lines near the nesting and value bounds, some with brackets, quotes and backslashes inside
// strings, get the same answers whichever way the line is parsed.
TEST(Session, NestingAndValueBoundsHoldForEveryLine) {
  // nested(3) is "[[[]]]" and values(3) is "[1,1,1]".
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  const auto values = [](std::size_t count) {
    std::string list = "[1";
    for (std::size_t i = 1; i < count; ++i) list += ",1";
    return list + "]";
  };
  const std::string too_deep = "the message is nested too deeply or holds too many values";
  const std::string batch = "batches of messages are not supported: send one message per line";
  struct Case {
    std::string line;
    std::string error;  // empty: the ping is answered
  };
  // A depth of 65 passes and 66 doesn't. A bare nested(65) gets as far as the batch refusal.
  // Inside a ping, the message and params take two levels, so nested(63) makes 65 and is answered
  // while nested(64) makes 66. Brackets inside an id string don't count. The id "\\" ends after
  // its escaped backslash, so the 70 levels behind it do count; in "\\\"" the quote after the
  // backslash is escaped too.
  const Case cases[] = {
      {nested(64), batch},
      {nested(65), batch},
      {nested(66), too_deep},
      {R"({"jsonrpc":"2.0","id":"[[[[)" + std::string(80, '[') + R"(","method":"ping"})", ""},
      {R"({"jsonrpc":"2.0","id":"\"[{)" + std::string(80, '{') + R"(","method":"ping"})", ""},
      {R"({"jsonrpc":"2.0","id":"\\","method":"ping","params":{"x":)" + nested(70) + "}}", too_deep},
      {R"({"jsonrpc":"2.0","id":"\\\"","method":"ping","params":{"x":)" + nested(62) + "}}", ""},
      {R"({"jsonrpc":"2.0","id":"a","method":"ping","params":{"x":)" + nested(63) + "}}", ""},
      {R"({"jsonrpc":"2.0","id":"a","method":"ping","params":{"x":)" + nested(64) + "}}", too_deep},
      {R"({"jsonrpc":"2.0","id":"a","method":"ping","params":{"x":)" + values(99'990) + "}}", ""},
      {R"({"jsonrpc":"2.0","id":"a","method":"ping","params":{"x":)" + values(100'001) + "}}", too_deep},
  };
  PipeSession session(echo_tool);
  session.send(kInitialize);
  session.send(kInitialized);
  // One session takes the whole list, so a refused line must also leave the reader in step for the
  // next one.
  for (const auto& c : cases) session.send(c.line);
  const auto answers = session.answers();
  ASSERT_EQ(answers.size(), std::size(cases) + 1);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    // Answer 0 belongs to initialize, hence the shift by one.
    const auto& answer = answers[i + 1];
    if (cases[i].error.empty()) {
      EXPECT_TRUE(answer.contains("result")) << answer.dump();
    } else {
      EXPECT_EQ(answer["error"]["message"], cases[i].error);
    }
  }
}

TEST(Session, BadMessagesGetErrorsAndTheSessionKeepsServing) {
  PipeSession session(echo_tool);
  session.send(kInitialize);
  session.send(kInitialized);
  session.send(R"({"jsonrpc":"2.0","id":5,"method":"tools/li)");  // broken JSON
  // A batch is refused as a whole: its answer has a null id, not the 6 of the ping inside.
  session.send(R"([{"jsonrpc":"2.0","id":6,"method":"ping"}])");
  session.send(R"({"jsonrpc":"2.0","id":7,"method":"resources/list"})");
  session.send(R"({"jsonrpc":"1.0","id":8,"method":"ping"})");
  session.send(R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"ls","arguments":[1]}})");
  // An object is no valid id, so it isn't sent back; the answer has null in its place.
  session.send(R"({"jsonrpc":"2.0","id":{"a":1},"method":"ping"})");
  session.send("\xff\xfe not even text");
  session.send(std::string(100000, '[') + std::string(100000, ']'));
  session.send(R"({"jsonrpc":"2.0","id":10,"method":"ping"})");
  const auto answers = session.answers();
  ASSERT_TRUE(session.result().has_value());
  ASSERT_EQ(answers.size(), 10u);
  // The id is null where none could be used: broken JSON, a batch, an object as id, bytes that are
  // not text, and nesting that is too deep. Where the message could be read, its own id comes back
  // with the error.
  struct Case { json id; int code; };
  const Case cases[] = {{nullptr, kParseError}, {nullptr, kInvalidRequest}, {7, kMethodNotFound},
                        {8, kInvalidRequest},   {9, kInvalidParams},        {nullptr, kInvalidRequest},
                        {nullptr, kParseError},    {nullptr, kInvalidRequest}};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(answers[i + 1]["id"], cases[i].id);
    EXPECT_EQ(answers[i + 1]["error"]["code"], cases[i].code);
    EXPECT_FALSE(answers[i + 1]["error"]["message"].get<std::string>().empty());
  }
  // Initialize and eight errors come first, so a normal answer at index 9 shows that none of them
  // ended the session.
  EXPECT_EQ(answers[9]["id"], 10);
  EXPECT_EQ(answers[9]["result"], json::object());
}

TEST(Session, AnOverlongLineIsRefusedWithItsIdAndServingGoesOn) {
  PipeSession session(echo_tool, SessionLimits{.max_line = 1 << 20});
  session.send(kInitialize);
  session.send(kInitialized);
  // The line is about five times the limit of 1,048,576 bytes and far more than a pipe holds.
  // Writing has a thread of its own so that the test can read answers meanwhile. The id stands
  // after the long text, so the server has to look through the whole line to find it, although it
  // won't accept the message.
  std::thread writer([&] {
    std::string huge = R"({"method":"tools/call","params":{"name":"add_file","arguments":{"name":"a.txt","text":")";
    huge.append(5u << 20, 'x');
    huge += R"("}},"jsonrpc":"2.0","id":42})";
    session.send(huge);
    session.send(R"({"jsonrpc":"2.0","id":43,"method":"ping"})");
    session.close_input();
  });
  // The writer closes the input when it is done; closing it here could cut the long line short.
  const auto answers = session.answers(false);
  writer.join();
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[1]["id"], 42);
  EXPECT_EQ(answers[1]["error"]["code"], kInvalidRequest);
  // The size in the message comes from the limit set above, where 1 << 20 bytes are 1 MB.
  EXPECT_EQ(answers[1]["error"]["message"], "the message is too large: one message may hold at most 1 MB");
  EXPECT_EQ(answers[2]["id"], 43);
}

TEST(Session, ALongContentStringReachesTheToolWhole) {
  // Tens of megabytes (gathered in several parts) with escapes throughout, beside shorter
  // strings before and after it.
  std::string expected;
  std::string escaped;
  // One round is 14 bytes as escaped JSON and 7 once decoded, as the accented letter takes two in
  // UTF-8. That makes a line of about 37.8 MB for a text of 18.9 MB, which the default limits must
  // let through.
  for (int i = 0; i < 2'700'000; ++i) {
    expected += "ab/\"\u00e9\n";
    escaped += R"(ab\/\"\u00e9\n)";
  }
  json seen;
  // The handler gets the arguments by non-const reference and may move them out, which saves a
  // copy of the large text. It writes `seen` on a server thread; the test reads it after answers()
  // has returned, when the call is over. Both are declared before the session so that they outlive
  // it.
  ToolHandler keep = [&](std::string_view, json& arguments) -> CallOutcome {
    seen = std::move(arguments);
    return ToolResult{{Block{Block::Kind::Text, "ok", {}}}, false};
  };
  PipeSession session(keep);
  session.send(kInitialize);
  session.send(kInitialized);
  std::thread writer([&] {
    session.send(R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"add_file","arguments":{"name":"a.txt","text":")" +
                 escaped + R"(","folder":"/vault"}}})");
    session.close_input();
  });
  const auto answers = session.answers(false);
  writer.join();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[1]["id"], 7);
  // The strings on either side are compared as well, so one that ran into the long text would
  // show.
  EXPECT_EQ(seen, (json{{"name", "a.txt"}, {"text", expected}, {"folder", "/vault"}}));
}

TEST(Session, ToolCallsRunTogetherAndFinishAfterTheInputCloses) {
  PipeSession session(echo_tool);
  session.send(kInitialize);
  session.send(kInitialized);
  // Taken before the first call is sent. One after another the four calls would need at least 1200
  // ms, so staying under 1000 ms means that some ran together.
  const auto started = std::chrono::steady_clock::now();
  for (int id = 10; id < 14; ++id)
    session.send(fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"tools/call","params":{{"name":"slow"}}}})", id));
  // The exception must become the answer to this one call and leave the slow calls beside it
  // alone.
  session.send(R"({"jsonrpc":"2.0","id":20,"method":"tools/call","params":{"name":"boom","arguments":{}}})");
  const auto answers = session.answers();  // closes the input at once
  const auto elapsed = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(session.result().has_value());
  EXPECT_LT(elapsed, std::chrono::milliseconds(1000));  // four calls of 300 ms ran side by side
  for (int id = 10; id < 14; ++id) {
    const json* answer = answer_for(answers, id);
    ASSERT_NE(answer, nullptr) << id;
    // The calls were sent without arguments, and the tool gets an empty object for them.
    EXPECT_EQ((*answer)["result"]["content"][0]["text"], "slow {}");
    EXPECT_EQ((*answer)["result"]["isError"], false);
  }
  const json* crashed = answer_for(answers, 20);
  ASSERT_NE(crashed, nullptr);
  EXPECT_EQ((*crashed)["error"]["code"], kInternalError);
  EXPECT_EQ((*crashed)["error"]["message"], "tool crashed: the disk caught fire");
}

// A call sent while a slow one runs is answered at once: another thread takes over reading,
// whether calls came just before (the watcher looking in steps) or the session had been
// quiet long enough for the watcher to sleep until the next call.
TEST(Session, ACallSentDuringASlowOneIsAnsweredAtOnce) {
  PipeSession session(echo_tool);
  session.send(kInitialize);
  session.send(kInitialized);
  // Waits for the handshake answer, so that the timing below doesn't include starting up and
  // next_answer() starts with the tool calls.
  ASSERT_TRUE(session.next_answer().contains("result"));
  int id = 10;
  for (const auto quiet : {std::chrono::milliseconds(0), std::chrono::milliseconds(1500)}) {
    std::this_thread::sleep_for(quiet);
    const int slow = id++, quick = id++;
    session.send(fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"tools/call","params":{{"name":"slow"}}}})", slow));
    // Gives the slow call time to start. About 270 of its 300 ms are then left, so an answer
    // within 150 ms can't have waited for it.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const auto sent = std::chrono::steady_clock::now();
    session.send(fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"tools/call","params":{{"name":"quick"}}}})", quick));
    const json first = session.next_answer();
    EXPECT_EQ(first.value("id", json()), quick) << quiet.count();
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(150)) << quiet.count();
    // The slow answer is read before the next round, so that each round starts with no call
    // running.
    EXPECT_EQ(session.next_answer().value("id", json()), slow) << quiet.count();
  }
  session.close_input();
  EXPECT_TRUE(session.result().has_value());
}

// Every request is read whole and once whatever the input is: a pipe, a socket or a file
// (where each read goes on from the file's position).
TEST(Session, EveryKindOfInputIsReadInOrder) {
  // The ids run from 1, the initialize, to 39. The tool name repeats the id, as in n7 for 7, so an
  // answer given to the wrong request would show.
  std::string requests = std::string(kInitialize) + "\n" + std::string(kInitialized) + "\n";
  for (int id = 2; id < 40; ++id)
    requests += fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"tools/call","params":{{"name":"n{}"}}}})", id, id) + "\n";
  for (const char* kind : {"pipe", "socket", "file"}) {
    int input[2] = {-1, -1};
    if (kind == std::string_view("pipe")) {
      ASSERT_EQ(::pipe(input), 0);
    }
    if (kind == std::string_view("socket")) {
      ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, input), 0);
    }
    if (kind == std::string_view("file")) {
      // The file is unlinked while open, so it vanishes when the descriptor is closed. Writing
      // leaves the position at the end; without the lseek the server would find nothing to read.
      char name[] = "/tmp/pemrik-session-XXXXXX";
      input[0] = ::mkstemp(name);
      ASSERT_GE(input[0], 0);
      ::unlink(name);
      ASSERT_EQ(::write(input[0], requests.data(), requests.size()), static_cast<ssize_t>(requests.size()));
      ASSERT_EQ(::lseek(input[0], 0, SEEK_SET), 0);
    } else {
      // Written a line at a time, so the reader meets the input both ready and not yet there.
      std::thread([fd = input[1], requests] {
        std::istringstream lines(requests);
        for (std::string line; std::getline(lines, line);) {
          line += '\n';
          (void)!::write(fd, line.data(), line.size());
        }
        ::close(fd);
      }).detach();
    }
    int output[2];
    ASSERT_EQ(::pipe(output), 0);
    ToolHandler tools = echo_tool;
    // Serves on the test's own thread and returns when the input ends, so the output is read
    // afterwards. The answers together must fit in the pipe's buffer, or the server would block
    // while writing.
    ASSERT_TRUE(serve_session(input[0], output[1], tools)) << kind;
    ::close(output[1]);
    ::close(input[0]);
    std::string all;
    char buffer[65536];
    for (ssize_t n; (n = ::read(output[0], buffer, sizeof buffer)) > 0;) all.append(buffer, static_cast<std::size_t>(n));
    ::close(output[0]);
    std::istringstream lines(all);
    std::vector<int> ids;
    for (std::string line; std::getline(lines, line);) {
      const json answer = json::parse(line);
      const int id = answer["id"].get<int>();
      ids.push_back(id);
      if (id > 1) {
        // The doubled braces are fmt's escape, so id 7 expects "n7 {}".
        EXPECT_EQ(answer["result"]["content"][0]["text"], fmt::format("n{} {{}}", id)) << kind;
      }
    }
    std::sort(ids.begin(), ids.end());  // calls that arrive together run side by side
    std::vector<int> expected;
    for (int id = 1; id < 40; ++id) expected.push_back(id);
    // Comparing the whole list finds a request that was lost and also one that was answered twice.
    EXPECT_EQ(ids, expected) << kind;
  }
}

TEST(Session, InputEndingBeforeTheHandshakeFails) {
  {
    PipeSession session(echo_tool);
    // Nothing was sent; the call is there to close the input and wait for the server to finish.
    session.answers();
    auto result = session.result();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "the AI app closed the connection before the MCP handshake was complete");
  }
  {
    PipeSession session(echo_tool);
    // Initialize was answered and tools/list too, yet without the initialized notification the
    // handshake is incomplete and the session ends as a failure.
    session.send(kInitialize);
    session.send(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})");
    EXPECT_EQ(session.answers().size(), 2u);
    EXPECT_FALSE(session.result().has_value());
  }
}

// The early request costs just an error: the same session can still shake hands and then ends well
// enough to answer initialize.
TEST(Session, RequestsBeforeInitializeAreRefused) {
  PipeSession session(echo_tool);
  session.send(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
  session.send(kInitialize);
  session.send(kInitialized);
  const auto answers = session.answers();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0]["error"]["code"], kInvalidRequest);
  EXPECT_TRUE(answers[1].contains("result"));
}

// The usual call is read without the JSON library, any other spelling with it: the tool gets
// the same call however the message is written, and a call before the handshake is refused.
TEST(Session, AToolCallReachesTheToolTheSameHoweverItIsWritten) {
  PipeSession session(echo_tool);
  session.send(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"ls","arguments":{"path":"/a"}}})");
  session.send(kInitialize);
  session.send(kInitialized);
  // Beside the usual form: keys in another order with an extra _meta, an escaped slash in the
  // path, a string as id, and a name given twice, where the last one counts and the tool is ls,
  // not cat.
  const char* const spellings[] = {
      R"({"jsonrpc":"2.0","id":11,"method":"tools/call","params":{"name":"ls","arguments":{"path":"/a"}}})",
      R"({"params":{"_meta":{"progressToken":1},"arguments":{"path":"/a"},"name":"ls"},"id":12,)"
      R"("method":"tools/call","jsonrpc":"2.0"})",
      R"({"jsonrpc":"2.0","id":13,"method":"tools/call","params":{"name":"ls","arguments":{"path":"\/a"}}})",
      R"({"jsonrpc":"2.0","id":"x-14","method":"tools/call","params":{"name":"ls","arguments":{"path":"/a"}}})",
      R"({"jsonrpc":"2.0","id":15,"method":"tools/call",)"
      R"("params":{"name":"cat","name":"ls","arguments":{"path":"/a"}}})",
  };
  for (const char* line : spellings) session.send(line);
  const auto answers = session.answers();
  ASSERT_EQ(answers.size(), 2u + std::size(spellings));
  EXPECT_EQ(answers[0]["id"], 2);
  EXPECT_EQ(answers[0]["error"]["code"], kInvalidRequest);
  // The calls may finish in any order, so each is looked up by its id, which must come back as the
  // type it was sent in: "x-14" stays a string.
  for (const json& id : {json(11), json(12), json(13), json("x-14"), json(15)}) {
    SCOPED_TRACE(id.dump());
    const json* answer = answer_for(answers, id);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ((*answer)["result"]["content"][0]["text"], R"(ls {"path":"/a"})");
  }
}

}  // namespace
}  // namespace pemrik_mcp

namespace pemrik_mcp {
namespace {

// The answer's JSON is byte for byte what the JSON library writes, for plain text, every
// character that needs escaping, text beyond ASCII and text that is not UTF-8 at all.
TEST(Session, ToolResultJsonIsWhatTheJsonLibraryWrites) {
  using ordered = nlohmann::ordered_json;
  // The zero byte is joined on as a std::string, because a plain literal would end there when
  // converted. The later texts hold bytes that are not valid UTF-8: a lone 0xff, an overlong form,
  // a surrogate, a sequence cut short and a code point past the last one.
  const std::string texts[] = {"",
                               "plain listing\n  /personal",
                               "quote \" backslash \\ tab \t cr \r ff \f bs \b nul " + std::string(1, '\0') + " \x01\x1f\x7f",
                               "Settings \u2192 \u00e9t\u00e9 \xf0\x9f\x93\x84 \xef\xbf\xbf",
                               "bad \xff end",
                               "overlong \xc0\xaf and surrogate \xed\xa0\x80 and cut \xe2\x82",
                               "past U+10FFFF \xf4\x90\x80\x80"};
  for (const auto& text : texts) {
    for (bool error : {false, true}) {
      ToolResult result{{Block{Block::Kind::Text, text, {}}, Block{Block::Kind::Image, "aGk=", "image/png"}}, error};
      // ordered_json keeps keys as they were added. The usual json sorts them and would put data
      // before type, which would not match byte for byte.
      ordered content = ordered::array();
      content.push_back({{"type", "text"}, {"text", text}});
      content.push_back({{"type", "image"}, {"data", "aGk="}, {"mimeType", "image/png"}});
      // Compact output, with text beyond ASCII left as it is. The replace handler puts U+FFFD
      // where bytes are not valid UTF-8; the default one would throw on them.
      const std::string expected = ordered{{"content", content}, {"isError", error}}.dump(
          -1, ' ', false, nlohmann::json::error_handler_t::replace);
      EXPECT_EQ(tool_result_json(result), expected) << text;
    }
  }
  // Without blocks, content is an empty array and not null or left out.
  EXPECT_EQ(tool_result_json(ToolResult{}), R"({"content":[],"isError":false})");
}

}  // namespace
}  // namespace pemrik_mcp
