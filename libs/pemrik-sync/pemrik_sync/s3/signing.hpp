// Signing of bucket requests (AWS Signature Version 4 for S3): the encoding of names and
// values, the canonical request and the authorization header of one attempt. The bucket
// client signs every attempt afresh with `authorization`; the tests check it against
// published examples and botocore.
#pragma once

#include "pemrik_core/net/http.hpp"

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_sync::s3 {

// Letters, digits and "-._~" stay; every other byte becomes "%" and two uppercase hex digits.
std::string encode(std::string_view text);
// "20250102T030405Z" for a time in UTC.
std::string amz_date(std::chrono::system_clock::time_point time);

// What one attempt signs.
struct Signing {
  std::string_view method;       // "GET", "PUT", "POST" or "DELETE"
  const pemrik_core::net::Url* url;  // the whole address of the request, query included
  std::string_view body;
  std::string_view region;
  std::string_view access_key;
  std::string_view secret;
  std::chrono::system_clock::time_point time;
};

// The signed headers of an attempt and how they were made.
struct Signature {
  // host, x-amz-checksum-sha256 (whole-object PUTs only), x-amz-content-sha256, x-amz-date
  // in name order, then authorization (marked secret).
  std::vector<pemrik_core::net::Header> headers;
  std::string canonical_request;
  std::string signature;
};

Signature authorization(const Signing& signing);

}  // namespace pemrik_sync::s3
