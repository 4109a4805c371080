/*
 * Wraps a libcurl URL handle in a value type that owns it, and adds form encoding and the rule for
 * where secrets may go. Parsing yields a settled handle, and the getters copy single parts out of
 * it. Changes are made on a duplicate or a freshly parsed address and swapped in on success, so a
 * failed edit leaves the old address in place. Path and query edits share one routine that
 * rebuilds the whole text and parses it again.
 */
#include "pemrik_core/net/url.hpp"

#include "pemrik_core/unicode.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <cstring>
#include <memory>
#include <new>

namespace pemrik_core::net {
namespace {

std::string reason(CURLUcode code) {
  switch (code) {
    case CURLUE_BAD_PORT_NUMBER: return "the port isn't a number from 0 to 65535";
    case CURLUE_UNSUPPORTED_SCHEME:
    case CURLUE_BAD_SCHEME: return "the scheme isn't one this program speaks";
    case CURLUE_NO_SCHEME: return "it has no scheme such as https://";
    case CURLUE_NO_HOST:
    case CURLUE_BAD_HOSTNAME: return "the host is missing or malformed";
    case CURLUE_BAD_IPV6: return "the IPv6 address is malformed";
    case CURLUE_BAD_LOGIN:
    case CURLUE_BAD_USER:
    case CURLUE_BAD_PASSWORD: return "the user name or password is malformed";
    case CURLUE_OUT_OF_MEMORY: return "there wasn't enough memory to read it";
    default: return "it isn't a complete web address";
  }
}

Error invalid(std::string detail) {
  return error::Network{error::NetworkFailure::InvalidAddress, {}, std::move(detail)};
}

// libcurl allocates the text it returns, so it is copied and released with curl_free here. A part
// that is absent and a read that fails both come back as nothing; callers choose the fallback.
std::optional<std::string> part(Curl_URL* handle, CURLUPart which, unsigned flags = 0) {
  char* value = nullptr;
  if (curl_url_get(handle, which, &value, flags) != CURLUE_OK || !value) return std::nullopt;
  std::string text(value);
  curl_free(value);
  return text;
}

// libcurl takes C strings and would stop reading at the first NUL, so the rest of the text would
// be dropped unnoticed.
bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

Status set(Curl_URL* handle, CURLUPart which, const char* value, unsigned flags = 0) {
  if (const CURLUcode code = curl_url_set(handle, which, value, flags); code != CURLUE_OK) return fail(invalid(reason(code)));
  return {};
}

// Applies one change to a copy first, so a refused value leaves the address untouched.
template <typename Change>
Status change(Curl_URL*& handle, Change&& apply) {
  Curl_URL* copy = curl_url_dup(handle);
  if (!copy) return fail(invalid(reason(CURLUE_OUT_OF_MEMORY)));
  if (auto done = apply(copy); !done) {
    curl_url_cleanup(copy);
    return done;
  }
  // The old handle is freed only once the change has succeeded. The parameter is a reference to
  // the caller's pointer, so this assignment replaces the member itself.
  curl_url_cleanup(handle);
  handle = copy;
  return {};
}

bool unreserved_in_form(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
         c == '.' || c == '_';
}

}  // namespace

Result<Url> Url::parse(std::string_view text) {
  if (has_nul(text)) return fail(invalid("it holds a NUL character"));
  std::unique_ptr<Curl_URL, decltype(&curl_url_cleanup)> handle(curl_url(), curl_url_cleanup);
  if (!handle) return fail(invalid(reason(CURLUE_OUT_OF_MEMORY)));
  const std::string copy(text);
  if (const CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, copy.c_str(), 0); code != CURLUE_OK) {
    // Text such as "example.com/x" fails on its scheme although the real trouble is that none was
    // written, so without "://" the scheme errors are reported as a missing scheme.
    const bool schemeless = text.find("://") == std::string_view::npos;
    return fail(invalid(reason(schemeless && (code == CURLUE_BAD_SCHEME || code == CURLUE_UNSUPPORTED_SCHEME)
                                   ? CURLUE_NO_SCHEME
                                   : code)));
  }
  // libcurl finishes reading some hosts only when it reads its own writing again ("%31" is
  // "1", then "0.0.0.1"): the address is read twice, so its parts are what a connection uses.
  char* written = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_URL, &written, 0) != CURLUE_OK || !written)
    return fail(invalid(reason(CURLUE_MALFORMED_INPUT)));
  const std::string again(written);
  curl_free(written);
  std::unique_ptr<Curl_URL, decltype(&curl_url_cleanup)> settled(curl_url(), curl_url_cleanup);
  if (!settled) return fail(invalid(reason(CURLUE_OUT_OF_MEMORY)));
  if (const CURLUcode code = curl_url_set(settled.get(), CURLUPART_URL, again.c_str(), 0); code != CURLUE_OK)
    return fail(invalid(reason(code)));
  // From here the Url owns the handle, so the refusal below frees it through the destructor.
  Url url(settled.release());
  // A lone "%" in a host reads back as "%25": two hosts for one text, so it is refused.
  if (url.host().find('%') != std::string::npos) return fail(invalid(reason(CURLUE_BAD_HOSTNAME)));
  return url;
}

Url::Url(const Url& other) : handle_(curl_url_dup(other.handle_)) {
  // A constructor has no Result to return, so a failed duplicate is thrown; this differs from the
  // other operations, which report a Status or Result.
  if (!handle_) throw std::bad_alloc();
}
// The source is left with a null handle, which the destructor skips, so the handle is freed once.
Url::Url(Url&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
Url& Url::operator=(const Url& other) {
  // The duplicate is built first and then swapped in by the move assignment; if duplicating
  // throws, this address is unchanged.
  if (this != &other) *this = Url(other);
  return *this;
}
Url& Url::operator=(Url&& other) noexcept {
  // The old handle passes to the source and is freed when that object is destroyed.
  std::swap(handle_, other.handle_);
  return *this;
}
Url::~Url() {
  if (handle_) curl_url_cleanup(handle_);
}

std::string Url::text() const { return part(handle_, CURLUPART_URL).value_or(std::string()); }

std::string Url::scheme() const {
  return unicode::ascii_lower(part(handle_, CURLUPART_SCHEME).value_or(std::string()));
}

std::string Url::host() const { return part(handle_, CURLUPART_HOST).value_or(std::string()); }

std::optional<int> Url::port() const {
  auto text = part(handle_, CURLUPART_PORT);
  if (!text) return std::nullopt;
  // The parser has already refused a port that isn't a number from 0 to 65535, so atoi has no bad
  // input to meet.
  return std::atoi(text->c_str());
}

int Url::effective_port() const {
  auto text = part(handle_, CURLUPART_PORT, CURLU_DEFAULT_PORT);
  return text ? std::atoi(text->c_str()) : 0;
}

std::string Url::path() const { return part(handle_, CURLUPART_PATH).value_or("/"); }
std::optional<std::string> Url::query() const { return part(handle_, CURLUPART_QUERY); }
std::optional<std::string> Url::fragment() const { return part(handle_, CURLUPART_FRAGMENT); }
std::optional<std::string> Url::user() const { return part(handle_, CURLUPART_USER); }
std::optional<std::string> Url::password() const { return part(handle_, CURLUPART_PASSWORD); }

std::string Url::host_and_port() const {
  std::string text = host();
  if (auto given = port()) text += ":" + std::to_string(*given);
  return text;
}

Result<Url> Url::resolve(std::string_view reference) const {
  if (has_nul(reference)) return fail(invalid("it holds a NUL character"));
  Url target(*this);
  const std::string value(reference);
  if (auto done = set(target.handle_, CURLUPART_URL, value.c_str()); !done) return fail(done.error());
  return target;
}

Status Url::set_host(std::string_view host) {
  if (has_nul(host)) return fail(invalid("the host is missing or malformed"));
  const std::string value(host);
  return change(handle_, [&](Curl_URL* copy) { return set(copy, CURLUPART_HOST, value.c_str()); });
}

// libcurl rewrites the %XX escapes of a path or query set on its own in lower case, which
// would break a signature over them; both are set by reading a whole new address instead.
Status Url::with(std::optional<std::string_view> path, std::optional<std::optional<std::string_view>> query) {
  // An empty outer optional means "keep this part". For the query, a filled outer one with an
  // empty inner one means "remove it".
  std::string text = scheme() + "://";
  if (auto name = user()) {
    text += *name;
    if (auto secret = password()) text += ":" + *secret;
    text += "@";
  }
  std::string name = host();
  // The host is read without its IPv6 zone, so the zone goes back in before the bracket:
  // "[fe80::1]" with zone "eth0" becomes "[fe80::1%25eth0]". Without this an edit of the path
  // would lose the zone.
  if (auto zone = part(handle_, CURLUPART_ZONEID); zone && name.size() >= 2 && name.back() == ']')
    name.insert(name.size() - 1, "%25" + *zone);
  text += name;
  if (auto given = part(handle_, CURLUPART_PORT)) text += ":" + *given;
  text += path ? std::string(*path) : this->path();
  const auto kept = query ? (*query ? std::optional<std::string>(std::string(**query)) : std::nullopt) : this->query();
  if (kept) text += "?" + *kept;
  if (auto anchor = fragment()) text += "#" + *anchor;
  auto parsed = parse(text);
  if (!parsed) return fail(parsed.error());
  // The parsed object takes the old handle and frees it on return.
  std::swap(handle_, parsed->handle_);
  return {};
}

Status Url::set_path(std::string_view path) {
  // In the assembled text a "?" or "#" would end the path and begin another part.
  if (!path.starts_with('/') || path.find_first_of("?#") != std::string_view::npos)
    return fail(invalid("a path begins with \"/\" and holds no \"?\" or \"#\""));
  return with(path, std::nullopt);
}

Status Url::set_query(std::optional<std::string_view> query) {
  if (query && query->find('#') != std::string_view::npos) return fail(invalid("a query holds no \"#\""));
  // A null query still fills the outer optional of with(), so it removes the query rather than
  // keeping it.
  return with(std::nullopt, query);
}

Status Url::append_query(std::string_view name, std::string_view value) {
  std::string pairs = query().value_or(std::string());
  // The existing query is kept as written; just the new pair is encoded. "a=1" with name "b c" and
  // value "d&e" becomes "a=1&b+c=d%26e".
  if (!pairs.empty()) pairs += '&';
  pairs += form_encode(name) + "=" + form_encode(value);
  return with(std::nullopt, std::optional<std::string_view>(pairs));
}

std::string form_encode(std::string_view text) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    // A plain char may be negative, which would break the digit index below. Byte 0xC3 gives 12
    // and 3, so "%C3".
    const auto c = static_cast<unsigned char>(ch);
    if (unreserved_in_form(c)) {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

std::string form_body(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string body;
  for (const auto& [name, value] : fields) {
    // Each field writes at least "=", so an empty body means that this is the first field, even if
    // its name and value are empty.
    if (!body.empty()) body += '&';
    body += form_encode(name) + "=" + form_encode(value);
  }
  return body;
}

bool loopback_host(std::string_view host) {
  const std::string name = unicode::ascii_lower(host);
  if (name == "localhost") return true;
  unsigned char bytes[16];
  if (inet_pton(AF_INET, name.c_str(), bytes) == 1) return bytes[0] == 127;
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
    const std::string inner = name.substr(1, name.size() - 2);
    in6_addr address;
    if (inet_pton(AF_INET6, inner.c_str(), &address) != 1) return false;
    if (IN6_IS_ADDR_LOOPBACK(&address)) return true;
    return IN6_IS_ADDR_V4MAPPED(&address) && address.s6_addr[12] == 127;
  }
  return false;
}

bool may_receive_secret(const Url& url) {
  const std::string scheme = url.scheme();
  if (scheme == "https") return !url.host().empty();
  return scheme == "http" && loopback_host(url.host());
}

}  // namespace pemrik_core::net
