/*
 * Exercises one-time upload links on a temporary drive, then the addresses such links are built
 * from. upload_link writes a record under .pemrik/uploads, and take_upload or claim_upload trades
 * the token at the end of the link for that record, once. The store is keyed by the token's
 * SHA-256 digest, so a test must work out the digest to find the file. Age is measured on a clock
 * the tests can pin, which lets expiry be checked without waiting.
 */
#include "pemrik_mcp/files/uploads.hpp"
#include "pemrik_mcp/files/web_address.hpp"
#include "pemrik_mcp/http/keys.hpp"

#include "../http/drive_fixture.hpp"
#include "pemrik_core/hash.hpp"

#include <gmock/gmock.h>

#include <sys/stat.h>

#include <thread>

namespace pemrik_mcp::files {
namespace {

struct Uploads : http::testing::DriveFixture {
  // The setter takes no drive, so a pinned time would carry over into later tests of the same
  // process; nullopt lets the clock run again.
  void TearDown() override {
    set_upload_clock_for_tests(std::nullopt);
    DriveFixture::TearDown();
  }
  std::filesystem::path store() const { return root / ".pemrik" / "uploads"; }
  // A link ending in "/upload/pmu_ab" gives "pmu_ab". Without a slash rfind returns npos, npos + 1
  // wraps to 0 and the whole text comes back.
  static std::string token_of(const std::string& link) { return link.substr(link.rfind('/') + 1); }
};

TEST_F(Uploads, LinksAreStoredPrivatelyUnderTheTokensDigest) {
  // The base ends in two slashes while the pattern below allows one before "upload", so trailing
  // slashes have to be trimmed.
  auto link = upload_link(root, "https://t.example//", "claude", "a.pdf", std::string("/personal/docs"));
  ASSERT_TRUE(link.has_value());
  EXPECT_THAT(*link, ::testing::MatchesRegex("https://t\\.example/upload/pmu_[0-9a-f]{64}"));
  const auto token = token_of(*link);
  const auto file = store() / (pemrik_core::hash::sha256_hex(token) + ".json");
  ASSERT_TRUE(std::filesystem::exists(file));
  struct stat info{};
  ::stat(store().c_str(), &info);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ::stat(file.c_str(), &info);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // Skips "pmu_" and looks for the 64 hex digits alone, so a name that held the bare token without
  // its prefix would be caught too.
  for (const auto& entry : std::filesystem::directory_iterator(store()))
    EXPECT_EQ(entry.path().string().find(token.substr(4)), std::string::npos);

  auto record = take_upload(root, token);
  ASSERT_TRUE(record.has_value());
  // The clock isn't pinned here, so the time is copied from the record itself and only the other
  // three fields are really compared.
  EXPECT_EQ(*record, (Pending{"claude", "a.pdf", std::string("/personal/docs"), record->made}));
  EXPECT_EQ(take_upload(root, token), std::nullopt);
}

TEST_F(Uploads, MalformedTokensDoNotReachTheStore) {
  const auto token = token_of(*upload_link(root, "http://x", "claude", "a.pdf", std::nullopt));
  std::string upper = token;
  // Starts after the four prefix characters, which must stay in small letters. The cast matters
  // because toupper is undefined for negative char values.
  for (std::size_t i = 4; i < upper.size(); ++i) upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[i])));
  // A token is 4 + 64 = 68 characters. These are one short, one long, one with another prefix, and
  // one of the right length whose last digit isn't hex.
  for (const auto& bad : {token.substr(0, 67), token + "0", "pmk_" + token.substr(4), token.substr(0, 67) + "g"})
    EXPECT_EQ(take_upload(root, bad), std::nullopt) << bad;
  EXPECT_TRUE(take_upload(root, upper).has_value());  // hex digits in capitals are the same token
}

TEST_F(Uploads, LifetimeAndSweep) {
  set_upload_clock_for_tests(1'000'000);
  const auto early = token_of(*upload_link(root, "http://x", "claude", "a.pdf", std::nullopt));
  const auto late = token_of(*upload_link(root, "http://x", "claude", "b.pdf", std::nullopt));
  set_upload_clock_for_tests(1'000'899);
  // Age 899 is still accepted and age 900 is refused, so the lifetime's end is exclusive.
  EXPECT_TRUE(take_upload(root, early).has_value());
  set_upload_clock_for_tests(1'000'900);
  EXPECT_EQ(take_upload(root, late), std::nullopt);
  // The first take used up its record; the refused take must have deleted the expired one as well.
  EXPECT_TRUE(std::filesystem::is_empty(store()));

  // The next link sweeps damaged and old records and keeps young ones.
  std::ofstream(store() / "junk.json") << "not json";
  // Valid JSON, but without "made" its age can't be told, so it counts as damaged.
  std::ofstream(store() / "nomade.json") << R"({"client":"c","name":"n"})";
  // The clock still stands at 1'000'900, so this record is 600 old and stays, while the next one
  // is exactly 900 old and goes.
  std::ofstream(store() / "young.json") << pending_json({"c", "n", std::nullopt, 1'000'300});
  std::ofstream(store() / "old.json") << pending_json({"c", "n", std::nullopt, 1'000'000});
  ASSERT_TRUE(upload_link(root, "http://x", "claude", "c.pdf", std::nullopt));
  EXPECT_FALSE(std::filesystem::exists(store() / "junk.json"));
  EXPECT_FALSE(std::filesystem::exists(store() / "nomade.json"));
  EXPECT_FALSE(std::filesystem::exists(store() / "old.json"));
  EXPECT_TRUE(std::filesystem::exists(store() / "young.json"));
}

TEST_F(Uploads, RecordsReadBackWithOrWithoutFolder) {
  EXPECT_EQ(pending_json({"c", "n", std::nullopt, 5}), R"({"client":"c","name":"n","folder":null,"made":5})");
  // Key order and unknown keys don't matter, and a missing folder reads the same as null.
  EXPECT_EQ(read_pending(R"({"made":5,"name":"n","client":"c","extra":1})"), (Pending{"c", "n", std::nullopt, 5}));
  EXPECT_EQ(read_pending(R"({"made":5,"name":"n","client":"c","folder":"/f"})"), (Pending{"c", "n", "/f", 5}));
  // A time written as text is refused, not converted.
  EXPECT_EQ(read_pending(R"({"made":"5","name":"n","client":"c"})"), std::nullopt);
}

TEST_F(Uploads, OnlyOneOfManyRequestsClaimsAToken) {
  // A race may not show in a single round, so it is run twenty times with a fresh token.
  for (int round = 0; round < 20; ++round) {
    const auto token = token_of(*upload_link(root, "http://x", "claude", "a.pdf", std::nullopt));
    std::atomic<int> claimed{0};
    std::vector<std::thread> racers;
    for (int i = 0; i < 4; ++i)
      racers.emplace_back([&] {
        // The claim ends with this if statement, so the expected 1 also covers a racer that starts
        // after the winner has let go.
        if (auto claim = claim_upload(root, token)) ++claimed;
      });
    // Joining comes before the count is read, and before the vector goes: destroying a thread that
    // is still joinable ends the process.
    for (auto& racer : racers) racer.join();
    EXPECT_EQ(claimed.load(), 1);
  }
}

TEST(WebAddress, BaseFromTheRequest) {
  struct Case {
    std::optional<std::string_view> host, proto;
    std::optional<std::string> base;
  };
  // Only the exact text "https" selects https; capitals, a list or nothing at all give http.
  // Blanks around the host are trimmed, but user info, a path, a control character or an empty
  // host leave no base, and a protocol without a host isn't enough.
  for (const auto& c : std::vector<Case>{
           {"127.0.0.1:8080", std::nullopt, "http://127.0.0.1:8080"},
           {"127.0.0.1:8080", "https", "https://127.0.0.1:8080"},
           {" t.example ", "http", "http://t.example"},
           {"t.example", "HTTPS", "http://t.example"},
           {"t.example", "https,http", "http://t.example"},
           {"user@t.example", std::nullopt, std::nullopt},
           {"t.example/x", std::nullopt, std::nullopt},
           {"   ", std::nullopt, std::nullopt},
           {"t.ex\x7f", std::nullopt, std::nullopt},
           {std::nullopt, "https", std::nullopt},
       })
    EXPECT_EQ(base_url(c.host, c.proto), c.base) << c.host.value_or("(none)");
}

TEST_F(Uploads, StoredWebAddressMustBeHttps) {
  set_web_address(root, std::nullopt);  // nothing to clear: no report
  set_web_address(root, std::string("https://t.example"));
  EXPECT_EQ(web_address(root), "https://t.example");
  std::ifstream stored(root / ".pemrik" / "web.json");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stored), {}), R"({"url":"https://t.example"})");
  // A plain http address must not leave the earlier https one readable.
  set_web_address(root, std::string("http://t.example"));
  EXPECT_EQ(web_address(root), std::nullopt);
  set_web_address(root, std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(root / ".pemrik" / "web.json"));
}

}  // namespace
}  // namespace pemrik_mcp::files
