/*
 * Runs each HTTP request as one blocking transfer on libcurl's multi interface. `send` goes
 * through `stream`, which asks the shared pool for one exchange at a time: a pair of curl handles
 * is borrowed, the callbacks fill a `Transfer` on the caller's stack, and the pair is reset and
 * given back. Redirects are followed by the loop in `stream` and not by curl, so each hop meets
 * the address, header and stop checks again. Callbacks can't pass an error through curl, so they
 * leave it in the `Transfer` and abort; `run` reports it ahead of curl's own code.
 */
#include "pemrik_core/net/http.hpp"

#include "pemrik_core/net/public_address.hpp"
#include "pemrik_core/unicode.hpp"

#include <curl/curl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace pemrik_core::net {
namespace {

using Clock = std::chrono::steady_clock;
using error::NetworkFailure;

// The longest a transfer waits on its sockets before it looks at the caller's stop again.
constexpr int kWakeMilliseconds = 40;
// Idle transfer handles kept by a client, with the connections their caches hold.
constexpr std::size_t kIdleHandles = 16;
// A `long` because curl_easy_setopt is variadic and reads this option's argument as a long; a
// narrower type would be read wrongly.
constexpr long kStreamBuffer = 256 * 1024;

// The result is a view into `text`, so it lives no longer than the caller's buffer. Line breaks go
// only from the end, where curl's header lines carry them: " a b \r\n" gives "a b".
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

// Names the address by host and port alone, so a path or query never reaches the error text
// through here.
Error network(NetworkFailure kind, const Url& url, std::string detail = {}) {
  return error::Network{kind, url.host_and_port(), std::move(detail)};
}

bool token_character(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// A header that curl would send as written: a token name and a value without line breaks
// or NUL (either would let one header turn into two).
bool sendable(const Header& header) {
  if (header.name.empty()) return false;
  for (const char c : header.name)
    if (!token_character(static_cast<unsigned char>(c))) return false;
  // The length 3 is given because the set holds a NUL; built from the bare literal, the view would
  // end before it and let NUL through.
  return header.value.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

// `run` asks for a name only for PATCH and DELETE, since curl has its own option for the other
// methods. The return after the switch serves values outside the enum.
const char* method_name(Method method) {
  switch (method) {
    case Method::Get: return "GET";
    case Method::Head: return "HEAD";
    case Method::Post: return "POST";
    case Method::Put: return "PUT";
    case Method::Patch: return "PATCH";
    case Method::Delete: return "DELETE";
  }
  return "GET";
}

// Leaves out 304, which answers a conditional request and leads nowhere, so `stream` returns it as
// it is.
bool redirect_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// One transfer's state, shared with curl's callbacks.
struct Transfer {
  const Request* request = nullptr;
  const Sink* sink = nullptr;        // absent: the body is collected
  bool skip_redirect_body = false;   // a 3xx about to be followed carries no body worth keeping
  CURL* easy = nullptr;
  Response response;
  std::optional<Error> failure;      // the caller's error, or TooLarge, that ended it
  std::size_t sent = 0;              // of the body in memory
  std::uint64_t uploaded = 0;        // from the caller's source
  Clock::time_point last_activity = Clock::now();
};

// Called by curl once per header line. It returns the full length even for lines it ignores,
// because any other value makes curl abort the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  transfer->last_activity = Clock::now();
  const std::string_view line(data, length);
  // Clearing here leaves only the last answer's headers: after "100 Continue" and then "200 OK",
  // what came with the 100 is gone.
  if (line.starts_with("HTTP/")) {  // a new answer begins (an interim or a redirect came first)
    transfer->response.headers.entries.clear();
    return length;
  }
  auto& entries = transfer->response.headers.entries;
  // A continuation is joined to the value before it with one space: "X: a" followed by "   b"
  // becomes "a b".
  if ((line.front() == ' ' || line.front() == '\t') && !entries.empty()) {  // an old folded line
    const std::string_view more = trim(line);
    if (!more.empty()) entries.back().second += " " + std::string(more);
    return length;
  }
  const auto colon = line.find(':');
  // The blank line that closes the headers has no colon and ends here too.
  if (colon == std::string_view::npos || colon == 0) return length;
  entries.emplace_back(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
  return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  transfer->last_activity = Clock::now();
  // The status is asked of curl because `response.status` isn't filled in yet. Returning the
  // length discards the piece and lets the transfer finish normally, so neither the sink nor the
  // size limit sees a redirect's body.
  if (transfer->skip_redirect_body) {
    long status = 0;
    curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
    if (redirect_status(status)) return length;
  }
  if (!transfer->sink) {
    auto& body = transfer->response.body;
    // Checked before appending, so the body never grows past the limit, while a body of exactly
    // the limit passes: with a limit of 10 and 8 bytes held, a piece of 2 is taken and a piece of
    // 3 fails.
    if (body.size() + length > transfer->request->body_limit) {
      transfer->failure = network(NetworkFailure::TooLarge, transfer->request->url);
      return CURL_WRITEFUNC_ERROR;
    }
    body.append(data, length);
    return length;
  }
  long status = 0;
  curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
  // Set before the sink runs, which is promised a head with its status; `run` fills it in only
  // after the transfer.
  transfer->response.status = static_cast<int>(status);
  if (auto taken = (*transfer->sink)(transfer->response, std::string_view(data, length)); !taken) {
    transfer->failure = taken.error();
    return CURL_WRITEFUNC_ERROR;
  }
  return length;
}

// Feeds curl the body, from memory or from the caller's source. Returning 0 tells curl the body is
// complete.
std::size_t on_read(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t room = size * count;
  transfer->last_activity = Clock::now();
  const Request& request = *transfer->request;
  if (!request.upload) {
    // `sent` never passes the body's size, so the subtraction can't wrap, and at the end it gives
    // 0. With 10 bytes and room for 8, the calls return 8, 2 and 0.
    const std::size_t n = std::min(room, request.body.size() - transfer->sent);
    std::memcpy(buffer, request.body.data() + transfer->sent, n);
    transfer->sent += n;
    return n;
  }
  auto read = request.upload->read(std::span<char>(buffer, room));
  if (!read) {
    transfer->failure = read.error();
    return CURL_READFUNC_ABORT;
  }
  const std::size_t n = std::min(*read, room);
  transfer->uploaded += n;
  // An early end is caught here so that the caller gets this reason and not a vaguer one from
  // curl. With 10 bytes announced, reads of 4, 3 and 0 stop at 7 and fail; without a size, 0 is
  // simply the end.
  if (n == 0 && request.upload->size && transfer->uploaded < *request.upload->size) {
    transfer->failure = Error::io("the body to send ended before its announced size");
    return CURL_READFUNC_ABORT;
  }
  return n;
}

// Only the body in memory can be sent again (curl asks when a reused connection was closed).
int on_seek(void* user, curl_off_t offset, int origin) {
  auto* transfer = static_cast<Transfer*>(user);
  // An offset equal to the body's size is allowed and makes the next read return 0.
  if (transfer->request->upload || origin != SEEK_SET || offset < 0 ||
      static_cast<std::uint64_t>(offset) > transfer->request->body.size())
    return CURL_SEEKFUNC_CANTSEEK;
  transfer->sent = static_cast<std::size_t>(offset);
  return CURL_SEEKFUNC_OK;
}

// Turns curl's result into the error callers see. It must run before the handle is reset, since
// the timeout case reads the transfer's times from it.
Error failure_of(CURLcode code, CURL* easy, const Url& url) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT: return network(NetworkFailure::Connect, url);
    case CURLE_OPERATION_TIMEDOUT: {
      // A connection taken from the pool has no connect time of its own; the time the
      // transfer began is there either way once a connection was held.
      curl_off_t connected = 0, began = 0;
      curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connected);
      curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &began);
      return network(connected > 0 || began > 0 ? NetworkFailure::TimedOut : NetworkFailure::Connect, url);
    }
    // Failures of the TLS handshake, the certificate or the TLS set-up get a kind of their own, so
    // callers can tell them from a server that can't be reached.
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_ENGINE_INITFAILED: return network(NetworkFailure::Secure, url);
    case CURLE_UNSUPPORTED_PROTOCOL:
      return network(NetworkFailure::Refused, url, "only http and https addresses are used");
    case CURLE_URL_MALFORMAT:
      return error::Network{NetworkFailure::InvalidAddress, url.host_and_port(), "it isn't a complete web address"};
    case CURLE_OUT_OF_MEMORY: return Error::io("there wasn't enough memory for the request to " + url.host_and_port());
    // Whatever isn't listed counts as a connection that broke off, such as a reset or an answer
    // that ended early.
    default: return network(NetworkFailure::Cut, url);
  }
}

// Every connection of a fenced request is opened here: one to an address that is not public
// is never made, whatever name, look-up or redirect led to it.
curl_socket_t open_public_socket(void*, curlsocktype, curl_sockaddr* address) {
  // The check sees the resolved address curl is about to use, not the name. A bad socket makes
  // curl give that address up; if no other works, the request fails as `Connect`, while an address
  // turned down beforehand in `once` fails as `Refused`.
  if (!public_socket_address(&address->addr)) return CURL_SOCKET_BAD;
  return ::socket(address->family, address->socktype, address->protocol);
}

// Whether two addresses share scheme, host and port, so secrets may go to both.
bool same_origin(const Url& a, const Url& b) {
  return a.scheme() == b.scheme() && unicode::ascii_iequal(a.host(), b.host()) && a.effective_port() == b.effective_port();
}

bool has_header(const std::vector<Header>& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(), [&](const Header& h) { return unicode::ascii_iequal(h.name, name); });
}

// curl writes "Name: value"; an empty value needs "Name;" or curl drops the header.
Status build_headers(const Request& request, Slist& list) {
  auto add = [&](const std::string& line) -> bool {
    // Append returns the head of the list, usually the one already held, so the old pointer is
    // released before the reset; otherwise the reset would free the list still in use. On failure
    // it returns null and the old list stays owned.
    curl_slist* longer = curl_slist_append(list.get(), line.c_str());
    if (!longer) return false;
    (void)list.release();
    list.reset(longer);
    return true;
  };
  for (const Header& header : request.headers) {
    if (!sendable(header))
      return fail(network(NetworkFailure::Refused, request.url,
                          header.secret ? "a secret header holds a character headers can't carry"
                                        : "the header " + header.name + " holds a character headers can't carry"));
    if (!add(header.value.empty() ? header.name + ";" : header.name + ": " + header.value))
      return fail(Error::io("there wasn't enough memory for the request to " + request.url.host_and_port()));
  }
  // An empty value removes a header curl would add on its own.
  for (const char* own : {"Expect", "Content-Type"})
    if (!has_header(request.headers, own) && !add(std::string(own) + ":"))
      return fail(Error::io("there wasn't enough memory for the request to " + request.url.host_and_port()));
  return {};
}

}  // namespace

// The two stay together for life: the multi handle holds the cached connections, and it drives
// only this one easy handle.
struct Handles {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
};

// Shared by all copies of a client. The mutex guards only `idle`; `settings` is written once in
// the client's constructor and read without a lock afterwards.
struct Client::Pool {
  Settings settings;
  std::mutex mutex;
  std::vector<Handles> idle;

  ~Pool() {
    for (auto& handles : idle) {
      curl_easy_cleanup(handles.easy);
      curl_multi_cleanup(handles.multi);
    }
  }

  std::optional<Handles> take() {
    {
      std::lock_guard lock(mutex);
      if (!idle.empty()) {
        // Takes the pair returned last, whose connections are the likeliest to be still open.
        Handles handles = idle.back();
        idle.pop_back();
        return handles;
      }
    }
    // Made outside the lock, so other threads don't wait for curl's set-up. If either half fails,
    // the other is freed.
    Handles handles{curl_multi_init(), curl_easy_init()};
    if (handles.multi && handles.easy) return handles;
    if (handles.easy) curl_easy_cleanup(handles.easy);
    if (handles.multi) curl_multi_cleanup(handles.multi);
    return std::nullopt;
  }

  void give_back(Handles handles) {
    {
      std::lock_guard lock(mutex);
      if (idle.size() < kIdleHandles) {
        idle.push_back(handles);
        return;
      }
    }
    // Reached only when the pool is full; closing happens outside the lock. If 20 requests end
    // with none idle before, 16 pairs are kept and 4 are closed.
    curl_easy_cleanup(handles.easy);
    curl_multi_cleanup(handles.multi);
  }

  // One request to one address: no redirect is followed here.
  Result<Response> once(const Request& request, const Sink* sink, const Stop& stop, bool following) {
    // The stop and the address are checked before a handle is taken, so a refused request opens
    // nothing.
    if (stop.requested()) return fail(network(NetworkFailure::Stopped, request.url));
    if (request.public_only && !looks_public(request.url))
      return fail(network(NetworkFailure::Refused, request.url, std::string(kNotPublic)));
    // Declared here because curl doesn't copy the list: it has to outlive `run` and the reset
    // below.
    Slist headers;
    if (auto built = build_headers(request, headers); !built) return fail(built.error());
    auto handles = take();
    if (!handles) return fail(Error::io("there wasn't enough memory for the request to " + request.url.host_and_port()));
    Transfer transfer;
    transfer.request = &request;
    transfer.sink = sink;
    transfer.skip_redirect_body = following;
    transfer.easy = handles->easy;
    auto result = run(*handles, transfer, headers.get(), stop);
    // Drops each option, the pointers to `transfer` and `headers` included, before another request
    // can get the handle. Open connections survive a reset.
    curl_easy_reset(handles->easy);
    give_back(*handles);
    return result;
  }

  // Expects a handle without leftover options and sets only what this request needs. Once the
  // handle has been added, each path removes it from the multi handle again before returning.
  Result<Response> run(Handles handles, Transfer& transfer, curl_slist* headers, const Stop& stop) {
    const Request& request = *transfer.request;
    CURL* easy = handles.easy;
    const Limits& limits = settings.limits;
    const auto between_reads = request.between_reads.value_or(limits.between_reads);
    curl_easy_setopt(easy, CURLOPT_CURLU, request.url.handle());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, request.public_only ? "https" : "http,https");
    // Left to `stream`: curl would follow a redirect without asking `redirects.allow` or filtering
    // secret headers.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps curl from using signals for timeouts, which isn't safe with many threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request.overall.value_or(limits.overall).count()));
    curl_easy_setopt(easy, CURLOPT_USERAGENT, settings.user_agent.c_str());
    if (!settings.environment_proxy || request.public_only) {
      // An empty proxy makes curl ignore the proxy variables of the environment, and "*" exempts
      // every host.
      curl_easy_setopt(easy, CURLOPT_PROXY, "");
      curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
    }
    if (request.public_only) {
      // No connection is taken from other requests, whose addresses were never checked, nor
      // left to them.
      curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, open_public_socket);
      curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
      curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    // A streamed body comes in larger pieces: a download to a file then takes a few reads and
    // writes per piece of 256 KiB instead of one per 16 KiB.
    if (transfer.sink) curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kStreamBuffer);

    // POST and PUT count even with an empty body, so that they announce a length of 0.
    const bool sends_body = request.method == Method::Post || request.method == Method::Put ||
                            !request.body.empty() || request.upload.has_value();
    // -1 tells curl the size is unknown.
    const curl_off_t size = request.upload ? (request.upload->size ? static_cast<curl_off_t>(*request.upload->size) : -1)
                                           : static_cast<curl_off_t>(request.body.size());
    if (request.method == Method::Head) {
      curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (request.method == Method::Put) {
      curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
      curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, size);
    } else if (sends_body) {
      curl_easy_setopt(easy, CURLOPT_POST, 1L);
      // No body pointer is given to curl, which makes it fetch the POST body through `on_read`.
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, size);
    } else {
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    }
    // Only the word on the request line changes here; the choice above still decides how a body
    // travels. A DELETE without a body runs as a GET renamed, a PATCH with one as a POST renamed.
    if (request.method != Method::Get && request.method != Method::Head && request.method != Method::Post &&
        request.method != Method::Put)
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method_name(request.method));
    if (sends_body) {
      curl_easy_setopt(easy, CURLOPT_READFUNCTION, on_read);
      curl_easy_setopt(easy, CURLOPT_READDATA, &transfer);
      curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, on_seek);
      curl_easy_setopt(easy, CURLOPT_SEEKDATA, &transfer);
    }

    if (curl_multi_add_handle(handles.multi, easy) != CURLM_OK)
      return fail(Error::io("couldn't start the request to " + request.url.host_and_port()));
    std::optional<Error> ended;
    std::optional<CURLcode> code;
    {
      // A stop through the token wakes the wait at once; a flag is seen within 40 ms.
      std::stop_callback wake(stop.token, [multi = handles.multi] { curl_multi_wakeup(multi); });
      transfer.last_activity = Clock::now();
      for (;;) {
        int running = 0;
        if (curl_multi_perform(handles.multi, &running) != CURLM_OK) {
          code = CURLE_OUT_OF_MEMORY;
          break;
        }
        int left = 0;
        // The handle carries a single transfer, so a finished message can only be about this one.
        while (CURLMsg* message = curl_multi_info_read(handles.multi, &left))
          if (message->msg == CURLMSG_DONE) code = message->data.result;
        // Looked at before the stop and the silence limit, so a transfer that has just finished
        // keeps its result.
        if (code || running == 0) break;
        if (stop.requested()) {
          ended = network(NetworkFailure::Stopped, request.url);
          break;
        }
        // The callbacks move `last_activity` whenever headers or body pass. Polling alone doesn't,
        // so a silent connection is noticed within about one wake-up after the limit.
        if (between_reads.count() > 0 && Clock::now() - transfer.last_activity > between_reads) {
          ended = network(NetworkFailure::TimedOut, request.url);
          break;
        }
        curl_multi_poll(handles.multi, nullptr, 0, kWakeMilliseconds, nullptr);
      }
    }
    // Needed before the handle can be reset and used again; its times and response code stay
    // readable until then.
    curl_multi_remove_handle(handles.multi, easy);
    // The order matters: a stop or silence has no code from curl, and an abort by a callback would
    // otherwise show up as `Cut`, hiding the caller's error or `TooLarge`.
    if (ended) return fail(*ended);
    if (transfer.failure) return fail(*transfer.failure);
    if (!code) code = CURLE_OK;
    if (*code != CURLE_OK) return fail(failure_of(*code, easy, request.url));
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    transfer.response.status = static_cast<int>(status);
    return std::move(transfer.response);
  }
};

bool Stop::requested() const {
  // Relaxed is enough because the flag carries only a yes or no and guards no other data.
  return token.stop_requested() || (flag && flag->load(std::memory_order_relaxed));
}

// The view points into `entries`, so it ends with this object or with a change to its list.
std::optional<std::string_view> Headers::get(std::string_view name) const {
  for (const auto& [key, value] : entries)
    if (unicode::ascii_iequal(key, name)) return value;
  return std::nullopt;
}

std::vector<std::string_view> Headers::all(std::string_view name) const {
  std::vector<std::string_view> values;
  for (const auto& [key, value] : entries)
    if (unicode::ascii_iequal(key, name)) values.push_back(value);
  return values;
}

Client::Client(Settings settings) : pool_(std::make_shared<Pool>()) {
  // curl's global set-up has to come before the first handle and must not race, so the first
  // client of the process does it once for all.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  pool_->settings = std::move(settings);
}

const Settings& Client::settings() const { return pool_->settings; }

// The empty sink becomes a null pointer in `stream`, which makes `on_body` collect the body.
Result<Response> Client::send(const Request& request, const Stop& stop) const { return stream(request, {}, stop); }

Result<Response> Client::stream(const Request& request, const Sink& sink, const Stop& stop) const {
  const Redirects& redirects = pool_->settings.redirects;
  const bool may_follow = redirects.most > 0 && (request.method == Method::Get || request.method == Method::Head);
  const Sink* taker = sink ? &sink : nullptr;
  auto answer = pool_->once(request, taker, stop, may_follow);
  if (!may_follow) return answer;

  std::optional<Request> next;
  // With `most` at 2, two redirects are followed and a third one with a Location fails. The loop
  // also ends on a failed request or a final answer.
  for (int followed = 0; answer && redirect_status(answer->status); ++followed) {
    const Request& current = next ? *next : request;
    const auto location = answer->headers.get("Location");
    if (!location) break;
    if (followed >= redirects.most)
      return fail(network(NetworkFailure::Refused, request.url, std::string(kTooManyRedirects)));
    // Resolved against the hop that sent it, not the first address, so a relative "/b" stays on
    // the current host.
    auto target = current.url.resolve(*location);
    if (!target) return fail(network(NetworkFailure::Refused, request.url, std::string(kUnreadableRedirect)));
    // The caller's rule replaces the https default, but for a fenced request it can't widen it:
    // the target has to look public as well.
    const bool allowed = (redirects.allow ? redirects.allow(*target) : target->scheme() == "https") &&
                         (!request.public_only || looks_public(*target));
    if (!allowed) return fail(network(NetworkFailure::Refused, request.url, std::string(kRedirectNotAllowed)));
    // Secrets and a given Host go only where the first request went.
    const bool same = same_origin(request.url, *target);
    Request following(std::move(*target), request.method);
    following.body_limit = request.body_limit;
    following.overall = request.overall;
    following.public_only = request.public_only;
    for (const Header& header : request.headers)
      if (same || (!header.secret && !unicode::ascii_iequal(header.name, "Host"))) following.headers.push_back(header);
    // `current` refers into `next` and `location` into `answer`, so both are replaced only after
    // their last use.
    next = std::move(following);
    answer = pool_->once(*next, taker, stop, true);
  }
  return answer;
}

// The views point at literals and stay valid for the whole program.
std::string_view reason_phrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Content";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 511: return "Network Authentication Required";
    default: return {};
  }
}

std::string status_text(int status) {
  const std::string_view phrase = reason_phrase(status);
  std::string text = std::to_string(status);
  // The space comes only with a phrase, so a bare number has nothing after it.
  if (!phrase.empty()) (text += ' ') += phrase;
  return text;
}

}  // namespace pemrik_core::net
