/*
 * Checks how a web address is parsed, changed, resolved and judged fit to carry a secret, all
 * without a network. Most tests compare the parts or the full text() of a Url with the expected
 * spelling, so they also fix how addresses are normalised. Changes to a Url report success or
 * failure and must leave it untouched when they fail.
 */
#include "pemrik_core/net/url.hpp"

#include <gtest/gtest.h>

namespace pemrik_core::net {
namespace {

// A failed parse is recorded with its text and reason, and a stand-by address is returned so that
// the test can go on. The error is read only on failure, since gtest evaluates the streamed part
// only then.
Url url(std::string_view text) {
  auto parsed = Url::parse(text);
  EXPECT_TRUE(parsed) << text << ": " << parsed.error().message();
  return parsed ? *parsed : *Url::parse("http://invalid.test/");
}

TEST(Url, PartsAreReadAsTheConnectingParserSeesThem) {
  // The scheme is lowered to "https" while the host keeps its capitals, so code that compares
  // hosts has to allow for case.
  const Url address = url("HTTPS://user:pw@Example.com:8443/a/b?x=1&y=2#top");
  EXPECT_EQ(address.scheme(), "https");
  EXPECT_EQ(address.host(), "Example.com");
  EXPECT_EQ(address.port(), 8443);
  EXPECT_EQ(address.effective_port(), 8443);
  EXPECT_EQ(address.path(), "/a/b");
  EXPECT_EQ(address.query(), "x=1&y=2");
  EXPECT_EQ(address.fragment(), "top");
  EXPECT_EQ(address.user(), "user");
  EXPECT_EQ(address.password(), "pw");
  EXPECT_EQ(address.host_and_port(), "Example.com:8443");

  const Url plain = url("http://[::1]");
  EXPECT_EQ(plain.host(), "[::1]");
  // port() gives only a port that was written out, while effective_port() falls back to the
  // scheme's default, here 80. The empty path becomes "/", which also shows in text().
  EXPECT_EQ(plain.port(), std::nullopt);
  EXPECT_EQ(plain.effective_port(), 80);
  EXPECT_EQ(plain.path(), "/");
  EXPECT_EQ(plain.query(), std::nullopt);
  EXPECT_EQ(plain.text(), "http://[::1]/");
}

TEST(Url, MalformedAddressesAreRefusedWithTheirReason) {
  struct Case { std::string_view text; std::string message; };
  const std::vector<Case> cases = {
      {"example.com/a", "invalid web address: it has no scheme such as https://"},
      {"http://example.com:99999/", "invalid web address: the port isn't a number from 0 to 65535"},
      {"http://exa mple.com/", "invalid web address: the host is missing or malformed"},
      {"http://a.test/b c", "invalid web address: it isn't a complete web address"},
      {"http://", "invalid web address: the host is missing or malformed"},
      {"https://exampl%.com/", "invalid web address: the host is missing or malformed"},
      {"http://[::1/", "invalid web address: the IPv6 address is malformed"},
      {std::string_view("http://a.test/\0b", 16), "invalid web address: it holds a NUL character"},
      {"", "invalid web address: it has no scheme such as https://"},
  };
  for (const auto& c : cases) {
    auto parsed = Url::parse(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error().message(), c.message) << c.text;
    EXPECT_TRUE(parsed.error().is<error::Network>());
  }
}

TEST(Url, QueryPairsAreFormEncodedInOrder) {
  Url address = url("https://api.test/v1/list?a=1");
  // The pair is joined to the existing query with "&". Form encoding turns a space into "+" and
  // "~" into "%7E", but leaves "*" alone.
  ASSERT_TRUE(address.append_query("q", "from:me & you=1/2"));
  ASSERT_TRUE(address.append_query("page token", "~x*"));
  EXPECT_EQ(address.query(), "a=1&q=from%3Ame+%26+you%3D1%2F2&page+token=%7Ex*");
  // nullopt removes the query together with its question mark.
  ASSERT_TRUE(address.set_query(std::nullopt));
  EXPECT_EQ(address.text(), "https://api.test/v1/list");
  // A "+" in a value must become "%2B", or the receiver would read it as a space.
  EXPECT_EQ(form_body({{"grant_type", "refresh_token"}, {"refresh_token", "a+b/c"}}),
            "grant_type=refresh_token&refresh_token=a%2Bb%2Fc");
}

TEST(Url, ARefusedChangeLeavesTheAddressAsItWas) {
  Url address = url("https://s3.test:9000/");
  // Only the host changes; the port 9000 stays.
  ASSERT_TRUE(address.set_host("bucket.s3.test"));
  EXPECT_EQ(address.text(), "https://bucket.s3.test:9000/");
  EXPECT_FALSE(address.set_host("bad host"));
  EXPECT_FALSE(address.set_host(""));
  EXPECT_EQ(address.text(), "https://bucket.s3.test:9000/");
  // "%2F" must stay as written: decoded, it would split the key into two path segments, and
  // encoded again it would become "%252F".
  ASSERT_TRUE(address.set_path("/bucket/key%2Fone"));
  ASSERT_TRUE(address.set_query("prefix=pemrik%2Fab&list-type=2"));
  EXPECT_EQ(address.text(), "https://bucket.s3.test:9000/bucket/key%2Fone?prefix=pemrik%2Fab&list-type=2");
  // A "?" in a path or a "#" in a query would start the next part of the address, so both are
  // refused, as is a path without its leading slash.
  EXPECT_FALSE(address.set_path("/x?y=1"));
  EXPECT_FALSE(address.set_path("x"));
  EXPECT_FALSE(address.set_query("a#b"));
  EXPECT_EQ(address.path(), "/bucket/key%2Fone");
}

TEST(Url, ReferencesResolveAgainstTheAddress) {
  const Url base = url("https://a.test/dir/page?q=1");
  struct Case { std::string_view reference; std::string text; };
  // "other" replaces only the last segment, "page", and drops the base's query. "../up" climbs out
  // of /dir/, and "//b.test/c" keeps nothing but the scheme.
  const std::vector<Case> cases = {
      {"other", "https://a.test/dir/other"},
      {"../up", "https://a.test/up"},
      {"/root?x=2", "https://a.test/root?x=2"},
      {"//b.test/c", "https://b.test/c"},
      {"http://c.test:81/d", "http://c.test:81/d"},
  };
  for (const auto& c : cases) {
    auto target = base.resolve(c.reference);
    ASSERT_TRUE(target) << c.reference;
    EXPECT_EQ(target->text(), c.text) << c.reference;
  }
  EXPECT_EQ(base.text(), "https://a.test/dir/page?q=1");
}

TEST(Url, SecretsGoOnlyOverHttpsOrToThisComputer) {
  struct Case { std::string_view text; bool allowed; };
  const std::vector<Case> cases = {
      {"https://api.example.com/", true},
      {"HTTPS://API.EXAMPLE.COM/", true},
      {"https://127.0.0.1/", true},
      {"http://api.example.com/", false},
      {"http://127.0.0.1:8080/token", true},
      {"http://127.200.3.4/", true},
      {"http://127.1/", true},
      {"http://[::1]:9000/", true},
      {"http://[0:0::1]/", true},
      {"http://localhost:5000/", true},
      {"http://LOCALHOST/", true},
      {"http://localhost.example.com/", false},
      {"http://128.0.0.1/", false},
      {"http://10.0.0.1/", false},
      {"http://[::2]/", false},
      {"http://0x7f.0.0.1/", true},
      {"ftp://127.0.0.1/", false},
  };
  for (const auto& c : cases) {
    auto parsed = Url::parse(c.text);
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(may_receive_secret(*parsed), c.allowed) << c.text << " read as " << parsed->text();
  }
}

}  // namespace
}  // namespace pemrik_core::net
