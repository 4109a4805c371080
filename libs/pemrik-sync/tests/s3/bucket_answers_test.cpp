// The store against a scripted HTTP server on loopback: the answers no real bucket gives on
// demand (throttling, odd listings, failed uploads, cut and stalled connections).
#include "pemrik_sync/s3/s3.hpp"

#include "pemrik_sync/s3/signing.hpp"
#include "pemrik_core/hash.hpp"

#include <pemrik_core_testing/loopback_server.hpp>

#include <gtest/gtest.h>

#include <deque>

namespace pemrik_sync::s3 {
namespace {

using namespace std::chrono_literals;
using pemrik_core::net::testing::Exchange;
using pemrik_core::net::testing::LoopbackServer;
using pemrik_core::net::testing::Received;

constexpr std::string_view kDrive = "0123456789abcdef0123456789abcdef";
// The folder of this drive in the bucket. Listed keys must lie under it, and the store returns
// them without it.
const std::string kPrefix = "pemrik/" + std::string(kDrive) + "/";
// The letter "a" is also a hex digit, so this has the form of an object name: 64 hex digits.
const std::string kName(64, 'a');
constexpr std::uint64_t MiB = std::uint64_t{1} << 20;

// The cases fill this in by position, so the order of the fields matters. {503} alone is a whole
// answer with no body or headers.
struct Answer {
  int status = 200;
  std::string body{};
  std::vector<std::string> headers{};
  // Cut and Stall ignore the status, body and headers above.
  enum { Whole, Cut, Stall } how = Whole;
};

std::string error_document(std::string_view code) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Error><Code>" + std::string(code) + "</Code></Error>";
}

std::string contents(std::string_view key, std::string_view size) {
  return "<Contents><Key>" + std::string(key) + "</Key><Size>" + std::string(size) + "</Size></Contents>";
}

// The defaults make a last page. An empty token leaves its element out, which is how a case gets a
// page that says it is truncated but names no next one. The values go in unescaped.
std::string page(std::string_view entries, std::string_view truncated = "false", std::string_view token = {}) {
  std::string body = "<ListBucketResult xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\"><Name>b</Name>" +
                     std::string(entries) + "<IsTruncated>" + std::string(truncated) + "</IsTruncated>";
  if (!token.empty()) body += "<NextContinuationToken>" + std::string(token) + "</NextContinuationToken>";
  return body + "</ListBucketResult>";
}

// A server answering each request with the next scripted answer; 500 once they run out.
class ScriptedBucket {
public:
  explicit ScriptedBucket(std::vector<Answer> answers)
      : answers_(answers.begin(), answers.end()), server_([this](Exchange& exchange) { answer(exchange); }) {}

  // Records the waits between attempts instead of sleeping, unless `record` is off.
  S3 store(Options options = {}, bool record = true) {
    pemrik_core::config::StorageSettings settings;
    settings.endpoint = server_.url();
    settings.bucket = "bucket";
    settings.region = "us-east-1";
    // The closure writes to this object, so a store made here must not outlive its bucket.
    if (record) options.sleep = [this](std::chrono::milliseconds time) { sleeps.push_back(time.count()); };
    auto made = S3::create(settings, {"AKID", "secret"}, kDrive, std::move(options));
    EXPECT_TRUE(made) << made.error().message();
    return std::move(*made);
  }
  std::vector<Received> received() const { return server_.received(); }
  int port() const { return server_.port(); }

  std::vector<long> sleeps;

private:
  void answer(Exchange& exchange) {
    Answer next{500, {}, {}};
    {
      // Only the queue is guarded. The lock is released before the answer is sent, so a stalled
      // one doesn't keep others from the queue.
      std::lock_guard lock(mutex_);
      if (!answers_.empty()) {
        next = answers_.front();
        answers_.pop_front();
      }
    }
    if (next.how == Answer::Stall) {
      // Sends nothing at all. Five seconds is longer than the limits the case table sets, so the
      // client gives up first.
      exchange.wait(5s);
      return exchange.close();
    }
    if (next.how == Answer::Cut) {
      // Promises 100 bytes and closes after 9, which the client must not take for a complete body.
      exchange.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly part");
      return exchange.close();
    }
    exchange.respond(next.status, next.body, next.headers);
  }

  std::mutex mutex_;
  std::deque<Answer> answers_;
  // Declared last so that the queue and its mutex exist before the server can call answer, and the
  // server is gone before they are destroyed.
  LoopbackServer server_;
};

// What an operation came to: "ok", "not found NAME", the sentence, or the listing.
std::string outcome(const Status& status) { return status ? "ok" : status.error().message(); }
// A missing object is reported by name, so the cases can also check which name the error carries.
std::string outcome(const Error& error) {
  if (auto missing = error.get_if<pemrik_core::error::NotFound>()) return "not found " + missing->what;
  return error.message();
}
template <typename T>
std::string outcome(const Result<T>& result) {
  if (!result) return outcome(result.error());
  if constexpr (std::is_same_v<T, std::vector<Object>>) {
    std::string text;
    // Writes the first two characters of each name, its size, and "#" if a hash is known. An
    // object of 12 bytes named with "a"s gives "aa:12 " from inventory, which leaves the hash
    // empty.
    for (const auto& object : *result)
      text += object.key.substr(0, 2) + ":" + std::to_string(object.size) + (object.hash.empty() ? "" : "#") + " ";
    return text.empty() ? "empty" : text;
  } else {
    return "ok";
  }
}

using Operation = std::function<std::string(S3&)>;
const Operation kGet = [](S3& s) { return outcome(s.get(kName)); };
const Operation kPutVerified = [](S3& s) { return outcome(s.put_verified(kName, "bytes")); };
const Operation kDelete = [](S3& s) { return outcome(s.remove(kName)); };
const Operation kInventory = [](S3& s) { return outcome(s.inventory("")); };
// Sends the completion request by itself, so a case needs no answers for starting an upload or for
// its parts.
const Operation kComplete = [](S3& s) {
  return outcome(s.request(pemrik_core::net::Method::Post, kName, {{"uploadId", "u1"}}, "<CompleteMultipartUpload/>"));
};

// A full key under the drive's folder, as listings name it. A length other than 64 makes an
// invalid name.
std::string key(char fill, std::size_t length = 64) { return kPrefix + std::string(length, fill); }

// Each row scripts the server's answers and states the result, the waits between attempts and the
// number of requests. The last two tell a retry from a failure that is final at once: a 503 is
// tried up to four times, while a redirect, a wrong key or a cut connection ends after one
// request.
TEST(BucketAnswers, RetryMappingListingAndReceiptCases) {
  const Answer unavailable{503};
  // Must be taken over the same text that kPutVerified uploads, or the receipts below would not
  // match.
  const std::string md5 = pemrik_core::hash::md5_hex("bytes");
  struct Case {
    std::string what;
    Operation run;
    std::vector<Answer> answers;
    std::string outcome;
    // In milliseconds. Without a usable Retry-After the wait starts at 100 and doubles, and no
    // wait follows the last attempt. Retry-After in seconds replaces it up to 5000, and one given
    // as a date is ignored.
    std::vector<long> sleeps;
    std::size_t requests;
  } cases[] = {
      {"503 three times then 200", kGet, {unavailable, unavailable, unavailable, {200, "x"}}, "ok", {100, 200, 400}, 4},
      {"503 four times", kGet, {unavailable, unavailable, unavailable, unavailable}, std::string(kUnfinished),
       {100, 200, 400}, 4},
      {"retry-after 30 is capped at 5 s", kGet, {{503, "", {"Retry-After: 30"}}, {200}}, "ok", {5000}, 2},
      {"retry-after 2 on attempt 0", kGet, {{503, "", {"Retry-After: 2"}}, {200}}, "ok", {2000}, 2},
      {"retry-after as a date", kGet, {{503, "", {"Retry-After: Wed, 21 Oct 2015 07:28:00 GMT"}}, {200}}, "ok",
       {100}, 2},
      {"429 is retried", kGet, {{429}, {200}}, "ok", {100}, 2},
      {"400 RequestTimeout is retried", kGet, {{400, error_document("RequestTimeout")}, {200}}, "ok", {100}, 2},
      {"400 InvalidArgument is not", kGet, {{400, error_document("InvalidArgument")}}, std::string(kUnfinished), {}, 1},
      {"404 NoSuchKey", kGet, {{404, error_document("NoSuchKey")}}, "not found " + kName, {}, 1},
      {"404 without a body on an object", kGet, {{404}}, "not found " + kName, {}, 1},
      {"404 NoSuchBucket", kGet, {{404, error_document("NoSuchBucket")}}, std::string(kNoBucket), {}, 1},
      {"404 without a body on a listing", kInventory, {{404}}, std::string(kUnfinished), {}, 1},
      {"301 is not followed", kGet, {{301, "", {"Location: http://127.0.0.1:1/x"}}}, std::string(kRedirected), {}, 1},
      {"307 is not followed", kGet, {{307, "", {"Location: /elsewhere"}}}, std::string(kRedirected), {}, 1},
      {"SignatureDoesNotMatch", kGet, {{403, error_document("SignatureDoesNotMatch")}}, std::string(kWrongKey), {}, 1},
      {"InvalidAccessKeyId", kGet, {{403, error_document("InvalidAccessKeyId")}}, std::string(kWrongKey), {}, 1},
      {"AccessDenied", kGet, {{403, error_document("AccessDenied")}}, std::string(kRefused), {}, 1},
      {"completion answered 200 InternalError", kComplete,
       {{200, error_document("InternalError")}, {200, "<CompleteMultipartUploadResult/>"}}, "ok", {100}, 2},
      {"completion answered 200 with nonsense", kComplete, {{200, "not xml"}}, std::string(kUploadUnconfirmed), {}, 1},
      {"upload with an uppercase quoted MD5", kPutVerified, {{200, "", {"ETag: \"" + [&] {
         // Upper-case digits name the same MD5, so the comparison of receipts must not depend on
         // case.
         std::string upper = md5;
         for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         return upper;
       }() + "\""}}}, "ok", {}, 1},
      {"upload with a wrong checksum", kPutVerified,
       {{200, "", {"ETag: \"" + md5 + "\"", "x-amz-checksum-sha256: " + pemrik_core::hash::base64(pemrik_core::hash::sha256("other"))}}},
       std::string(kChecksumUnconfirmed), {}, 1},
      {"upload without a receipt", kPutVerified, {{200}}, std::string(kChecksumUnconfirmed), {}, 1},
      {"delete of a missing object", kDelete, {{404, error_document("NoSuchKey")}}, "ok", {}, 1},
      {"empty listing", kInventory, {{200, page("")}}, "empty", {}, 1},
      {"two pages, sorted", kInventory,
       {{200, page(contents(key('c'), "3") + contents(key('a'), "+12"), "true", "t/1+=")},
        {200, page(contents(key('B'), "0"))}},
       "BB:0 aa:12 cc:3 ", {}, 2},
      {"another drive's key", kInventory, {{200, page(contents("pemrik/" + std::string(32, 'f') + "/" +
                                                               std::string(64, 'a'), "1"))}},
       std::string(kUnexpectedName), {}, 1},
      {"an entry without a key", kInventory, {{200, page("<Contents><Size>1</Size></Contents>")}},
       std::string(kUnexpectedName), {}, 1},
      {"a 63-digit name", kInventory, {{200, page(contents(key('a', 63), "1"))}},
       std::string(pemrik_core::cloud_store::kInvalidObjectName), {}, 1},
      {"a name listed twice", kInventory, {{200, page(contents(key('a'), "1") + contents(key('a'), "1"))}},
       std::string(kUnexpectedList), {}, 1},
      {"size with a space", kInventory, {{200, page(contents(key('a'), "12 "))}}, std::string(kNoSize), {}, 1},
      {"negative size", kInventory, {{200, page(contents(key('a'), "-1"))}}, std::string(kNoSize), {}, 1},
      {"empty size", kInventory, {{200, page(contents(key('a'), ""))}}, std::string(kNoSize), {}, 1},
      {"size past 64 bits", kInventory, {{200, page(contents(key('a'), "18446744073709551616"))}},
       std::string(kNoSize), {}, 1},
      {"truncated without a token", kInventory, {{200, page("", "true")}}, std::string(kIncompleteList), {}, 1},
      {"truncation missing", kInventory, {{200, "<ListBucketResult><Name>b</Name></ListBucketResult>"}},
       std::string(kIncompleteList), {}, 1},
      {"truncation neither true nor false", kInventory, {{200, page("", "yes")}}, std::string(kIncompleteList), {}, 1},
      {"another root", kInventory, {{200, "<Other><IsTruncated>false</IsTruncated></Other>"}},
       std::string(kIncompleteList), {}, 1},
      {"the same token twice", kInventory,
       {{200, page(contents(key('a'), "1"), "true", "t")}, {200, page(contents(key('b'), "1"), "true", "t")}},
       std::string(kRepeatedPage), {}, 2},
      {"a connection cut mid-answer", kGet, {{200, "", {}, Answer::Cut}}, std::string(kUnreachable), {}, 1},
      {"an answer stalled past the limit", kGet, {{200, "", {}, Answer::Stall}}, std::string(kUnreachable), {}, 1},
  };
  for (const auto& c : cases) {
    ScriptedBucket bucket(c.answers);
    Options options;
    // Short limits keep the stalled case quick. The largest, 2 seconds, is still below the 5 the
    // server holds such an answer.
    options.limits = {1s, 300ms, 2s};
    S3 store = bucket.store(options);
    // Listings come back sorted by byte value, so in the case of two pages "BB" from the second
    // page stands before "aa" from the first. A size of "+12" is read as 12.
    EXPECT_EQ(c.run(store), c.outcome) << c.what;
    EXPECT_EQ(bucket.sleeps, c.sleeps) << c.what;
    // Catches an extra request that the outcome alone would hide, because the script answers 500
    // when it has run out.
    EXPECT_EQ(bucket.received().size(), c.requests) << c.what;
  }
}

TEST(BucketAnswers, ListingAsksPageByPageAndListHashesEachObject) {
  // Two pages of the listing, then the content of each object: list downloads what it finds in
  // order to hash it.
  ScriptedBucket bucket({{200, page(contents(key('a'), "1"), "true", "a/b+c=")},
                         {200, page(contents(key('b'), "2"))},
                         {200, "x"},
                         {200, "yy"}});
  S3 store = bucket.store();
  auto listed = store.list("");
  ASSERT_TRUE(listed) << listed.error().message();
  ASSERT_EQ(listed->size(), 2u);
  // Computed from the downloaded bytes, whose length also has to agree with the listed size.
  EXPECT_EQ((*listed)[1].hash, pemrik_core::hash::sha256_hex("yy"));
  const auto received = bucket.received();
  // Parameters are sorted by name with their values percent-encoded, the form that the request
  // signature is computed over. In the next request the token "a/b+c=" therefore becomes
  // "a%2Fb%2Bc%3D" and comes first.
  EXPECT_EQ(received[0].target, "/bucket/?list-type=2&prefix=pemrik%2F" + std::string(kDrive) + "%2F");
  EXPECT_EQ(received[1].target, "/bucket/?continuation-token=a%2Fb%2Bc%3D&list-type=2&prefix=pemrik%2F" +
                                    std::string(kDrive) + "%2F");
  // In the path the slashes of the key stay as they are, unlike those in the prefix parameter.
  EXPECT_EQ(received[2].target, "/bucket/" + key('a'));
  for (const auto& request : received) {
    // The port belongs in the host header when it isn't the default one.
    EXPECT_EQ(request.header("host"), "127.0.0.1:" + std::to_string(bucket.port()));
    EXPECT_FALSE(request.header("x-amz-checksum-sha256")) << request.method;
    EXPECT_TRUE(request.header("authorization")->starts_with("AWS4-HMAC-SHA256 Credential=AKID/"));
    EXPECT_FALSE(request.header("expect"));
  }

  // The listing says 3 bytes but the download brings 1, so the object counts as changed in
  // between.
  ScriptedBucket changed({{200, page(contents(key('a'), "3"))}, {200, "x"}});
  S3 other = changed.store();
  EXPECT_EQ(outcome(other.list("")), kChangedWhileChecked);
  // A prefix of 65 digits is longer than any name, and "0g" holds a letter that isn't a hex digit.
  // Both are refused before a request goes out, which is why the script is empty.
  ScriptedBucket none({});
  S3 idle = none.store();
  EXPECT_EQ(outcome(idle.inventory(std::string(65, 'a'))), kBadPrefix);
  EXPECT_EQ(outcome(idle.inventory("0g")), kBadPrefix);
  EXPECT_TRUE(none.received().empty());
}

TEST(BucketAnswers, MultipartUploadsWriteTheCompletionAndAbortOnFailure) {
  // One byte more than two parts of 8 MiB, so the upload has three parts and the last is a single
  // byte.
  const std::string body(16 * MiB + 1, 'z');
  // The "&" has to be unescaped when read from the XML answer and percent-encoded when it goes
  // into the address.
  const std::string id = "up&1";
  const std::string started = "<InitiateMultipartUploadResult><UploadId>" + std::string("up&amp;1") +
                              "</UploadId></InitiateMultipartUploadResult>";
  {
    // One answer for the start, one for each of three parts and one for the completion.
    ScriptedBucket bucket({{200, started},
                           {200, "", {"ETag: \"e1\"", "x-amz-checksum-sha256: c<1"}},
                           {200, "", {"ETag: \"e2\""}},
                           {200, "", {"ETag: \"e3\""}},
                           {200, "<CompleteMultipartUploadResult/>"}});
    S3 store = bucket.store();
    EXPECT_EQ(outcome(store.multipart(kName, body, false)), "ok");
    const auto received = bucket.received();
    ASSERT_EQ(received.size(), 5u);
    // A parameter without a value still gets its "=", as the signed form of a query requires.
    EXPECT_EQ(received[0].target, "/bucket/" + kPrefix + kName + "?uploads=");
    EXPECT_EQ(received[1].target, "/bucket/" + kPrefix + kName + "?partNumber=1&uploadId=up%261");
    EXPECT_EQ(received[1].body.size(), 8 * MiB);
    EXPECT_EQ(received[3].body, "z");
    // With confirmation off, parts are sent without a checksum header.
    EXPECT_FALSE(received[1].header("x-amz-checksum-sha256"));
    // The completion repeats what the server answered for each part, in part order and escaped for
    // XML, including the quotes that belong to the ETag. Only the first part was answered with a
    // checksum, so only that one lists it.
    EXPECT_EQ(received[4].body,
              "<CompleteMultipartUpload><Part><PartNumber>1</PartNumber><ETag>&quot;e1&quot;</ETag>"
              "<ChecksumSHA256>c&lt;1</ChecksumSHA256></Part><Part><PartNumber>2</PartNumber>"
              "<ETag>&quot;e2&quot;</ETag></Part><Part><PartNumber>3</PartNumber><ETag>&quot;e3&quot;</ETag>"
              "</Part></CompleteMultipartUpload>");
  }
  struct Case {
    std::string what;
    std::vector<Answer> answers;
    // When set, a part's receipt has to prove its content. The ETag "e1" is enough without it, but
    // is no proof of the bytes and fails with it.
    bool confirm;
    std::string outcome;
    std::size_t requests;  // the abort included
  } cases[] = {
      {"no upload id", {{200, "<InitiateMultipartUploadResult/>"}}, false, std::string(kUploadNotStarted), 1},
      {"a failing third part, the abort failing too",
       {{200, started}, {200, "", {"ETag: \"e1\""}}, {200, "", {"ETag: \"e2\""}},
        {400, error_document("InvalidArgument")}, {403}},
       false, std::string(kUnfinished), 5},
      {"a part without an ETag", {{200, started}, {200}, {204}}, false, std::string(kPartUnconfirmed), 3},
      {"an unconfirmed part", {{200, started}, {200, "", {"ETag: \"e1\""}}, {204}}, true,
       std::string(kChecksumUnconfirmed), 3},
      {"completion with another root",
       {{200, started}, {200, "", {"ETag: a"}}, {200, "", {"ETag: b"}}, {200, "", {"ETag: c"}},
        {200, "<Other/>"}, {204}},
       false, std::string(kUploadUnconfirmed), 6},
  };
  for (const auto& c : cases) {
    ScriptedBucket bucket(c.answers);
    S3 store = bucket.store();
    // The outcome stays that of the step that failed: in the case where the abort is itself
    // answered 403, the result is still kUnfinished.
    EXPECT_EQ(outcome(store.multipart(kName, body, c.confirm)), c.outcome) << c.what;
    const auto received = bucket.received();
    ASSERT_EQ(received.size(), c.requests) << c.what;
    // More than one request means that an upload was started, so the last must be the abort
    // carrying its id. Without an upload id there is nothing to abort, and the store stops after
    // the first request.
    if (c.requests > 1) {
      EXPECT_EQ(received.back().method, "DELETE") << c.what;
      EXPECT_EQ(received.back().target, "/bucket/" + kPrefix + kName + "?uploadId=up%261") << c.what;
    }
  }
}

TEST(BucketAnswers, WaitsForRealBetweenAttempts) {
  ScriptedBucket bucket({{503}, {200}});
  // With recording off the store keeps its own way of sleeping, which the other tests replace.
  S3 store = bucket.store({}, false);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(outcome(store.get(kName)), "ok");
  // 100 ms is the first wait between attempts. There is no upper bound, because a busy machine may
  // take longer.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
}

}  // namespace
}  // namespace pemrik_sync::s3
