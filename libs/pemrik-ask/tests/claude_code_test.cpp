/*
 * Tests answering through the Claude Code command-line tool, from finding it and building its
 * arguments to reading its output and killing it. The first tests call the helpers alone; the run
 * tests send a question through reply(), which starts a fake tool together with the real drive
 * server. Environment variables tell the fake how to behave and where to write a record of what it
 * was given, and the tests read that record afterwards. Those variables belong to the whole
 * process, so a test that sets one affects whatever runs after it until it is changed or unset.
 * Process checks read /proc and therefore need Linux.
 */
#include "pemrik_ask/claude_code.hpp"
#include "pemrik_ask/claude_code_stream.hpp"

#include "pemrik_ask/answer.hpp"
#include "pemrik_ask/runner.hpp"
#include "ask_drive_fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <fstream>
#include <sstream>
#include <chrono>
#include <thread>
#include <unistd.h>

namespace pemrik_ask::claude_code {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using conversation::AssistantTurn;
using conversation::Turn;
using conversation::UserTurn;
using pemrik_core::chats::TextPart;
using pemrik_core::chats::ToolPart;
using pemrik_core::testing::read_file;
using pemrik_core::testing::write_file;
using ::testing::ElementsAre;

// The tests copy this script into their own folder under the name claude, so one of them can
// delete its copy without harming the others.
const fs::path kFake = fs::path(PEMRIK_TEST_DATA) / "claude" / "fake-claude.mjs";

// A process that has not ended (a zombie has ended), and the live members of a process group.
bool alive(pid_t pid) {
  // The stat line reads "pid (name) state ...". The name may itself contain spaces or parentheses,
  // so the state is looked for two characters after the last closing one. When the process is gone
  // the file can't be read, the text is empty and the answer is false.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}
int group_members(pid_t group) {
  int members = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const auto name = entry.path().filename().string();
    // Entries of /proc whose names aren't plain numbers are not processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const auto close = text.rfind(')');
    // A process can end between the listing and the read, which leaves no text; it then counts as
    // gone.
    if (close == std::string::npos) continue;
    // After the name come the state, the parent and the process group, in that order.
    std::istringstream fields(text.substr(close + 2));
    std::string state;
    long parent = 0, pgrp = 0;
    fields >> state >> parent >> pgrp;
    if (pgrp == group && state != "Z") ++members;
  }
  return members;
}

// The default mode lets the owner run the file; the search test passes read and write alone to get
// a tool that exists but can't be started.
void put_tool(const fs::path& file, std::string_view body, fs::perms perms = fs::perms::owner_all) {
  write_file(file, body);
  fs::permissions(file, perms);
}

TEST(ClaudeCodeArguments, FixedListWithOptionalModel) {
  const DriveTools tools{"/usr/bin/pemrik-desktop", {"mcp", "--drive", "/d", "--ask", "work"}};
  // "default" leaves the choice to the plan, so no --model is passed and the list stays at 24
  // entries; a named model adds two at the end.
  for (const auto* model : {"", "default"}) EXPECT_EQ(arguments(tools, model).size(), 24u) << model;
  const auto args = arguments(tools, "opus");
  ASSERT_EQ(args.size(), 26u);
  EXPECT_EQ(args[24], "--model");
  EXPECT_EQ(args[25], "opus");
  EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 8),
            (std::vector<std::string>{"-p", "--output-format", "stream-json", "--verbose", "--include-partial-messages",
                                      "--tools", "", "--strict-mcp-config"}));
  EXPECT_EQ(args[8], "--mcp-config");
  // The server is described inline, so no config file has to be written. Its key, pemrik, is where
  // the mcp__pemrik__ prefix of the tool names below comes from.
  EXPECT_EQ(args[9], R"({"mcpServers":{"pemrik":{"args":["mcp","--drive","/d","--ask","work"],"command":"/usr/bin/pemrik-desktop"}}})");
  // The reading tools travel as one comma-joined argument, and the remaining four as another, so a
  // new drive tool has to be placed in one of the two.
  EXPECT_EQ(args[11], "mcp__pemrik__find_person,mcp__pemrik__recall,mcp__pemrik__grep,mcp__pemrik__tally,"
                      "mcp__pemrik__find,mcp__pemrik__cat,mcp__pemrik__ls,mcp__pemrik__stat");
  EXPECT_EQ(args[13], "mcp__pemrik__add_note,mcp__pemrik__add_file,mcp__pemrik__get_original,mcp__pemrik__get_permissions");
  EXPECT_EQ(std::vector<std::string>(args.begin() + 14, args.begin() + 22),
            (std::vector<std::string>{"--permission-prompts", "none", "--setting-sources", "", "--disable-slash-commands",
                                      "--no-session-persistence", "--effort", "medium"}));
  EXPECT_EQ(args[22], "--system-prompt");
  // Only the end of the system prompt is pinned: it tells the model about the prefix, without
  // which the plain tool names wouldn't match what it can call.
  EXPECT_TRUE(args[23].ends_with("\n\nHere the drive's tools are named mcp__pemrik__<tool> (mcp__pemrik__recall, "
                                 "mcp__pemrik__grep…). They are the only tools you have."));
}

TEST(ClaudeCodeFind, SearchOrder) {
  pemrik_core::testing::TempFolder base{"pemrik-claude-find"};
  const auto& root = base.path();
  const std::string script = "#!/bin/sh\n";
  put_tool(root / "path1/claude", script);
  // Both home folders hold a tool, and the cases expect the one in .bun, which fixes their order.
  put_tool(root / "home/.bun/bin/claude", script);
  put_tool(root / "home/.volta/bin/claude", script);
  put_tool(root / "plain/claude", script, fs::perms::owner_read | fs::perms::owner_write);
  // A folder named claude must not be taken for the tool.
  fs::create_directories(root / "dir/claude");
  // Put under the current folder so that a relative PATH entry would really lead to a tool; the
  // third case shows that such entries are skipped.
  put_tool(fs::current_path() / "claude-find-relative" / "claude", script);
  const std::string home = (root / "home").string();
  struct Case {
    std::optional<std::string> path, home, found;
  };
  // In order: PATH wins over the home folders; a folder and a file that can't be run are passed
  // over; a relative entry is ignored; and without a home nothing is left to find.
  const Case cases[] = {
      {(root / "path1").string(), home, (root / "path1/claude").string()},
      {(root / "dir").string() + ":" + (root / "plain").string(), home, home + "/.bun/bin/claude"},
      {"claude-find-relative", home, home + "/.bun/bin/claude"},
      {(root / "dir").string(), std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto found = find(c.path, c.home);
    // The fixed system folders may hold a real tool on some machines.
    if (found && !c.found && (found->starts_with("/usr/local/") || found->starts_with("/opt/"))) found.reset();
    EXPECT_EQ(found, c.found) << c.path.value_or("-");
  }
  // This folder lies outside the temporary one, so it has to be removed by hand.
  fs::remove_all(fs::current_path() / "claude-find-relative");
}

TEST(ClaudeCodeStatus, VersionAndSignIn) {
  pemrik_core::testing::TempFolder base{"pemrik-claude-status"};
  const auto tool = (base.path() / "claude").string();
  fs::copy_file(kFake, tool);
  fs::permissions(tool, fs::perms::owner_all);
  struct Case {
    const char* auth;
    Status want;
  };
  // Only a real true counts as signed in, so the text "yes" doesn't, and a plan given as a number
  // is dropped. Output that isn't JSON still leaves the tool installed with its version, because
  // the version is learned separately.
  const Case cases[] = {
      {R"({"loggedIn":true,"email":"ana@example.com","subscriptionType":"max","authMethod":"claude.ai"})",
       {true, "2.1.0 (Claude Code)", true, "ana@example.com", "max", "claude.ai"}},
      {R"({"loggedIn":"yes","email":"","subscriptionType":7})", {true, "2.1.0 (Claude Code)", false, {}, {}, {}}},
      {"Not logged in", {true, "2.1.0 (Claude Code)", false, {}, {}, {}}},
  };
  for (const auto& c : cases) {
    ::setenv("FAKE_CLAUDE_AUTH", c.auth, 1);
    EXPECT_EQ(status_of(tool), c.want) << c.auth;
  }
  ::unsetenv("FAKE_CLAUDE_AUTH");
  // Without a path there is nothing to run, and the result is a default Status.
  EXPECT_EQ(status_of(std::nullopt), Status{});
  // Unknown values are written as null, so the reader finds the same keys whatever was learned.
  EXPECT_EQ(to_json_text(status_of(std::nullopt)),
            R"({"installed":false,"version":null,"signed_in":false,"email":null,"plan":null,"method":null})");
  EXPECT_EQ(to_json_text(cases[0].want),
            R"~({"installed":true,"version":"2.1.0 (Claude Code)","signed_in":true,"email":"ana@example.com","plan":"max","method":"claude.ai"})~");
}

// A tool that never answers, with a child of its own holding the output open: the status
// gives up at its limit and the whole group goes, so nothing keeps running behind it.
TEST(ClaudeCodeStatus, HungToolIsCutOffWithItsChildren) {
  pemrik_core::testing::TempFolder base{"pemrik-claude-hung"};
  const auto tool = (base.path() / "claude").string();
  const auto pids = base.path() / "pids";
  // $! is the pid of the background sleep, and >> adds one line per run. The sleep inherits the
  // output, so killing the shell alone would leave the pipe open and a reader waiting for its end
  // for up to a minute.
  write_file(tool, "#!/bin/sh\nsleep 60 &\necho $! >> '" + pids.string() + "'\nwait\n");
  fs::permissions(tool, fs::perms::owner_all);
  const auto started = std::chrono::steady_clock::now();
  // The limit is 300 ms and the check allows five seconds, which leaves room for a slow machine
  // yet is far below the sleep of 60.
  const Status status = status_of(tool, std::chrono::milliseconds(300));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  // A tool that hangs still counts as installed; just the things it never said are missing.
  EXPECT_EQ(status, (Status{true, {}, false, {}, {}, {}}));
  // Killed is gone or a zombie waiting for whoever reaps orphans here.
  auto running = [](pid_t pid) {
    // The third word is the state. Splitting at spaces is enough here because the name of the
    // sleep process has none.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string skip, state;
    return stat >> skip >> skip >> state && state != "Z";
  };
  std::ifstream in(pids);
  int count = 0;
  for (pid_t pid; in >> pid; ++count) {
    // Waits up to 50 times 20 ms, one second per pid, since a killed process doesn't vanish at
    // once.
    for (int i = 0; i < 50 && running(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(running(pid)) << pid;
  }
  // status_of starts the tool twice, so two pids are expected. The count also keeps the loop from
  // passing on an empty file.
  EXPECT_EQ(count, 2);
}

TEST(ClaudeCodePrompt, ConversationForm) {
  EXPECT_EQ(prompt({}), "");
  // A first question goes out as typed, without the conversation wrapper.
  EXPECT_EQ(prompt({UserTurn{"Hi?"}}), "Hi?");
  EXPECT_EQ(prompt({UserTurn{"Hi?"}, AssistantTurn{}}), "");
  // The limit counts characters, not bytes: 5999 letters and the é make 6000 and are kept, the b
  // is cut and marked with […]. A cut after 6000 bytes would split the two-byte é.
  const std::string long_output = std::string(5999, 'a') + "éb";
  const std::vector<Turn> turns = {
      UserTurn{"Where?"},
      AssistantTurn{{TextPart{"Looking."}, ToolPart{"t1", "grep", R"({"pattern":"x"})", long_output, false, "l"},
                     TextPart{"Lisbon."}}},
      UserTurn{"When?"}};
  // The input attribute is in single quotes because the JSON inside it is full of double ones. The
  // last turn stands outside the conversation block, so the model can tell the new question from
  // the history.
  EXPECT_EQ(prompt(turns), "The conversation so far, oldest first:\n\n<conversation>\n<user>\nWhere?\n</user>\n"
                           "<assistant>\nLooking.\n<tool name=\"grep\" input='{\"pattern\":\"x\"}'>\n" +
                               std::string(5999, 'a') + "é\n[…]\n</tool>\nLisbon.\n</assistant>\n</conversation>\n\n"
                               "The user's new message, which you answer now:\n\nWhen?");
}

TEST(ClaudeCodeFailure, SignInOrToolText) {
  // The phrases are matched without regard to case, and a match becomes the sign-in error instead
  // of the tool's own words.
  EXPECT_TRUE(failure("Please run /LOGIN").is<error::ClaudeCodeSignIn>());
  for (const auto* said : {"Not logged in", "Invalid API key", "OAuth token has expired", "authentication_error",
                           "401 Unauthorized"})
    EXPECT_TRUE(failure(said).is<error::ClaudeCodeSignIn>()) << said;
  EXPECT_EQ(failure("  \n ").message(), "Claude Code said: it stopped without an answer");
  EXPECT_EQ(failure("  rate limited \n").message(), "Claude Code said: rate limited");
  // 601 characters are cut to 600, which keeps the first é whole and drops the second.
  const auto cut = failure(std::string(599, 'x') + "éé");
  EXPECT_EQ(cut.get_if<error::ClaudeCode>()->text, std::string(599, 'x') + "é");
}

// Feeds lines straight into Reading, with the fixture's drive and no process started.
class ClaudeCodeReadingTest : public testing::AskDriveTest {};

TEST_F(ClaudeCodeReadingTest, FoldsLines) {
  // Access covers the personal vault alone, which decides the paths that may appear in the steps
  // below.
  auto access = scoped_access(drive(), std::vector<std::string>{"personal"});
  ASSERT_TRUE(access);
  std::vector<std::string> seen;
  // The event's texts are copied into strings, since the event belongs to the caller and may be
  // gone after the sink returns.
  const conversation::EventSink sink = [&](const conversation::Event& event) {
    if (const auto* delta = std::get_if<conversation::Delta>(&event)) seen.push_back("delta " + std::string(delta->text));
    if (const auto* step = std::get_if<conversation::Step>(&event))
      seen.push_back("step " + std::string(step->name) + " " + std::string(step->path.value_or("-")));
  };
  Reading reading;
  // This line is fed in twice, as the tool may repeat a message. The call id "a" marks the second
  // as known, so there is one step and one part.
  const std::string use =
      R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"a","name":"mcp__pemrik__cat","input":{"path":"/personal/hidden/diary.md"}}]}})";
  for (const std::string& line : {
           std::string(R"({"type":"system","subtype":"init","model":"m1","mcp_servers":[{"name":"other","status":"failed"}]})"),
           std::string(R"({"type":"stream_event","event":{"delta":{"type":"text_delta","text":"Hel"}}})"),
           std::string(R"({"type":"assistant","message":{"model":"m2","content":[{"type":"text","text":"Before."}]}})"),
           use, use, std::string("not json"), std::string(R"(["type"])"),
           std::string(R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"b","name":"ls","input":{"path":"/work"}},{"type":"text","text":"After."}]}})"),
           std::string(R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"a","is_error":true,"content":[{"type":"text","text":"one"},{"x":1},{"type":"text","text":"two"}]}]}})"),
           std::string(R"({"type":"result","subtype":"success","result":"r"})")})
    reading.line(line, drive(), *access, sink);
  // Both paths are withheld from the steps: one is hidden, the other in a vault outside the
  // access. The delta is passed on to the sink but adds nothing to the parts, which are built from
  // whole messages.
  EXPECT_THAT(seen, ElementsAre("delta Hel", "step cat -", "step ls -"));
  // The model named in an answer replaces the one announced at the start.
  EXPECT_EQ(reading.model, "m2");
  // A failed server that isn't the drive's doesn't matter.
  EXPECT_FALSE(reading.tools_failed);
  // Text becomes a part once a tool call follows it. "After." has none behind it, so it is still
  // waiting in reading.text.
  ASSERT_EQ(reading.parts.size(), 3u);
  EXPECT_EQ(std::get<TextPart>(reading.parts[0]).text, "Before.");
  const auto& cat = std::get<ToolPart>(reading.parts[1]);
  // The text blocks of a result are joined by line breaks, and the block without text is skipped.
  EXPECT_EQ(cat.output, "one\ntwo");
  EXPECT_TRUE(cat.error);
  // The part keeps the full arguments, although the step hid the path.
  EXPECT_EQ(cat.args, R"({"path":"/personal/hidden/diary.md"})");
  EXPECT_EQ(std::get<ToolPart>(reading.parts[2]).output, "");
  EXPECT_EQ(reading.text, "After.");
  EXPECT_EQ(reading.result->at("result"), "r");
  reading.line(R"({"type":"system","subtype":"init","mcp_servers":[{"name":"pemrik","status":"failed"}]})", drive(),
               *access, sink);
  EXPECT_TRUE(reading.tools_failed);
  // A new init starts the model afresh: this one names none, so the earlier m2 is cleared.
  EXPECT_EQ(reading.model, std::nullopt);
}

// Runs with the fake tool and the real drive MCP server of this program.
class ClaudeCodeRunTest : public testing::AskDriveTest {
protected:
  void SetUp() override {
    // The base comes first, because everything after it builds on the base's folder and drive.
    testing::AskDriveTest::SetUp();
    // The private working folder is made under XDG_RUNTIME_DIR, so pointing that at the temporary
    // folder keeps the tests away from the user's own.
    runtime_ = base_.path() / "runtime";
    fs::create_directories(runtime_);
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    ::setenv("FAKE_CLAUDE_RECORD", record_.c_str(), 1);
    tool_ = base_.path() / "bin" / "claude";
    fs::create_directories(tool_.parent_path());
    fs::copy_file(kFake, tool_);
    fs::permissions(tool_, fs::perms::owner_all);
  }
  claude_code::Setup tool_setup() const {
    // The server's scope names the same vault as the options in run(), so the tool can read what
    // the answer may cite and nothing outside it.
    return claude_code::Setup{tool_.string(), {PEMRIK_DESKTOP, {"mcp", "--drive", root_.string(), "--ask", "personal"}}};
  }
  // The mode is handed over through the environment, so it must be set before reply() starts the
  // tool.
  Result<conversation::Reply> run(const char* mode, std::string question = "When is my flight?",
                                  std::chrono::milliseconds limit = kTimeLimit, std::string model = "default") {
    ::setenv("FAKE_CLAUDE_MODE", mode, 1);
    AskOptions options;
    options.model = std::move(model);
    options.vaults = {"personal"};
    return reply(tool_setup(), drive(), options, {UserTurn{std::move(question)}}, sink_, stop_, limit);
  }
  json record() const { return json::parse(read_file(record_)); }

  fs::path runtime_;
  fs::path tool_;
  // base_ belongs to the base class and is already built when this initializer runs.
  fs::path record_ = base_.path() / "record.json";
  std::atomic<bool> stop_{false};
  std::vector<std::string> events_;
  // Captures this and adds to events_, so the events of several runs in one test pile up in the
  // same list.
  conversation::EventSink sink_ = [this](const conversation::Event& event) {
    if (const auto* step = std::get_if<conversation::Step>(&event))
      events_.push_back("step " + std::string(step->name) + " " + std::string(step->path.value_or("-")));
    if (const auto* delta = std::get_if<conversation::Delta>(&event)) events_.push_back("delta " + std::string(delta->text));
  };
};

TEST_F(ClaudeCodeRunTest, AnswersThroughTheDriveServer) {
  ::setenv("CLAUDECODE", "1", 1);
  ::setenv("CLAUDE_CODE_ENTRYPOINT", "cli", 1);
  ::setenv("CLAUDE_CODE_SSE_PORT", "9", 1);
  ::setenv("CLAUDE_KEEP", "kept", 1);
  // reply() isn't given the scope, yet the usage is read from it afterwards, so it has to be open
  // before the run begins.
  AnswerScope scope({}, false);
  auto replied = run("answer");
  ASSERT_TRUE(replied) << replied.error().message();
  // The text parts are joined with nothing between them, across the tool call.
  EXPECT_EQ(replied->text(), "Let me look.You booked the flight to Lisbon on 2026-05-12.");
  EXPECT_THAT(replied->sources, ElementsAre("/personal/trips/lisbon.md"));
  EXPECT_EQ(replied->provider, "claudecode");
  // The model comes from the tool's own output; the request merely said "default".
  EXPECT_EQ(replied->model, "claude-sonnet-4-5");
  EXPECT_EQ(replied->note, std::nullopt);
  ASSERT_EQ(replied->parts.size(), 3u);
  EXPECT_EQ(std::get<TextPart>(replied->parts[0]).text, "Let me look.");
  const auto& grep = std::get<ToolPart>(replied->parts[1]);
  EXPECT_EQ(grep.name, "grep");
  // The label is what describe() makes of the same arguments, so stored steps read like live ones.
  EXPECT_EQ(grep.label, describe("grep", json{{"path", "/personal"}, {"pattern", "Lisbon"}}));
  EXPECT_THAT(grep.output, ::testing::HasSubstr("lisbon.md"));
  EXPECT_THAT(events_, ElementsAre("delta Let me ", "step grep /personal"));
  EXPECT_EQ(scope.usage(), (conversation::Usage{17, 7}));

  const auto seen = record();
  EXPECT_EQ(seen["args"], json(arguments(tool_setup().tools, "default")));
  EXPECT_EQ(seen["prompt"], "When is my flight?");
  // The three variables that mark a running Claude Code session must not reach the child, or it
  // could take itself for a nested one. CLAUDE_KEEP gets through, so not everything that starts
  // with CLAUDE is removed.
  EXPECT_EQ(seen["env"], (json{{"CLAUDE_KEEP", "kept"}}));
  EXPECT_EQ(fs::path(seen["cwd"].get<std::string>()), runtime_ / "pemrik-claude-code");
  // The mask leaves the permission bits alone to compare: full rights for the owner, none for
  // anyone else.
  EXPECT_EQ(fs::status(runtime_ / "pemrik-claude-code").permissions() & fs::perms::all, fs::perms::owner_all);
  for (const auto* name : {"CLAUDECODE", "CLAUDE_CODE_ENTRYPOINT", "CLAUDE_CODE_SSE_PORT", "CLAUDE_KEEP"}) ::unsetenv(name);
}

TEST_F(ClaudeCodeRunTest, FailedRuns) {
  struct Case {
    const char* mode;
    std::string message;
  };
  const Case cases[] = {
      {"init_failed", "Claude Code said: Pemrik's drive tools didn't start in it — please try again"},
      {"login", Error(error::ClaudeCodeSignIn{}).message()},
      {"no_result", "Claude Code said: Error: something broke inside"},
  };
  for (const auto& c : cases) {
    const auto started = std::chrono::steady_clock::now();
    auto replied = run(c.mode);
    ASSERT_FALSE(replied) << c.mode;
    EXPECT_EQ(replied.error().message(), c.message);
    // These failures have to be reported promptly rather than after a long wait.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << c.mode;
  }
  // Running out of time is an error, whereas stopping the same hanging tool by hand gives a reply
  // marked as stopped.
  auto timed_out = run("hang", "q", std::chrono::milliseconds(300));
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error().message(), "Claude Code said: it took too long to answer");
}

TEST_F(ClaudeCodeRunTest, RefusedBeforeTheStart) {
  ::unlink(record_.c_str());
  // An id with a leading dash would be read as an option of the tool, so it is refused before a
  // process starts. The record was deleted first, which makes its absence afterwards proof that
  // the fake never ran.
  for (const auto* model : {"-x", "--dangerously-skip-permissions", "bad model"}) {
    auto replied = run("answer", "q", kTimeLimit, model);
    ASSERT_FALSE(replied);
    EXPECT_EQ(replied.error().message(), "Claude Code said: couldn't start it: the model id isn't valid");
  }
  EXPECT_FALSE(fs::exists(record_));
  // A path whose file has since disappeared ends in the same error as having no path at all.
  fs::remove(tool_);
  EXPECT_TRUE(run("answer").error().is<error::NoClaudeCode>());
  AskOptions options;
  options.vaults = {"personal"};
  EXPECT_TRUE(reply(std::nullopt, drive(), options, {UserTurn{"q"}}, sink_, stop_).error().is<error::NoClaudeCode>());
}

TEST_F(ClaudeCodeRunTest, WorkingFolderIsPrivate) {
  auto made = working_folder();
  ASSERT_TRUE(made) << made.error().message();
  // Opens the folder to everyone; the next call must find it and take those rights away again, not
  // just accept that it exists.
  fs::permissions(*made, fs::perms::all);
  ASSERT_TRUE(working_folder());
  EXPECT_EQ(fs::status(*made).permissions() & fs::perms::all, fs::perms::owner_all);
  // The folder must go first, because a link can't be created under a name that is taken.
  fs::remove(*made);
  fs::create_directories(base_.path() / "elsewhere");
  fs::create_directory_symlink(base_.path() / "elsewhere", *made);
  // A link could lead the tool into a folder with other rights, so it is refused even though its
  // target exists, and the run fails with it.
  EXPECT_FALSE(working_folder());
  EXPECT_FALSE(run("answer"));
}

TEST_F(ClaudeCodeRunTest, StopKillsTheWholeGroup) {
  ::unlink(record_.c_str());
  std::chrono::steady_clock::time_point stopped_at;
  std::thread stopper([&] {
    // Waits up to five seconds for the record to name the server, so that the stop meets a group
    // that really has a grandchild in it.
    for (int i = 0; i < 500 && !(fs::exists(record_) && record().contains("server")); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The time is taken before the flag is set, so the measured delay covers the whole reaction.
    stopped_at = std::chrono::steady_clock::now();
    stop_ = true;
  });
  auto replied = run("hang");
  const auto returned = std::chrono::steady_clock::now();
  // stopped_at is written by the other thread, so it may be read only after this join; the return
  // time was taken before it so that the wait isn't counted.
  stopper.join();
  ASSERT_TRUE(replied) << replied.error().message();
  // A stop isn't an error: the reply holds the text that had arrived.
  EXPECT_TRUE(replied->stopped);
  EXPECT_EQ(replied->text(), "Partial thought.");
  const auto seen = record();
  const pid_t group = seen["pgid"].get<pid_t>();
  const pid_t server = seen["server"].get<pid_t>();
  EXPECT_LT(returned - stopped_at, std::chrono::milliseconds(500));
  // SIGKILL has been sent to the whole group by then; the kernel may take a moment to end them.
  while (group_members(group) > 0 && std::chrono::steady_clock::now() - returned < std::chrono::seconds(2))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(group_members(group), 0);
  // The server is checked by its own pid as well, since one that had left the group would be
  // missing from the count while still running.
  EXPECT_FALSE(alive(server));
}

TEST_F(ClaudeCodeRunTest, LargePromptToAToolThatWritesFirst) {
  // One MiB is far more than a pipe holds by default on Linux (64 KiB). If the prompt were written
  // in full before any output was read, the two processes could each wait on a full pipe for good,
  // so writing and reading have to go on together.
  const std::string question(1 << 20, 'q');
  auto replied = run("flood", question);
  ASSERT_TRUE(replied) << replied.error().message();
  EXPECT_EQ(replied->text(), "Read 1048576 bytes.");
  EXPECT_EQ(record()["promptLength"], 1 << 20);
}

}  // namespace
}  // namespace pemrik_ask::claude_code
