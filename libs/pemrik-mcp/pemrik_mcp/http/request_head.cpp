#include "pemrik_mcp/http/request_head.hpp"

#include <array>
#include <cstring>

namespace pemrik_mcp::http {
namespace {

// The character classes of RFC 9110, a bit each: token characters (methods and header
// names), the bytes a request line may hold (visible ASCII, bytes past it, spaces) and those
// of a header line (the same and tabs).
constexpr std::uint8_t kToken = 1, kRequestLine = 2, kHeaderLine = 4;
constexpr std::array<std::uint8_t, 256> kClass = [] {
  std::array<std::uint8_t, 256> table{};
  for (int c = 0x20; c < 0x100; ++c)
    if (c != 0x7f) table[c] = kRequestLine | kHeaderLine;
  table['\t'] = kHeaderLine;
  for (int c = '0'; c <= '9'; ++c) table[c] |= kToken;
  for (int c = 'a'; c <= 'z'; ++c) table[c] |= kToken, table[c - 'a' + 'A'] |= kToken;
  for (char c : std::string_view("!#$%&'*+-.^_`|~")) table[static_cast<unsigned char>(c)] |= kToken;
  return table;
}();

// Whether every byte of the text is of the class.
bool all_of_class(std::string_view text, std::uint8_t wanted) {
  unsigned all = wanted;
  for (char c : text) all &= kClass[static_cast<unsigned char>(c)];
  return all == wanted;
}

// The same for a line of the head, eight bytes at a time where none is below a space or DEL
// (the usual line), byte by byte for the rest.
bool line_of_class(std::string_view line, std::uint8_t wanted) {
  constexpr std::uint64_t kOnes = 0x0101010101010101, kHighs = 0x8080808080808080;
  std::size_t at = 0;
  for (; at + 8 <= line.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, line.data() + at, 8);
    const std::uint64_t below_space = (word - kOnes * 0x20) & ~word & kHighs;
    const std::uint64_t del = word ^ (kOnes * 0x7f);
    if ((below_space | ((del - kOnes) & ~del & kHighs)) != 0) break;
  }
  return all_of_class(line.substr(at), wanted);
}

// The headers the routes read, kept in the request; the framing headers, read here.
enum class Field { Skipped, Kept, ContentLength, TransferEncoding, Connection, ProxyConnection };

Field field_of(std::string_view name) {
  auto is = [&](std::string_view known) { return same_ignoring_case(name, known); };
  switch (name.size()) {
    case 4: return is("host") ? Field::Kept : Field::Skipped;
    case 6: return is("origin") || is("accept") ? Field::Kept : Field::Skipped;
    case 10: return is("connection") ? Field::Connection : Field::Skipped;
    case 12: return is("content-type") ? Field::Kept : Field::Skipped;
    case 13: return is("authorization") ? Field::Kept : Field::Skipped;
    case 16: return is("proxy-connection") ? Field::ProxyConnection : Field::Skipped;
    case 14:
      if (is("content-length")) return Field::ContentLength;
      return is("mcp-session-id") ? Field::Kept : Field::Skipped;
    case 17:
      if (is("transfer-encoding")) return Field::TransferEncoding;
      return is("x-forwarded-proto") ? Field::Kept : Field::Skipped;
    case 20: return is("mcp-protocol-version") ? Field::Kept : Field::Skipped;
    default: return Field::Skipped;
  }
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Calls `each` with every element of a comma-separated list, white space trimmed; empty
// elements (",,") are skipped, as the list rule allows.
template <typename Each>
void for_each_element(std::string_view list, Each each) {
  for (;;) {
    const auto comma = list.find(',');
    if (const auto element = trimmed(list.substr(0, comma)); !element.empty()) each(element);
    if (comma == std::string_view::npos) return;
    list.remove_prefix(comma + 1);
  }
}

// A Content-Length value: a decimal number, or a list of one number repeated. False for
// anything else or one that disagrees with an earlier header.
bool read_length(std::string_view value, std::optional<std::uint64_t>& length) {
  bool good = true, any = false;
  std::size_t elements = 0;
  for (char c : value) elements += c == ',';
  std::size_t seen = 0;
  for_each_element(value, [&](std::string_view element) {
    ++seen;
    any = true;
    std::uint64_t number = 0;
    for (char c : element) {
      if (c < '0' || c > '9' || number > (UINT64_MAX - 9) / 10) {
        good = false;
        return;
      }
      number = number * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (length && *length != number) good = false;
    length = number;
  });
  return good && any && seen == elements + 1;
}

// Whether a Transfer-Encoding value ends with the chunked coding, and has it only there:
// with any other last coding the body's end cannot be told, so its bytes could be read as
// another request (the HTTP library reads such a body as none).
bool chunked_last(std::string_view value) {
  bool last = false, before = false;
  for_each_element(value, [&](std::string_view coding) {
    before = before || last;
    last = same_ignoring_case(coding, "chunked");
  });
  return last && !before;
}

// Takes the text through the line's end (CRLF); nothing when the line has a byte outside
// the class or a bare CR.
std::optional<std::string_view> line_of(std::string_view& rest, std::uint8_t wanted) {
  const void* found = std::memchr(rest.data(), '\r', rest.size());
  if (!found) return std::nullopt;
  const auto at = static_cast<std::size_t>(static_cast<const char*>(found) - rest.data());
  if (at + 1 >= rest.size() || rest[at + 1] != '\n') return std::nullopt;
  const std::string_view line = rest.substr(0, at);
  if (!line_of_class(line, wanted)) return std::nullopt;
  rest.remove_prefix(at + 2);
  return line;
}

void keep(Request& request, std::size_t& kept, std::string_view name, std::string_view value) {
  if (kept < request.headers.size()) {
    request.headers[kept].first.assign(name);
    request.headers[kept].second.assign(value);
  } else {
    request.headers.emplace_back(name, value);
  }
  ++kept;
}

}  // namespace

HeadRead read_request_head(std::string_view bytes, std::size_t limit, Request& request, Framing& framing) {
  const auto end = bytes.substr(0, limit).find("\r\n\r\n");
  if (end == std::string_view::npos) return bytes.size() >= limit ? HeadRead::Unreadable : HeadRead::Incomplete;
  std::string_view rest = bytes.substr(0, end + 4);
  framing = Framing{};
  framing.size = rest.size();

  // request-line = method SP request-target SP HTTP-version CRLF
  const auto request_line = line_of(rest, kRequestLine);
  if (!request_line) return HeadRead::Unreadable;
  const auto first_space = request_line->find(' ');
  if (first_space == std::string_view::npos || first_space == 0) return HeadRead::Unreadable;
  const std::string_view method = request_line->substr(0, first_space);
  const std::string_view after = request_line->substr(first_space + 1);
  const auto second_space = after.find(' ');
  if (second_space == std::string_view::npos || second_space == 0) return HeadRead::Unreadable;
  const std::string_view target = after.substr(0, second_space);
  const std::string_view version = after.substr(second_space + 1);
  if (!all_of_class(method, kToken)) return HeadRead::Unreadable;
  if (version == "HTTP/1.1") {
    framing.version = 11;
  } else if (version == "HTTP/1.0") {
    framing.version = 10;
  } else {
    return HeadRead::Unreadable;
  }
  request.method.assign(method);
  request.target.assign(target);

  // header-field = field-name ":" OWS field-value OWS, one a line; a line folded onto the
  // next (obsolete) is not taken.
  bool close = false, keep_alive = false, transfer = false;
  std::size_t kept = 0;
  for (;;) {
    const auto line = line_of(rest, kHeaderLine);
    if (!line) return HeadRead::Unreadable;
    if (line->empty()) break;
    const auto colon = line->find(':');
    if (colon == std::string_view::npos || colon == 0) return HeadRead::Unreadable;
    const std::string_view name = line->substr(0, colon);
    if (!all_of_class(name, kToken)) return HeadRead::Unreadable;
    const std::string_view value = trimmed(line->substr(colon + 1));
    const Field field = field_of(name);
    switch (field) {
      case Field::Skipped: break;
      case Field::Kept: keep(request, kept, name, value); break;
      // A length beside a transfer coding could be read apart by a proxy: it is not taken.
      // (The HTTP library reads the codings themselves.)
      case Field::ContentLength:
        if (transfer || !read_length(value, framing.content_length)) return HeadRead::Unreadable;
        break;
      // One coding list only, ending in "chunked": the HTTP library refuses a second after
      // one that ends so, and two lists could be read apart as well.
      case Field::TransferEncoding:
        if (framing.content_length || transfer || !chunked_last(value)) return HeadRead::Unreadable;
        transfer = true;
        break;
      // A list of options, each a token, as the HTTP library reads them; anything else is
      // refused, by it and here. The proxy's list is only checked.
      case Field::Connection:
      case Field::ProxyConnection: {
        bool tokens = true;
        for_each_element(value, [&](std::string_view option) {
          tokens = tokens && all_of_class(option, kToken);
          if (field != Field::Connection) return;
          close = close || same_ignoring_case(option, "close");
          keep_alive = keep_alive || same_ignoring_case(option, "keep-alive");
        });
        if (!tokens) return HeadRead::Unreadable;
        break;
      }
    }
  }
  // HTTP/1.0 has no transfer codings: such a body's framing cannot be trusted, so the
  // request is refused as one whose body's end cannot be told.
  if (transfer && framing.version < 11) return HeadRead::Unreadable;
  request.headers.resize(kept);
  framing.transfer_coded = transfer;
  framing.keep_alive = !close && (framing.version >= 11 || keep_alive);
  return HeadRead::Done;
}

bool cannot_begin_request(std::string_view bytes, std::size_t from) {
  // The method so far (up to its space, or all that came) must be a token: anything else,
  // a line's end among it included, makes no request line.
  const std::size_t method = std::min(bytes.find(' '), bytes.size());
  if (bytes.empty()) return false;
  if (method == 0) return true;
  return !all_of_class(bytes.substr(std::min(from, method), method - std::min(from, method)), kToken);
}

bool bare_line_feed(std::string_view bytes, std::size_t from) {
  for (auto at = bytes.find('\n', from); at != std::string_view::npos; at = bytes.find('\n', at + 1))
    if (at == 0 || bytes[at - 1] != '\r') return true;
  return false;
}

}  // namespace pemrik_mcp::http
