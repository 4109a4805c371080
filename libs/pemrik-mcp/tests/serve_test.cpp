/*
 * Runs serve_io on a second thread, joined to the test by two pipes, and checks what an AI app
 * gets back over JSON-RPC. The helper class does the MCP handshake when it is built, then sends
 * one request at a time and waits for the answer with the same id. The settings and the activity
 * log live on disk under root_, so a test can rewrite the former between two calls and read the
 * latter afterwards. Closing the app's end of the input is what ends the server.
 */
#include "pemrik_mcp/serve.hpp"

#include "pemrik_mcp/files/uploads.hpp"
#include "pemrik_mcp/files/web_address.hpp"

#include "server_fixture.hpp"

#include <gmock/gmock.h>

#include <future>
#include <thread>

namespace pemrik_mcp {
namespace {

using nlohmann::json;

// One app's session over pipes, as `pemrik-desktop mcp` serves it: each call is written and
// its answer read before the next, so the test can change the drive in between.
class StdioSession {
public:
  // Root and client are copied into the server thread, which outlives the constructor's arguments.
  // The thread also holds `this`, so a session must stay where it was built. When the constructor
  // returns, the initialize answer has been read and the initialized notification sent, so a test
  // can call tools straight away.
  StdioSession(const std::filesystem::path& root, std::string client, std::string version = "2025-06-18") {
    EXPECT_EQ(::pipe(to_server_), 0);
    EXPECT_EQ(::pipe(from_server_), 0);
    served_ = std::async(std::launch::async, [this, root, client] {
      // Returns once the input has ended or serving was refused. The write end is closed right
      // after it, so a request still waiting reads end of file instead of blocking for good.
      auto served = serve_io(root, client, to_server_[0], from_server_[1]);
      ::close(from_server_[1]);
      return served;
    });
    request("initialize", {{"protocolVersion", version},
                           {"capabilities", json::object()},
                           {"clientInfo", {{"name", "t"}, {"version", "1"}}}});
    send(json{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});
  }
  // The order matters: closing the app's write end gives serve_io its end of input, and without
  // that get() would wait forever. The ends the server and the test read from are closed after the
  // thread has finished with them.
  ~StdioSession() {
    ::close(to_server_[1]);
    EXPECT_TRUE(served_.get().has_value());
    ::close(to_server_[0]);
    ::close(from_server_[0]);
  }

  // A tool call's whole answer.
  json answer(const std::string& tool, const json& arguments) {
    return request("tools/call", {{"name", tool}, {"arguments", arguments}});
  }
  // A tool call's result: its text and its error flag.
  std::pair<std::string, bool> call(const std::string& tool, const json& arguments) {
    // The answer is const, and reading a missing key of a const json is undefined. Use call() just
    // where a result is expected; a test that expects a JSON-RPC error has to go through answer().
    const json answer = this->answer(tool, arguments);
    std::string text;
    for (const auto& block : answer["result"]["content"]) text += block["text"].get<std::string>();
    return {text, answer["result"]["isError"].get<bool>()};
  }

private:
  // Sends with a fresh id and reads lines until that id comes back; a line with another id or none
  // is dropped. Gives null json if the server closes its output first.
  json request(const std::string& method, const json& params) {
    const int id = ++last_id_;
    send(json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
    for (;;) {
      // One read may bring half a line or several lines. Reading goes on until buffer_ holds a
      // newline, and what follows that newline stays there for the next request.
      while (buffer_.find('\n') == std::string::npos) {
        char chunk[65536];
        const ssize_t n = ::read(from_server_[0], chunk, sizeof chunk);
        if (n <= 0) return json();
        buffer_.append(chunk, static_cast<std::size_t>(n));
      }
      const auto newline = buffer_.find('\n');
      json answer = json::parse(buffer_.substr(0, newline));
      buffer_.erase(0, newline + 1);
      if (answer.value("id", json()) == id) return answer;
    }
  }
  void send(const json& message) {
    const std::string line = message.dump() + "\n";
    EXPECT_EQ(::write(to_server_[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }

  int to_server_[2]{-1, -1};
  int from_server_[2]{-1, -1};
  std::future<Served> served_;
  // Bytes read from the server beyond the last line that was handed out.
  std::string buffer_;
  int last_id_ = 0;
};

using Serve = fixture::ServerTest;

TEST_F(Serve, ANameAloneGetsAnUploadLinkUnderTheStoredPublicAddress) {
  // Stored before the session starts. Without an address the same call is answered with the web
  // access refusal tested further down.
  files::set_web_address(root_, std::string("https://pemrik.example"));
  {
    // The inner scope ends this session before the second one opens, so the two activity entries
    // have a known order.
    StdioSession session(root_, "scribe");
    const auto [text, is_error] = session.call("add_file", {{"name", "big.zip"}, {"folder", "/personal/notes/scribe"}});
    EXPECT_FALSE(is_error);
    // MatchesRegex compares the whole text, not a part of it, so any change of wording shows here.
    // The token must be "pmu_" and 64 lowercase hex digits.
    EXPECT_THAT(text, ::testing::MatchesRegex(
                          "Upload the file to this one-time link \\(it works for 15 minutes\\), from where the file is, "
                          "e\\.g\\. in your code sandbox:\n"
                          "\n"
                          "  curl -sS -T \"<path to the file>\" \"https://pemrik\\.example/upload/pmu_[0-9a-f]{64}\"\n"
                          "\n"
                          "Pemrik answers with where it saved the file\\. If the upload can't connect, the user needs "
                          "to allow pemrik\\.example for code execution \\(in Claude: Settings → Capabilities → Code "
                          "execution, additional allowed domains\\), or you can send small files with base64 instead\\."));
    const auto link = text.substr(text.find("https://"), text.find("\"\n\nPemrik") - text.find("https://"));
    auto pending = files::take_upload(root_, link.substr(link.rfind('/') + 1));
    ASSERT_TRUE(pending.has_value());
    EXPECT_EQ(pending->client, "scribe");
    EXPECT_EQ(pending->name, "big.zip");
    EXPECT_EQ(pending->folder, "/personal/notes/scribe");
  }
  // An app that may add nowhere is refused before any link is made.
  StdioSession blind(root_, "blind");
  const auto [refusal, refused] = blind.call("add_file", {{"name", "big.zip"}});
  EXPECT_TRUE(refused);
  EXPECT_THAT(refusal, ::testing::StartsWith("Blind can't add notes or files to this drive."));
  // Both calls left an entry. The first has no paths, as a link was made but no file saved yet;
  // the second carries the refusal as its error.
  const auto events = activity();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].detail, "add_file \"big.zip\" (upload link)");
  EXPECT_TRUE(events[0].paths.empty());
  EXPECT_FALSE(events[0].error.has_value());
  EXPECT_TRUE(events[1].error.has_value());
}

TEST_F(Serve, ANameAloneWithoutAStoredPublicAddressSaysWebAccessIsOff) {
  std::ofstream(root_ / ".pemrik" / "web.json") << R"({"url":"http://plain.example"})";  // not https: unusable
  StdioSession session(root_, "scribe");
  const auto [text, is_error] = session.call("add_file", {{"name", "big.zip"}});
  EXPECT_TRUE(is_error);
  EXPECT_EQ(text,
            "Upload links need Pemrik's web access, which is off: send the content with text or base64 instead, or ask "
            "the user to turn on \"Claude & ChatGPT on the web\" in Pemrik's Settings.");
  // Unlike the refusal of an app that may add nowhere, this one leaves no activity entry.
  EXPECT_TRUE(activity().empty());
  // Holds if the folder is missing or empty. The exists() check has to come first, because
  // is_empty() throws on a missing path.
  EXPECT_FALSE(std::filesystem::exists(root_ / ".pemrik" / "uploads") &&
               !std::filesystem::is_empty(root_ / ".pemrik" / "uploads"));
}

// Arguments that fail a tool's checks are an error result the model can read and correct on
// protocol versions from 2025-11-25 on (an unknown one settles there too), and the JSON-RPC
// error before; an unknown tool is a protocol error on every version.
TEST_F(Serve, ArgumentErrorsFollowTheSessionsProtocolVersion) {
  // The flag says whether a refused argument comes back as a tool result with isError (true) or as
  // a JSON-RPC error (false).
  const std::pair<const char*, bool> versions[] = {
      {"2025-11-25", true}, {"2099-01-01", true}, {"2025-06-18", false}, {"2024-11-05", false}};
  const std::pair<const char*, json> refused[] = {
      {"failed to deserialize parameters: missing field `path`", {{"tool", "cat"}, {"arguments", json::object()}}},
      {"failed to deserialize parameters: invalid type: integer `5`, expected a string",
       {{"tool", "ls"}, {"arguments", {{"path", 5}}}}},
  };
  for (const auto& [version, as_result] : versions) {
    SCOPED_TRACE(version);
    StdioSession session(root_, "scribe", version);
    for (const auto& [sentence, call] : refused) {
      const json answer = session.answer(call["tool"], call["arguments"]);
      if (as_result) {
        EXPECT_FALSE(answer.contains("error")) << answer.dump();
        // The extra braces make content an array holding one object; with one pair fewer it would
        // be the object itself.
        EXPECT_EQ(answer["result"], (json{{"content", {{{"type", "text"}, {"text", sentence}}}}, {"isError", true}}));
      } else {
        EXPECT_FALSE(answer.contains("result")) << answer.dump();
        EXPECT_EQ(answer["error"], (json{{"code", -32602}, {"message", sentence}}));
      }
    }
    EXPECT_EQ(session.answer("rm", json::object())["error"], (json{{"code", -32602}, {"message", "tool not found"}}));
    EXPECT_FALSE(session.call("ls", {{"path", "/personal"}}).second);
  }
  // Only the calls that ran left an entry: no refused one reached the frame.
  const auto events = activity();
  // Each of the four sessions made two refused calls, one unknown call and one good ls, so four
  // entries remain, all for ls.
  EXPECT_EQ(events.size(), std::size(versions));
  for (const auto& event : events) EXPECT_EQ(event.tool, "ls");
}

// Access is read afresh on every call, also when the settings are rewritten in place with a
// text of the same length, and every call leaves its own whole activity line.
TEST_F(Serve, EveryCallSeesTheSettingsAsTheyAreNow) {
  put("personal/a.md", "alpha\n");
  put("work/b.md", "beta\n");
  StdioSession session(root_, "scribe");
  EXPECT_THAT(session.call("get_permissions", json::object()).first, ::testing::StartsWith("Scribe can see:\n  /personal"));
  std::string swapped(fixture::kSettings);
  // The searched text runs on into the notes line, which ties it to scribe's table. Just the 21
  // characters of `allow = ["/personal"]` are replaced, by 17 new ones and four spaces, so the
  // file keeps its length and a check by size alone would miss the change.
  swapped.replace(swapped.find("allow = [\"/personal\"]\nnotes"), 21, "allow = [\"/work\"]    ");
  write_settings(swapped);
  const auto [listing, failed] = session.call("ls", {{"path", "/work"}});
  EXPECT_FALSE(failed) << listing;
  EXPECT_THAT(listing, ::testing::HasSubstr("b.md"));
  // Scribe's allow list now holds /work alone, so a file it could have read one call earlier is
  // refused.
  EXPECT_TRUE(session.call("cat", {{"path", "/personal/a.md"}}).second);
  // With no client table left the app is unknown, yet its open session still gets an answer
  // instead of being cut off.
  write_settings("version = 1\n");
  EXPECT_EQ(session.call("get_permissions", json::object()).first,
            "This app no longer has access to the user's Pemrik drive.");
  const auto events = activity();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[1].tool, "ls");
  EXPECT_FALSE(events[1].error.has_value());
  EXPECT_TRUE(events[2].error.has_value());
}

}  // namespace
}  // namespace pemrik_mcp
