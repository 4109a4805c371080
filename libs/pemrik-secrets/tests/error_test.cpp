// The secret store's sentences, the ones the desktop shows beside a failed step.
#include "pemrik_secrets/error.hpp"
#include "pemrik_secrets/secret_store.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace pemrik_secrets::error {
namespace {

using namespace std::string_view_literals;

TEST(SecretsError, EachVariantIsOneSentence) {
  const std::pair<Error, std::string> cases[] = {
      {Service{"no session bus"}, "keyring: no session bus"},
      {Locked{}, "keyring: the keyring is locked and wasn't unlocked, so the secret can't be read"},
      {HoldsNul{"value"}, "keyring: a secret's value can't hold a NUL character"},
      {NotStored{}, "keyring: the Secret Service didn't store the secret"},
  };
  for (const auto& [error, sentence] : cases) EXPECT_EQ(error.message(), sentence) << error.debug();
}

// A NUL is refused before the Secret Service is asked, so this needs no keyring.
TEST(SecretsError, ANulInANameOrValueIsRefusedBeforeTheServiceIsAsked) {
  const Keychain store;
  const auto read = store.get("github:a\0b"sv);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message(), "keyring: a secret's name can't hold a NUL character");
  const auto written = store.set("github:ann", "x\0y"sv);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), Error(HoldsNul{"value"}));
  EXPECT_FALSE(store.remove("\0"sv));
}

}  // namespace
}  // namespace pemrik_secrets::error
