// TDLib itself (the npm build), offline, through the real pemrik-td: what the fake stands in
// for must hold of the real library.
#include "pemrik_sync/telegram/client.hpp"
#include "pemrik_sync/telegram/messages.hpp"

#include "pemrik_core_testing/temp_drive.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

namespace pemrik_sync::telegram::client {
namespace {

using nlohmann::json;

// Both variables are process-wide, so they are set before each test and unset after it. The
// session folder lands inside the temporary drive, and the loader takes the library path compiled
// into the test.
class TelegramRealLibrary : public ::testing::Test {
protected:
  void SetUp() override {
    ::setenv("XDG_DATA_HOME", folder_.path().c_str(), 1);
    ::setenv("PEMRIK_TDJSON", PEMRIK_REAL_TDJSON, 1);
  }
  void TearDown() override {
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("PEMRIK_TDJSON");
  }
  pemrik_core::testing::TempFolder folder_;
};

TEST_F(TelegramRealLibrary, OpensAPrivateEncryptedFolderRefusesAnotherKeyAndCountsUtf16) {
  const pemrik_core::config::TelegramApp app{12345, "0123456789abcdef0123456789abcdef"};
  auto session = new_session();
  ASSERT_TRUE(session) << session.error().message();
  struct stat info{};
  ASSERT_EQ(::stat(folder_of(*session).c_str(), &info), 0);
  // The mask drops the file type bits from st_mode, leaving read, write and search for the owner
  // and nothing for group or others.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  {
    // The inner block ends the connection before the same folder is opened again below with a
    // different key.
    auto connection = Connection::open(app, *session, {});
    ASSERT_TRUE(connection) << connection.error().message;
    auto state = (*connection)->authorization_state({});
    ASSERT_TRUE(state) << state.error().message;
    EXPECT_EQ(state->value("@type", ""), "authorizationStateWaitPhoneNumber");

    // The library's own offsets: the emoji counts two units.
    auto found = (*connection)->call(json{{"@type", "getTextEntities"}, {"text", "\U0001F600 hi https://e.org"}}, {});
    ASSERT_TRUE(found) << found.error().message;
    ASSERT_EQ((*found)["entities"].size(), 1u);
    // Emoji 2, space 1, "hi" 2, space 1: the address starts at unit 6. Counting code points would
    // give 5.
    EXPECT_EQ((*found)["entities"][0]["offset"], 6);
    auto parsed = (*connection)->call(json{{"@type", "parseTextEntities"},
                                           {"text", "\U0001F600 *hi* _x_"},
                                           {"parse_mode", {{"@type", "textParseModeMarkdown"}, {"version", 2}}}},
                                      {});
    ASSERT_TRUE(parsed) << parsed.error().message;
    std::vector<text::Entity> entities;
    for (const auto& item : (*parsed)["entities"]) {
      if (auto kept = entity(item)) entities.push_back(*kept);
    }
    // The parser strips the marks and returns spans; writing them back turns single asterisks into
    // double ones, so the output differs from the input on purpose.
    EXPECT_EQ(text::markdown((*parsed)["text"].get<std::string>(), entities), "\U0001F600 **hi** _x_");
  }
  auto other = *session;
  // Only the key changes, so the folder is still found and the refusal comes from the key. It must
  // surface as Expired.
  other.key = std::string(32, 'w');
  EXPECT_EQ(Telegram::open(app, saved_text(other), {}).error(), (error::Expired{"Telegram"}));
  remove_session(*session);
}

}  // namespace
}  // namespace pemrik_sync::telegram::client
