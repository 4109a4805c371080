/*
 * Checks the key handling of the cloud copy against one fixed key: its written form, the sub-keys
 * derived from it and the sealing of blobs. The written key must read back however it was typed,
 * and malformed text must give one set message. A sealed blob opens only with the key and name it
 * was sealed under. New drive ids are checked for their form and for differing.
 */
#include "pemrik_core/cloud_store/keys.hpp"

#include "pemrik_core/hash.hpp"

#include <gtest/gtest.h>

#include <cstdio>

namespace pemrik_core::cloud_store {
namespace {

Key sample_key() {
  Key key;
  for (std::size_t i = 0; i < key.bytes.size(); ++i) key.bytes[i] = static_cast<unsigned char>(i * 7 + 3);
  return key;
}

std::string message_of(const Error& e) { return e.message(); }

TEST(CloudKeys, RecoveryKeyTextReadsBackInEveryTypedForm) {
  const Key key = sample_key();
  const std::string text = recovery_key(key);
  // 64 hex digits in eight groups with seven hyphens make 71; the hyphens stand at 8, 17 and so on
  // up to 62.
  ASSERT_EQ(text.size(), 71u);
  for (std::size_t i = 8; i < text.size(); i += 9) EXPECT_EQ(text[i], '-');
  std::string upper = text;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string spaced = text;
  std::replace(spaced.begin(), spaced.end(), '-', ' ');
  std::string no_separators;
  std::copy_if(text.begin(), text.end(), std::back_inserter(no_separators), [](char c) { return c != '-'; });
  const std::string two_lines = text.substr(0, 35) + "\r\n\t" + text.substr(35);
  // These two spaces take several bytes each in UTF-8, so testing single bytes for white space
  // would not be enough.
  const std::string wide_spaces = text.substr(0, 9) + "\u00a0\u3000" + text.substr(9);
  for (const auto& form : {text, upper, spaced, no_separators, two_lines, wide_spaces}) {
    auto back = parse_recovery_key(form);
    ASSERT_TRUE(back) << form;
    EXPECT_EQ(*back, key) << form;
  }
}

TEST(CloudKeys, RecoveryKeyOfWrongLengthOrDigitIsRefused) {
  const std::string digits = hash::hex(sample_key().view());
  std::string with_g = digits;
  with_g[10] = 'g';
  for (const auto& bad : {digits.substr(0, 63), digits + "0", with_g, std::string{}}) {
    auto parsed = parse_recovery_key(bad);
    ASSERT_FALSE(parsed) << bad;
    EXPECT_EQ(message_of(parsed.error()), kBadRecoveryKey);
  }
}

TEST(CloudKeys, SubKeysDifferByLabelAndRepeatForOneLabel) {
  auto sealing = derive_key(sample_key(), kSealingLabel);
  auto naming = derive_key(sample_key(), kNamingLabel);
  ASSERT_TRUE(sealing && naming);
  EXPECT_NE(*sealing, *naming);
  EXPECT_EQ(*derive_key(sample_key(), kSealingLabel), *sealing);
  // Derived keys depend on the label, so an altered label would give other keys; the lengths guard
  // against a lost or added character.
  EXPECT_EQ(kSealingLabel.size(), 10u);
  EXPECT_EQ(kNamingLabel.size(), 13u);
  EXPECT_EQ(kKeySalt.size(), 15u);
}

TEST(CloudKeys, SealedBlobOpensOnlyWithItsKeyAndName) {
  const Key key = sample_key();
  const std::string name(64, 'a');
  auto sealed = seal(key, name, "the plain bytes");
  ASSERT_TRUE(sealed);
  ASSERT_EQ(sealed->size(), 15 + kSealOverhead);
  EXPECT_EQ(*open(key, name, *sealed), "the plain bytes");

  Key other = key;
  other.bytes[0] ^= 1;
  std::vector<Bytes> spoilt;
  // One bit is flipped in every fifth byte, one byte per blob, so damage must be noticed wherever
  // it falls along the blob.
  for (std::size_t i = 0; i < sealed->size(); i += 5) {
    Bytes flipped = *sealed;
    flipped[i] = static_cast<char>(flipped[i] ^ 0x40);
    spoilt.push_back(flipped);
  }
  spoilt.push_back(sealed->substr(0, sealed->size() - 1));
  spoilt.push_back(sealed->substr(0, 27));
  for (const auto& blob : spoilt) {
    auto opened = open(key, name, blob);
    ASSERT_FALSE(opened);
    EXPECT_EQ(message_of(opened.error()), kDamaged);
  }
  EXPECT_EQ(message_of(open(other, name, *sealed).error()), kDamaged);
  // The name is bound into the seal: a blob moved to another name is refused with the same message
  // as a damaged one.
  EXPECT_EQ(message_of(open(key, std::string(64, 'b'), *sealed).error()), kDamaged);
}

TEST(CloudKeys, RandomSealsDifferAndContentSealsRepeat) {
  const Key key = sample_key();
  auto empty = seal(key, "name", "");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->size(), kSealOverhead);
  EXPECT_EQ(*open(key, "name", *empty), "");

  EXPECT_NE(*seal(key, "name", "piece"), *seal(key, "name", "piece"));
  // Unlike seal, seal_content gives equal bytes for an equal key, name and piece, yet open reads
  // both kinds.
  auto first = seal_content(key, "name", "piece");
  auto second = seal_content(key, "name", "piece");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);
  EXPECT_NE(*first, *seal_content(key, "other", "piece"));
  EXPECT_EQ(*open(key, "name", *first), "piece");
}

TEST(CloudKeys, NewIdsAreThirtyTwoLowercaseHexDigits) {
  auto id = new_drive_id();
  ASSERT_TRUE(id);
  EXPECT_EQ(id->size(), 32u);
  EXPECT_EQ(id->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(*id, *new_drive_id());
}

}  // namespace
}  // namespace pemrik_core::cloud_store
