#include "pemrik_mcp/files.hpp"

#include "pemrik_core/net/http.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fmt/format.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

namespace pemrik_mcp::files {
namespace {

// The length in bytes of a Unicode White_Space character at the start of the text, or 0.
std::size_t white_space_at(std::string_view text) {
  const auto byte = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
  const unsigned first = byte(0);
  if ((first >= 0x09 && first <= 0x0D) || first == 0x20) return 1;
  if (first == 0xC2 && (byte(1) == 0x85 || byte(1) == 0xA0)) return 2;
  if (first == 0xE1 && byte(1) == 0x9A && byte(2) == 0x80) return 3;
  if (first == 0xE2 && byte(1) == 0x80 && ((byte(2) >= 0x80 && byte(2) <= 0x8A) || byte(2) == 0xA8 || byte(2) == 0xA9 || byte(2) == 0xAF))
    return 3;
  if (first == 0xE2 && byte(1) == 0x81 && byte(2) == 0x9F) return 3;
  if (first == 0xE3 && byte(1) == 0x80 && byte(2) == 0x80) return 3;
  return 0;
}

std::string_view trim(std::string_view text) {
  while (!text.empty()) {
    if (auto n = white_space_at(text)) text.remove_prefix(n);
    else break;
  }
  // Trailing white space: check the last one to three bytes.
  for (bool trimmed = true; trimmed && !text.empty();) {
    trimmed = false;
    for (std::size_t n = 1; n <= 3 && n <= text.size(); ++n)
      if (white_space_at(text.substr(text.size() - n)) == n) {
        text.remove_suffix(n);
        trimmed = true;
        break;
      }
  }
  return text;
}

using Alphabet = std::array<std::int8_t, 256>;

Alphabet alphabet(char plus, char slash) {
  Alphabet values;
  values.fill(-1);
  const std::string_view letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (std::size_t i = 0; i < letters.size(); ++i) values[static_cast<unsigned char>(letters[i])] = static_cast<std::int8_t>(i);
  values[static_cast<unsigned char>(plus)] = 62;
  values[static_cast<unsigned char>(slash)] = 63;
  return values;
}

// The first fault of the text (compact, without padding) as Base64 of the alphabet, or none.
std::optional<std::string> fault(std::string_view text, const Alphabet& values) {
  if (text.size() % 4 == 1) return std::string("the length can't be that of base64 text");
  for (std::size_t i = 0; i < text.size(); ++i)
    if (values[static_cast<unsigned char>(text[i])] < 0) return fmt::format("a character that isn't base64 at position {}", i);
  const std::size_t rest = text.size() % 4;
  if (rest != 0) {
    // The bits of the last character beyond the last whole byte must be zero.
    const auto last = static_cast<std::uint32_t>(values[static_cast<unsigned char>(text.back())]);
    const std::uint32_t unused = rest == 2 ? 0x0F : 0x03;
    if ((last & unused) != 0) return fmt::format("stray bits in the last character, at position {}", text.size() - 1);
  }
  return std::nullopt;
}

// Decodes checked text over itself: every group of four characters becomes at most three
// bytes written no further than it was read.
void decode_over(std::string& text, const Alphabet& values) {
  std::uint32_t bits = 0;
  int held = 0;
  std::size_t out = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    bits = (bits << 6) | static_cast<std::uint32_t>(values[static_cast<unsigned char>(text[i])]);
    held += 6;
    if (held >= 8) {
      held -= 8;
      text[out++] = static_cast<char>((bits >> held) & 0xFF);
    }
  }
  text.resize(out);
}

}  // namespace

std::string encode_base64(std::string_view bytes) {
  static constexpr std::string_view letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 3; ++k)
      group = (group << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    for (std::size_t k = 0; k < 4; ++k) text += k <= n ? letters[(group >> (18 - 6 * k)) & 63] : '=';
  }
  return text;
}

Result<void> decode_base64_in_place(std::string& text) {
  const std::string_view trimmed = trim(text);
  std::string_view rest = trimmed;
  if (rest.starts_with("data:")) {
    const auto comma = rest.find(',');
    rest.remove_prefix(comma == std::string_view::npos ? 5 : comma + 1);
  }
  // The characters without white space, moved to the front: writing never passes reading.
  std::size_t read = static_cast<std::size_t>(rest.data() - text.data());
  const std::size_t end = read + rest.size();
  std::size_t kept = 0;
  while (read < end) {
    if (auto n = white_space_at(std::string_view(text).substr(read, end - read))) {
      read += n;
      continue;
    }
    text[kept++] = text[read++];
  }
  while (kept > 0 && text[kept - 1] == '=') --kept;
  text.resize(kept);
  static const Alphabet standard = alphabet('+', '/');
  static const Alphabet url_safe = alphabet('-', '_');
  const Alphabet* values = &standard;
  if (fault(text, standard)) {
    values = &url_safe;
    if (auto why = fault(text, url_safe))
      return std::unexpected(Error(error::Base64{std::move(*why)}));
  }
  decode_over(text, *values);
  return {};
}

Result<std::string> decode_base64(std::string_view text) {
  std::string bytes(text);
  if (auto decoded = decode_base64_in_place(bytes); !decoded) return std::unexpected(decoded.error());
  return bytes;
}

namespace {

bool public_v4(std::uint32_t a) {  // host byte order
  auto in = [a](std::uint32_t net, int bits) { return (a >> (32 - bits)) == (net >> (32 - bits)); };
  return !(in(0x00000000, 8) || in(0x0A000000, 8) || in(0x64400000, 10) || in(0x7F000000, 8) ||
           in(0xA9FE0000, 16) || in(0xAC100000, 12) || in(0xC0000000, 24) || in(0xC0000200, 24) ||
           in(0xC0A80000, 16) || in(0xC6120000, 15) || in(0xC6336400, 24) || in(0xCB007100, 24) ||
           in(0xE0000000, 4) || in(0xF0000000, 4));
}

std::uint32_t v4_at(const unsigned char* b) {
  return (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
}

bool public_v6(const unsigned char* b) {
  auto prefix = [b](std::initializer_list<unsigned char> bytes, int bits) {
    int i = 0;
    for (unsigned char expected : bytes) {
      const int take = std::min(8, bits - i * 8);
      if (take <= 0) break;
      const unsigned char mask = static_cast<unsigned char>(0xFF << (8 - take));
      if ((b[i] & mask) != (expected & mask)) return false;
      ++i;
    }
    return true;
  };
  static const unsigned char zeros[16] = {};
  if (std::memcmp(b, zeros, 12) == 0) return false;  // ::, ::1 and the IPv4-compatible ::/96
  if (prefix({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF}, 96)) return public_v4(v4_at(b + 12));  // mapped
  if (prefix({0x00, 0x64, 0xFF, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0}, 96)) return public_v4(v4_at(b + 12));  // NAT64
  if (prefix({0x00, 0x64, 0xFF, 0x9B, 0x00, 0x01}, 48)) return false;  // local-use NAT64
  if (prefix({0x20, 0x02}, 16)) return public_v4(v4_at(b + 2));        // 6to4
  return !(prefix({0xFC}, 7) || prefix({0xFE, 0x80}, 10) || prefix({0xFE, 0xC0}, 10) || prefix({0xFF}, 8) ||
           prefix({0x20, 0x01, 0x0D, 0xB8}, 32) || prefix({0x3F, 0xFF}, 20) ||  // documentation
           prefix({0x20, 0x01, 0x00, 0x00}, 32) ||                             // Teredo
           prefix({0x20, 0x01, 0x00, 0x02, 0x00, 0x00}, 48) ||                 // benchmarking
           prefix({0x01, 0x00, 0, 0, 0, 0, 0, 0}, 64));                          // discard
}

bool public_sockaddr(const sockaddr* address) {
  if (address->sa_family == AF_INET)
    return public_v4(ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr));
  if (address->sa_family == AF_INET6)
    return public_v6(reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr.s6_addr);
  return false;
}

struct Link {
  std::string scheme;
  std::string host;  // without brackets
  std::string port;  // empty for the scheme's own
};

std::optional<Link> read_link(std::string_view text) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  const std::string link(trim(text));
  if (!url || curl_url_set(url.get(), CURLUPART_URL, link.c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto part = [&](CURLUPart which) -> std::string {
    char* value = nullptr;
    if (curl_url_get(url.get(), which, &value, 0) != CURLUE_OK || !value) return {};
    std::string text(value);
    curl_free(value);
    return text;
  };
  Link parsed{part(CURLUPART_SCHEME), part(CURLUPART_HOST), part(CURLUPART_PORT)};
  for (char& c : parsed.scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (parsed.host.size() >= 2 && parsed.host.front() == '[' && parsed.host.back() == ']')
    parsed.host = parsed.host.substr(1, parsed.host.size() - 2);
  return parsed;
}

bool link_looks_public(const Link& link) {
  if (link.scheme != "https" || link.host.empty()) return false;
  unsigned char address[16];
  if (inet_pton(AF_INET, link.host.c_str(), address) == 1) return public_v4(v4_at(address));
  if (inet_pton(AF_INET6, link.host.c_str(), address) == 1) return public_v6(address);
  std::string name = link.host;
  while (!name.empty() && name.back() == '.') name.pop_back();
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (name.empty() || name.find('.') == std::string::npos) return false;
  return !(name.ends_with(".localhost") || name.ends_with(".local"));
}

// One transfer's state for curl's callbacks.
struct Transfer {
  std::string body;
  std::uint64_t largest = 0;
  bool too_big = false;
};

std::size_t keep_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (transfer->body.size() + length > transfer->largest) {
    transfer->too_big = true;
    return 0;  // ends the transfer
  }
  transfer->body.append(data, length);
  return length;
}

std::unexpected<Error> refused(error::DownloadFailure kind, std::string detail = {}, std::string host = {}) {
  return std::unexpected(Error(error::Download{kind, std::move(detail), std::move(host)}));
}

// Every connection curl makes goes through here: one to an address that is not public is
// never opened, whatever name, look-up or redirect led to it.
curl_socket_t open_public_socket(void*, curlsocktype, curl_sockaddr* address) {
  if (!public_sockaddr(&address->addr)) return CURL_SOCKET_BAD;
  return ::socket(address->family, address->socktype, address->protocol);
}

}  // namespace

bool public_ip(std::string_view address) {
  const std::string text(address);
  unsigned char bytes[16];
  if (inet_pton(AF_INET, text.c_str(), bytes) == 1) return public_v4(v4_at(bytes));
  if (inet_pton(AF_INET6, text.c_str(), bytes) == 1) return public_v6(bytes);
  return false;
}

bool looks_public(std::string_view link) {
  auto parsed = read_link(link);
  return parsed && link_looks_public(*parsed);
}

Result<void> check_public(std::string_view link) {
  auto parsed = read_link(link);
  if (!parsed || !link_looks_public(*parsed)) return refused(error::DownloadFailure::NotPublic);
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string port = parsed->port.empty() ? "443" : parsed->port;
  if (int failed = ::getaddrinfo(parsed->host.c_str(), port.c_str(), &hints, &found); failed != 0)
    return refused(error::DownloadFailure::LookUp, gai_strerror(failed), parsed->host);
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, freeaddrinfo);
  for (auto* address = found; address; address = address->ai_next)
    if (!public_sockaddr(address->ai_addr)) return refused(error::DownloadFailure::PrivateAddress);
  return {};
}

Result<std::string> download(std::string_view link, std::uint64_t largest) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (!read_link(link)) return refused(error::DownloadFailure::NotALink);
  if (auto checked = check_public(link); !checked) return std::unexpected(checked.error());

  std::string target(trim(link));
  int visited = 1;
  for (;;) {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return refused(error::DownloadFailure::NoStart);
    Transfer transfer{{}, largest, false};
    char message[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl.get(), CURLOPT_URL, target.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl.get(), CURLOPT_PROXY, "");  // never a proxy from the environment
    curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 300L);
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, message);
    curl_easy_setopt(curl.get(), CURLOPT_OPENSOCKETFUNCTION, open_public_socket);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, keep_body);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &transfer);
    const CURLcode result = curl_easy_perform(curl.get());
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    const std::string description = message[0] ? std::string(message) : std::string(curl_easy_strerror(result));
    if (transfer.too_big) return refused(error::DownloadFailure::TooBig);
    if (result != CURLE_OK)
      return refused(status == 0 ? error::DownloadFailure::Failed : error::DownloadFailure::BrokeOff, description);
    char* next = nullptr;
    curl_easy_getinfo(curl.get(), CURLINFO_REDIRECT_URL, &next);
    if (status >= 300 && status < 400 && next) {
      if (visited >= 5) return refused(error::DownloadFailure::TooManyRedirects);
      if (!looks_public(next)) return refused(error::DownloadFailure::RedirectedPrivate);
      target = next;
      ++visited;
      continue;
    }
    if (status < 200 || status > 299)
      return refused(error::DownloadFailure::Status, pemrik_core::net::status_text(static_cast<int>(status)));
    return std::move(transfer.body);
  }
}

}  // namespace pemrik_mcp::files
