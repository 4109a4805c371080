/*
 * Checks how Telegram failures turn into the errors a user reads, and which saved sessions can be
 * opened again. Failures are built by hand and passed to service_error or sign_in_error, then
 * compared by sentence or by error value. The session tests hand saved text to read_saved and
 * restore, which answer a refusal with Expired for Telegram, and take a StoredSession through
 * saved_text and back.
 */
#include "pemrik_sync/telegram/errors.hpp"
#include "pemrik_sync/telegram/session.hpp"

#include "pemrik_core/hash.hpp"

#include <gtest/gtest.h>

namespace pemrik_sync::telegram::client {
namespace {

Failure rpc(int code, std::string message) { return Failure{Failure::Kind::Rpc, code, std::move(message)}; }

TEST(TelegramServiceError, MapsTdlibErrorsToSyncErrors) {
  struct Case {
    Failure failure;
    std::string sentence;
  };
  const std::string slow = " \u2014 the rest comes in on the next sync";
  // Seconds in the text set the wait: 3600 reads as 60 minutes and 7200 as 2 hours, while
  // FLOOD_WAIT with no number reads as a minute. The 401 rows share one sentence whatever their
  // text. FLOOD_WAITING with code 400 resembles a wait but must fall through to the plain form
  // with name and code.
  const std::vector<Case> cases = {
      {rpc(429, "Too Many Requests: retry after 3600"), "Telegram asked Pemrik to slow down for 60 minutes" + slow},
      {rpc(420, "FLOOD_WAIT"), "Telegram asked Pemrik to slow down for a minute" + slow},
      {rpc(420, "SLOWMODE_WAIT_7200"), "Telegram asked Pemrik to slow down for 2 hours" + slow},
      {rpc(401, "SESSION_REVOKED"), "the Telegram sign-in has expired or was revoked \u2014 connect the account again"},
      {rpc(401, "USER_DEACTIVATED_BAN"), "the Telegram sign-in has expired or was revoked \u2014 connect the account again"},
      {rpc(401, "Unauthorized"), "the Telegram sign-in has expired or was revoked \u2014 connect the account again"},
      {rpc(400, "CHANNEL_PRIVATE"), "Telegram no longer lets this account read it"},
      {rpc(403, "CHAT_WRITE_FORBIDDEN"), "Telegram said CHAT_WRITE_FORBIDDEN (403)"},
      {rpc(400, "FLOOD_WAITING"), "Telegram said FLOOD_WAITING (400)"},
      {Failure{Failure::Kind::Io, 0, "no answer in 30 seconds"}, "couldn't reach Telegram: no answer in 30 seconds"},
  };
  for (const auto& c : cases) EXPECT_EQ(service_error(c.failure).message(), c.sentence) << c.failure.message;
  // The sentence speaks in minutes, so the value is compared too: the exact 3600 seconds must
  // survive.
  EXPECT_EQ(service_error(rpc(429, "Too Many Requests: retry after 3600")), (error::SlowDown{"Telegram", 3600}));
  EXPECT_TRUE(service_error(Failure{Failure::Kind::Stopped, 0, ""}).is<error::Stopped>());
}

TEST(TelegramServiceError, SignInNamesItsOwnErrors) {
  const std::string at = "Telegram sign-in didn't finish: ";
  EXPECT_EQ(sign_in_error(rpc(400, "PHONE_NUMBER_INVALID")).message(),
            at + "Telegram doesn't know that number \u2014 enter it with its country code, like +1 555 010 0100");
  EXPECT_EQ(sign_in_error(rpc(400, "API_ID_INVALID")).message(),
            at + "Telegram didn't accept this copy of Pemrik's app \u2014 make your own at my.telegram.org and enter its "
                 "api_id and api_hash when you connect Telegram");
  EXPECT_EQ(sign_in_error(rpc(400, "PHONE_CODE_EMPTY")).message(),
            at + "that code isn't right \u2014 check the latest one Telegram sent");
  // A wait during sign-in gives the same SlowDown value as during a sync, with 100 read from the
  // end of the name.
  EXPECT_EQ(sign_in_error(rpc(420, "FLOOD_WAIT_100")), (error::SlowDown{"Telegram", 100}));
}

TEST(TelegramSession, RestoreAcceptsOnlyTheStoredShape) {
  const std::string key = pemrik_core::hash::base64(std::string(32, 'k'));
  const std::string folder(32, 'a');
  auto saved = [](std::string body) { return body; };
  struct Case {
    std::string text;
    bool ok;
  };
  // Key order and extra fields don't matter, as the first two rows show. Each later row breaks one
  // rule: the text is a JSON object, the key is present, td appears once and is the number 1, the
  // folder is neither a path nor in capitals, and the key decodes to exactly 32 bytes, so 31, 33
  // and a clipped encoding are refused.
  const std::vector<Case> cases = {
      {saved(R"({"td":1,"folder":")" + folder + R"(","key":")" + key + "\"}"), true},
      {saved(R"({"key":")" + key + R"(","extra":[1],"folder":")" + folder + R"(","td":1})"), true},
      {"not json", false},
      {"[]", false},
      {saved(R"({"td":1,"folder":")" + folder + "\"}"), false},
      {saved(R"({"td":1,"td":1,"folder":")" + folder + R"(","key":")" + key + "\"}"), false},
      {saved(R"({"td":"1","folder":")" + folder + R"(","key":")" + key + "\"}"), false},
      {saved(R"({"td":2,"folder":")" + folder + R"(","key":")" + key + "\"}"), false},
      {saved(R"({"td":1,"folder":"../x","key":")" + key + "\"}"), false},
      {saved(R"({"td":1,"folder":")" + std::string(32, 'A') + R"(","key":")" + key + "\"}"), false},
      {saved(R"({"td":1,"folder":")" + folder + R"(","key":")" + pemrik_core::hash::base64(std::string(31, 'k')) + "\"}"), false},
      {saved(R"({"td":1,"folder":")" + folder + R"(","key":")" + pemrik_core::hash::base64(std::string(33, 'k')) + "\"}"), false},
      {saved(R"({"td":1,"folder":")" + folder + R"(","key":")" + key.substr(0, key.size() - 1) + "\"}"), false},
  };
  for (const auto& c : cases) {
    auto read = read_saved(c.text);
    EXPECT_EQ(read.has_value(), c.ok) << c.text;
    // error() may be read only when there is no value, hence the check.
    if (!read) {
      EXPECT_EQ(read.error(), (error::Expired{"Telegram"})) << c.text;
    }
  }
  auto round = read_saved(saved_text(StoredSession{folder, std::string(32, 'k')}));
  ASSERT_TRUE(round);
  EXPECT_EQ(round->folder, folder);
  EXPECT_EQ(round->key, std::string(32, 'k'));
}

TEST(TelegramSession, RestoreWantsTheFolderToExist) {
  // The text has the same shape as the accepted rows above, so the refusal comes from the folder,
  // which this test doesn't create.
  const std::string text = saved_text(StoredSession{std::string(32, 'b'), std::string(32, 'k')});
  EXPECT_EQ(restore(text).error(), (error::Expired{"Telegram"}));
}

}  // namespace
}  // namespace pemrik_sync::telegram::client
