// The head of an HTTP/1.x request read in one pass from the bytes a connection holds: the
// request line, the headers the routes read (every other header is checked and skipped) and
// how the body is framed. The web server reads each request's head with it, into a Request
// kept for the connection, so a request costs no allocation once its texts have room.
#pragma once

#include "pemrik_mcp/http/message.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace pemrik_mcp::http {

// How the request's body follows its head.
struct Framing {
  unsigned version = 11;  // 10 or 11
  bool keep_alive = true;
  std::optional<std::uint64_t> content_length;
  bool transfer_coded = false;  // a Transfer-Encoding header was sent (a chunked body)
  std::size_t size = 0;         // the head's bytes, its blank line included
};

enum class HeadRead {
  Incomplete,  // no end of the head yet, within the limit
  Done,
  Unreadable,  // not a request head, or none ends within the limit
};

// Reads the head at the start of `bytes` (at most `limit` bytes of it) into `request` (its
// method, target and kept headers; the body is left alone) and `framing`.
HeadRead read_request_head(std::string_view bytes, std::size_t limit, Request& request, Framing& framing);

// Whether the bytes held so far of a request still arriving cannot begin a request line
// (a TLS hello sent to the plain port, say): it is refused at once. The bytes before `from`
// were looked at before.
bool cannot_begin_request(std::string_view bytes, std::size_t from);

// Whether the bytes from `from` on hold a line feed without its carriage return: no request
// head can come of them, so one still arriving is refused at once.
bool bare_line_feed(std::string_view bytes, std::size_t from);

}  // namespace pemrik_mcp::http
