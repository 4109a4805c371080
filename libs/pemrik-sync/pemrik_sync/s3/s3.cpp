/*
 * Keeps objects in one S3 bucket under the prefix of one drive. S3::create checks the settings and
 * fixes the base address; from then on uploads, downloads, deletions and listings all go through
 * request, which builds the address, signs, sends, retries and turns error answers into problems.
 * Uploads over kWholeObjectLimit are split by multipart, and verify_receipt compares an answer's
 * checksum with the bytes sent when the caller wants proof. Names and sizes are collected page by
 * page in inventory; list also downloads each object to hash it.
 */
#include "pemrik_sync/s3/s3.hpp"

#include "pemrik_core/cloud_store/keys.hpp"
#include "pemrik_core/cloud_store/provider_support.hpp"
#include "pemrik_core/extract/html.hpp"
#include "pemrik_core/hash.hpp"
#include "pemrik_core/strict_json.hpp"
#include "pemrik_sync/s3/signing.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <set>
#include <thread>

namespace pemrik_sync::s3 {

namespace net = pemrik_core::net;
namespace cloud_store = pemrik_core::cloud_store;
using cloud_store::provider_support::parse_xml;
using cloud_store::provider_support::Xml;
using pemrik_core::fail;

namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool all_hex(std::string_view text) { return std::all_of(text.begin(), text.end(), is_hex); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_letter(char c) { return is_lower(c) || (c >= 'A' && c <= 'Z'); }
// Printable ASCII (the space included), and tabs when `tabs`: a header value as text.
bool visible(std::string_view text, bool tabs = false) {
  return std::all_of(text.begin(), text.end(), [&](char c) {
    return (c >= 0x20 && c <= 0x7e) || (tabs && c == '\t');
  });
}

// The name goes unescaped into the host or the path of the base address, so just characters that
// fit both are let through; the dot rules keep host labels from being empty.
bool valid_bucket(std::string_view name) {
  if (name.empty() || name.size() > 63) return false;
  if (name.front() == '-' || name.front() == '.' || name.back() == '-' || name.back() == '.') return false;
  if (name.find("..") != std::string_view::npos) return false;
  return std::all_of(name.begin(), name.end(), [](char c) { return is_digit(c) || is_lower(c) || c == '-' || c == '.'; });
}

bool valid_region(std::string_view region) {
  return !region.empty() &&
         std::all_of(region.begin(), region.end(), [](char c) { return is_letter(c) || is_digit(c) || c == '-'; });
}

bool valid_access_key(std::string_view key) {
  return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
    return is_letter(c) || is_digit(c) || c == '.' || c == '_' || c == '-';
  });
}

// Decimal digits with at most one leading "+", fitting 64 bits.
std::optional<std::uint64_t> unsigned_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (!is_digit(c)) return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so that nothing wraps: at 1844674407370955161 a digit 5 still
    // fits and gives UINT64_MAX, while 6 lowers the bound by one and is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::string_view method_name(net::Method method) {
  switch (method) {
    case net::Method::Get: return "GET";
    case net::Method::Put: return "PUT";
    case net::Method::Post: return "POST";
    case net::Method::Delete: return "DELETE";
    case net::Method::Head: return "HEAD";
    case net::Method::Patch: return "PATCH";
  }
  return "GET";
}

bool has_name(const Query& query, std::string_view name) {
  return std::any_of(query.begin(), query.end(), [&](const auto& pair) { return pair.first == name; });
}


}  // namespace

Error problem(std::string_view sentence) { return cloud_store::problem(sentence); }
Error network(const Error&) { return problem(kUnreachable); }

std::string to_json(const Credentials& credentials) {
  nlohmann::ordered_json value;
  value["access_key"] = credentials.access_key;
  value["secret"] = credentials.secret;
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<Credentials> credentials_from_json(std::string_view text) {
  auto value = pemrik_core::strict_json::parse(text);
  // The parser's reason is left out, and below just the field's name is told, so no part of the
  // sign-in text gets into the error.
  if (!value || !value->is_object()) return fail(problem("The bucket sign-in cannot be read."));
  Credentials credentials;
  for (const char* key : {"access_key", "secret"}) {
    auto found = value->find(key);
    if (found == value->end() || !found->is_string())
      return fail(problem(fmt::format("The bucket sign-in cannot be read: missing field \"{}\".", key)));
  }
  credentials.access_key = (*value)["access_key"].get<std::string>();
  credentials.secret = (*value)["secret"].get<std::string>();
  return credentials;
}

std::uint64_t part_size(std::uint64_t body_size) {
  // The quotient is rounded up so that the parts never number more than kMostParts: 7 bytes in at
  // most 3 parts need 3 bytes each (3, 3, 1), where 2 would make four parts. For a non-empty body
  // the size is at least 1, which the loop in multipart needs to move on.
  return std::max(kSmallestPart, body_size / kMostParts + (body_size % kMostParts != 0));
}

// A Retry-After in the form of a date counts as 0, so the request's own wait stands.
std::uint64_t retry_after_seconds(std::string_view value) {
  if (!visible(value)) return 0;
  return unsigned_number(value).value_or(0);
}

// A SHA-256 checksum in the answer decides alone: when it differs, a fitting ETag does not help.
// Without it the ETag must be the MD5 of the bytes in hex, so ETags of another form, such as a
// weak W/ tag or one with a part count after a hyphen, do not confirm. An answer with neither
// header fails too.
Status verify_receipt(const net::Headers& headers, std::string_view bytes) {
  if (auto checksum = headers.get("x-amz-checksum-sha256")) {
    if (visible(*checksum, true) && *checksum == pemrik_core::hash::base64(pemrik_core::hash::sha256(bytes))) return {};
    return fail(problem(kChecksumUnconfirmed));
  }
  if (auto etag = headers.get("etag")) {
    std::string_view tag = *etag;
    if (visible(tag)) {
      // A lone quote is both first and last character; without the size test, size minus 2 would
      // wrap.
      if (tag.size() > 1 && tag.front() == '"' && tag.back() == '"') tag = tag.substr(1, tag.size() - 2);
      const std::string digest = pemrik_core::hash::md5_hex(bytes);
      if (tag.size() == digest.size() &&
          std::equal(tag.begin(), tag.end(), digest.begin(),
                     [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; }))
        return {};
    }
  }
  return fail(problem(kChecksumUnconfirmed));
}

Result<S3> S3::create(const pemrik_core::config::StorageSettings& settings, Credentials credentials,
                      std::string_view drive_id, Options options) {
  if (drive_id.size() != 32 || !all_hex(drive_id)) return fail(problem(kBadDriveId));
  auto base = net::Url::parse(settings.endpoint);
  if (!base) return fail(problem(kIncompleteAddress));
  const std::string scheme = base->scheme();
  const std::string host = base->host();
  // Plain http is taken for these loopback names alone; the IPv6 host comes with its brackets.
  const bool local = host == "localhost" || host == "127.0.0.1" || host == "[::1]";
  if (host.empty() || !(scheme == "https" || (scheme == "http" && local)) || base->user() || base->password() ||
      base->query() || base->fragment() || base->path() != "/")
    return fail(problem(kBadAddress));
  if (!valid_bucket(settings.bucket) || !valid_region(settings.region) ||
      !valid_access_key(credentials.access_key) || credentials.secret.empty())
    return fail(problem(kBadSettings));
  // With the bucket in the host the base path stays "/"; otherwise it becomes "/bucket/". Both end
  // in a slash, so url can append the prefix directly.
  if (settings.addressing == pemrik_core::config::StorageAddressing::VirtualHost) {
    // A bucket name cannot stand before an IP address, whatever the parser would take.
    if (host.front() == '[' || !base->set_host(settings.bucket + "." + host) ||
        base->host() != settings.bucket + "." + host)
      return fail(problem(kNoBucketHost));
  } else if (!base->set_path("/" + settings.bucket + "/")) {
    return fail(problem(kBadAddress));
  }
  net::Settings client;
  client.limits = options.limits;
  // A redirect is not followed, since the signature covers the host; the 3xx answer comes back to
  // request, which reports it.
  client.redirects.most = 0;
  return S3(net::Client(std::move(client)), std::move(*base), settings.region, std::move(credentials),
            "pemrik/" + std::string(drive_id) + "/", std::move(options));
}

Result<net::Url> S3::url(std::optional<std::string_view> key, const Query& query) const {
  net::Url address = base_;
  if (key) {
    if (!cloud_store::is_object_name(*key)) return fail(problem(cloud_store::kInvalidObjectName));
    if (auto set = address.set_path(base_.path() + prefix_ + std::string(*key)); !set) return fail(set.error());
  }
  if (!query.empty()) {
    std::vector<std::pair<std::string, std::string>> pairs;
    // Encoded before sorting, because the signature is made over the encoded pairs in sorted
    // order. A parameter without a value keeps its equals sign, as in "uploads=".
    for (const auto& [name, value] : query) pairs.emplace_back(encode(name), encode(value));
    std::sort(pairs.begin(), pairs.end());
    std::string text;
    for (const auto& [name, value] : pairs) {
      if (!text.empty()) text += '&';
      text += name + "=" + value;
    }
    if (auto set = address.set_query(text); !set) return fail(set.error());
  }
  return address;
}

Result<Reply> S3::request(net::Method method, std::optional<std::string_view> key, const Query& query,
                          std::string_view body) const {
  auto address = url(key, query);
  if (!address) return fail(address.error());
  const bool completion = method == net::Method::Post && has_name(query, "uploadId");
  // At most four sends: the retry test lets attempts 0, 1 and 2 go round again, after at least
  // 100, 200 and 400 ms.
  for (int attempt = 0;; ++attempt) {
    // Taken anew for each attempt, so that a retry is signed with a current time and not refused
    // as stale.
    const auto time = options_.now ? options_.now() : std::chrono::system_clock::now();
    auto signature = authorization({method_name(method), &*address, body, region_, credentials_.access_key,
                                    credentials_.secret, time});
    net::Request sent(*address, method);
    sent.headers = std::move(signature.headers);
    sent.body = std::string(body);
    // Objects are read whole; the bucket decides their size, the cloud copy their number.
    sent.body_limit = UINT64_MAX;
    auto answer = client_.send(sent);
    // Transport failures are not retried in this loop; just answers with a status are.
    if (!answer) return fail(network(answer.error()));
    const int status = answer->status;

    const bool success = status >= 200 && status <= 299;
    if (success && !completion) return Reply{std::move(answer->headers), std::move(answer->body)};
    auto document = parse_xml(answer->body);
    if (success) {
      // A completion answers 200 with an Error document when it failed.
      if (!document) return fail(problem(kUploadUnconfirmed));
      if (document->name != "Error") return Reply{std::move(answer->headers), std::move(answer->body)};
    }
    std::string code;
    if (document)
      if (const Xml* found = document->child("Code")) code = found->text;

    // The code counts as well as the status, so a completion that answered 200 with InternalError
    // is sent again.
    const bool retried = (status >= 500 && status <= 599) || status == 429 || code == "SlowDown" || code == "RequestTimeout" ||
                         code == "Throttling" || code == "InternalError";
    if (attempt < 3 && retried) {
      std::chrono::milliseconds wait(100 << attempt);
      // The longer of the two waits is taken, with the server's capped at 5 seconds before it is
      // turned into milliseconds, so a huge number cannot overflow. On attempt 1, "2" gives 2000
      // ms and "3600" gives 5000, while "0" leaves 200.
      if (auto after = answer->headers.get("retry-after"))
        wait = std::max<std::chrono::milliseconds>(
            wait, std::chrono::milliseconds(std::min<std::uint64_t>(retry_after_seconds(*after), 5) * 1000));
      if (options_.sleep)
        options_.sleep(wait);
      else
        std::this_thread::sleep_for(wait);
      continue;
    }
    // Codes come before statuses, since a bad key usually arrives as a 403, which has a more
    // general meaning below.
    if (code == "InvalidAccessKeyId" || code == "SignatureDoesNotMatch" || code == "InvalidToken")
      return fail(problem(kWrongKey));
    if (code == "NoSuchBucket") return fail(problem(kNoBucket));
    // A bare 404 means a missing object only when a key was asked for. A 404 with another code,
    // such as NoSuchUpload, ends as kUnfinished.
    if (key && (code == "NoSuchKey" || (status == 404 && code.empty())))
      return fail(pemrik_core::error::NotFound{std::string(*key)});
    if (status == 403) return fail(problem(kRefused));
    if (status >= 300 && status <= 399) return fail(problem(kRedirected));
    return fail(problem(kUnfinished));
  }
}

Status S3::upload(std::string_view name, std::string_view bytes, bool confirm) {
  if (bytes.size() > kWholeObjectLimit) return multipart(name, bytes, confirm);
  auto reply = request(net::Method::Put, name, {}, bytes);
  if (!reply) return fail(reply.error());
  if (confirm) return verify_receipt(reply->headers, bytes);
  return {};
}

Status S3::put(std::string_view name, std::string_view bytes) { return upload(name, bytes, false); }
Status S3::put_verified(std::string_view name, std::string_view bytes) { return upload(name, bytes, true); }

Status S3::multipart(std::string_view name, std::string_view bytes, bool confirm) const {
  auto started = request(net::Method::Post, name, {{"uploads", ""}}, {});
  if (!started) return fail(started.error());
  auto document = parse_xml(started->body);
  if (!document) return fail(document.error());
  const Xml* id_element = document->child("UploadId");
  if (!id_element || id_element->text.empty()) return fail(problem(kUploadNotStarted));
  const std::string id = id_element->text;

  // Called on the spot, so that a failure inside returns to the one place below that aborts the
  // upload.
  auto parts = [&]() -> Status {
    std::string completion = "<CompleteMultipartUpload>";
    const std::uint64_t size = part_size(bytes.size());
    std::uint64_t number = 1;
    for (std::uint64_t offset = 0; offset < bytes.size(); offset += size, ++number) {
      const std::string_view part = bytes.substr(offset, size);
      auto reply = request(net::Method::Put, name, {{"partNumber", std::to_string(number)}, {"uploadId", id}}, part);
      if (!reply) return fail(reply.error());
      if (confirm)
        if (auto ok = verify_receipt(reply->headers, part); !ok) return ok;
      // The ETag is needed with or without confirm, because the completion must list it for each
      // part.
      auto etag = reply->headers.get("etag");
      if (!etag || etag->empty() || !visible(*etag)) return fail(problem(kPartUnconfirmed));
      std::string checksum;
      if (auto sum = reply->headers.get("x-amz-checksum-sha256"); sum && !sum->empty() && visible(*sum))
        checksum = "<ChecksumSHA256>" + pemrik_core::extract::escape_html(*sum) + "</ChecksumSHA256>";
      completion += fmt::format("<Part><PartNumber>{}</PartNumber><ETag>{}</ETag>{}</Part>", number,
                                pemrik_core::extract::escape_html(*etag), checksum);
    }
    completion += "</CompleteMultipartUpload>";
    auto done = request(net::Method::Post, name, {{"uploadId", id}}, completion);
    if (!done) return fail(done.error());
    auto answer = parse_xml(done->body);
    if (!answer) return fail(answer.error());
    if (answer->name != "CompleteMultipartUploadResult") return fail(problem(kUploadUnconfirmed));
    return {};
  }();
  // With an uploadId, DELETE gives up the unfinished upload and its stored parts, not the object.
  // Its own result is ignored so that the first error reaches the caller.
  if (!parts) (void)request(net::Method::Delete, name, {{"uploadId", id}}, {});
  return parts;
}

Result<Bytes> S3::get(std::string_view name) {
  auto reply = request(net::Method::Get, name, {}, {});
  if (!reply) return fail(reply.error());
  return std::move(reply->body);
}

Status S3::remove(std::string_view name) {
  auto reply = request(net::Method::Delete, name, {}, {});
  // An object that is already gone counts as removed, so a repeated removal succeeds.
  if (!reply && !reply.error().is<pemrik_core::error::NotFound>()) return fail(reply.error());
  return {};
}

// Adds one page to objects and returns the token of the next page, or an empty optional after the
// last. The same objects and tokens must be passed for the whole listing, since repeats are found
// through them. A failure may leave part of the page in objects.
Result<std::optional<std::string>> read_listing_page(std::string_view body, std::string_view store_prefix,
                                                     std::string_view wanted, std::map<std::string, Object>& objects,
                                                     std::set<std::string>& tokens) {
  auto page = parse_xml(body);
  if (!page) return fail(page.error());
  if (page->name != "ListBucketResult" || page->children.empty()) return fail(problem(kIncompleteList));
  for (const Xml& entry : page->children) {
    if (entry.name != "Contents") continue;
    const Xml* key = entry.child("Key");
    if (!key || !key->text.starts_with(store_prefix)) return fail(problem(kUnexpectedName));
    std::string name = key->text.substr(store_prefix.size());
    // After the prefix the name must be 64 hex digits; one foreign object under the prefix fails
    // the whole listing instead of being skipped.
    if (name.size() != 64 || !all_hex(name)) return fail(problem(cloud_store::kInvalidObjectName));
    if (!name.starts_with(wanted) || objects.contains(name)) return fail(problem(kUnexpectedList));
    const Xml* size = entry.child("Size");
    auto bytes = size ? unsigned_number(size->text) : std::nullopt;
    if (!bytes) return fail(problem(kNoSize));
    objects.emplace(name, Object{name, *bytes, {}});
  }
  const Xml* truncated = page->child("IsTruncated");
  // A page that does not say whether more follows is refused, so a cut-off list is not taken for a
  // full one.
  if (!truncated || (truncated->text != "true" && truncated->text != "false")) return fail(problem(kIncompleteList));
  if (truncated->text == "false") return std::optional<std::string>();
  const Xml* next = page->child("NextContinuationToken");
  if (!next || next->text.empty()) return fail(problem(kIncompleteList));
  // A token seen before would send the listing round in a circle without end.
  if (!tokens.insert(next->text).second) return fail(problem(kRepeatedPage));
  return std::optional<std::string>(next->text);
}

Result<std::vector<Object>> S3::inventory(std::string_view wanted) {
  if (wanted.size() > 64 || !all_hex(wanted)) return fail(problem(kBadPrefix));
  const std::string listing = prefix_ + std::string(wanted);
  std::set<std::string> tokens;
  std::map<std::string, Object> objects;
  std::optional<std::string> token;
  for (;;) {
    Query query{{"list-type", "2"}, {"prefix", listing}};
    if (token) query.emplace_back("continuation-token", *token);
    auto reply = request(net::Method::Get, std::nullopt, query, {});
    if (!reply) return fail(reply.error());
    auto next = read_listing_page(reply->body, prefix_, wanted, objects, tokens);
    if (!next) return fail(next.error());
    if (!*next) break;
    token = std::move(*next);
  }
  std::vector<Object> result;
  result.reserve(objects.size());
  // The map's order makes the result sorted by name; the hash stays empty here and is filled in by
  // list.
  for (auto& [name, object] : objects) result.push_back(std::move(object));
  return result;
}

Result<std::vector<Object>> S3::list(std::string_view wanted) {
  auto objects = inventory(wanted);
  if (!objects) return objects;
  for (auto& object : *objects) {
    // Each object is downloaded in full, one after another. One removed since the inventory fails
    // the whole list as NotFound, and one whose size has changed is caught below.
    auto bytes = get(object.key);
    if (!bytes) return fail(bytes.error());
    if (bytes->size() != object.size) return fail(problem(kChangedWhileChecked));
    object.hash = pemrik_core::hash::sha256_hex(*bytes);
  }
  return objects;
}

}  // namespace pemrik_sync::s3
