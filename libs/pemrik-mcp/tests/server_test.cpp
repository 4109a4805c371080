/*
 * Calls PemrikServer directly, without a transport, and checks both the answer and the entry each
 * call leaves in the activity log. An outcome has two ways to fail: an RPC error, when the tool
 * name or its arguments don't fit, and a normal result with is_error set, when the tool itself
 * refuses. Tests change the settings file after the server is built, since access is looked up per
 * call. The last part runs serve_io over pipes to show which clients and folders are turned away
 * before a message is answered.
 */
#include "pemrik_mcp/serve.hpp"
#include "pemrik_mcp/server.hpp"

#include "server_fixture.hpp"

#include "pemrik_mcp/tool.hpp"

#include "pemrik_core/activity.hpp"
#include "pemrik_core/notes.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <unistd.h>

namespace pemrik_mcp {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

using fixture::ServerTest;

// Claude and blind have no notes folder in the fixture, so their text lacks the part about adding.
// A deny list is named even where nothing is allowed, as for blind.
TEST_F(ServerTest, PermissionsDescribeTheAppsAccess) {
  struct Case { std::string client; std::string text; };
  const Case cases[] = {
      {"claude", "Claude can see:\n  /personal\n  /work\nexcept:\n  /work/hr"},
      {"blind", "Blind can't see anything in this drive yet.\nexcept:\n  /work/hr"},
      {"scribe", "Scribe can see:\n  /personal\nIt can add notes and files of any type (never change or delete) in:\n"
                 "  /personal/notes/scribe"},
  };
  for (const auto& c : cases) {
    const PemrikServer server(root_, c.client);
    // An argument the tool doesn't know is passed over, not refused.
    auto outcome = server.call_tool("get_permissions", json{{"ignored", 1}});
    ASSERT_TRUE(outcome.has_value());
    EXPECT_FALSE(outcome->is_error);
    EXPECT_EQ(text_of(outcome), c.text);
  }
  // The owner has no client table in the settings: the access is handed in, and the entry is filed
  // under the name "owner".
  const auto owner = PemrikServer::scoped(root_, pemrik_core::access::Access::owner());
  EXPECT_EQ(owner.client(), "owner");
  EXPECT_EQ(text_of(owner.call_tool("get_permissions", json::object())), "You can see the whole drive.");

  const auto events = activity();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].client, "claude");
  EXPECT_EQ(events[0].tool, "get_permissions");
  EXPECT_EQ(events[0].detail, "get_permissions");
  EXPECT_TRUE(events[0].paths.empty());
  EXPECT_FALSE(events[0].error.has_value());
  EXPECT_EQ(events[3].client, "owner");
}

TEST_F(ServerTest, AReadOnlyServerRefusesTheAddToolsWithoutAnEntry) {
  const auto server = PemrikServer::scoped(root_, pemrik_core::access::Access::owner());
  // Both argument sets are well formed and name a single source of content, so the refusal comes
  // from the server being read-only and not from a check of the arguments.
  for (auto [tool, args] : {std::pair{"add_note", R"({"title":"t","text":"x"})"},
                            std::pair{"add_file", R"({"name":"a.pdf","file":{"download_url":"http://127.0.0.1:9/a","file_id":"f"}})"}}) {
    auto outcome = server.call_tool(tool, json::parse(args));
    ASSERT_TRUE(outcome.has_value()) << tool;
    EXPECT_TRUE(outcome->is_error);
    EXPECT_EQ(text_of(outcome), kReadOnly);
  }
  EXPECT_TRUE(activity().empty());
}

TEST_F(ServerTest, AnAppRemovedWhileConnectedIsToldSo) {
  // Built while claude is still in the settings; the next line then removes every app from them.
  const PemrikServer server(root_, "claude");
  write_settings("version = 1\n");
  auto outcome = server.call_tool("get_permissions", json::object());
  ASSERT_TRUE(outcome.has_value());
  EXPECT_TRUE(outcome->is_error);
  EXPECT_EQ(text_of(outcome), kNoLongerAllowed);
  const auto events = activity();
  ASSERT_EQ(events.size(), 1u);
  // The log gets a different sentence from the app: the entry names the unknown id and where to
  // add it, while the app is told just that its access is gone.
  EXPECT_EQ(events[0].error, "unknown AI app \"claude\" (add it on the AI access screen of the Pemrik window)");
}

// A call sees the one reading of the settings it started with, whatever is saved meanwhile;
// the next call sees the saved settings.
TEST_F(ServerTest, ACallSeesOneReadingOfTheSettingsAndTheNextCallSeesTheChange) {
  const PemrikServer server(root_, "scribe");
  // run() takes the tool name, the text for the log and the work itself. The lambda spells out its
  // return type because its branches return std::unexpected and TextDone, from which no common
  // type can be deduced.
  auto during = server.run("get_permissions", "get_permissions",
                           [&](const PemrikServer::Drive& drive, const PemrikServer::Access& access)
                               -> pemrik_core::Result<TextDone> {
    // Runs when the call has already read its settings. The config and the notes places asked for
    // below must still come from that first reading, although the file on disk no longer names an
    // app.
    write_settings("version = 1\n");
    auto settings = drive.config();
    if (!settings) return std::unexpected(settings.error());
    auto places = pemrik_core::notes::places(drive, "scribe");
    if (!places) return std::unexpected(places.error());
    return TextDone{access.describe() + " | " + std::to_string(settings->client.size()) + " apps | " +
                        places->at(0).str(),
                    {}};
  });
  // The three apps are claude, scribe and blind from the fixture; the file saved meanwhile has
  // none.
  EXPECT_EQ(text_of(during), "Scribe can see:\n  /personal | 3 apps | /personal/notes/scribe");
  EXPECT_EQ(text_of(server.call_tool("get_permissions", json::object())), kNoLongerAllowed);
  ASSERT_EQ(activity().size(), 2u);
}

TEST_F(ServerTest, BrokenSettingsAreTheCallsAnswer) {
  const PemrikServer server(root_, "claude");
  // A key without a value is not valid TOML. The failure is reported as a tool result the app can
  // show, not as an RPC error, and just the start of the sentence is pinned.
  write_settings("version = \n");
  auto outcome = server.call_tool("get_permissions", json::object());
  ASSERT_TRUE(outcome.has_value());
  EXPECT_TRUE(outcome->is_error);
  EXPECT_TRUE(text_of(outcome).starts_with("invalid settings: ")) << text_of(outcome);
}

TEST_F(ServerTest, AnActivityLogThatCannotBeWrittenLeavesTheAnswerAlone) {
  fs::create_directories(root_ / ".pemrik" / "activity.jsonl");  // no line can be appended to a folder
  const PemrikServer server(root_, "claude");
  auto outcome = server.call_tool("get_permissions", json::object());
  ASSERT_TRUE(outcome.has_value());
  EXPECT_FALSE(outcome->is_error);
  EXPECT_TRUE(text_of(outcome).starts_with("Claude can see:"));
}

// At this level a bad argument is an RPC error whatever the protocol version; turning the same
// sentence into a result for newer versions shows up in the session tests over serve_io. None of
// these calls leaves an activity entry.
TEST_F(ServerTest, ArgumentsAndNamesThatDoNotFitAreRpcErrors) {
  const PemrikServer server(root_, "claude");
  auto missing = server.call_tool("cat", json::object());
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().code, kInvalidParams);
  EXPECT_EQ(missing.error().message, "failed to deserialize parameters: missing field `path`");
  auto unknown = server.call_tool("rm", json::object());
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().message, "tool not found");
  // A tool of the plain interface alone is no MCP tool.
  EXPECT_EQ(server.call_tool("find_person", json{{"name", "Ann"}}).error().message, "tool not found");
  EXPECT_TRUE(activity().empty());
}

TEST_F(ServerTest, AddFileRefusesContentItCannotTakeBeforeTheDriveWork) {
  // Claude's permissions name no folder it can add to, yet each answer below is about the content,
  // so the content is checked before the right to add.
  const PemrikServer server(root_, "claude");
  struct Case { std::string_view arguments; std::string_view answer; };
  // An empty text still counts as given, so together with a file it is two ways. The position of a
  // bad base64 character counts from zero: in "JVB*" the star is at 3. A name without content asks
  // for an upload link, and the fixture stores no web address for one.
  const Case cases[] = {
      {R"({"name":"a.txt","text":"","file":{"download_url":"http://127.0.0.1:9/a","file_id":"f"}})",
       "Give the content one way only: text, base64 or file."},
      {R"({"name":"a.txt","text":"x","base64":"eA=="})", "Give the content one way only: text, base64 or file."},
      {R"({"name":"a.pdf","base64":"JVB*"})",
       "the base64 content couldn't be read (a character that isn't base64 at position 3); nothing was saved"},
      {R"({"name":"a.pdf"})",
       "Upload links need Pemrik's web access, which is off: send the content with text or base64 instead, or ask "
       "the user to turn on \"Claude & ChatGPT on the web\" in Pemrik's Settings."},
  };
  for (const auto& c : cases) {
    auto outcome = server.call_tool("add_file", json::parse(c.arguments));
    ASSERT_TRUE(outcome.has_value()) << c.arguments;
    EXPECT_TRUE(outcome->is_error);
    EXPECT_EQ(text_of(outcome), c.answer);
  }
  EXPECT_TRUE(activity().empty());
}

TEST_F(ServerTest, PersonSearchSaysFaceSearchIsOff) {
  const PemrikServer server(root_, "claude");
  // Offered on the plain JSON interface alone, which reads its arguments before the call.
  auto prepared = tools::find("find_person")->read(json{{"name", "Ann"}});
  ASSERT_TRUE(prepared);
  auto outcome = server.run_prepared(*prepared, {});
  ASSERT_TRUE(outcome.has_value());
  EXPECT_TRUE(outcome->is_error);
  EXPECT_EQ(text_of(outcome), "invalid settings: face search is off; turn it on in Settings");
  const auto events = activity();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].tool, "find_person");
  // The detail is a fixed sentence, so the name that was looked for is not written to the log.
  EXPECT_EQ(events[0].detail, "Looked for a person in photos");
}

TEST_F(ServerTest, GrepSearchesWhatTheAppMaySeeAndRecordsTheFiles) {
  // SetUp makes just the personal folder, so the work folders are made here. All three files
  // contain the pattern ("flights" holds "flight"), which leaves claude's deny of /work/hr as the
  // reason pay.md stays out.
  fs::create_directories(root_ / "work" / "hr");
  std::ofstream(root_ / "personal" / "trip.md") << "Flight to Lisbon\nflight back\n";
  std::ofstream(root_ / "work" / "plan.md") << "no flights planned\n";
  std::ofstream(root_ / "work" / "hr" / "pay.md") << "flight budget\n";
  const PemrikServer server(root_, "claude");
  // The output choice is read without regard to case or surrounding spaces, so " Files " means
  // files.
  auto files = server.call_tool("grep", json{{"pattern", "flight"}, {"output", " Files "}});
  ASSERT_TRUE(files.has_value());
  EXPECT_FALSE(files->is_error) << text_of(files);
  EXPECT_NE(text_of(files).find("/personal/trip.md"), std::string::npos) << text_of(files);
  EXPECT_EQ(text_of(files).find("pay.md"), std::string::npos) << text_of(files);

  struct Case { json arguments; std::string answer; };
  // A refused word is quoted back in lower case: "JSON" becomes "json" in the answer.
  const Case refused[] = {
      {{{"pattern", "x"}, {"output", "JSON"}}, R"(invalid search pattern: output is "lines", "files" or "count", not "json")"},
      {{{"pattern", "x"}, {"sort", "random"}}, R"(invalid search pattern: sort is "newest" or "oldest", not "random")"},
      {{{"pattern", "x"}, {"after", "12/05/2026"}}, R"(invalid search pattern: dates look like 2026-05-12, not "12/05/2026")"},
      {{{"pattern", ""}}, "invalid search pattern: the pattern is empty"},
  };
  for (const auto& c : refused) {
    auto outcome = server.call_tool("grep", c.arguments);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_TRUE(outcome->is_error);
    EXPECT_EQ(text_of(outcome), c.answer);
  }
  const auto events = activity();
  // One search that ran and four that were refused. A bad choice of output, sort, date or pattern
  // is an error of the tool, so it is logged, unlike a missing argument.
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[0].detail, "grep \"flight\" in /");
  // Holds the files that matched and that the app may see, so pay.md must not turn up in the log
  // either.
  EXPECT_EQ(events[0].paths, (std::vector<std::string>{"/personal/trip.md", "/work/plan.md"}));
  EXPECT_TRUE(events[1].paths.empty());
  EXPECT_EQ(events[1].error, refused[0].answer);
}

// serve_io over pipes: the refusals that come before any message is read.
Served serve_with_input(const fs::path& folder, std::string_view client, std::string_view input, std::string* output) {
  // Everything happens on one thread: the input is written and closed before serve_io starts, and
  // the output is read after it returns. Both must therefore fit in a pipe's buffer, or a write
  // would block with nobody reading.
  int in[2], out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) std::abort();
  if (::write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) std::abort();
  ::close(in[1]);
  auto served = serve_io(folder, client, in[0], out[1]);
  ::close(out[1]);
  char buffer[65536];
  // Ends at end of file, which comes because out[1] was closed just before.
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) output->append(buffer, static_cast<std::size_t>(n));
  ::close(in[0]);
  ::close(out[0]);
  return served;
}

TEST_F(ServerTest, ServingRefusesUnknownAppsAndFoldersThatAreNoDrive) {
  constexpr std::string_view hello =
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})" "\n";
  struct Case { fs::path folder; std::string client; std::string message; };
  // An existing folder without a .pemrik folder inside, so it is refused for not being a drive and
  // not for being missing.
  const fs::path empty = root_ / "personal";
  // App ids are matched with case, so "Claude" is as unknown as "chatgpt". The message for a
  // folder gives its canonical path, which can differ from the one passed in when the temporary
  // folder lies behind a symbolic link.
  const Case cases[] = {
      {root_, "chatgpt", "unknown AI app \"chatgpt\" \u2014 add it first on the AI access screen of the Pemrik window"},
      {root_, "Claude", "unknown AI app \"Claude\" \u2014 add it first on the AI access screen of the Pemrik window"},
      {empty, "claude", "no Pemrik drive at " + fs::canonical(empty).string() + " (make one with Create my drive in the Pemrik window first)"},
  };
  for (const auto& c : cases) {
    std::string output;
    auto served = serve_with_input(c.folder, c.client, hello, &output);
    ASSERT_FALSE(served.has_value()) << c.client;
    EXPECT_EQ(served.error().message(), c.message);
    EXPECT_EQ(output, "");  // nothing was answered
  }
  std::string output;
  // The notification is needed as well: input that ends before it counts as an incomplete
  // handshake, and served would then hold an error.
  auto served = serve_with_input(root_, "claude", std::string(hello) + R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n", &output);
  EXPECT_TRUE(served.has_value());
  EXPECT_NE(output.find("\"serverInfo\""), std::string::npos);
}

}  // namespace
}  // namespace pemrik_mcp
