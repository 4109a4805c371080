// The account commands through the dispatcher, against the account service fake (better-auth
// on loopback) and, for the unreachable cases, with no service at all.
#include "pemrik_desktop_testing/harness.hpp"

#include "pemrik_secrets_testing/memory_secrets.hpp"

#include "node_fake.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>

namespace pemrik_desktop {
namespace {

using pemrik_secrets::testing::MemorySecrets;
using pemrik_sync::testing::NodeFake;
using testing::Harness;

// Runs the account commands through a harness whose secret store the test also holds, so the
// replies and the saved session can both be checked. The harness is built before the accounts
// address is set, so a command has to see an address that came into the environment after that.
// With serve() the address leads to a local fake; two tests do without it, to cover a missing
// address and a plain http one. The rest follow a session from sign-up to sign-out, through a
// stopped service, saved data that is no use, and a sign-up that waits for confirmation.
const std::string kUnreachable = "couldn't reach Pemrik accounts \u2014 check your connection";
constexpr std::string_view kNobody = R"({"available":true,"user":null})";

// gtest makes a new fixture object for each test, so store, harness and fake start fresh. The
// environment variable belongs to the process and has to be cleared by hand.
class AccountCommands : public ::testing::Test {
protected:
  void SetUp() override {
    Harness::Options options;
    // The harness gets a second pointer to the same store, so what a command saves is what
    // has_session() sees.
    options.secrets = store_;
    harness_ = std::make_unique<Harness>(std::move(options));
  }
  // Without this the next test in the process would inherit the address of a fake that is gone.
  void TearDown() override { ::unsetenv("PEMRIK_ACCOUNTS_URL"); }

  // The arguments go to the fake's script. The port is checked before the URL is built from the
  // fake, and a failed ASSERT leaves serve(), not the test that called it.
  void serve(std::vector<std::string> args = {}) {
    fake_.emplace("fake-accounts.mjs", args);
    ASSERT_TRUE(fake_->port()) << "the account service fake did not start";
    ::setenv("PEMRIK_ACCOUNTS_URL", fake_->url("/neondb/auth/").c_str(), 1);
  }
  Answer call(std::string_view name, std::string_view args = "{}") { return harness_->call(name, args).answer; }
  // Looks in the store itself, so a session left behind shows even when account_status answers
  // that nobody is signed in.
  bool has_session() const { return store_->all().contains("account:session"); }

  // Filled before SetUp() runs, which passes it on. Members go in reverse order, so the fake is
  // destroyed first and the harness next.
  std::shared_ptr<MemorySecrets> store_ = std::make_shared<MemorySecrets>();
  std::unique_ptr<Harness> harness_;
  std::optional<NodeFake> fake_;
};

TEST_F(AccountCommands, WithoutAnAccountsAddressTheStatusIsNotSetUpAndNoNetworkFailure) {
  ::unsetenv("PEMRIK_ACCOUNTS_URL");
  EXPECT_EQ(call("account_status"), Answer::value(R"({"available":false,"user":null,"set_up":false})"));
  const std::string not_set_up =
      "Pemrik accounts aren't set up in this build of Pemrik (it has no accounts address), so there's no account to "
      "sign in to";
  // The arguments are complete, so the missing address is what gets reported. Sign-out fails here
  // too, though it answers null once an address is set.
  for (const auto& [name, args] : std::vector<std::pair<std::string, std::string>>{
           {"account_sign_up", R"({"name": "Ann", "email": "ann@example.com", "password": "12345678"})"},
           {"account_sign_in", R"({"email": "ann@example.com", "password": "12345678"})"},
           {"account_sign_out", "{}"}})
    EXPECT_EQ(call(name, args), Answer::error(not_set_up)) << name;
}

TEST_F(AccountCommands, APlainAddressElsewhereIsRefusedBeforeAnyPasswordTravels) {
  ::setenv("PEMRIK_ACCOUNTS_URL", "http://accounts.example.com/auth", 1);
  const auto answer = call("account_sign_in", R"({"email": "ann@example.com", "password": "12345678"})");
  EXPECT_FALSE(answer.ok());
  // Pins just the hint at https, leaving the wording of the message free.
  EXPECT_NE(answer.body.find("https"), std::string::npos) << answer.body;
}

TEST_F(AccountCommands, SignUpStatusSignOutAndSignInAgain) {
  serve();
  EXPECT_EQ(call("account_status"), Answer::value(std::string(kNobody)));

  const auto made = call("account_sign_up", R"({"name": " Ann Example ", "email": " ann@example.com ", "password": "correct horse"})");
  ASSERT_TRUE(made.ok()) << made.body;
  // ordered_json keeps the members as they came; plain json would sort them to email, id, name and
  // the dump below would differ.
  const auto user = nlohmann::ordered_json::parse(made.body);
  EXPECT_EQ(user["email"], "ann@example.com");
  EXPECT_EQ(user["name"], "Ann Example");
  EXPECT_EQ(made.body, user.dump());  // compact, members in order id, email, name
  EXPECT_TRUE(has_session());
  EXPECT_EQ(call("account_status"), Answer::value(R"({"available":true,"user":)" + made.body + "}"));

  // The address is taken by now, and the user is still signed in from the first sign-up.
  EXPECT_EQ(call("account_sign_up", R"({"name": "Ann", "email": "ann@example.com", "password": "correct horse"})").ok(),
            false);
  EXPECT_EQ(call("account_sign_out"), Answer::null());
  EXPECT_FALSE(has_session());
  EXPECT_EQ(call("account_status"), Answer::value(std::string(kNobody)));

  // The service's own message comes back as it is; the password counts its spaces.
  EXPECT_EQ(call("account_sign_in", R"({"email": "ann@example.com", "password": " correct horse"})"),
            Answer::error("Invalid email or password"));
  EXPECT_FALSE(has_session());
  // Compared with the whole sign-up answer: the same account must come back, id included.
  EXPECT_EQ(call("account_sign_in", R"({"email": "ann@example.com", "password": "correct horse"})"), made);
  EXPECT_TRUE(has_session());
}

TEST_F(AccountCommands, AStoppedServiceKeepsTheUserSignedInAndSignOutStillEndsTheSession) {
  serve();
  const auto made = call("account_sign_up", R"({"name": "", "email": "bo@example.com", "password": "12345678"})");
  ASSERT_TRUE(made.ok()) << made.body;
  fake_->stop();
  // With no service to ask, the user still comes back exactly as sign-up gave it. No answer is not
  // the same as an answer that the session is gone.
  EXPECT_EQ(call("account_status"), Answer::value(R"({"available":true,"user":)" + made.body + "}"));
  EXPECT_EQ(call("account_sign_in", R"({"email": "bo@example.com", "password": "12345678"})"),
            Answer::error(kUnreachable));
  // The failed sign-in above must not cost the user the session they already had.
  EXPECT_TRUE(has_session());
  EXPECT_EQ(call("account_sign_out"), Answer::null());
  EXPECT_FALSE(has_session());
  EXPECT_EQ(call("account_status"), Answer::value(std::string(kNobody)));
}

TEST_F(AccountCommands, ASessionTheServiceForgotOrThatCantBeReadCountsAsSignedOut) {
  serve();
  ASSERT_TRUE(store_->set("account:session", "not json"));
  EXPECT_EQ(call("account_status"), Answer::value(std::string(kNobody)));
  // This one parses, but the running service doesn't know its cookie, so status drops it from the
  // store.
  ASSERT_TRUE(store_->set("account:session",
                          R"({"cookie":"better-auth.session_token=gone","user":{"id":"1","email":"a@b.c","name":""}})"));
  EXPECT_EQ(call("account_status"), Answer::value(std::string(kNobody)));
  EXPECT_FALSE(has_session());
}

TEST_F(AccountCommands, ASignUpThatMustBeConfirmedSavesNothing) {
  // With this argument the fake's sign-up ends in a request to confirm the address, which the
  // command reports as an error.
  serve({"verify"});
  EXPECT_EQ(call("account_sign_up", R"({"name": "Cy", "email": "cy@example.com", "password": "12345678"})"),
            Answer::error("Check your email to confirm your address, then log in."));
  EXPECT_FALSE(has_session());
}

}  // namespace
}  // namespace pemrik_desktop
