// Sending a question through pemrik-cmd with no AI set up: what is stored before the answer
// starts (the text read from an attached photo included), the refusals in their order, and the
// failed answer the missing key gives.
#include "cmd_fixture.hpp"

#include "pemrik_core/ask_chats.hpp"
#include "pemrik_core/hash.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace pemrik_desktop::testing {
namespace {

// Sends chat_send requests to the command driver over a temporary drive, compares the replies as
// exact text, and reads the chats back from the drive to see what was stored. A refusal comes in
// the reply itself, while a failed answer arrives after the reply, so the photo test waits for
// that message before it loads the chat. The free functions prepare a picture for sending and
// bring the recognised text into a form that can be compared.
class ChatSend : public CmdTest {
protected:
  std::vector<std::string> environment() const override {
    // The base list is extended, not replaced, because it carries the HOME entry that points into
    // the temporary folder.
    auto env = CmdTest::environment();
    env.emplace_back("ANTHROPIC_API_KEY=");
    return env;
  }
};

// The stream is binary and read whole, so the picture's bytes reach the encoder unchanged. A file
// that can't be opened gives the encoding of no bytes and no error, so the caller first asserts
// that the picture was made.
std::string base64_of(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return pemrik_core::hash::base64(bytes.str());
}

// What a command prints.
std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    // Output is appended by the count each read returns, so it may be longer than the buffer: 5000
    // bytes take at least two reads.
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
    ::pclose(pipe);
  }
  return out;
}

// The words of a text, one space between them.
std::string collapsed(std::string_view text) {
  // Extraction splits at any whitespace, so "LISBON \n 42\n" becomes "LISBON 42" and a blank text
  // becomes empty.
  std::istringstream words{std::string(text)};
  std::string word, out;
  while (words >> word) out += (out.empty() ? "" : " ") + word;
  return out;
}

TEST_F(ChatSend, RefusalsComeInTheirOrderAndStoreNothing) {
  struct Case {
    std::string args;
    std::string reply;
  };
  // The second and third rows also name no vault, yet they expect the photo's refusal. That pins
  // the photo check before the vault check.
  const Case cases[] = {
      {R"({"text":"   ","vaults":["work"]})", R"({"error":"Type a question first."})"},
      {R"({"text":"Hi","vaults":[],"photo":{"name":"a","image":"/etc/passwd"}})",
       R"({"error":"invalid settings: give a base64 photo smaller than 100 MB"})"},
      {R"({"text":"Hi","vaults":[],"photo":{"name":"a","image":"aGVsbG8h"}})", R"({"error":"invalid settings: it isn't a picture this computer can open"})"},
      {R"({"text":"Hi","vaults":[]})", R"({"error":"Choose at least one vault to search in."})"},
      {R"({"text":"Hi","vaults":["work"],"chatId":"../x"})", R"({"error":"not found: conversation ../x"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(cmd().call("chat_send", c.args), c.reply) << c.args;
  // All refused sends went to the same drive, so one look at the list covers them together.
  EXPECT_EQ(nlohmann::json::parse(cmd().call("chat_list"))["ok"], nlohmann::json::array());
}

TEST_F(ChatSend, AParentFromAnotherChatIsRefused) {
  auto chat = pemrik_core::chats::Chat::make("Trip");
  chat.push(pemrik_core::chats::Message::make(pemrik_core::chats::Role::User, std::nullopt, {pemrik_core::chats::TextPart{"Hi"}}));
  ASSERT_TRUE(pemrik_core::chats::save(drive(), chat));
  // The chat id is real and the parent id is new, so the parent is what gets refused. In this
  // brace form {"work"} becomes an array of one element.
  nlohmann::json args = {{"chatId", chat.id}, {"parentId", pemrik_core::chats::new_id()}, {"text", "Again"}, {"vaults", {"work"}}};
  EXPECT_EQ(cmd().call("chat_send", args.dump()), R"({"error":"That message is gone."})");
  // Comparing the whole chat shows that "Again" was not added and nothing else changed.
  EXPECT_EQ(pemrik_core::chats::load(drive(), chat.id).value(), chat);
}

TEST_F(ChatSend, APhotoWithoutTextAsksForThePersonAndCarriesTheTextReadInIt) {
  const auto picture = temp_.path() / "sign.png";
  const std::string make = "convert -size 900x220 xc:white -fill black -pointsize 96 -annotate +40+150 'LISBON 42' '" +
                           picture.string() + "'";
  ASSERT_EQ(std::system(make.c_str()), 0);
  nlohmann::json args = {{"text", "  "}, {"vaults", {"work"}}, {"photo", {{"name", "  [sign]\n"}, {"image", base64_of(picture)}}}};
  auto reply = cmd().call("chat_send", args.dump());
  auto sent = nlohmann::json::parse(reply)["ok"];
  ASSERT_TRUE(sent.is_object()) << reply;
  // No AI is set up: the answer fails with the missing key and stores that failure.
  ASSERT_TRUE(cmd().wait_for_other("add your Anthropic API key in Settings to get answers"));
  auto chat = pemrik_core::chats::load(drive(), sent["chatId"].get<std::string>());
  ASSERT_TRUE(chat);
  EXPECT_EQ(chat->title, "New chat");
  const auto question = chat->messages.at(0).text();
  // The name "  [sign]\n" loses its outer spaces and line feed, and each bracket becomes a space.
  // That leaves " sign ", hence the two spaces after the colon.
  EXPECT_TRUE(question.starts_with("Find photos of this person.\n\n[Attached photo:  sign ]\n<photo-text>\n")) << question;
  EXPECT_TRUE(question.ends_with("\n</photo-text>")) << question;
  EXPECT_NE(question.find("LISBON 42"), std::string::npos) << question;
  // The block holds what the tesseract program itself reads in the picture.
  const std::string read_by_tool = output_of("tesseract '" + picture.string() + "' stdout 2>/dev/null");
  // 13 is the length of the opening tag, 12 characters, plus its line feed. Here the tag stands at
  // 54, so the block starts at 67.
  const auto start = question.find("<photo-text>\n") + 13;
  const auto block = question.substr(start, question.rfind("\n</photo-text>") - start);
  // Spacing and line breaks may differ between the two readings, so the words and their order are
  // compared.
  EXPECT_EQ(collapsed(block), collapsed(read_by_tool));
  const auto& answer = chat->messages.at(1);
  EXPECT_TRUE(answer.failed);
  EXPECT_EQ(answer.note, "add your Anthropic API key in Settings to get answers");
}

}  // namespace
}  // namespace pemrik_desktop::testing
