/*
 * Checks how app keys are made, fingerprinted and matched to an app. client_for_key compares a
 * key's fingerprint with the key_sha256 values in the settings file, so tests rewrite that file
 * through settings() and ask again with the same key.
 */
#include "drive_fixture.hpp"

#include <gmock/gmock.h>

#include <set>

namespace pemrik_mcp::http::testing {
namespace {

TEST(Keys, NewKeysAreRandomHexWithThePrefix) {
  const auto first = new_key();
  EXPECT_THAT(first, ::testing::MatchesRegex("pmk_[0-9a-f]{64}"));
  EXPECT_NE(first, new_key());
}

TEST(Keys, FingerprintIgnoresSurroundingSpace) {
  EXPECT_EQ(fingerprint(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(fingerprint("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // The trimming covers Unicode spaces as well as ASCII ones: U+00A0 and U+3000 go just like a
  // newline.
  for (auto padded : {"abc\n", "  abc ", "\u00a0abc\u3000"}) EXPECT_EQ(fingerprint(padded), fingerprint("abc")) << padded;
}

struct KeyCheck : DriveFixture {
  void settings(const std::string& clients) {
    write_settings("version = 1\n\n[[vault]]\nid = \"personal\"\nname = \"Personal\"\n" + clients);
  }
};

TEST_F(KeyCheck, KeysFindTheirApp) {
  EXPECT_EQ(client_for_key(root, kClaudeKey), "claude");
  EXPECT_EQ(client_for_key(root, " " + kReaderKey + "\n"), "reader");
  // substr(4) drops "pmk_", so this key differs from a good one in the case of its prefix alone.
  EXPECT_EQ(client_for_key(root, "PMK_" + kClaudeKey.substr(4)), std::nullopt);
  EXPECT_EQ(client_for_key(root, "pmk_" + std::string(64, 'c')), std::nullopt);
  EXPECT_EQ(client_for_key(root, "pmk"), std::nullopt);
}

TEST_F(KeyCheck, FirstAppWithTheFingerprintWinsAndCaseMatters) {
  const auto print = fingerprint(kClaudeKey);
  std::string upper = print;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  settings(fmt::format("[[client]]\nid = \"one\"\nname = \"One\"\nkey_sha256 = \"{0}\"\n\n"
                       "[[client]]\nid = \"two\"\nname = \"Two\"\nkey_sha256 = \"{0}\"\n",
                       print));
  EXPECT_EQ(client_for_key(root, kClaudeKey), "one");
  // A computed fingerprint is lowercase hex and is compared as text, so an uppercase entry matches
  // no key.
  settings(fmt::format("[[client]]\nid = \"one\"\nname = \"One\"\nkey_sha256 = \"{}\"\n", upper));
  EXPECT_EQ(client_for_key(root, kClaudeKey), std::nullopt);
  // Settings that cannot be parsed yield no app instead of an exception.
  settings("this is not toml [");
  EXPECT_EQ(client_for_key(root, kClaudeKey), std::nullopt);
}

}  // namespace
}  // namespace pemrik_mcp::http::testing
