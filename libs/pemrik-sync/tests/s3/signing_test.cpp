#include "pemrik_sync/s3/signing.hpp"

#include "pemrik_sync/s3/s3.hpp"
#include "pemrik_core/hash.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <unistd.h>

namespace pemrik_sync::s3 {
namespace {

namespace net = pemrik_core::net;
using namespace std::chrono_literals;

constexpr std::string_view kAccessKey = "AKIAIOSFODNN7EXAMPLE";
constexpr std::string_view kSecret = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";
constexpr std::string_view kDrive = "0123456789abcdef0123456789ABCDEF";
// 2013-05-24T00:00:00Z
const auto kExampleTime = std::chrono::system_clock::time_point(std::chrono::seconds(1369353600));

S3 store(std::string endpoint, pemrik_core::config::StorageAddressing addressing, std::string bucket = "examplebucket") {
  pemrik_core::config::StorageSettings settings;
  settings.endpoint = std::move(endpoint);
  settings.region = "us-east-1";
  settings.bucket = std::move(bucket);
  settings.addressing = addressing;
  auto made = S3::create(settings, {std::string(kAccessKey), std::string(kSecret)}, kDrive);
  EXPECT_TRUE(made) << made.error().message();
  return std::move(*made);
}

Signature sign(std::string_view method, const net::Url& url, std::string_view body = {}) {
  return authorization({method, &url, body, "us-east-1", kAccessKey, kSecret, kExampleTime});
}

std::string header(const Signature& signature, std::string_view name) {
  for (const auto& h : signature.headers)
    if (h.name == name) return h.value;
  return {};
}

TEST(Signing, MatchesAwsPublishedExamplesOfBucketRequests) {
  S3 bucket = store("https://s3.amazonaws.com", pemrik_core::config::StorageAddressing::VirtualHost);
  struct Case {
    Query query;
    std::string canonical_sha;
    std::string signature;
  } cases[] = {
      {{{"lifecycle", ""}}, "9766c798316ff2757b517bc739a67f6213b4ab36dd5da2f94eaebf79c77395ca",
       "fea454ca298b7da1c68078a5d1bdbfbbe0d65c699e0f91ac7a200a0136783543"},
      {{{"prefix", "J"}, {"max-keys", "2"}}, "df57d21db20da04d7fa30298dd4488ba3a2b47ca3a489c74750e0f1e7df1b9b7",
       "34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7"},
  };
  for (const auto& c : cases) {
    auto url = bucket.url(std::nullopt, c.query);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->host(), "examplebucket.s3.amazonaws.com");
    auto signature = sign("GET", *url);
    EXPECT_EQ(pemrik_core::hash::sha256_hex(signature.canonical_request), c.canonical_sha) << signature.canonical_request;
    EXPECT_EQ(signature.signature, c.signature);
    EXPECT_EQ(header(signature, "authorization"),
              "AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request,"
              "SignedHeaders=host;x-amz-content-sha256;x-amz-date,Signature=" + c.signature);
    EXPECT_TRUE(signature.headers.back().secret);
  }
}

// botocore's Authorization header for the same request, its headers signed as ours are.
std::string botocore(std::string_view method, const net::Url& url, const Signature& ours, std::string_view body) {
  nlohmann::json headers = nlohmann::json::object();
  for (const auto& h : ours.headers)
    if (h.name != "authorization" && h.name != "x-amz-content-sha256" && h.name != "x-amz-date") headers[h.name] = h.value;
  nlohmann::json input = {{"method", method}, {"url", url.text()}, {"headers", headers},
                          {"body_hex", pemrik_core::hash::hex(body)}, {"time", "20130524T000000Z"}, {"region", "us-east-1"},
                          {"access_key", kAccessKey}, {"secret", kSecret}};
  char name[] = "/tmp/s3-sign-XXXXXX";
  const int fd = ::mkstemp(name);
  if (fd < 0) return {};
  ::close(fd);
  std::ofstream(name) << input.dump();
  const std::string command =
      std::string("/usr/bin/python3 ") + PEMRIK_SYNC_SOURCE + "/tests/scripts/s3_sign.py < " + name;
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[512];
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, got);
    ::pclose(pipe);
  }
  std::remove(name);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST(Signing, AgreesWithBotocoreOnEveryRequestShapeTheStoreSends) {
  using pemrik_core::config::StorageAddressing;
  S3 virtual_host = store("https://s3.amazonaws.com", StorageAddressing::VirtualHost);
  S3 with_port = store("http://localhost:4569", StorageAddressing::Path, "pemrik-test");
  const std::string name(64, 'a');
  struct Case {
    std::string what;
    S3* bucket;
    std::string method;
    std::optional<std::string> key;
    Query query;
    std::string body;
    bool checksum;
  } cases[] = {
      {"whole-object PUT", &virtual_host, "PUT", name, {}, "sealed bytes", true},
      {"part PUT", &virtual_host, "PUT", name, {{"partNumber", "2"}, {"uploadId", "up/1+x="}}, "part", false},
      {"start of an upload", &virtual_host, "POST", name, {{"uploads", ""}}, "", false},
      {"completion", &virtual_host, "POST", name, {{"uploadId", "abc"}}, "<CompleteMultipartUpload/>", false},
      {"DELETE", &virtual_host, "DELETE", name, {}, "", false},
      {"continuation token with / + =", &virtual_host, "GET", std::nullopt,
       {{"list-type", "2"}, {"prefix", "pemrik/x/"}, {"continuation-token", "a/b+c=="}}, "", false},
      {"host with a port", &with_port, "GET", name, {}, "", false},
  };
  for (const auto& c : cases) {
    auto url = c.bucket->url(c.key, c.query);
    ASSERT_TRUE(url) << c.what;
    auto ours = sign(c.method, *url, c.body);
    EXPECT_EQ(!header(ours, "x-amz-checksum-sha256").empty(), c.checksum) << c.what;
    EXPECT_EQ(header(ours, "authorization"), botocore(c.method, *url, ours, c.body)) << c.what;
  }
  auto url = with_port.url(name, {});
  EXPECT_EQ(header(sign("GET", *url), "host"), "localhost:4569");
}

TEST(Encode, KeepsUnreservedBytesAndWritesTheRestAsUppercasePercent) {
  struct Case {
    std::string text, encoded;
  } cases[] = {
      {"AZaz09-._~", "AZaz09-._~"}, {"a/b", "a%2Fb"}, {"a b", "a%20b"}, {"+=&", "%2B%3D%26"},
      {"é", "%C3%A9"}, {"", ""}, {std::string("\0\xff", 2), "%00%FF"},
  };
  for (const auto& c : cases) EXPECT_EQ(encode(c.text), c.encoded) << c.text;
}

TEST(Dates, GiveTheStandardForm) {
  EXPECT_EQ(amz_date(kExampleTime + 3h + 4min + 5s), "20130524T030405Z");
}

}  // namespace
}  // namespace pemrik_sync::s3
