// The desktop's cached secret store: every answer is remembered, absent items included,
// failures never; and the keychain's own failure when there is no session bus.
#include "pemrik_desktop/cached_secrets.hpp"

#include "pemrik_secrets_testing/memory_secrets.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace pemrik_desktop::secrets {
namespace {

using pemrik_secrets::testing::MemorySecrets;

// Folds a get into one optional so a single EXPECT_EQ can tell its three outcomes apart: a failure
// becomes "error: " plus its message, an absent item stays nullopt, and a found one is its text.
std::optional<std::string> value(const Secrets& store, std::string_view name) {
  auto got = store.get(name);
  if (!got) return "error: " + got.error().message();
  return *got;
}

TEST(Secrets, AnAbsentItemIsAskedForOnce) {
  MemorySecrets keychain;
  Known cache;
  const Secrets store(keychain, cache);
  EXPECT_EQ(value(store, "drive-key:/x"), std::nullopt);
  EXPECT_EQ(value(store, "drive-key:/x"), std::nullopt);
  EXPECT_EQ(keychain.gets, 1);
  // Every copy shares the cache.
  EXPECT_EQ(value(Secrets(keychain, cache), "drive-key:/x"), std::nullopt);
  // The answers live in the Known passed in, not in the Secrets object, so a second Secrets over
  // the same cache still leaves the count at 1.
  EXPECT_EQ(keychain.gets, 1);
}

TEST(Secrets, SetAndRemoveAnswerTheNextGetWithoutTheKeychain) {
  MemorySecrets keychain;
  Known cache;
  const Secrets store(keychain, cache);
  ASSERT_TRUE(store.set("github:ann", "token"));
  EXPECT_EQ(value(store, "github:ann"), "token");
  EXPECT_EQ(keychain.all().at("github:ann"), "token");
  ASSERT_TRUE(store.remove("github:ann"));
  EXPECT_EQ(value(store, "github:ann"), std::nullopt);
  EXPECT_TRUE(keychain.all().empty());
  // Both gets above were answered from what set and remove left in the cache. Remove has to record
  // the absence: merely dropping the entry would send the next get to the keychain and make this
  // 1.
  EXPECT_EQ(keychain.gets, 0);
}

TEST(Secrets, AFailureIsNeverRemembered) {
  MemorySecrets keychain;
  Known cache;
  const Secrets store(keychain, cache);
  ASSERT_TRUE(store.set("account:session", "old"));
  keychain.failing = true;
  EXPECT_EQ(store.set("account:session", "new").error().message(), "keyring: the keyring is locked");
  EXPECT_FALSE(store.remove("account:session"));
  // Neither failed call may touch the cache, since the keychain still holds "old".
  EXPECT_EQ(value(store, "account:session"), "old");
  // A failed first ask is asked again the next time.
  EXPECT_EQ(value(store, "anthropic"), "error: keyring: the keyring is locked");
  keychain.failing = false;
  // Written straight to the keychain, past the cache, so the store can only learn of it by asking
  // again.
  ASSERT_TRUE(keychain.set("anthropic", "sk-1"));
  EXPECT_EQ(value(store, "anthropic"), "sk-1");
  // Both asks were for "anthropic", one failed and one answered; "account:session" came from the
  // cache.
  EXPECT_EQ(keychain.gets, 2);
}

TEST(Secrets, WithoutASessionBusTheKeychainSaysSo) {
  if (std::getenv("PEMRIK_SECRET_SERVICE")) GTEST_SKIP() << "needs a process without a session bus";
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/pemrik-test-bus", 1);
  ::unsetenv("DISPLAY");
  const pemrik_secrets::Keychain keychain;
  Known cache;
  const Secrets store(keychain, cache);
  const auto first = value(store, "drive-key:/x");
  // A nullopt here would mean that an unreachable keychain passed for an absent item.
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->starts_with("error: keyring: ")) << *first;
  EXPECT_EQ(cache.find("drive-key:/x"), std::nullopt);
}

}  // namespace
}  // namespace pemrik_desktop::secrets
