#include "pemrik_ask/asker.hpp"

#include "ask_drive_fixture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace pemrik_ask {
namespace {

using pemrik_core::chats::Message;
using pemrik_core::chats::Role;
using pemrik_core::chats::TextPart;

TEST(AskerKinds, EachConstructorBuildsItsAddress) {
  const Asker local = Asker::compatible("http://localhost:11434/v1//", "");
  EXPECT_EQ(local.kind, catalog::Provider::Compatible);
  EXPECT_EQ(local.url, "http://localhost:11434/v1/chat/completions");
  EXPECT_EQ(local.key, "");
  EXPECT_EQ(Asker::compatible("https://api.example.com/v1", " k ").key, " k ");

  const Asker anthropic = Asker::anthropic("sk-ant");
  EXPECT_EQ(anthropic.kind, catalog::Provider::Anthropic);
  EXPECT_EQ(anthropic.url, std::string(kAnthropicBase) + "/v1/messages");
  EXPECT_EQ(anthropic.key, "sk-ant");

  const Asker code = Asker::claude_code("/usr/bin/claude", {"/bin/pemrik-desktop", {"mcp", "--ask", "work"}});
  EXPECT_EQ(code.kind, catalog::Provider::ClaudeCode);
  EXPECT_EQ(code.url, "");
  EXPECT_EQ(code.key, "");
  ASSERT_TRUE(code.setup);
  EXPECT_EQ(code.setup->path, "/usr/bin/claude");
  EXPECT_EQ(code.setup->tools.args, (std::vector<std::string>{"mcp", "--ask", "work"}));
  EXPECT_FALSE(code.model);
}

TEST(AskerTitles, ClaudeCodeAlwaysGivesTheFallback) {
  const Asker code = Asker::claude_code("/nowhere/claude", {});
  EXPECT_EQ(code.title("where did I book the flight to Lisbon last spring", "In May.", "sonnet"),
            "where did I book the flight");
  // A provider that can't be reached gives the fallback too.
  Asker unreachable = Asker::compatible("http://127.0.0.1:1", "");
  EXPECT_EQ(unreachable.title("   ", "x", "m"), "New chat");
}

class AskerAnswers : public testing::AskDriveTest {
protected:
  static Message message(Role role, std::string text) {
    Message out;
    out.role = role;
    out.parts.push_back(TextPart{std::move(text)});
    return out;
  }
  Result<conversation::Reply> answer(const Asker& asker, const std::vector<Message>& messages) {
    std::vector<const Message*> thread;
    for (const auto& each : messages) thread.push_back(&each);
    AskOptions options;
    options.model = "m";
    options.vaults = {"personal"};
    const std::atomic<bool> stop{false};
    return asker.reply(drive(), thread, options, [](const conversation::Event&) {}, stop);
  }
};

TEST_F(AskerAnswers, AThreadWithoutANewQuestionIsNotSent) {
  // Nothing listens at this address: the answer must fail before any request.
  const Asker asker = Asker::compatible("http://127.0.0.1:1", "");
  for (const auto& thread : {std::vector<Message>{}, std::vector<Message>{message(Role::User, "q"), message(Role::Assistant, "a")}}) {
    auto replied = answer(asker, thread);
    ASSERT_FALSE(replied);
    EXPECT_EQ(replied.error().message(), "no answer came back: there's no question to answer");
  }
}

TEST_F(AskerAnswers, ClaudeCodeIsNotWiredInYet) {
  auto replied = answer(Asker::claude_code("/nowhere/claude", {}), {message(Role::User, "q")});
  ASSERT_FALSE(replied);
  EXPECT_TRUE(replied.error().is<error::NoClaudeCode>());
}

TEST_F(AskerAnswers, KeysThatCantTravelAreRefusedLikeBadOnes) {
  struct Case {
    Asker asker;
    std::string sentence;
  };
  Asker plan;
  plan.kind = catalog::Provider::ChatGpt;
  plan.url = "http://127.0.0.1:1/responses";
  plan.key = "token\r\nX-Other: 1";
  Asker anthropic = Asker::anthropic("sk-ant\n");
  anthropic.url = "http://127.0.0.1:1/v1/messages";
  const std::vector<Case> cases = {
      {anthropic, "your Anthropic API key wasn't accepted \u2014 check it in Settings"},
      {Asker::compatible("http://127.0.0.1:1", std::string("k\0ey", 4)),
       "no answer came back: the service didn't accept your API key \u2014 check it in Settings"},
      {plan, "sign in with ChatGPT again in Settings"},
  };
  for (const auto& c : cases) {
    auto replied = answer(c.asker, {message(Role::User, "q")});
    ASSERT_FALSE(replied) << c.sentence;
    EXPECT_EQ(replied.error().message(), c.sentence);
  }
}

TEST_F(AskerAnswers, EmptyKeysAndMissingVaultsFailBeforeAnyRequest) {
  Asker plan;
  plan.kind = catalog::Provider::ChatGpt;
  plan.url = "http://127.0.0.1:1/responses";
  plan.key = " \t";
  EXPECT_TRUE(answer(plan, {message(Role::User, "q")}).error().is<error::ChatGptSignIn>());
  EXPECT_TRUE(answer(Asker::anthropic("  "), {message(Role::User, "q")}).error().is<error::NoApiKey>());
}

TEST(WaitClock, APauseEndsOnAStopWithinOneWake) {
  const WaitClock clock;
  std::atomic<bool> stop{false};
  std::jthread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    stop = true;
  });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(pause(clock, 20, stop));
  const auto took = std::chrono::steady_clock::now() - started;
  // One 40 ms wake after the stop, and room for a loaded machine.
  EXPECT_LT(took, std::chrono::milliseconds(60 + 40 + 150));
  EXPECT_TRUE(pause(WaitClock{std::chrono::milliseconds(1)}, 3, stop = false));
}

TEST(Secrets, ControlCharactersCantTravelInAHeader) {
  EXPECT_TRUE(sendable_secret("sk-ant-api03-AbC_-xyz"));
  EXPECT_TRUE(sendable_secret(""));
  EXPECT_TRUE(sendable_secret("caf\u00e9"));
  for (const std::string& bad : {std::string("a\rb"), std::string("a\nb"), std::string("a\0b", 3), std::string("a\tb"),
                                std::string("a\x7f"), std::string("\x1b[0m")})
    EXPECT_FALSE(sendable_secret(bad));
}

}  // namespace
}  // namespace pemrik_ask
