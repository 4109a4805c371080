/*
 * Checks the import of a whole ChatGPT export, from conversations file to saved chats, along with
 * two helpers: exported_file, which finds a picture's entry by its id, and branch, which picks the
 * messages of a conversation that were last in view.
 */
#include "pemrik_core/ingest/chats/chatgpt.hpp"

#include "pemrik_core/filing/archive.hpp"
#include "pemrik_core/filing/report.hpp"

#include "ingest/fixture.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace pemrik_core::ingest::chats::chatgpt {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class ChatGptImport : public testing::DriveTest {
protected:
  // The base SetUp runs first, then the "personal" vault that the import targets is added to the
  // drive's config.
  void SetUp() override {
    DriveTest::SetUp();
    edit([](config::Config& settings) {
      settings.vault.push_back(config::VaultDef{.icon = std::nullopt, .description = {}, .id = "personal",
                                                .name = "Personal", .isolated = false});
    });
  }
  // File names and the created time carry the local date, so the zone is fixed for each test.
  testing::ScopedZone zone_{"UTC"};
  testing::TempFolder export_;
};

// Two linked messages without a current_node. The 200 letters are padding: twenty conversations
// come to well over 4000 bytes.
json conversation(int n) {
  return {{"conversation_id", "c" + std::to_string(n)},
          {"title", "Chat " + std::to_string(n)},
          {"create_time", 1700000000.9},
          {"mapping",
           {{"a", {{"message", {{"author", {{"role", "user"}}}, {"content", {{"parts", {std::string(200, 'q')}}}}}}}},
            {"b", {{"parent", "a"}, {"message", {{"author", {{"role", "assistant"}}}, {"content", {{"parts", {"answer"}}}}}}}}}}};
}

TEST_F(ChatGptImport, AConversationsFileBeyondTheWholeFileLimitStillComesIn) {
  json all = json::array();
  for (int n = 0; n < 20; ++n) all.push_back(conversation(n));
  testing::write_file(export_.path() / "conversations.json", all.dump());
  filing::archive::Limits limits;
  limits.entry = 1024;  // far below the file's size, as 2 GiB is below a very long history
  auto archive = filing::archive::Archive::open(export_.path(), limits);
  ASSERT_TRUE(archive);
  // Makes sure the limit really bites: the file cannot be read whole, so the import below can only
  // succeed by another way of reading it.
  ASSERT_FALSE(archive->read_json("conversations.json"));
  auto report = import(drive(), *archive, filing::Target{"personal", std::nullopt});
  ASSERT_TRUE(report) << report.error().message();
  EXPECT_EQ(report->added, 20u);
  // Fractional times are cut toward zero: 1700000000.9 is 2023-11-14 22:13:20 UTC.
  EXPECT_NE(testing::read_file(root() / "personal/chatgpt/me/2023/11/14 Chat 3.md").find("created: \"2023-11-14T22:13:20+00:00\""),
            std::string::npos);
}

TEST_F(ChatGptImport, APictureIsTheEntryWhoseNameContinuesTheIdWithADashOrDot) {
  // "file-abcd" must not match "file-abc", as a letter follows the id. Of the two names that do
  // match, the first in the list wins, even though "c/file-abc.png" is the closer one.
  const std::vector<std::string> names = {"a/file-abcd.png", "b/file-abc-1.png", "c/file-abc.png", "file-ab.png"};
  EXPECT_EQ(exported_file(names, "file-abc"), "b/file-abc-1.png");
  EXPECT_EQ(exported_file(names, "file-abcd"), "a/file-abcd.png");
  EXPECT_FALSE(exported_file(names, "file-a"));
  EXPECT_FALSE(exported_file(names, ""));
}

TEST_F(ChatGptImport, ABranchFollowsTheCurrentNodeAndStopsAtALoop) {
  // The parents run c, b, a and back to c. Each node is taken once, which gives three and ends the
  // walk.
  const auto loop = json::parse(R"({"current_node": "c", "mapping": {"a": {"parent": "c"}, "b": {"parent": "a"}, "c": {"parent": "b"}}})");
  EXPECT_EQ(branch(loop).size(), 3u);
  // The current node "zz" is not in the mapping, so the branch ends at the message with the latest
  // time, c at 9 rather than b at 5. It runs from the root down, so c comes second, after a.
  const auto missing = json::parse(R"({"current_node": "zz", "mapping": {"a": {}, "b": {"parent": "a", "message": {"create_time": 5}},
      "c": {"parent": "a", "message": {"create_time": 9}}}})");
  const auto kept = branch(missing);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[1]->at("message").at("create_time"), 9);
}

}  // namespace
}  // namespace pemrik_core::ingest::chats::chatgpt
