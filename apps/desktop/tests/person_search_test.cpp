// A person search from a chat on the stand-in face models (red 32-pixel cells are faces, their
// blue pattern tells who they are): what is stored, what is only replied, and the activity
// entry of the ask client.
#include "pemrik_desktop/person_search.hpp"

#include "pemrik_core/activity.hpp"
#include "pemrik_core/faces/indexing.hpp"
#include "pemrik_core/faces/model.hpp"
#include "pemrik_core/hash.hpp"
#include "pemrik_core_testing/temp_drive.hpp"

#include "pemrik_embed/model_files.hpp"
#include "pemrik_embed_testing/stand_in_models.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace pemrik_desktop {
namespace {

namespace chats = pemrik_core::chats;
namespace fs = std::filesystem;
using Face = pemrik_embed::testing::RedFace;

// Runs photo searches against a small indexed drive and checks the three places an outcome can
// show: the reply, the chat file on disk and the activity log. SetUp makes the drive, turns face
// search on, paints six photos and indexes them, so each test starts from the same matches. A test
// then builds a chat in memory, encodes a query photo with photo() and passes both through
// search(). What was stored is read back from the drive, never taken from the chat object handed
// in.
class PersonSearchTest : public ::testing::Test {
protected:
  void SetUp() override {
    ::setenv("XDG_CACHE_HOME", pemrik_embed::testing::stand_in_root().c_str(), 1);
    pemrik_embed::use_catalogue(pemrik_embed::testing::stand_in_catalogue("photo-colors", "faces-red"));
    {
      // The loaded model outlives a single test, so it is dropped here and the next use has to
      // load from the catalogue set above. The inner block lets go of the slot before indexing
      // starts.
      auto slot = pemrik_core::faces::model_lock().lock();
      if (slot) (**slot).model.reset();
    }
    auto made = pemrik_core::testing::make_drive(temp_.path() / "Pemrik");
    ASSERT_TRUE(made) << made.error().message();
    drive_.emplace(std::move(*made));
    ASSERT_TRUE(drive_->add_vault("Personal"));
    // The features are edited before catch_up, which runs on the drive with face search already
    // on.
    ASSERT_TRUE(drive_->edit_config([](pemrik_core::config::Config& settings) -> pemrik_core::Status {
      settings.features["face_search"] = "on";
      return {};
    }));
    // The counts expected below rest on these six photos: three with the "left" pattern that the
    // queries use, two with "near" that come out as borderline, and one "full" that a "left" query
    // must not return.
    for (int i = 1; i <= 3; ++i) faces("personal/ann" + std::to_string(i) + ".png", {{3 + i, 3, "left"}});
    for (int i = 1; i <= 2; ++i) faces("personal/near" + std::to_string(i) + ".png", {{5, 4 + i, "near"}});
    faces("personal/bob.png", {{5, 5, "full"}});
    ASSERT_TRUE(pemrik_core::faces::catch_up(*drive_, nullptr));
  }

  void faces(const std::string& where, const std::vector<Face>& painted) {
    pemrik_embed::testing::write_red_faces(drive_->root() / where, painted);
  }
  // A photo outside the drive, as the window sends it.
  std::string photo(const std::vector<Face>& painted) {
    // The counter gives every query photo its own file name, query1.png and then query2.png, so
    // one test can make several.
    const auto file = temp_.path() / ("query" + std::to_string(++photos_) + ".png");
    pemrik_embed::testing::write_red_faces(file, painted);
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return pemrik_core::hash::base64(bytes.str());
  }
  // `existed` says whether the chat is expected on disk already: when true, a missing file is an
  // error rather than a new chat. `stopped` raises the stop flag before the call begins, so no
  // timing is involved.
  std::expected<PhotoSearchReply, std::string> search(const chats::Chat& chat, bool existed, PersonSearch what,
                                                      std::optional<std::string> parent = std::nullopt,
                                                      bool stopped = false) {
    std::atomic<bool> stop{stopped};
    return direct_photo_search_with(*drive_, chat, existed, parent, what, stop, false, mutex_);
  }
  std::vector<pemrik_core::activity::Event> log() const { return pemrik_core::activity::read(*drive_).value(); }
  bool stored(const std::string& id) const { return fs::exists(drive_->root() / ".pemrik" / "chats" / (id + ".json")); }

  // Declared before the drive, so it is destroyed after it and the folder outlasts the drive that
  // lives in it.
  pemrik_core::testing::TempFolder temp_{"pemrik-person"};
  std::optional<pemrik_core::Drive> drive_;
  std::mutex mutex_;
  int photos_ = 0;
};

TEST_F(PersonSearchTest, FiveMatchesAreStoredAsOneFinishedStepWithTheirCounts) {
  const auto chat = chats::Chat::make("New chat");
  // The first field is the chosen face, left empty here because the photo has just one; the third
  // is the photo as base64.
  auto found = search(chat, false, {std::nullopt, {"personal"}, photo({{3, 3, "left"}}), std::nullopt});
  ASSERT_TRUE(found) << found.error();
  ASSERT_EQ(found->result.matches.size(), 5u);
  auto saved = chats::load(*drive_, chat.id);
  ASSERT_TRUE(saved);
  // The placeholder title "New chat" gives way to the text of the question.
  EXPECT_EQ(saved->title, "Find photos of this person.");
  ASSERT_EQ(saved->messages.size(), 2u);
  const auto& question = saved->messages[0];
  const auto& answer = saved->messages[1];
  EXPECT_EQ(found->user_id, question.id);
  EXPECT_EQ(found->reply_id, answer.id);
  EXPECT_EQ(question.text(), "Find photos of this person.");
  EXPECT_EQ(question.scope, std::vector<std::string>{"personal"});
  EXPECT_EQ(answer.parent, question.id);
  ASSERT_EQ(answer.parts.size(), 1u);
  const auto& step = std::get<chats::ToolPart>(answer.parts[0]);
  EXPECT_EQ(step.name, "find_person");
  // The 5 already includes the 2 borderline photos, which leaves the match_count of 3 checked
  // below.
  EXPECT_EQ(step.label, "Found 5 photos · 2 borderline");
  ASSERT_EQ(found->result.faces.size(), 1u);
  // With no face chosen, the arguments hold only the id of the face found and no "face" key.
  EXPECT_EQ(step.args, R"({"face_id":")" + found->result.faces[0].id + R"("})");
  const auto output = nlohmann::ordered_json::parse(step.output);
  std::vector<std::string> keys;
  // An ordered_json keeps the keys as they stand in the text; the plain json type would sort them
  // and hide a change of order.
  for (auto item = output.begin(); item != output.end(); ++item) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"borderline_count", "count", "match_count", "matches"}));
  EXPECT_EQ(output["count"], 5);
  EXPECT_EQ(output["borderline_count"], 2);
  EXPECT_EQ(output["match_count"], 3);
  EXPECT_EQ(answer.sources.size(), 5u);
  EXPECT_TRUE(answer.sources[0].starts_with("/personal/"));

  const auto entries = log();
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.back().client, "pemrik-ask");
  EXPECT_EQ(entries.back().tool, "find_person");
  // The log entry must name the same paths, in the same order, as the sources of the stored
  // answer.
  EXPECT_EQ(entries.back().paths, answer.sources);
  std::vector<std::string> reply_keys;
  const auto reply = nlohmann::ordered_json::parse(to_json_text(*found));
  for (auto item = reply.begin(); item != reply.end(); ++item) reply_keys.push_back(item.key());
  EXPECT_EQ(reply_keys, (std::vector<std::string>{"chatId", "userId", "replyId", "result"}));
}

TEST_F(PersonSearchTest, TwoFacesWithoutAChoiceStoreNothing) {
  const auto pair = photo({{3, 3, "left"}, {12, 12, "full"}});
  const auto fresh = chats::Chat::make("New chat");
  auto asked = search(fresh, false, {std::nullopt, {"personal"}, pair, std::nullopt});
  ASSERT_TRUE(asked) << asked.error();
  // Both faces come back so that one can be picked, while the ids stay empty because no message
  // was written.
  EXPECT_EQ(asked->result.faces.size(), 2u);
  EXPECT_EQ(asked->chat_id, std::nullopt);
  EXPECT_EQ(asked->user_id, std::nullopt);
  EXPECT_FALSE(stored(fresh.id));
  // The first 46 characters end just inside the "result" key, so all three nulls are compared
  // without the result itself.
  EXPECT_EQ(to_json_text(*asked).substr(0, 46), R"({"chatId":null,"userId":null,"replyId":null,"r)");

  auto kept = chats::Chat::make("Trip");
  kept.push(chats::Message::make(chats::Role::User, std::nullopt, {chats::TextPart{"Hi"}}));
  ASSERT_TRUE(chats::save(*drive_, kept));
  auto again = search(kept, true, {std::nullopt, {"personal"}, pair, std::nullopt});
  ASSERT_TRUE(again);
  // A chat that was already on disk is still named in the reply, though its content must stay
  // equal to what was saved.
  EXPECT_EQ(again->chat_id, kept.id);
  EXPECT_EQ(chats::load(*drive_, kept.id).value(), kept);

  // With the face chosen, the search is stored, and a chat with a title keeps it.
  auto chosen = search(kept, true, {1, {"personal"}, pair, std::nullopt});
  ASSERT_TRUE(chosen) << chosen.error();
  auto saved = chats::load(*drive_, kept.id).value();
  EXPECT_EQ(saved.title, "Trip");
  // One earlier message plus the new question and answer makes three.
  EXPECT_EQ(saved.messages.size(), 3u);
  // No parent was passed, so the question hangs under the chat's current message.
  EXPECT_EQ(saved.messages[1].parent, kept.current);
  // The choice counts from zero: 1 is the second face, and both the number and that face's id are
  // recorded.
  EXPECT_EQ(std::get<chats::ToolPart>(saved.messages[2].parts[0]).args,
            R"({"face":1,"face_id":")" + chosen->result.faces[1].id + R"("})");
}

TEST_F(PersonSearchTest, RefusalsLeaveTheChatAsItWas) {
  const auto one = photo({{3, 3, "left"}});
  auto chat = chats::Chat::make("New chat");
  struct Case {
    std::vector<std::string> vaults;
    std::optional<std::string> parent;
    std::string sentence;
  };
  // One unknown vault is enough to refuse the whole search, even beside a valid one, with the same
  // sentence as an empty list. The last case names a parent that the chat doesn't hold.
  const Case cases[] = {
      {{}, std::nullopt, "Choose vaults to search in."},
      {{"personal", "nowhere"}, std::nullopt, "Choose vaults to search in."},
      {{"personal"}, "elsewhere", "That message is gone."},
  };
  for (const auto& c : cases) {
    auto refused = search(chat, false, {std::nullopt, c.vaults, one, std::nullopt}, c.parent);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), c.sentence);
  }
  auto neither = search(chat, false, {std::nullopt, {"personal"}, std::nullopt, std::nullopt});
  ASSERT_FALSE(neither);
  EXPECT_EQ(neither.error(), "invalid settings: give one photo (image or path), or a person's name");
  // Even a request with nothing to search for leaves an entry in the log, carrying its error.
  EXPECT_TRUE(log().back().error.has_value());

  const auto logged = log().size();
  auto stopped = search(chat, false, {std::nullopt, {"personal"}, one, std::nullopt}, std::nullopt, true);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), "Photo search stopped.");
  // A stopped search adds exactly one entry, although it gives no result.
  EXPECT_EQ(log().size(), logged + 1);
  // Checked last, so it covers all the refusals above, which share this one chat.
  EXPECT_FALSE(stored(chat.id));
}

TEST_F(PersonSearchTest, AChatDeletedDuringTheSearchIsNotWrittenBack) {
  auto chat = chats::Chat::make("Trip");
  ASSERT_TRUE(chats::save(*drive_, chat));
  // Removing the file before the call, while `existed` stays true below, gives the search the same
  // state as a deletion halfway through, without a second thread.
  ASSERT_TRUE(chats::remove(*drive_, chat.id));
  auto found = search(chat, true, {std::nullopt, {"personal"}, photo({{3, 3, "left"}}), std::nullopt});
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error(), "not found: conversation " + chat.id);
  EXPECT_FALSE(stored(chat.id));
}

}  // namespace
}  // namespace pemrik_desktop
