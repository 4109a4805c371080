// The bucket store: the cloud copy of a drive kept in any S3-compatible bucket, under the key
// prefix "pemrik/<drive id>/". Every request is built, signed, retried and turned into one
// sentence here; the desktop builds one store per piece of cloud work and drops it after.
#pragma once

#include "pemrik_core/cloud_store/store.hpp"
#include "pemrik_core/config/config.hpp"
#include "pemrik_core/net/http.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pemrik_sync::s3 {

using pemrik_core::Error;
using pemrik_core::Result;
using pemrik_core::Status;
using pemrik_core::cloud_store::Bytes;
using pemrik_core::cloud_store::Object;

inline constexpr std::string_view kBadDriveId = "The cloud drive id is invalid.";
inline constexpr std::string_view kIncompleteAddress = "Enter a complete bucket service address.";
inline constexpr std::string_view kBadAddress =
    "Use an https service address without a path, password or query. Local services may use http.";
inline constexpr std::string_view kBadSettings = "Check the bucket name, region, access key and secret.";
inline constexpr std::string_view kNoBucketHost = "This address cannot use a bucket name in the host.";
inline constexpr std::string_view kUnreachable = "Could not reach the bucket. Check its address and your connection.";
inline constexpr std::string_view kWrongKey = "The bucket said the key is wrong. Check the access key and secret.";
inline constexpr std::string_view kNoBucket = "The bucket could not be found. Check its name and service address.";
inline constexpr std::string_view kRefused =
    "The bucket refused access. Check the key and its read, write, list and delete permissions.";
inline constexpr std::string_view kRedirected = "The bucket redirected the request. Check its endpoint and region.";
inline constexpr std::string_view kUnfinished = "The bucket could not finish the request. Check its settings and try again.";
inline constexpr std::string_view kUploadUnconfirmed = "The bucket did not confirm the upload.";
inline constexpr std::string_view kChecksumUnconfirmed =
    "The bucket did not confirm the file's checksum. Your drive has not been moved.";
inline constexpr std::string_view kUploadNotStarted = "The bucket did not start the upload.";
inline constexpr std::string_view kPartUnconfirmed = "The bucket did not confirm an upload part.";
inline constexpr std::string_view kBadPrefix = "The cloud object prefix is invalid.";
inline constexpr std::string_view kIncompleteList = "The bucket returned an incomplete file list.";
inline constexpr std::string_view kRepeatedPage = "The bucket repeated a page of files.";
inline constexpr std::string_view kUnexpectedName = "The bucket returned an unexpected file name.";
inline constexpr std::string_view kUnexpectedList = "The bucket returned an unexpected file list.";
inline constexpr std::string_view kNoSize = "The bucket did not report a file size.";
inline constexpr std::string_view kChangedWhileChecked =
    "A bucket file changed while it was being checked. Please sync again.";

// Bodies up to this size go in one PUT; larger ones as a multipart upload.
inline constexpr std::uint64_t kWholeObjectLimit = std::uint64_t{64} << 20;
inline constexpr std::uint64_t kSmallestPart = std::uint64_t{8} << 20;
inline constexpr std::uint64_t kMostParts = 10'000;

// The bucket sign-in, kept in the keychain as {"access_key":..,"secret":..}.
struct Credentials {
  std::string access_key;
  std::string secret;
};

// Compact JSON, "access_key" first.
std::string to_json(const Credentials& credentials);
// Both keys required, a key given twice refused, other keys ignored.
Result<Credentials> credentials_from_json(std::string_view text);

// What the tests change: the time limits, the wait between attempts and the signing clock.
struct Options {
  pemrik_core::net::Limits limits{std::chrono::seconds(15), std::chrono::seconds(120), std::chrono::seconds(300)};
  // Both may be called from several threads at once (the cloud copy uploads in parallel).
  std::function<void(std::chrono::milliseconds)> sleep;  // empty: the thread sleeps
  std::function<std::chrono::system_clock::time_point()> now;  // empty: the system clock
};

using Query = std::vector<std::pair<std::string, std::string>>;

struct Reply {
  pemrik_core::net::Headers headers;
  std::string body;
};

// The size of each part of a multipart upload of that many bytes.
std::uint64_t part_size(std::uint64_t body_size);
// The seconds of a "retry-after" value: decimal digits with at most one leading "+", fitting
// 64 bits; anything else counts as 0.
std::uint64_t retry_after_seconds(std::string_view value);
// Whether the answer to an upload confirms it carried exactly these bytes.
Status verify_receipt(const pemrik_core::net::Headers& headers, std::string_view bytes);
// One page of a listing of the store's prefix and the wanted name prefix, its objects added
// to `objects`: the next page's continuation token (kept in `tokens`), or none at the end.
Result<std::optional<std::string>> read_listing_page(std::string_view body, std::string_view store_prefix,
                                                     std::string_view wanted, std::map<std::string, Object>& objects,
                                                     std::set<std::string>& tokens);
// The error of a request that got no whole answer; the transport's detail is dropped.
Error network(const Error& transport);
// The error of the bucket client carrying one sentence.
Error problem(std::string_view sentence);

class S3 final : public pemrik_core::cloud_store::ObjectStore {
public:
  // Checks the settings in order and builds the store of one drive in one bucket.
  static Result<S3> create(const pemrik_core::config::StorageSettings& settings, Credentials credentials,
                           std::string_view drive_id, Options options = {});

  // The address of one request: the object below the drive's prefix (or the bucket itself)
  // with the query pairs encoded and sorted.
  Result<pemrik_core::net::Url> url(std::optional<std::string_view> key, const Query& query) const;
  // One request, signed and retried; a missing object is `NotFound` with its name.
  Result<Reply> request(pemrik_core::net::Method method, std::optional<std::string_view> key, const Query& query,
                        std::string_view body) const;
  // A multipart upload; with `confirm` each part's receipt is checked.
  Status multipart(std::string_view name, std::string_view bytes, bool confirm) const;

  const std::string& prefix() const { return prefix_; }

  Status put(std::string_view name, std::string_view bytes) override;
  Status put_verified(std::string_view name, std::string_view bytes) override;
  Result<Bytes> get(std::string_view name) override;
  Result<std::vector<Object>> inventory(std::string_view prefix) override;
  Result<std::vector<Object>> list(std::string_view prefix) override;
  Status remove(std::string_view name) override;
  // Requests share nothing but the HTTP client's pool of connections, which is locked.
  bool concurrent() const override { return true; }

private:
  S3(pemrik_core::net::Client client, pemrik_core::net::Url base, std::string region, Credentials credentials,
     std::string prefix, Options options)
      : client_(std::move(client)), base_(std::move(base)), region_(std::move(region)),
        credentials_(std::move(credentials)), prefix_(std::move(prefix)), options_(std::move(options)) {}

  Status upload(std::string_view name, std::string_view bytes, bool confirm);

  pemrik_core::net::Client client_;
  pemrik_core::net::Url base_;
  std::string region_;
  Credentials credentials_;
  std::string prefix_;
  Options options_;
};

}  // namespace pemrik_sync::s3
