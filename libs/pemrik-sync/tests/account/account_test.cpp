/*
 * Runs the account client against a fake service in a process of its own, then checks the parsing
 * helpers on replies built by hand. The fixture holds one secret store in memory, and each
 * client() call builds a new Account over it, so a session saved by one call is what the next call
 * finds. A fixture test has to call start() before client(), because the client's address comes
 * from the running fake. The AccountCheck tests need no fake at all.
 */
#include "pemrik_sync/account/account.hpp"

#include "../node_fake.hpp"
#include "../sync_fixture.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace pemrik_sync::account {
namespace {

using pemrik_secrets::testing::MemorySecrets;
using testing::NodeFake;

// A success gives "no error", so comparing it with an expected message fails with readable text
// instead of reaching for an error that isn't there.
std::string error_of(const auto& result) { return result ? std::string("no error") : result.error().message(); }

class AccountService : public ::testing::Test {
protected:
  // Called by the test and not from SetUp, because the arguments choose how the fake behaves, as
  // "verify" does below.
  void start(const std::vector<std::string>& args = {}) {
    fake_.emplace("fake-accounts.mjs", args);
    ASSERT_TRUE(fake_->port()) << "the account service fake did not start";
  }
  // Checks with EXPECT, since gtest's ASSERT macros return without a value and can't be used in a
  // function that returns an Account.
  Account client(std::string_view origin = kWebviewOrigin, std::string suffix = "") {
    auto made = Account::make(store_, fake_->url("/neondb/auth") + suffix, origin);
    EXPECT_TRUE(made) << error_of(made);
    return std::move(*made);
  }
  // A store failure, a missing item and an unreadable text all come back as nullopt. Tests that
  // must know the item is gone look at store_.all() instead.
  std::optional<Saved> saved() {
    auto got = store_.get(kSessionSecret);
    return got && *got ? saved_from_json(**got) : std::nullopt;
  }

  MemorySecrets store_;
  // Empty until start(), because the fake's arguments are known only inside the test.
  std::optional<NodeFake> fake_;
};

TEST_F(AccountService, SignUpSignInStatusAndSignOut) {
  start();
  const Account account = client(kWebviewOrigin, "//");  // trailing slashes change nothing
  // The padding tells the fields apart: the name and the address come back trimmed, while the
  // password keeps its two spaces at both ends, which the later sign-ins rely on.
  auto made = account.sign_up("  Ann Example ", "  ann@example.com\t", "  correct horse  ");
  ASSERT_TRUE(made) << error_of(made);
  EXPECT_EQ(made->email, "ann@example.com");
  EXPECT_EQ(made->name, "Ann Example");
  const auto session = saved();
  ASSERT_TRUE(session);
  EXPECT_TRUE(session->cookie.starts_with("better-auth.session_token=")) << session->cookie;
  // The attributes after the first ';' of the Set-Cookie value are cut, leaving the name=value
  // pair.
  EXPECT_EQ(session->cookie.find(';'), std::string::npos);
  EXPECT_EQ(session->user, *made);

  auto status = account.status();
  ASSERT_TRUE(status) << error_of(status);
  EXPECT_EQ(to_json(*status), R"({"available":true,"user":{"id":")" + made->id +
                                  R"(","email":"ann@example.com","name":"Ann Example"}})");

  ASSERT_TRUE(account.sign_out());
  // The item itself must be gone, not merely left with an empty text.
  EXPECT_EQ(store_.all().count(std::string(kSessionSecret)), 0u);
  EXPECT_EQ(to_json(account.status().value()), R"({"available":true,"user":null})");

  // The password is sent as typed: its spaces count.
  EXPECT_EQ(error_of(account.sign_in("ann@example.com", "correct horse")), "Invalid email or password");
  auto again = account.sign_in(" ann@example.com ", "  correct horse  ");
  ASSERT_TRUE(again) << error_of(again);
  EXPECT_EQ(again->id, made->id);
}

TEST_F(AccountService, RefusalsUseTheServicesOwnWords) {
  start();
  ASSERT_TRUE(client().sign_up("Bo", "bo@example.com", "a long password"));
  // Signing up saves a session, so it is ended here; otherwise the last check would find one
  // whatever the refused sign-ins did.
  ASSERT_TRUE(client().sign_out());
  EXPECT_EQ(error_of(client().sign_in("bo@example.com", "not it at all")), "Invalid email or password");
  // The password is right this time, so the origin alone causes the refusal.
  EXPECT_EQ(error_of(client("https://elsewhere.example").sign_in("bo@example.com", "a long password")),
            "Invalid origin");
  EXPECT_FALSE(saved());
}

TEST_F(AccountService, ASignUpThatMustConfirmItsAddressSavesNothing) {
  start({"verify"});
  EXPECT_EQ(error_of(client().sign_up("Cy", "cy@example.com", "a long password")),
            "Check your email to confirm your address, then log in.");
  EXPECT_TRUE(store_.all().empty());
}

TEST_F(AccountService, OfflineKeepsTheSavedUserAndAnEndedSessionSignsOut) {
  start();
  ASSERT_TRUE(client().sign_up("Di", "di@example.com", "a long password"));
  const auto session = saved();
  // Taken while the fake runs, so that the offline client further down can be made for the same
  // address after stop().
  const std::string base = fake_->url("/neondb/auth");
  // A session the service no longer knows answers null: signed out here too.
  ASSERT_TRUE(store_.set(kSessionSecret, to_json(Saved{"better-auth.session_token=unknown.x", session->user})));
  EXPECT_EQ(to_json(client().status().value()), R"({"available":true,"user":null})");
  EXPECT_TRUE(store_.all().empty());

  // The null answer cleared the store, so the real session is put back to give the offline status
  // something to show.
  ASSERT_TRUE(store_.set(kSessionSecret, to_json(*session)));
  fake_->stop();
  auto offline = Account::make(store_, base);
  ASSERT_TRUE(offline);
  auto status = offline->status();
  ASSERT_TRUE(status) << error_of(status);
  // An unreachable service is no sign that the session ended: the status succeeds with the saved
  // user, where a null answer signed out.
  EXPECT_EQ(status->user, session->user);
  EXPECT_EQ(error_of(offline->sign_in("di@example.com", "a long password")),
            "couldn't reach Pemrik accounts \u2014 check your connection");
  // Signing out offline still forgets the session; with none saved, nothing is sent.
  EXPECT_TRUE(offline->sign_out());
  EXPECT_TRUE(store_.all().empty());
  EXPECT_TRUE(offline->sign_out());
}

pemrik_core::net::Response reply(int status, std::string body, std::vector<std::string> cookies = {}) {
  pemrik_core::net::Response out;
  out.status = status;
  out.body = std::move(body);
  // One header per cookie, in the order given, since the order decides which cookie is kept.
  for (auto& cookie : cookies) out.headers.entries.emplace_back("Set-Cookie", std::move(cookie));
  return out;
}

TEST(AccountCheck, TakesTheFirstSessionCookieAndTheServicesMessage) {
  struct Case { std::vector<std::string> cookies; std::optional<std::string> kept; };
  // In the first case "theme" isn't a session cookie and "a.session_token" has an empty value, so
  // the third is kept up to its ';' and "b" loses by coming later. A value outside ASCII is passed
  // over for the next cookie, and "session_tokens" doesn't count, as the name has to end in
  // "session_token".
  const std::vector<Case> cases = {
      {{"theme=dark; Path=/", "a.session_token=; Max-Age=0", "__Secure-a.session_token=v1; Secure",
        "b.session_token=v2"},
       "__Secure-a.session_token=v1"},
      {{"session_token=abc"}, "session_token=abc"},
      {{"ession_token=abc"}, std::nullopt},  // 12 characters: too short
      {{"x.session_token=caf\xc3\xa9", "y.session_token=plain"}, "y.session_token=plain"},
      {{"x.session_tokens=v"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto checked = check(reply(200, "{}", c.cookies));
    ASSERT_TRUE(checked);
    EXPECT_EQ(checked->cookie, c.kept);
  }
  struct Refusal { std::string body; std::string message; };
  // The service's message is used when it is a string with more than white space in it; a number,
  // an empty text or a page of HTML gives the general sentence.
  const std::vector<Refusal> refusals = {
      {R"({"message":"Invalid email or password"})", "Invalid email or password"},
      {"<html>oops</html>", "Pemrik accounts couldn't do that right now."},
      {R"({"message":401})", "Pemrik accounts couldn't do that right now."},
      {R"({"message":""})", "Pemrik accounts couldn't do that right now."},
      {R"({"message":" \n"})", "Pemrik accounts couldn't do that right now."},
  };
  for (const auto& r : refusals) EXPECT_EQ(error_of(check(reply(401, r.body))), r.message);
  // With a status of 200 an unreadable body is no error: it becomes null.
  EXPECT_TRUE(check(reply(200, "not json")).value().body.is_null());
}

TEST(AccountCheck, UsersNeedAnIdAndAnEmail) {
  EXPECT_EQ(user(nlohmann::json::parse(R"({"id":"1","email":"a@b.c"})")), (User{"1", "a@b.c", ""}));
  // A name of the wrong type counts as missing and turns into an empty one, but an id of the wrong
  // type, two lines down, means no user.
  EXPECT_EQ(user(nlohmann::json::parse(R"({"id":"1","email":"a@b.c","name":7})")), (User{"1", "a@b.c", ""}));
  EXPECT_EQ(user(nlohmann::json::parse(R"({"email":"a@b.c"})")), std::nullopt);
  EXPECT_EQ(user(nlohmann::json::parse(R"({"id":1,"email":"a@b.c"})")), std::nullopt);
  // This user has no name, which user() accepts above, yet the saved text as a whole reads as
  // none.
  EXPECT_EQ(saved_from_json(R"({"cookie":"c","user":{"id":"1","email":"e"}})"), std::nullopt);
  EXPECT_EQ(saved_from_json("garbage"), std::nullopt);
}

TEST(AccountCheck, StoreFailuresAndAddressesInTheClearAreRefused) {
  MemorySecrets broken;
  broken.failing = true;
  auto made = Account::make(broken, "http://127.0.0.1:9/neondb/auth");
  // Making the client succeeds over a failing store; the failure shows once status() or sign_out()
  // needs the session.
  ASSERT_TRUE(made);
  EXPECT_EQ(error_of(made->status()), "keyring: the keyring is locked");
  EXPECT_EQ(error_of(made->sign_out()), "keyring: the keyring is locked");
  EXPECT_EQ(error_of(Account::make(broken, "http://accounts.example.com/neondb/auth")),
            "Pemrik sends sign-ins only over https, or to this computer, and "
            "\"http://accounts.example.com/neondb/auth\" is neither");
}

}  // namespace
}  // namespace pemrik_sync::account
