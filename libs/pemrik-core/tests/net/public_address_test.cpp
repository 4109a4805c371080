/*
 * Checks the rule for what counts as a public address at three levels: the text of an IP address,
 * a parsed link, and a request sent with public_only set. The last level uses a real loopback
 * server, which must receive nothing from the fenced requests and must answer an open one.
 */
#include "pemrik_core/net/public_address.hpp"

#include "pemrik_core/net/http.hpp"

#include "pemrik_core_testing/loopback_server.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace pemrik_core::net {
namespace {

using namespace std::chrono_literals;

TEST(PublicAddress, OnlyPublicAddressesArePublic) {
  struct Case { std::string_view address; bool is_public; };
  const Case cases[] = {
      {"8.8.8.8", true},           {"100.63.255.255", true},  {"100.128.0.0", true},      {"2606:4700::1111", true},
      {"0.0.0.0", false},          {"10.1.2.3", false},       {"100.64.0.0", false},      {"127.0.0.1", false},
      {"169.254.1.1", false},      {"172.16.0.1", false},     {"192.0.2.1", false},       {"192.168.1.20", false},
      {"198.18.0.1", false},       {"198.51.100.7", false},   {"203.0.113.9", false},     {"224.0.0.1", false},
      {"255.255.255.255", false},  {"::", false},             {"::1", false},             {"fc00::1", false},
      {"fe80::1", false},          {"ff02::1", false},        {"::ffff:10.0.0.1", false}, {"::ffff:8.8.8.8", true},
      {"::10.0.0.1", false},       {"::8.8.8.8", false},      // IPv4-compatible: never
      {"64:ff9b::7f00:1", false},  {"64:ff9b::808:808", true},  // NAT64 judged by its IPv4
      {"2002:7f00:1::", false},    {"2002:808:808::", true},    // 6to4 likewise
      {"2001:db8::1", false},      {"3fff::1", false},        {"2001:0::1", false},       {"fec0::1", false},
      {"not an address", false},
  };
  for (const auto& c : cases) EXPECT_EQ(public_ip(c.address), c.is_public) << c.address;
}

TEST(PublicAddress, LinksLookPublicOnlyAsPublicHttps) {
  // The add-file tool's own table covers the usual links; these are the forms a parsed
  // address takes: a host in capitals with the root's dot, bracketed IPv6, a local name.
  EXPECT_TRUE(looks_public(*Url::parse("https://FILES.example.com.:8443/a")));
  // Url::host() keeps the brackets of an IPv6 host, so they must not stop the address inside from
  // being judged.
  EXPECT_TRUE(looks_public(*Url::parse("https://[2606:4700::1111]/a")));
  EXPECT_FALSE(looks_public(*Url::parse("https://[fe80::1]/a")));
  EXPECT_FALSE(looks_public(*Url::parse("https://APP.LOCALHOST./a")));
  // The address itself is public; the plain http scheme alone makes the answer false.
  EXPECT_FALSE(looks_public(*Url::parse("http://8.8.8.8/a")));
}

TEST(PublicAddress, AFencedRequestNeverReachesThisComputer) {
  testing::LoopbackServer server([](testing::Exchange& exchange) { exchange.respond(200, "private"); });
  Settings settings;
  settings.limits = {.connect = 2s, .between_reads = 2s, .overall = 5s};
  const Client client(settings);
  // The links reach the same server by plain http, by https and by name, so neither the scheme nor
  // a host name may get past the fence.
  for (const auto& link : {server.url("/a"), "https://127.0.0.1:" + std::to_string(server.port()) + "/a",
                           "https://localhost:" + std::to_string(server.port()) + "/a"}) {
    Request request(*Url::parse(link));
    request.public_only = true;
    auto answer = client.send(request);
    ASSERT_FALSE(answer) << link;
    const auto* network = answer.error().get_if<error::Network>();
    ASSERT_TRUE(network) << answer.error().debug();
    EXPECT_EQ(network->kind, error::NetworkFailure::Refused) << link;
    // Refused also covers other causes, such as an unsupported scheme, so the detail is compared
    // to show that the fence was the reason.
    EXPECT_EQ(network->detail, kNotPublic) << link;
  }
  // This also rules out a request that was sent and then reported as refused. The open request
  // below shows that the server was answering all along.
  EXPECT_TRUE(server.received().empty());
  // The same client reaches it when the request is not fenced.
  auto open = client.send(Request(*Url::parse(server.url("/a"))));
  ASSERT_TRUE(open) << open.error().message();
  EXPECT_EQ(open->body, "private");
}

}  // namespace
}  // namespace pemrik_core::net
