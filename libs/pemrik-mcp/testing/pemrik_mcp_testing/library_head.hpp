// How the HTTP library reads a request head, for the checks that hold the web server's own
// head reader to it: the reader's tests and its fuzz target.
#pragma once

#include <boost/beast/http.hpp>

#include <cstddef>
#include <cstdint>
#include <limits>

namespace pemrik_mcp::testing {

namespace bhttp = boost::beast::http;

// Set as the server sets it: heads up to the limit, nothing past the head read, and a
// declared length held to the route's bound later instead of the library's 1 MiB.
inline void set_as_the_server(bhttp::request_parser<bhttp::empty_body>& parser, std::size_t header_limit) {
  parser.header_limit(header_limit);
  parser.eager(false);
  parser.body_limit(std::numeric_limits<std::uint64_t>::max());
}

// Whether the connection stays open, from every Connection line as the library splits it:
// a "close" in any of them ends it; HTTP/1.0 needs a "keep-alive". (The library's own
// message reads only the first such line.)
inline bool keeps_alive(const bhttp::request_header<>& message) {
  bool close = false, keep = false;
  for (const auto& field : message) {
    if (field.name() != bhttp::field::connection) continue;
    for (const auto& token : bhttp::token_list{field.value()}) {
      close = close || boost::beast::iequals(token, "close");
      keep = keep || boost::beast::iequals(token, "keep-alive");
    }
  }
  return !close && (message.version() >= 11 || keep);
}

}  // namespace pemrik_mcp::testing
