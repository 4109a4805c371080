/*
 * Gets the bytes of a file an AI app adds, either from Base64 text or from a link. Decoding works
 * inside one buffer: the text is trimmed, stripped of a data URL head, compacted and checked in
 * full, and only then decoded, because decode_over() checks nothing itself. A download first
 * resolves the host and checks its addresses, then sends a request that carries the same
 * restriction. Failures on either path become an Error of this library.
 */
#include "pemrik_mcp/files.hpp"

#include "pemrik_core/drive.hpp"
#include "pemrik_core/filing/texts.hpp"
#include "pemrik_core/vpath.hpp"
#include "pemrik_core/net/http.hpp"
#include "pemrik_core/net/public_address.hpp"

#include <fmt/format.h>
#include <netdb.h>
#include <sys/socket.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace pemrik_mcp::files {
namespace {

// The length in bytes of a Unicode White_Space character at the start of the text, or 0.
std::size_t white_space_at(std::string_view text) {
  // Reads past the end give 0, which matches none of the patterns below, so a character cut off at
  // the end counts as no white space.
  const auto byte = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
  const unsigned first = byte(0);
  if ((first >= 0x09 && first <= 0x0D) || first == 0x20) return 1;
  if (first == 0xC2 && (byte(1) == 0x85 || byte(1) == 0xA0)) return 2;
  if (first == 0xE1 && byte(1) == 0x9A && byte(2) == 0x80) return 3;
  // These are U+2000 to U+200A, U+2028, U+2029 and U+202F; the last, for example, is the bytes E2
  // 80 AF.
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
    // The match must be exactly n bytes long, so only a whole character is cut off. With a final
    // E3 80 80, the tails 80 and 80 80 match nothing, and n = 3 removes all three bytes.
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
  // -1 marks a character outside the alphabet. The others get their six-bit value: 'A' is 0, 'a'
  // is 26, '0' is 52.
  values.fill(-1);
  const std::string_view letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (std::size_t i = 0; i < letters.size(); ++i) values[static_cast<unsigned char>(letters[i])] = static_cast<std::int8_t>(i);
  values[static_cast<unsigned char>(plus)] = 62;
  values[static_cast<unsigned char>(slash)] = 63;
  return values;
}

// The first fault of the text (compact, without padding) as Base64 of the alphabet, or none.
std::optional<std::string> fault(std::string_view text, const Alphabet& values) {
  // One character left over carries six bits, too few for a byte. Positions in the messages count
  // from 0 in the compacted text, not in what the app sent.
  if (text.size() % 4 == 1) return std::string("the length can't be that of base64 text");
  for (std::size_t i = 0; i < text.size(); ++i)
    if (values[static_cast<unsigned char>(text[i])] < 0) return fmt::format("a character that isn't base64 at position {}", i);
  const std::size_t rest = text.size() % 4;
  if (rest != 0) {
    // The bits of the last character beyond the last whole byte must be zero.
    const auto last = static_cast<std::uint32_t>(values[static_cast<unsigned char>(text.back())]);
    // Two leftover characters hold 12 bits, 8 of them used, so 4 must be zero; three hold 18 with
    // 16 used, which leaves 2. "QQ" ends in 16, whose low four bits are zero, and decodes to "A";
    // "QR" ends in 17 and is refused.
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
    // Needs text that passed fault(): a -1 from the table would set every bit here. Older bits
    // shifted out at the top are already written. "TWFu" gives nothing after 'T', then one byte
    // after each further character: "Man".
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

Result<void> decode_base64_in_place(std::string& text) {
  const std::string_view trimmed = trim(text);
  std::string_view rest = trimmed;
  // The head ends at the first comma, so "data:text/plain;base64,QQ" leaves "QQ". Without a comma
  // only the five characters of "data:" go.
  if (rest.starts_with("data:")) {
    const auto comma = rest.find(',');
    rest.remove_prefix(comma == std::string_view::npos ? 5 : comma + 1);
  }
  // The characters without white space, moved to the front: writing never passes reading.
  std::size_t read = static_cast<std::size_t>(rest.data() - text.data());
  // Both ends are kept as offsets into `text`, since the loop below overwrites the buffer that the
  // views point into.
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
  // Trailing '=' are gone by now, however many there were, so padded and unpadded text is checked
  // alike. An '=' further in stays and counts as a fault.
  text.resize(kept);
  static const Alphabet standard = alphabet('+', '/');
  static const Alphabet url_safe = alphabet('-', '_');
  const Alphabet* values = &standard;
  // The alphabets differ only in their last two characters, so text using neither pair passes as
  // standard. Text mixing them fails both, and the URL-safe fault is reported: "a+b_" names
  // position 1, the '+'.
  if (fault(text, standard)) {
    values = &url_safe;
    if (auto why = fault(text, url_safe))
      return std::unexpected(Error(error::Base64{std::move(*why)}));
  }
  decode_over(text, *values);
  return {};
}

Result<std::string> decode_base64(std::string_view text) {
  // Decodes a copy, so the caller's text stays whole even on failure.
  std::string bytes(text);
  if (auto decoded = decode_base64_in_place(bytes); !decoded) return std::unexpected(decoded.error());
  return bytes;
}

namespace {

namespace net = pemrik_core::net;
using pemrik_core::error::NetworkFailure;

// The link as the client reads it, white space around it left out.
std::optional<net::Url> read_link(std::string_view text) {
  auto url = net::Url::parse(trim(text));
  if (!url) return std::nullopt;
  return std::move(*url);
}

// The host of the link without the brackets of an IPv6 address.
std::string bare_host(const net::Url& url) {
  // getaddrinfo() takes an IPv6 address without brackets, so "[::1]" has to become "::1".
  std::string host = url.host();
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return host;
}

// Downloads follow up to four redirects and take up to five minutes in all, as long as the
// connection takes.
const net::Client& download_client() {
  static const net::Client client([] {
    net::Settings settings;
    settings.limits = {.connect = std::chrono::milliseconds(0), .between_reads = std::chrono::milliseconds(0),
                       .overall = std::chrono::seconds(300)};
    settings.redirects.most = 4;
    // Through a proxy the connection would lead to the proxy, and checking its address would say
    // nothing about the link's host.
    settings.environment_proxy = false;
    return settings;
  }());
  return client;
}

// Returning std::unexpected rather than a Result lets functions with different value types share
// it.
std::unexpected<Error> refused(error::DownloadFailure kind, std::string detail = {}, std::string host = {}) {
  return std::unexpected(Error(error::Download{kind, std::move(detail), std::move(host)}));
}

// Why a download got no whole answer.
std::unexpected<Error> download_failure(const pemrik_core::Error& error) {
  // Null when the error isn't a network one; it then falls through to Failed with the error's own
  // message, as does a refusal whose detail is none of those compared below.
  const auto* network = error.get_if<pemrik_core::error::Network>();
  if (network && network->kind == NetworkFailure::TooLarge) return refused(error::DownloadFailure::TooBig);
  if (network && network->kind == NetworkFailure::Refused) {
    if (network->detail == net::kTooManyRedirects) return refused(error::DownloadFailure::TooManyRedirects);
    // The link itself passed check_public() before the request, so an address refused at this
    // stage is put down to a redirect.
    if (network->detail == net::kRedirectNotAllowed || network->detail == net::kNotPublic)
      return refused(error::DownloadFailure::RedirectedPrivate);
  }
  if (network && (network->kind == NetworkFailure::Cut || network->kind == NetworkFailure::TimedOut))
    return refused(error::DownloadFailure::BrokeOff, error.message());
  return refused(error::DownloadFailure::Failed, error.message());
}

}  // namespace

bool looks_public(std::string_view link) {
  auto url = read_link(link);
  return url && net::looks_public(*url);
}

Result<void> check_public(std::string_view link) {
  auto url = read_link(link);
  // An unreadable link counts as not public here; download() parses the link first and so can
  // answer NotALink instead.
  if (!url || !net::looks_public(*url)) return refused(error::DownloadFailure::NotPublic);
  const std::string host = bare_host(*url);
  addrinfo hints{};
  // Without a socket type, getaddrinfo() may list each address once per type. The family stays
  // unset, so both IPv4 and IPv6 addresses come back and are checked.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(url->effective_port());
  if (int failed = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); failed != 0)
    return refused(error::DownloadFailure::LookUp, gai_strerror(failed), host);
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, freeaddrinfo);
  // One address that isn't public refuses the whole host, even beside public ones, because a
  // connection might pick any of them. The early return still frees the list through `addresses`.
  for (auto* address = found; address; address = address->ai_next)
    if (!net::public_socket_address(address->ai_addr))
      return refused(error::DownloadFailure::PrivateAddress);
  return {};
}

Result<std::string> download(std::string_view link, std::uint64_t largest) {
  auto url = read_link(link);
  if (!url) return refused(error::DownloadFailure::NotALink);
  if (auto checked = check_public(link); !checked) return std::unexpected(checked.error());
  net::Request request(std::move(*url));
  // check_public() looked the host up once, but the connection may look it up again and a redirect
  // may name another host. This makes the client apply the rule to the connections it really
  // makes.
  request.public_only = true;
  request.body_limit = largest;
  auto answer = download_client().send(request);
  if (!answer) return download_failure(answer.error());
  if (answer->status < 200 || answer->status > 299)
    return refused(error::DownloadFailure::Status, net::status_text(answer->status));
  // Moved out, since the body can be as large as `largest`.
  return std::move(answer->body);
}

std::string saved_answer(const pemrik_core::Drive& drive, const pemrik_core::VPath& path, std::string_view size) {
  std::string answer = fmt::format("Saved the file as {} ({})", path.str(), size);
  // The file is saved either way; a reason here only adds a sentence telling the app that its text
  // can't be searched yet.
  if (auto waiting = pemrik_core::filing::text_waits_for(drive, path))
    answer += fmt::format(". Its text couldn't be made yet, so it can't be searched until Pemrik reads it again: {}",
                          *waiting);
  return answer;
}

}  // namespace pemrik_mcp::files
