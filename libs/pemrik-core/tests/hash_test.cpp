/*
 * Checks the digests, keyed digests, key derivation, text encodings and comparison against fixed
 * known answers. Where an answer can be reached in more than one way, as in one call or in pieces,
 * from memory or from a file, the ways are also held against each other.
 */
#include "pemrik_core/hash.hpp"

#include "pemrik_core_testing/temp_drive.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace pemrik_core::hash {
namespace {

using pemrik_core::testing::TempFolder;
using pemrik_core::testing::write_file;

TEST(Hash, DigestsGiveThePublishedVectors) {
  const std::string million(1'000'000, 'a');
  struct Case {
    std::string input, sha256, md5;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", "900150983cd24fb0d6963f7d28e17f72"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1", "8215ef0796a20bcaaae116d3876c664a"},
      {million, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0", "7707d6ae4e027c70eea2a935c2296f21"},
  };
  for (const auto& c : cases) {
    // Keeps a failure message short; otherwise the million letters would be printed whole.
    const std::string shown = c.input.substr(0, 8);
    EXPECT_EQ(sha256_hex(c.input), c.sha256) << shown;
    EXPECT_EQ(hex(sha256(c.input)), c.sha256) << shown;
    EXPECT_EQ(md5_hex(c.input), c.md5) << shown;
    // Fed in uneven pieces, the running digests end the same.
    Sha256 running;
    Md5 running_md5;
    // The pieces are 1, 4, 13, 40, 121 and so on, starting at 0, 1, 5, 18 and 58, so they do not
    // line up with the 64-byte blocks of either digest: the fifth piece begins inside the first
    // block and ends in the third. For the empty input the loop does not run, which checks a
    // digest that was never fed.
    for (std::size_t at = 0, piece = 1; at < c.input.size(); at += piece, piece = piece * 3 + 1) {
      // substr cuts the last piece at the end of the input, so piece may overshoot.
      running.update(std::string_view(c.input).substr(at, piece));
      running_md5.update(std::string_view(c.input).substr(at, piece));
    }
    EXPECT_EQ(running.hex(), c.sha256) << shown;
    EXPECT_EQ(running_md5.hex(), c.md5) << shown;
  }
}

TEST(Hash, HmacGivesTheRfc4231Vectors) {
  struct Case {
    std::string key, message, mac;
  } cases[] = {
      {std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      // A key longer than a block is hashed first.
      {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
  };
  for (const auto& c : cases) EXPECT_EQ(hex(hmac_sha256(c.key, c.message)), c.mac) << c.message;
}

TEST(Hash, Pbkdf2GivesThePublishedVectors) {
  // The PBKDF2-HMAC-SHA256 vectors of RFC 7914 section 11.
  struct Case {
    std::string secret, salt;
    int rounds;
    std::string key;
  } cases[] = {
      {"passwd", "salt", 1,
       "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
      {"Password", "NaCl", 80000,
       "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"},
  };
  for (const auto& c : cases) {
    // 64 bytes are two SHA-256 outputs, so the derivation has to go on to a second block and not
    // just fill the first.
    unsigned char out[64];
    ASSERT_TRUE(pbkdf2_sha256(c.secret, c.salt, c.rounds, out));
    // The key is raw bytes that may include zeros, so its length is passed along instead of being
    // looked for.
    EXPECT_EQ(hex({reinterpret_cast<const char*>(out), sizeof out}), c.key) << c.secret;
  }
}

TEST(Hash, TextFormsAreTheStandardOnes) {
  // RFC 4648 section 10, then every byte value.
  const std::pair<std::string_view, std::string_view> base64_cases[] = {
      {"", ""},         {"f", "Zg=="},        {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string_view("\xfb\xff\x00", 3), "+/8A"},
  };
  // The last case yields both + and /, and its explicit length keeps the zero byte at its end.
  for (auto [bytes, text] : base64_cases) EXPECT_EQ(base64(bytes), text) << text;
  // The 32 raw digest bytes are encoded, not their 64 hex digits, which gives 44 characters
  // including one "=".
  EXPECT_EQ(base64(sha256("")), "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");
  EXPECT_EQ(hex(std::string("\x00\x0f\xa0\xff", 4)), "000fa0ff");
  EXPECT_EQ(hex(""), "");
}

TEST(Hash, Fnv1aGivesThePublishedVectorsAndContinues) {
  struct Case {
    std::string_view input;
    std::uint64_t hash;
  } cases[] = {
      {"", 0xcbf29ce484222325ull},
      {"a", 0xaf63dc4c8601ec8cull},
      {"foobar", 0x85944171f73967e8ull},
      {std::string_view("\0", 1), 0xaf63bd4c8601b7dfull},
  };
  for (const auto& c : cases) EXPECT_EQ(fnv1a(c.input), c.hash) << c.input;
  // The second argument is the hash so far, so a long input can be hashed part by part. Hashing
  // nothing gives the starting value, as the first case shows.
  EXPECT_EQ(fnv1a("bar", fnv1a("foo")), fnv1a("foobar"));
  EXPECT_EQ(fnv1a_hex("a"), "af63dc4c8601ec8c");
  EXPECT_EQ(fnv1a_hex(""), "cbf29ce484222325");
}

TEST(Hash, SecretsCompareByContentAndLength) {
  EXPECT_TRUE(same("", ""));
  EXPECT_TRUE(same("pmk_abc", "pmk_abc"));
  EXPECT_FALSE(same("pmk_abc", "pmk_abd"));
  EXPECT_FALSE(same("pmk_abc", "pmk_ab"));
  // The views differ only after a zero byte, so a comparison that stopped there would call them
  // equal.
  EXPECT_FALSE(same(std::string_view("a\0b", 3), std::string_view("a\0c", 3)));
}

TEST(Hash, FileDigestIsTheDigestOfTheWholeFile) {
  TempFolder folder;
  write_file(folder.path() / "empty", "");
  EXPECT_EQ(*file_sha256(folder.path() / "empty"), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // Longer than several read pieces, and not a multiple of one.
  std::string big(4 * 1024 * 1024 + 12345, '\0');
  // The content repeats every 251 bytes, an odd length, so read pieces of a power of two each
  // start at a different point of the pattern and a piece lost or read twice changes the digest.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 % 251);
  write_file(folder.path() / "big", big);
  EXPECT_EQ(*file_sha256(folder.path() / "big"), sha256_hex(big));
  // An open file is read from where it stands.
  const int fd = ::open((folder.path() / "big").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::lseek(fd, 100, SEEK_SET), 100);
  // The first 100 bytes are skipped, since the digest starts at the current offset. The descriptor
  // still belongs to the test, which closes it afterwards.
  EXPECT_EQ(*file_sha256(fd), sha256_hex(std::string_view(big).substr(100)));
  ::close(fd);
  auto missing = file_sha256(folder.path() / "missing");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is<error::Io>());
}

}  // namespace
}  // namespace pemrik_core::hash
