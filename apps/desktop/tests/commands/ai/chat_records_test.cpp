// The stored chats through pemrik-cmd: the list skips what can't be read, loading refuses ids
// that could name another file, renaming normalises the title, showing a version picks the
// newest end of its branch, and deleting a missing chat is no failure.
#include "cmd_fixture.hpp"

#include "pemrik_core/ask_chats.hpp"

#include <nlohmann/json.hpp>

#include <fstream>

namespace pemrik_desktop::testing {
namespace {

namespace chats = pemrik_core::chats;
using ChatRecords = CmdTest;

// Saves chats with the core library, runs the chat commands on them and loads them again to see
// what reached the disk. This helper makes a message with a single text part; a message names its
// parent, or none when it starts the chat, so two messages with one parent are two versions of a
// reply. The chat's current message marks the end of the branch being shown.
chats::Message text_message(chats::Role role, std::optional<std::string> parent, std::string text) {
  return chats::Message::make(role, std::move(parent), {chats::TextPart{std::move(text)}});
}

TEST_F(ChatRecords, TheListSkipsBrokenAndPartialFiles) {
  // No chat has been saved by the test yet, and that must give an empty list, not an error.
  EXPECT_EQ(cmd().call("chat_list"), R"({"ok":[]})");
  auto chat = chats::Chat::make("Trip");
  // Has to come before the stray files, as an ofstream doesn't create the folder it writes to.
  ASSERT_TRUE(chats::save(drive(), chat));
  const auto folder = drive().root() / ".pemrik" / "chats";
  std::ofstream(folder / "broken.json") << "{not json";
  // The content is a valid chat, so its file name is the sole reason to skip it.
  std::ofstream(folder / (chat.id + "x.json.partial")) << chats::to_json(chat);
  auto list = nlohmann::json::parse(cmd().call("chat_list"))["ok"];
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["id"], chat.id);
  // What the list passes over in silence is an error when asked for by id.
  const auto broken = cmd().call("chat_load", R"({"id":"broken"})");
  EXPECT_TRUE(broken.starts_with(R"({"error":"that conversation couldn't be read: )")) << broken;
  // A slash or a dot could lead to another file, such as one outside the chats folder. The answer
  // is that of a missing chat.
  for (const auto* id : {"../config", "a.b", "a/b"}) {
    nlohmann::json args = {{"id", id}};
    EXPECT_EQ(cmd().call("chat_load", args.dump()), nlohmann::json({{"error", std::string("not found: conversation ") + id}}).dump()) << id;
  }
}

TEST_F(ChatRecords, RenamingNormalisesTheTitleAndKeepsTheRest) {
  auto chat = chats::Chat::make("New chat");
  chat.push(text_message(chats::Role::User, std::nullopt, "Hi"));
  ASSERT_TRUE(chats::save(drive(), chat));
  const auto rename = [&](const std::string& title) {
    return cmd().call("chat_rename", nlohmann::json({{"chatId", chat.id}, {"title", title}}).dump());
  };
  // Runs of blanks, line breaks and tabs become one space, and the ends are trimmed.
  EXPECT_EQ(rename("  Lisbon \n\t trip  "), R"({"ok":null})");
  auto saved = chats::load(drive(), chat.id).value();
  EXPECT_EQ(saved.title, "Lisbon trip");
  // A new title doesn't count as a change to the conversation, so its time stays.
  EXPECT_EQ(saved.updated, chat.updated);
  EXPECT_EQ(saved.current, chat.current);
  // 100 characters are cut to 80 without an error.
  EXPECT_EQ(rename(std::string(100, 'x')), R"({"ok":null})");
  EXPECT_EQ(chats::load(drive(), chat.id)->title, std::string(80, 'x'));
  // Nothing is left after trimming, so the title is refused.
  EXPECT_EQ(rename(" \n "), R"({"error":"Give it a name."})");
}

TEST_F(ChatRecords, ShowingAVersionGoesToTheNewestEndOfItsBranch) {
  auto chat = chats::Chat::make("Trip");
  const auto question = chat.push(text_message(chats::Role::User, std::nullopt, "Where?"));
  chat.push(text_message(chats::Role::Assistant, question, "Lisbon."));
  const auto newer = chat.push(text_message(chats::Role::Assistant, question, "Porto."));
  const auto follow = chat.push(text_message(chats::Role::User, newer, "When?"));
  // The first answer's id wasn't kept above; messages are stored in the order pushed, so it is at
  // index 1.
  const auto older = chat.messages[1].id;
  ASSERT_TRUE(chats::save(drive(), chat));
  const auto show = [&](const std::string& id) {
    return nlohmann::json::parse(cmd().call("chat_show", nlohmann::json({{"chatId", chat.id}, {"messageId", id}}).dump()));
  };
  // From the question the newest answer is Porto, and its follow-up ends that branch. The older
  // answer has nothing after it and so is its own end.
  EXPECT_EQ(show(question)["ok"]["current"], follow);
  EXPECT_EQ(show(older)["ok"]["current"], older);
  EXPECT_EQ(chats::load(drive(), chat.id)->current, older);
  EXPECT_EQ(show("nothing")["error"], "not found: message nothing");
  // The failed call must leave the saved choice as it was.
  EXPECT_EQ(chats::load(drive(), chat.id)->current, older);
}

TEST_F(ChatRecords, DeletingAMissingChatIsNoFailure) {
  EXPECT_EQ(cmd().call("chat_delete", R"({"chatId":"0123abcd"})"), R"({"ok":null})");
  auto chat = chats::Chat::make("Trip");
  ASSERT_TRUE(chats::save(drive(), chat));
  EXPECT_EQ(cmd().call("chat_delete", nlohmann::json({{"chatId", chat.id}}).dump()), R"({"ok":null})");
  EXPECT_FALSE(chats::load(drive(), chat.id));
}

}  // namespace
}  // namespace pemrik_desktop::testing
