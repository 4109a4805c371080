#include "pemrik_core/pairing.hpp"

#include "pemrik_core/hash.hpp"

#include "drive_fixture.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <functional>
#include <cstdio>
#include <regex>

namespace pemrik_core::pairing {
namespace {

using location::Key;
using location::StandIn;
using pemrik_core::testing::TempFolder;

constexpr std::string_view kDrive = "0123456789abcdef0123456789abcdef";
constexpr std::int64_t kNow = 1'800'000'000;

// The bytes count down from 255, so a key that comes back shifted, reversed or zeroed differs from
// this one.
Key cloud_key() {
  Key key;
  for (std::size_t i = 0; i < key.bytes.size(); ++i) key.bytes[i] = static_cast<unsigned char>(255 - i);
  return key;
}

// Returns what the command prints, without the line feeds at its end. A command that can't be
// started gives an empty string, which then fails the caller's comparison.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  std::array<char, 256> buffer{};
  while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) out += buffer.data();
  ::pclose(pipe);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

class PairingTest : public ::testing::Test {
protected:
  void SetUp() override {
    auto made = StandIn::create(folder_.path() / "bucket");
    ASSERT_TRUE(made);
    store_.emplace(*made);
  }
  StandIn& store() { return *store_; }
  // Put together by hand instead of through name(), so the tests look at the stored object without
  // relying on the function they check.
  std::string object_name() const { return std::string(location::kPairingPrefix) + std::string(kDrive); }

  TempFolder folder_;
  // Optional because the store comes from create(), which can fail, and so can't be ready before
  // SetUp.
  std::optional<StandIn> store_;
};

TEST(PairingName, DriveIdIsCheckedAndLowerCased) {
  auto lower = name(kDrive);
  ASSERT_TRUE(lower);
  EXPECT_EQ(*lower, std::string(location::kPairingPrefix) + std::string(kDrive));
  EXPECT_EQ(*name("0123456789ABCDEF0123456789ABCDEF"), *lower);
  // The first is one digit short at 31; the second has all 32 characters but ends in "g", which is
  // no hex digit.
  for (std::string_view bad : {kDrive.substr(1), std::string_view("0123456789abcdef0123456789abcdeg")})
    EXPECT_EQ(name(bad).error().message(), kBadDriveId);
}

TEST_F(PairingTest, CodeRedeemsOnceInEveryTypedForm) {
  // Eight groups of four hex digits with seven hyphens: 32 digits in 39 characters.
  const std::regex shown("([0-9a-f]{4}-){7}[0-9a-f]{4}");
  auto invitation = create(store(), kDrive, cloud_key(), kNow);
  ASSERT_TRUE(invitation) << invitation.error().message();
  EXPECT_TRUE(std::regex_match(invitation->code, shown)) << invitation->code;
  // An invitation lasts 900 seconds, a quarter of an hour.
  EXPECT_EQ(invitation->expires, kNow + 900);
  EXPECT_EQ(to_json(*invitation), R"({"code":")" + invitation->code + R"(","expires":1800000900})");

  // Each form is typed from a fresh code, since a code works once.
  const std::vector<std::function<std::string(std::string)>> forms = {
      [](std::string shown) { return shown; },
      [](std::string shown) {
        // toupper is undefined for negative values, which a plain char can have, hence the cast.
        for (char& c : shown) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return shown;
      },
      [](std::string shown) {
        std::replace(shown.begin(), shown.end(), '-', ' ');
        // Two groups with their spaces are ten characters, so the line feed and tab land between
        // the second and third group, next to a space.
        return shown.substr(0, 10) + "\n\t" + shown.substr(10);
      },
      [](std::string shown) {
        std::erase(shown, '-');
        return shown;
      },
  };
  for (const auto& form : forms) {
    auto made = create(store(), kDrive, cloud_key(), kNow);
    ASSERT_TRUE(made);
    const std::string typed = form(made->code);
    auto key = redeem(store(), kDrive, typed, kNow);
    ASSERT_TRUE(key) << typed << ": " << key.error().message();
    EXPECT_EQ(*key, cloud_key());
    // The first redeeming used the invitation up, so the very same text now fails with the general
    // message.
    auto again = redeem(store(), kDrive, typed, kNow);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), kProblem);
  }
}

TEST_F(PairingTest, OnlyTheNewestCodeWorks) {
  auto old_code = create(store(), kDrive, cloud_key(), kNow);
  // Both invitations belong to the same drive and so share one object name: the second replaces
  // the first.
  auto new_code = create(store(), kDrive, cloud_key(), kNow);
  ASSERT_TRUE(old_code && new_code);
  EXPECT_EQ(redeem(store(), kDrive, old_code->code, kNow).error().message(), kProblem);
  // A wrong code leaves the invitation in place.
  EXPECT_TRUE(store().get(object_name()));
  // Text that isn't a code at all gets the same answer as a wrong code, and the invitation
  // survives it too.
  EXPECT_EQ(redeem(store(), kDrive, "not hex at all", kNow).error().message(), kProblem);
  EXPECT_TRUE(redeem(store(), kDrive, new_code->code, kNow));
}

TEST_F(PairingTest, ExpiryEndsTheInvitation) {
  auto invitation = create(store(), kDrive, cloud_key(), kNow);
  ASSERT_TRUE(invitation);
  // Expire before the time leaves it; redeeming at the expiry removes it and fails.
  EXPECT_TRUE(expire(store(), kDrive, invitation->expires - 1));
  EXPECT_TRUE(store().get(object_name()));
  // The expiry second itself is already too late: kNow + 900 fails, while kNow + 899 works further
  // down.
  EXPECT_EQ(redeem(store(), kDrive, invitation->code, invitation->expires).error().message(), kProblem);
  EXPECT_TRUE(store().get(object_name()).error().is<error::NotFound>());

  auto second = create(store(), kDrive, cloud_key(), kNow);
  ASSERT_TRUE(second);
  EXPECT_TRUE(redeem(store(), kDrive, second->code, second->expires - 1));

  auto third = create(store(), kDrive, cloud_key(), kNow);
  ASSERT_TRUE(third);
  EXPECT_TRUE(expire(store(), kDrive, third->expires));
  EXPECT_TRUE(store().get(object_name()).error().is<error::NotFound>());
  EXPECT_TRUE(expire(store(), kDrive, third->expires));  // nothing left: nothing to do
  // The largest value less 899, plus 900 seconds, is one more than 64 bits can hold. That must be
  // refused, not wrapped round to a time in the past.
  EXPECT_EQ(create(store(), kDrive, cloud_key(), std::numeric_limits<std::int64_t>::max() - 899).error().message(),
            kProblem);
}

TEST_F(PairingTest, ChangedExpiryOrOtherDriveNameCannotOpenTheKey) {
  auto invitation = create(store(), kDrive, cloud_key(), kNow);
  ASSERT_TRUE(invitation);
  auto stored = nlohmann::json::parse(*store().get(object_name()));
  // The expiry is readable in the stored JSON but is also part of what the sealed key is bound to.
  // Moving it 600 seconds on passes the time check, yet the key no longer opens.
  stored["expires"] = invitation->expires + 600;
  ASSERT_TRUE(store().put(object_name(), stored.dump()));
  EXPECT_EQ(redeem(store(), kDrive, invitation->code, kNow).error().message(), kProblem);

  auto fresh = create(store(), kDrive, cloud_key(), kNow);
  ASSERT_TRUE(fresh);
  const std::string other = "ffffffffffffffffffffffffffffffff";
  // The bytes are copied unchanged and the code is right. Only the object name differs, and that
  // is bound to the sealed key as well.
  ASSERT_TRUE(store().put(*name(other), *store().get(object_name())));
  EXPECT_EQ(redeem(store(), other, fresh->code, kNow).error().message(), kProblem);
}

// The stored invitation, opened by Python's own PBKDF2 and the cryptography package's AES-GCM.
TEST_F(PairingTest, StoredInvitationOpensOutsideOurCode) {
  auto invitation = create(store(), kDrive, cloud_key(), kNow);
  ASSERT_TRUE(invitation);
  const std::string text = *store().get(object_name());
  const auto stored = nlohmann::json::parse(text);
  std::vector<std::string> keys;
  for (const auto& item : stored.items()) keys.push_back(item.key());
  // nlohmann's default object keeps its keys sorted, so this checks which fields there are, not
  // the order they were written in.
  EXPECT_EQ(keys, (std::vector<std::string>{"expires", "salt", "sealed"}));
  ASSERT_EQ(stored["salt"].size(), 16u);
  // 12 bytes of nonce, the 32 bytes of the sealed key and the 16-byte tag of AES-GCM make 60.
  ASSERT_EQ(stored["sealed"].size(), 60u);

  std::string code = invitation->code;
  // The key is derived from the bare digits, so the hyphens have to go before the code reaches
  // either side.
  std::erase(code, '-');
  std::string salt;
  for (const auto& b : stored["salt"]) salt += static_cast<char>(b.get<int>());
  auto ours = pairing_key(code, salt);
  ASSERT_TRUE(ours);

  const std::string file = (folder_.path() / "invitation.json").string();
  pemrik_core::testing::write_file(file, text);
  // Takes the file, the code and the object name, in that order. The derived key is printed first,
  // so a mismatch in the derivation can be told from one in the sealing; decrypt raises an error
  // if the tag doesn't fit.
  const std::string script =
      "import hashlib, json, sys\n"
      "from cryptography.hazmat.primitives.ciphers.aead import AESGCM\n"
      "w = json.load(open(sys.argv[1]))\n"
      "key = hashlib.pbkdf2_hmac('sha256', sys.argv[2].encode(), bytes(w['salt']), 600000, 32)\n"
      "sealed = bytes(w['sealed'])\n"
      "aad = ('pemrik pairing v1\\n' + sys.argv[3] + '\\n' + str(w['expires'])).encode()\n"
      "print(key.hex())\n"
      "print(AESGCM(key).decrypt(sealed[:12], sealed[12:], aad).hex())\n";
  const std::string script_file = (folder_.path() / "open.py").string();
  pemrik_core::testing::write_file(script_file, script);
  const std::string out = run("/usr/bin/python3 " + script_file + " " + file + " " + code + " " + object_name());
  // run() drops the last line feed, so the expected text has one only between the two values.
  EXPECT_EQ(out, hash::hex(ours->view()) + "\n" + hash::hex(cloud_key().view()));
  EXPECT_EQ(context(object_name(), invitation->expires),
            "pemrik pairing v1\n" + object_name() + "\n" + std::to_string(invitation->expires));
}

}  // namespace
}  // namespace pemrik_core::pairing
