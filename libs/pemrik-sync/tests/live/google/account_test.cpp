/*
 * Checks two things: which configured services become live parts, and how an Account turns a
 * stored refresh token into a shared Google client. The account tests share a fixture with an
 * in-memory secret store, so they can add a token, lock the store and count its reads. The client
 * is built on first use, so the token has to be in the store before a call can succeed, and a
 * failed call leaves the next one free to try again.
 */
#include "pemrik_sync/live/google/account.hpp"

#include "pemrik_secrets_testing/memory_secrets.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace pemrik_sync::live::google {
namespace {

using pemrik_core::config::Connection;

constexpr std::string_view kExpired = "the Google sign-in has expired or was revoked \u2014 connect the account again";

Connection connection(std::vector<std::string> services, std::vector<std::string> live) {
  Connection c;
  c.provider = "google";
  c.account = "Ada@Example.com";
  c.vault = "personal";
  c.services = std::move(services);
  c.live = std::move(live);
  return c;
}

TEST(GoogleLiveAccount, PartsNeedTheWordInBothListsExactly) {
  struct Case {
    std::vector<std::string> services;
    std::vector<std::string> live;
    std::vector<std::string> parts;
  };
  // A service has to stand in both lists with the same letter case: "Gmail" beside "gmail" yields
  // nothing. "calendar" is in both lists of the last case and still gives no part.
  const Case cases[] = {
      {{"gmail", "drive"}, {"drive", "gmail"}, {"gmail", "drive"}},
      {{"gmail"}, {}, {}},
      {{}, {"gmail"}, {}},
      {{"Gmail", "drive"}, {"gmail", "drive"}, {"drive"}},
      {{"gmail"}, {"Gmail"}, {}},
      {{"calendar", "drive"}, {"drive", "calendar"}, {"drive"}},
  };
  for (const auto& c : cases) EXPECT_EQ(live_parts(connection(c.services, c.live)), c.parts);
}

class GoogleAccountTest : public ::testing::Test {
protected:
  std::shared_ptr<pemrik_secrets::testing::MemorySecrets> secrets =
      std::make_shared<pemrik_secrets::testing::MemorySecrets>();
  Account account{Endpoints::defaults(), {"id", "secret"}, "Ada@Example.com", secrets};
};

TEST_F(GoogleAccountTest, TheClientIsBuiltOnceATokenIsStored) {
  auto missing = account.google();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), kExpired);
  // Nothing was kept: the token stored afterwards is found by the next call.
  ASSERT_TRUE(secrets->set("google:ada@example.com", "refresh-1"));
  auto first = account.google();
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ((*first)->refresh_token, "refresh-1");
  EXPECT_EQ((*first)->client_id, "id");
  EXPECT_EQ(account.account(), "Ada@Example.com");
  // The count is taken after the client exists, so an unchanged value shows that session() reuses
  // it, token cache included, without going back to the store.
  const auto reads = secrets->gets.load();
  auto again = account.session({});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->token_cache, (*first)->token_cache);
  EXPECT_EQ(secrets->gets.load(), reads);
}

TEST_F(GoogleAccountTest, AFailingStoreIsTheLiveErrorOfItsSentence) {
  secrets->failing = true;
  auto failed = account.google();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "keyring: the keyring is locked");
}

TEST_F(GoogleAccountTest, ThreadsRacingTheFirstCallShareOneClient) {
  ASSERT_TRUE(secrets->set("google:ada@example.com", "refresh-1"));
  std::vector<std::shared_ptr<const pemrik_sync::google::Google>> got(8);
  {
    // The jthreads join when this scope ends, so the slots are read after the last write. Each
    // thread writes its own slot and needs no lock.
    std::vector<std::jthread> threads;
    for (auto& slot : got) threads.emplace_back([&] { slot = account.google().value_or(nullptr); });
  }
  for (const auto& client : got) EXPECT_EQ(client, got[0]);
  // Eight null pointers would also equal one another, so the shared client is checked for null as
  // well.
  EXPECT_NE(got[0], nullptr);
  EXPECT_EQ(secrets->gets.load(), 1);
}

}  // namespace
}  // namespace pemrik_sync::live::google
