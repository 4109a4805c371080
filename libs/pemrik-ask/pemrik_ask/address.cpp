/*
 * Cuts a typed address by hand into scheme, userinfo, port and host, then has libcurl read the
 * result and compares the hosts. Hosts go down one of two paths: one for the schemes in the
 * special list, with domain mapping and IPv4 numbers, and a plainer one for the rest. The pieces
 * found are written out again as one address, and that text, not the user's, is what libcurl and
 * the request type parse. A refusal is an empty optional with no reason attached. An address that
 * ends up without a host is returned before the libcurl stage and has no handle.
 */
#include "pemrik_ask/address.hpp"

#include <curl/curl.h>
#include <unicode/uidna.h>

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace pemrik_ask::address {
namespace {

constexpr std::string_view kSpecial[] = {"http", "https", "ws", "wss", "ftp", "file"};

bool is_special(std::string_view scheme) { return std::ranges::find(kSpecial, scheme) != std::end(kSpecial); }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool ascii_hex(char c) { return ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int hex_value(char c) { return ascii_digit(c) ? c - '0' : lower(c) - 'a' + 10; }

// The input with C0 controls and spaces cut from both ends and every tab and line break
// removed, as the URL Standard reads it first.
std::string cleaned(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  std::string out;
  for (char c : text)
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  return out;
}

std::string percent_decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape is taken only when both hex digits are there, so "%41" becomes "A" and "100%" is
    // unchanged. Decoding runs once over the text, so "%2541" ends as "%41".
    if (text[i] == '%' && i + 2 < text.size() && ascii_hex(text[i + 1]) && ascii_hex(text[i + 2])) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// Bytes outside printable ASCII, and the few printable ones libcurl will not take, as %XX.
std::string percent_encoded(std::string_view text) {
  // The percent sign is not in this list, so escapes already in the text are kept and not escaped
  // a second time.
  static constexpr std::string_view kUnsafe = "\"<>`{}|^ ";
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x21 || c > 0x7E || kUnsafe.find(static_cast<char>(c)) != std::string_view::npos) {
      static constexpr char kDigits[] = "0123456789ABCDEF";
      out += '%';
      out += kDigits[c >> 4];
      out += kDigits[c & 15];
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

bool forbidden_host(unsigned char c) {
  // The length is given because the list starts with a NUL, where a plain C string would end and
  // leave it empty.
  static constexpr std::string_view kForbidden = std::string_view("\0\t\n\r #/:<>?@[\\]^|", 18);
  return kForbidden.find(static_cast<char>(c)) != std::string_view::npos;
}
// Refuses the percent sign too: special_host has decoded once by now, and one still there could be
// decoded again by a later reader.
bool forbidden_domain(unsigned char c) {
  return forbidden_host(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// One part of an IPv4 address: hexadecimal after "0x", octal after a leading zero.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    part.remove_prefix(2);
    radix = 16;
  } else if (part.size() >= 2 && part[0] == '0') {
    part.remove_prefix(1);
    radix = 8;
  }
  if (part.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : part) {
    // A character that is no hex digit gets 99, above each radix, so one comparison refuses it
    // along with digits too large for the radix, such as the 8 in "08".
    int digit = ascii_hex(c) ? hex_value(c) : 99;
    if (digit >= radix) return std::nullopt;
    value = value * radix + digit;
    // Stops a long run of digits before the 64-bit value can wrap. The exact limit depends on the
    // number of parts and is applied in ipv4.
    if (value > 0xFFFFFFFFull * 256) return std::nullopt;
  }
  return value;
}

std::vector<std::string_view> dotted_parts(std::string_view host) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const auto dot = host.find('.', start);
    parts.push_back(host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // One dot at the end is dropped, so "1.2.3.4." still has four parts. The list is never empty,
  // which ends_in_number and ipv4 rely on when they call back().
  if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  return parts;
}

bool ends_in_number(std::string_view host) {
  const auto last = dotted_parts(host).back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), ascii_digit)) return true;
  return last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X') &&
         std::all_of(last.begin() + 2, last.end(), ascii_hex);
}

std::optional<std::string> ipv4(std::string_view host) {
  const auto parts = dotted_parts(host);
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto number = ipv4_number(part);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::nullopt;
  // Each part but the last holds one byte, and the last fills the bytes that remain. With two
  // parts, as in "127.1", the limit is 1 << 24, and the sum 1 + (127 << 24) is written as
  // 127.0.0.1.
  if (numbers.back() >= (1ull << (8 * (5 - numbers.size())))) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 255) + "." +
         std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

// An IPv6 address in brackets, written with the longest run of zero pieces compressed.
std::optional<std::string> ipv6(std::string_view inside) {
  if (inside.find('%') != std::string_view::npos) return std::nullopt;
  std::array<unsigned char, 16> bytes{};
  if (::inet_pton(AF_INET6, std::string(inside).c_str(), bytes.data()) != 1) return std::nullopt;
  std::array<unsigned, 8> pieces{};
  for (std::size_t i = 0; i < 8; ++i) pieces[i] = bytes[2 * i] << 8 | bytes[2 * i + 1];
  // Starting at length 1 leaves a lone zero piece as 0; a start of 8 means there is nothing to
  // compress.
  std::size_t best_start = 8, best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    if (pieces[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && pieces[j] == 0) ++j;
    // The strict comparison keeps the first of two equal runs: 2001:db8:0:0:1:0:0:1 becomes
    // 2001:db8::1:0:0:1.
    if (j - i > best_length) best_start = i, best_length = j - i;
    i = j;
  }
  std::string out = "[";
  for (std::size_t i = 0; i < 8; ++i) {
    if (i == best_start) {
      // The piece before the run already wrote its colon, so one more makes the pair; a run at the
      // very start has to write both.
      out += i == 0 ? "::" : ":";
      i += best_length - 1;
      continue;
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string piece;
    unsigned value = pieces[i];
    do {
      piece.insert(piece.begin(), kDigits[value & 15]);
      value >>= 4;
    } while (value != 0);
    out += piece;
    if (i != 7) out += ':';
  }
  return out + "]";
}

// A domain by UTS #46 (non-transitional, bidi and joiner rules, no STD3 rules), in ASCII.
std::optional<std::string> domain_to_ascii(const std::string& domain) {
  UErrorCode status = U_ZERO_ERROR;
  // Opened on the first call and kept for the life of the process, so status tells of the opening
  // on that call only; later calls learn of a failed opening from the null pointer.
  static UIDNA* idna = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                           UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                       &status);
  if (!idna || U_FAILURE(status)) return std::nullopt;
  std::string out(domain.size() * 4 + 64, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  status = U_ZERO_ERROR;
  const int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                                static_cast<int32_t>(out.size()), &info, &status);
  // Lengths that DNS would refuse are no fault of the address itself.
  const std::uint32_t ignored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;
  if (U_FAILURE(status) || (info.errors & ~ignored) != 0 || length <= 0) return std::nullopt;
  out.resize(static_cast<std::size_t>(length));
  return out;
}

std::optional<std::string> special_host(std::string_view text) {
  if (text.empty()) return std::nullopt;
  if (text.front() == '[') {
    if (text.back() != ']') return std::nullopt;
    return ipv6(text.substr(1, text.size() - 2));
  }
  // The order matters: escapes are decoded, then the domain mapping may turn full-width characters
  // into ASCII letters, digits or slashes, and only its result is tested for forbidden characters
  // and a numeric ending. Testing sooner would let such a form through.
  const std::string decoded = percent_decoded(text);
  auto ascii = domain_to_ascii(decoded);
  if (!ascii || ascii->empty()) return std::nullopt;
  if (std::any_of(ascii->begin(), ascii->end(), [](char c) { return forbidden_domain(static_cast<unsigned char>(c)); }))
    return std::nullopt;
  if (ends_in_number(*ascii)) return ipv4(*ascii);
  return ascii;
}

// Takes text that isn't empty, which parse checks first. The host is neither decoded, lower-cased
// nor read as an IPv4 number; a bracketed address still goes through ipv6.
std::optional<std::string> opaque_host(std::string_view text) {
  if (text.front() == '[') {
    if (text.back() != ']') return std::nullopt;
    return ipv6(text.substr(1, text.size() - 2));
  }
  for (unsigned char c : text)
    if (forbidden_host(c)) return std::nullopt;
  return percent_encoded(text);
}

}  // namespace

void UrlHandleFree::operator()(Curl_URL* handle) const { curl_url_cleanup(handle); }

std::optional<Url> parse(std::string_view raw) {
  const std::string text = cleaned(raw);
  // A backslash is a slash to the URL Standard and a plain character to libcurl.
  if (text.find('\\') != std::string::npos) return std::nullopt;
  Url url;
  std::size_t at = 0;
  if (text.empty() || !ascii_alpha(text[0])) return std::nullopt;
  while (at < text.size() && (ascii_alpha(text[at]) || ascii_digit(text[at]) || text[at] == '+' || text[at] == '-' ||
                              text[at] == '.'))
    url.scheme.push_back(lower(text[at++]));
  if (at >= text.size() || text[at] != ':') return std::nullopt;
  ++at;
  const bool special = is_special(url.scheme);
  if (text.compare(at, 2, "//") != 0) {
    // Without "//" a special address still names a host to the URL Standard, not to libcurl;
    // any other address then has no host at all.
    if (special) return std::nullopt;
    const std::string_view rest = std::string_view(text).substr(at);
    const auto hash = rest.find('#');
    url.fragment = hash != std::string_view::npos;
    url.query = rest.substr(0, hash).find('?') != std::string_view::npos;
    return url;
  }
  // A third slash is skipped by the URL Standard before a special host, not by libcurl.
  if (at + 2 < text.size() && text[at + 2] == '/') return std::nullopt;
  at += 2;
  const auto authority_end = std::min(text.find_first_of("/?#", at), text.size());
  std::string_view authority = std::string_view(text).substr(at, authority_end - at);
  const std::string_view rest = std::string_view(text).substr(authority_end);

  std::string userinfo;
  if (const auto sign = authority.find('@'); sign != std::string_view::npos) {
    if (authority.find('@', sign + 1) != std::string_view::npos) return std::nullopt;
    userinfo = std::string(authority.substr(0, sign));
    authority.remove_prefix(sign + 1);
    const auto colon = userinfo.find(':');
    // "a:@" sets user alone, ":b@" password alone, and "@" neither.
    url.user = colon != 0 && !userinfo.empty();
    url.password = colon != std::string::npos && colon + 1 < userinfo.size();
  }
  std::string_view host_text = authority;
  const auto bracket = authority.rfind(']');
  const auto colon = authority.rfind(':');
  // A colon left of the closing bracket belongs to the IPv6 address: in "[::1]" no port is read,
  // in "[::1]:8080" the last colon starts one.
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    const std::string_view port = authority.substr(colon + 1);
    host_text = authority.substr(0, colon);
    if (!std::all_of(port.begin(), port.end(), ascii_digit)) return std::nullopt;
    if (!port.empty()) {
      unsigned long value = 0;
      for (char c : port) {
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Tested after each digit so that a long port can't overflow. Leading zeros are allowed,
        // and 0080 gives 80.
        if (value > 65535) return std::nullopt;
      }
      url.port = static_cast<unsigned>(value);
    }
  }
  if (host_text.empty()) {
    if (special) return std::nullopt;
  } else {
    auto host = special ? special_host(host_text) : opaque_host(host_text);
    if (!host) return std::nullopt;
    url.host = *host;
  }
  // A file address on localhost is left without a host and so returns below with no handle.
  if (url.scheme == "file" && url.host == "localhost") url.host.clear();
  const auto hash = rest.find('#');
  url.fragment = hash != std::string_view::npos;
  // A question mark after the hash belongs to the fragment, so the search stops at the hash.
  url.query = rest.substr(0, hash).find('?') != std::string_view::npos;
  if (url.host.empty()) return url;

  // libcurl reads the same address, written plainly, and must find the same host.
  std::string plain = url.scheme + "://";
  if (!userinfo.empty()) plain += percent_encoded(userinfo) + "@";
  plain += url.host;
  if (url.port) plain += ":" + std::to_string(*url.port);
  plain += percent_encoded(rest);
  url.handle.reset(curl_url());
  if (!url.handle) return std::nullopt;
  // Without this flag libcurl refuses schemes it has no support for.
  if (curl_url_set(url.handle.get(), CURLUPART_URL, plain.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;
  char* read_host = nullptr;
  if (curl_url_get(url.handle.get(), CURLUPART_HOST, &read_host, 0) != CURLUE_OK) return std::nullopt;
  // Compared before curl_free, because the view points into the string that call releases.
  const bool same = read_host && std::string_view(read_host) == url.host;
  curl_free(read_host);
  if (!same) return std::nullopt;
  if (url.scheme == "http" || url.scheme == "https") {
    auto request = pemrik_core::net::Url::parse(plain);
    if (!request || request->host() != url.host) return std::nullopt;
    url.request = std::move(*request);
  }
  return url;
}

}  // namespace pemrik_ask::address
