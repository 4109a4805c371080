/*
 * Builds the signed headers for one bucket request attempt. The method, the URL's path and query,
 * the headers and a hash of the body are joined into one canonical text, whose hash is signed with
 * a key derived from the secret, the date and the region. The path and query go in exactly as the
 * URL holds them, so they must already be encoded, and the query sorted, before signing. Nothing
 * is kept between calls.
 */
#include "pemrik_sync/s3/signing.hpp"

#include "pemrik_core/hash.hpp"

#include <fmt/format.h>

#include <ctime>

namespace pemrik_sync::s3 {

namespace hash = pemrik_core::hash;
using hash::hmac_sha256;

std::string encode(std::string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // The unsigned type keeps bytes above 127 positive, so the shift gives a valid index: byte 0xC3
  // gives 12 and 3, hence "%C3". A slash is escaped too, as "%2F".
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kDigits[c >> 4];
      out += kDigits[c & 15];
    }
  }
  return out;
}

std::string amz_date(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
  return text;
}

namespace {

// Whether the query has a pair of that name; the query is already encoded.
bool has_pair(const std::optional<std::string>& query, std::string_view name) {
  // Compares whole names pair by pair: in "partNumber=2&uploadId=abc" the second pair matches
  // "uploadId", while a value containing that text would not. A name without "=" also counts.
  if (!query) return false;
  std::string_view rest(*query);
  while (!rest.empty()) {
    auto amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    if (pair.substr(0, pair.find('=')) == name) return true;
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return false;
}

}  // namespace

Signature authorization(const Signing& signing) {
  const auto& url = *signing.url;
  const std::string date_time = amz_date(signing.time);
  const std::string date = date_time.substr(0, 8);
  const std::string payload = hash::sha256_hex(signing.body);
  const auto query = url.query();

  std::string host = url.host();
  if (auto port = url.port()) host += fmt::format(":{}", *port);

  // Kept in name order: the canonical headers and the signed names follow it.
  std::vector<pemrik_core::net::Header> headers;
  headers.push_back({"host", host});
  // A PUT carrying an uploadId sends one part of a multipart upload and goes without this header.
  if (signing.method == "PUT" && !has_pair(query, "uploadId"))
    headers.push_back({"x-amz-checksum-sha256", hash::base64(hash::sha256(signing.body))});
  headers.push_back({"x-amz-content-sha256", payload});
  headers.push_back({"x-amz-date", date_time});

  // Each header line ends in its own newline, so the newline added after this block below leaves
  // the blank line the canonical form requires.
  std::string canonical_headers;
  std::string signed_names;
  for (const auto& header : headers) {
    canonical_headers += header.name + ":" + header.value + "\n";
    if (!signed_names.empty()) signed_names += ';';
    signed_names += header.name;
  }

  Signature result;
  result.canonical_request = fmt::format("{}\n{}\n{}\n{}\n{}\n{}", signing.method, url.path(), query.value_or(""),
                                         canonical_headers, signed_names, payload);
  const std::string scope = fmt::format("{}/{}/s3/aws4_request", date, signing.region);
  const std::string to_sign =
      fmt::format("AWS4-HMAC-SHA256\n{}\n{}\n{}", date_time, scope, hash::sha256_hex(result.canonical_request));

  // Each step's raw digest keys the next, and only the final signature becomes hex. The date here
  // must be the one in the scope.
  std::string key = hmac_sha256("AWS4" + std::string(signing.secret), date);
  key = hmac_sha256(key, signing.region);
  key = hmac_sha256(key, "s3");
  key = hmac_sha256(key, "aws4_request");
  result.signature = hash::hex(hmac_sha256(key, to_sign));

  // Added only after signing, so it is absent from the signed names.
  headers.push_back({"authorization",
                     fmt::format("AWS4-HMAC-SHA256 Credential={}/{},SignedHeaders={},Signature={}",
                                 signing.access_key, scope, signed_names, result.signature),
                     true});
  result.headers = std::move(headers);
  return result;
}

}  // namespace pemrik_sync::s3
