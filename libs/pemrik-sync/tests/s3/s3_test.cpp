/*
 * Checks the parts of the S3 store that can be judged from their return values: creating a store,
 * building object addresses, accepting an upload receipt, choosing a part size, reading a retry
 * delay, and turning credentials into JSON and back. Most tests run a table of cases through one
 * loop, and the first field of a row or its input is printed when the row fails. Calls that can
 * fail return either a value or an error, and the error's message is compared with a named
 * constant. The tests share nothing but the drive id constant and the settings helper, so they can
 * run in any order.
 */
#include "pemrik_sync/s3/s3.hpp"

#include "pemrik_sync/s3/signing.hpp"
#include "pemrik_core/hash.hpp"

#include <gtest/gtest.h>

namespace pemrik_sync::s3 {
namespace {

using pemrik_core::config::StorageAddressing;
using pemrik_core::config::StorageSettings;

// 32 hexadecimal digits, the length a drive id must have: the first table refuses 31 and 33
// digits.
constexpr std::string_view kDrive = "0123456789abcdef0123456789abcdef";

// The defaults are values that S3::create accepts, so a row can spoil one setting and be sure that
// this setting caused the refusal.
StorageSettings settings(std::string endpoint, std::string bucket = "pemrik-test",
                         StorageAddressing addressing = StorageAddressing::Path, std::string region = "us-east-1") {
  StorageSettings value;
  value.endpoint = std::move(endpoint);
  value.bucket = std::move(bucket);
  value.addressing = addressing;
  value.region = std::move(region);
  return value;
}

TEST(S3Create, ChecksTheDriveIdAddressBucketAndKeysInOrder) {
  const Credentials good{"AKIA.key_1-x", "any secret"};
  struct Case {
    std::string what;
    StorageSettings settings;
    Credentials credentials;
    std::string drive;
    // Compared as a whole with the error message, so a row also fails when the refusal comes for
    // another reason than the expected one.
    std::string sentence;  // empty: accepted
  } cases[] = {
      {"uppercase drive id", settings("https://s3.example.com"), good, "0123456789ABCDEF0123456789ABCDEF", ""},
      {"31 digits", settings("nonsense"), good, std::string(31, 'a'), std::string(kBadDriveId)},
      {"33 digits", settings("https://s3.example.com"), good, std::string(33, 'a'), std::string(kBadDriveId)},
      {"a g", settings("https://s3.example.com"), good, std::string(31, 'a') + "g", std::string(kBadDriveId)},
      {"not an address", settings("s3 example"), good, std::string(kDrive), std::string(kIncompleteAddress)},
      {"http localhost with a port", settings("http://localhost:4569"), good, std::string(kDrive), ""},
      {"http 127.0.0.1 with a port", settings("http://127.0.0.1:9000"), good, std::string(kDrive), ""},
      {"http [::1]", settings("http://[::1]:9000"), good, std::string(kDrive), ""},
      {"http elsewhere", settings("http://s3.example.com"), good, std::string(kDrive), std::string(kBadAddress)},
      {"a path", settings("https://s3.example.com/bucket"), good, std::string(kDrive), std::string(kBadAddress)},
      {"a user", settings("https://me@s3.example.com"), good, std::string(kDrive), std::string(kBadAddress)},
      {"a password", settings("https://me:pw@s3.example.com"), good, std::string(kDrive), std::string(kBadAddress)},
      {"a query", settings("https://s3.example.com/?a=b"), good, std::string(kDrive), std::string(kBadAddress)},
      {"a fragment", settings("https://s3.example.com/#a"), good, std::string(kDrive), std::string(kBadAddress)},
      {"ftp", settings("ftp://s3.example.com"), good, std::string(kDrive), std::string(kBadAddress)},
      {"one-letter bucket", settings("https://s3.example.com", "a"), good, std::string(kDrive), ""},
      {"63-letter bucket", settings("https://s3.example.com", std::string(63, 'b')), good, std::string(kDrive), ""},
      {"64-letter bucket", settings("https://s3.example.com", std::string(64, 'b')), good, std::string(kDrive),
       std::string(kBadSettings)},
      {"bucket starting with -", settings("https://s3.example.com", "-a"), good, std::string(kDrive),
       std::string(kBadSettings)},
      {"bucket ending with .", settings("https://s3.example.com", "a."), good, std::string(kDrive),
       std::string(kBadSettings)},
      {"bucket with ..", settings("https://s3.example.com", "a..b"), good, std::string(kDrive),
       std::string(kBadSettings)},
      {"uppercase bucket", settings("https://s3.example.com", "Abc"), good, std::string(kDrive),
       std::string(kBadSettings)},
      {"empty region", settings("https://s3.example.com", "abc", StorageAddressing::Path, ""), good,
       std::string(kDrive), std::string(kBadSettings)},
      {"region with _", settings("https://s3.example.com", "abc", StorageAddressing::Path, "eu_west"), good,
       std::string(kDrive), std::string(kBadSettings)},
      {"access key with /", settings("https://s3.example.com"), {"a/b", "s"}, std::string(kDrive),
       std::string(kBadSettings)},
      {"empty access key", settings("https://s3.example.com"), {"", "s"}, std::string(kDrive),
       std::string(kBadSettings)},
      {"empty secret", settings("https://s3.example.com"), {"key", ""}, std::string(kDrive), std::string(kBadSettings)},
      {"virtual host before an IPv6 address", settings("http://[::1]:9000", "abc", StorageAddressing::VirtualHost),
       good, std::string(kDrive), std::string(kNoBucketHost)},
  };
  for (const auto& c : cases) {
    auto made = S3::create(c.settings, c.credentials, c.drive);
    if (c.sentence.empty()) {
      // ASSERT rather than EXPECT, because the next line reads the store, which exists only on
      // success.
      ASSERT_TRUE(made) << c.what << ": " << made.error().message();
      // The drive id goes into the prefix exactly as given: the uppercase id is accepted and is
      // not turned into lower case.
      EXPECT_EQ(made->prefix(), "pemrik/" + c.drive + "/") << c.what;
    } else {
      ASSERT_FALSE(made) << c.what;
      EXPECT_EQ(made.error().message(), c.sentence) << c.what;
    }
  }
}

// Query pairs are sorted by name and then by value, in byte order: a=2, a=1, A=3 becomes
// A=3&a=1&a=2, since 'A' (65) sorts before 'a' (97). In a value, a slash becomes %2F and a space
// %20, not a plus sign. A pair without a value keeps its equals sign.
TEST(S3Url, PutsTheObjectBelowTheDrivePrefixAndSortsTheEncodedQuery) {
  auto path = S3::create(settings("https://s3.example.com"), {"key", "secret"}, kDrive);
  auto host = S3::create(settings("http://localhost:4569", "pemrik-test", StorageAddressing::VirtualHost),
                         {"key", "secret"}, kDrive);
  ASSERT_TRUE(path && host);
  // 64 hexadecimal digits in mixed case, the accepted length for an object name. The expected
  // addresses contain it unchanged, so its case must survive.
  const std::string name = std::string(32, 'A') + std::string(32, 'f');
  struct Case {
    std::string what;
    // Points into path or host above, which must outlive the table.
    const S3* store;
    // Without a key the address is that of the bucket itself and leaves out the drive prefix;
    // listings are addressed this way.
    std::optional<std::string> key;
    Query query;
    std::string url;  // or the sentence
  } cases[] = {
      {"object, path addressing", &*path, name, {},
       "https://s3.example.com/pemrik-test/pemrik/" + std::string(kDrive) + "/" + name},
      {"object, virtual host", &*host, name, {},
       "http://pemrik-test.localhost:4569/pemrik/" + std::string(kDrive) + "/" + name},
      {"bucket only", &*path, std::nullopt, {}, "https://s3.example.com/pemrik-test/"},
      {"listing pairs", &*path, std::nullopt, {{"prefix", "pemrik/x y/"}, {"list-type", "2"}},
       "https://s3.example.com/pemrik-test/?list-type=2&prefix=pemrik%2Fx%20y%2F"},
      {"same name sorted by value", &*path, std::nullopt, {{"a", "2"}, {"a", "1"}, {"A", "3"}},
       "https://s3.example.com/pemrik-test/?A=3&a=1&a=2"},
      {"empty value", &*host, name, {{"uploads", ""}},
       "http://pemrik-test.localhost:4569/pemrik/" + std::string(kDrive) + "/" + name + "?uploads="},
      {"63-digit key", &*path, std::string(63, 'a'), {}, std::string(pemrik_core::location::kInvalidObjectName)},
      {"key with a slash", &*path, std::string(63, 'a') + "/", {},
       std::string(pemrik_core::location::kInvalidObjectName)},
  };
  for (const auto& c : cases) {
    auto url = c.store->url(c.key, c.query);
    // One comparison serves both outcomes: the address on success, the error message on failure.
    EXPECT_EQ(url ? url->text() : url.error().message(), c.url) << c.what;
  }
}

// A SHA-256 checksum header decides alone when it is present: the row with a wrong checksum fails
// although its ETag is right. Without that header the ETag must be the MD5 of the bytes, bare or
// in a full pair of quotes, in either letter case. The form with "-2" at the end is no plain MD5
// and does not count, and a reply with neither header confirms nothing.
TEST(VerifyReceipt, TrustsTheChecksumBeforeTheEtag) {
  const std::string bytes = "sealed piece";
  const std::string md5 = pemrik_core::hash::md5_hex(bytes);
  std::string upper = md5;
  // toupper is undefined for negative values, hence the step through unsigned char.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string what;
    // The rows spell the header both ETag and etag, so the lookup must ignore the case of names.
    std::vector<std::pair<std::string, std::string>> headers;
    bool accepted;
  } cases[] = {
      {"uppercase MD5 in quotes", {{"ETag", "\"" + upper + "\""}}, true},
      {"bare MD5", {{"etag", md5}}, true},
      {"checksum", {{"x-amz-checksum-sha256", pemrik_core::hash::base64(pemrik_core::hash::sha256(bytes))}}, true},
      {"wrong checksum, right ETag", {{"x-amz-checksum-sha256", pemrik_core::hash::base64(pemrik_core::hash::sha256("other"))}, {"ETag", md5}}, false},
      {"multipart-style ETag", {{"ETag", "\"" + md5 + "-2\""}}, false},
      {"one quote only", {{"ETag", "\"" + md5}}, false},
      {"neither", {{"Content-Length", "0"}}, false},
  };
  for (const auto& c : cases) {
    pemrik_core::net::Headers headers{c.headers};
    auto checked = verify_receipt(headers, bytes);
    EXPECT_EQ(checked.has_value(), c.accepted) << c.what;
    if (!checked) {
      EXPECT_EQ(checked.error().message(), kChecksumUnconfirmed) << c.what;
    }
  }
}

// The size stays at 8 MiB until that would need more than 10,000 parts, then grows to the total
// divided by 10,000, rounded up.
TEST(Sizes, PartsStayAtOrUnderTenThousand) {
  constexpr std::uint64_t MiB = std::uint64_t{1} << 20;
  EXPECT_EQ(part_size(64 * MiB + 1), 8 * MiB);
  // 80,000 / 8 is exactly 10,000 parts, the last total for which 8 MiB is enough.
  EXPECT_EQ(part_size(80'000 * MiB), 8 * MiB);
  EXPECT_EQ(part_size(100'000 * MiB), 10 * MiB);
  // One byte more than 10,000 parts of 10 MiB can hold, so each part must grow by a byte.
  EXPECT_EQ(part_size(100'000 * MiB + 1), 10 * MiB + 1);
}

// Digits with an optional plus sign are read; all else, dates and leading spaces included, gives
// 0. The largest 64-bit number is still read, and one more gives 0 instead of wrapping round.
TEST(RetryAfter, ReadsOnlyWholeSeconds) {
  struct Case {
    std::string value;
    std::uint64_t seconds;
  } cases[] = {{"2", 2}, {"+30", 30}, {"30", 30}, {"", 0}, {"+", 0}, {"1.5", 0}, {"-1", 0},
               {"Wed, 21 Oct 2015 07:28:00 GMT", 0}, {"18446744073709551615", UINT64_MAX},
               {"18446744073709551616", 0}, {" 2", 0}};
  for (const auto& c : cases) EXPECT_EQ(retry_after_seconds(c.value), c.seconds) << c.value;
}

TEST(Credentials, RoundTripAndRefuseMissingOrRepeatedKeys) {
  EXPECT_EQ(to_json({"AK", "s\"e"}), R"({"access_key":"AK","secret":"s\"e"})");
  // The keys may come in either order, and an unknown key is ignored.
  auto read = credentials_from_json(R"({"secret":"S","access_key":"A","other":1})");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->access_key, "A");
  EXPECT_EQ(read->secret, "S");
  // In turn: a missing secret, a repeated secret, JSON that is not an object, and JSON that is cut
  // off. The repeat has to be refused explicitly, as many JSON readers quietly keep one of the two
  // values.
  for (const char* bad : {R"({"access_key":"A"})", R"({"access_key":"A","secret":"S","secret":"T"})", "[]", "{"})
    EXPECT_FALSE(credentials_from_json(bad)) << bad;
}

}  // namespace
}  // namespace pemrik_sync::s3
