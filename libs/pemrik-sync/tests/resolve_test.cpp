/*
 * Checks two decisions made before a service is contacted: which saved connections a typed name
 * means, and whether an address may be given the token of an API base. Both are tables over plain
 * values, with no network or files.
 */
#include "pemrik_sync/endpoints.hpp"
#include "pemrik_sync/resolve.hpp"

#include <gtest/gtest.h>

namespace pemrik_sync {
namespace {

using pemrik_core::config::Config;
using pemrik_core::config::Connection;

// Keeps the given order, which is also the order in which resolve returns several matches.
Config settings_with(std::vector<std::pair<std::string, std::string>> connections) {
  Config settings;
  for (auto& [provider, account] : connections) {
    Connection c;
    c.provider = provider;
    c.account = account;
    c.vault = "personal";
    settings.connection.push_back(c);
  }
  return settings;
}

TEST(Resolve, NamesMeanConnectionsByProviderAndAccount) {
  // The list holds one account under two providers in different case, an account named like its
  // provider, and an account with a colon in it.
  const Config settings = settings_with({{"google", "Ann@example.com"}, {"github", "ann@example.com"},
                                         {"google", "google"}, {"github", "a:b"}, {"slack", "team"}});
  // An empty error means the name must resolve to exactly these keys.
  struct Case { std::string name; std::vector<std::string> keys; std::string error; };
  const std::vector<Case> cases = {
      {"google:ANN@example.com", {"google:Ann@example.com"}, ""},
      {"ann@example.com", {"google:Ann@example.com", "github:ann@example.com"}, ""},
      {"google", {"google:google"}, ""},
      {"github:a:b", {"github:a:b"}, ""},  // everything after the first colon is the account
      {"GOOGLE:ann@example.com", {}, "GOOGLE:ann@example.com isn't connected"},
      {"google:bob", {}, "google:bob isn't connected"},
      {"bob", {}, "bob isn't connected"},
      {"slack:TEAM", {"slack:team"}, ""},
  };
  for (const auto& c : cases) {
    auto found = resolve(settings, c.name);
    if (c.error.empty()) {
      ASSERT_TRUE(found) << c.name << ": " << found.error().message();
      std::vector<std::string> keys;
      // Keys carry the account as it was saved, not as it was typed. Case is ignored for the
      // account but not for the provider.
      for (const auto& connection : *found) keys.push_back(connection.key());
      EXPECT_EQ(keys, c.keys) << c.name;
    } else {
      ASSERT_FALSE(found) << c.name;
      EXPECT_EQ(found.error().message(), c.error);
    }
  }
  // resolve accepts a name that fits two connections. resolve_one refuses it and lists both keys
  // to choose from.
  auto two = resolve_one(settings, "Ann@Example.com");
  ASSERT_FALSE(two);
  EXPECT_EQ(two.error().message(), "Ann@Example.com is connected more than once \u2014 say which one: "
                                   "google:Ann@example.com or github:ann@example.com");
}

TEST(UnderApi, TokensGoOnlyToTheBaseOriginAtOrBelowItsPath) {
  struct Case { std::string api; std::string url; bool passes; };
  const std::vector<Case> cases = {
      {"https://h.test/api", "https://h.test/api", true},
      {"https://h.test/api", "https://h.test/api/x?page=2", true},
      {"https://h.test/api/", "https://h.test/api/x", true},
      {"https://h.test/api", "https://h.test/apix", false},
      {"https://h.test/api", "https://h.test/api/../admin", false},
      {"https://h.test/api", "http://h.test/api/x", false},
      {"https://h.test/api", "https://other.test/api/x", false},
      {"https://h.test/api", "https://h.test:8443/api/x", false},
      {"https://h.test:443/api", "https://h.test/api/x", true},
      {"https://H.test", "https://h.test/anything", true},
      {"https://h.test/", "https://h.test/anything", true},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/v1/me", true},
      {"ftp://h.test", "ftp://h.test/x", false},
      {"not an address", "https://h.test/x", false},
      {"https://h.test", "also not one", false},
  };
  // Comparing text prefixes would not do: "/apix" starts with "/api", and "/api/../admin" really
  // leads to "/admin". Scheme, host and port must match as well, where port 443 equals none for
  // https and the host's case is ignored. An address that can't be parsed, or a scheme such as
  // ftp, gives false on either side.
  for (const auto& c : cases) EXPECT_EQ(under_api(c.api, c.url), c.passes) << c.api << " " << c.url;
}

}  // namespace
}  // namespace pemrik_sync
