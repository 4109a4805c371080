/*
 * Runs GitHub sign-in against a scripted local server in place of the real API. One server serves
 * the whole suite, and each test gets its own drive, secret store and Syncer pointed at it. A test
 * scripts the answer to "/user", connects, and then looks at the result, the stored secret, the
 * settings or the server's log.
 */
#include "pemrik_sync/syncer.hpp"

#include "../scripted_fake.hpp"
#include "../sync_fixture.hpp"

#include <gtest/gtest.h>

namespace pemrik_sync {
namespace {

using nlohmann::json;
using testing::answer;
using testing::route;

class ConnectGitHub : public testing::SyncDriveTest {
protected:
  static void SetUpTestSuite() { fake_ = std::make_unique<testing::ScriptedFake>(); }
  static void TearDownTestSuite() { fake_.reset(); }
  void SetUp() override {
    SyncDriveTest::SetUp();
    ASSERT_TRUE(fake_->ready());
    // The server outlives the single test, so requests from an earlier one would still be in its
    // log.
    fake_->clear_log();
    Endpoints endpoints = Endpoints::defaults();
    endpoints.github_api = fake_->base();
    syncer_.emplace(Syncer::with_endpoints(drive(), secrets_, endpoints));
  }
  static inline std::unique_ptr<testing::ScriptedFake> fake_;
  pemrik_secrets::testing::MemorySecrets secrets_;
  std::optional<Syncer> syncer_;
};

TEST_F(ConnectGitHub, StoresTheTokenUnderTheLoginAndRemembersTheParts) {
  fake_->script({route("/user", {answer(200, {{"login", "Ann-Dev"}})})});
  // The token comes with blanks and a line break around it and is stored and sent trimmed. The
  // account keeps GitHub's spelling "Ann-Dev", while the secret's name uses it in lower case.
  auto connected = syncer_->connect_github("personal", {"issues", "repos", "issues"}, "  ghp_token \n");
  ASSERT_TRUE(connected) << connected.error().message();
  EXPECT_EQ(connected->account, "Ann-Dev");
  EXPECT_EQ(connected->services, (std::vector<std::string>{"issues", "repos"}));
  EXPECT_EQ(secrets_.get("github:ann-dev").value(), "ghp_token");
  EXPECT_EQ(fake_->log()[0]["authorization"], "Bearer ghp_token");
  // Without a list of parts, all five are taken.
  auto all = syncer_->connect_github("personal", "ghp_token");
  ASSERT_TRUE(all);
  EXPECT_EQ(all->services, (std::vector<std::string>{"repos", "starred", "issues", "gists", "code"}));
}

TEST_F(ConnectGitHub, RefusalsAreSentencesAndABlankTokenAsksNothing) {
  struct Case {
    std::string name;
    json answers;
    std::string token;
    std::string sentence;
  };
  // The wait is rounded up to whole minutes: 301 seconds are five minutes and one second, so the
  // sentence says 6.
  const std::vector<Case> cases = {
      {"a blank token", answer(200, {{"login", "x"}}), " \t", "GitHub sign-in didn't finish: no token given"},
      {"a refused token", answer(401, {{"message", "Bad credentials"}}), "bad",
       "GitHub sign-in didn't finish: GitHub didn't accept that token"},
      {"an answer without a login", answer(200, {{"id", 5}}), "t", "GitHub didn't say whose token this is"},
      {"a long slow-down", answer(429, {{"message", "x"}}, {{"Retry-After", "301"}}), "t",
       "GitHub asked to slow down — sync again in 6 minutes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_->script({route("/user", c.answers)});
    fake_->clear_log();
    auto got = syncer_->connect_github("personal", c.token);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), c.sentence);
    // The server would have accepted this request, so the empty log is what proves that none was
    // sent.
    if (c.name == "a blank token") {
      EXPECT_TRUE(fake_->log().empty());
    }
  }
  // The script of the last case is still in force and would give the slow-down sentence, so this
  // message shows that the part's name is checked first.
  auto unknown = syncer_->connect_github("personal", {"wiki"}, "t");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(),
            "GitHub sign-in didn't finish: GitHub can bring in repos, starred, issues, gists, code — not \"wiki\"");
  EXPECT_TRUE(settings().connection.empty());
}

}  // namespace
}  // namespace pemrik_sync
