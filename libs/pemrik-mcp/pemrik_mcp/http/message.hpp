// One HTTP request and response as the web server's routes see them, without the HTTP
// library: the server fills a Request from the wire and writes a Response back. AI apps'
// MCP calls, plain JSON calls and uploads all pass through these.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pemrik_mcp::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Header names and host names compare without regard to ASCII case.
bool same_ignoring_case(std::string_view a, std::string_view b);

struct Request {
  std::string method;  // as sent, such as "GET"
  std::string target;  // the request target, query included; may carry an app key
  Headers headers;     // in the order sent
  std::string body;

  // The first value of a header, its name compared without regard to case.
  std::optional<std::string_view> header(std::string_view name) const;
  // The same, and whether the header was sent more than once, in one look.
  std::optional<std::string_view> header(std::string_view name, bool& repeated) const;
  // How many times a header was sent.
  std::size_t count(std::string_view name) const;
};

struct Response {
  unsigned status = 200;
  Headers headers;
  std::string body;
  bool operator==(const Response&) const = default;
};

// The status line and header of a response as sent for a request of HTTP version `version`
// (10 or 11): its headers in order, then a Connection header where the version's default is
// not what `keep_alive` says, then its Content-Length.
std::string wire_head(const Response& response, unsigned version, bool keep_alive);
// The same written over `out`, whose room is kept: the server keeps one per connection.
void write_wire_head(std::string& out, const Response& response, unsigned version, bool keep_alive);
// The status line and header of a response whose body is a stream of unknown length: sent
// in chunks over HTTP/1.1, ended by closing the connection over HTTP/1.0.
std::string stream_wire_head(const Response& response, unsigned version);

// A response of JSON text with the usual headers (Content-Type "application/json" and
// Cache-Control "no-store"), with room for `more_headers` after them.
Response json_response(unsigned status, std::string body, std::size_t more_headers = 0);

// The server's own JSON reply: the value's compact JSON (keys sorted) as the whole body, with
// Content-Type "application/json" and Cache-Control "no-store".
Response reply(unsigned status, const nlohmann::json& value);
// {"ok":false,"error":message}
Response refusal(unsigned status, std::string_view message);

// The JSON reader's report without its internal prefix.
std::string json_report(const std::exception& failure);

// Parses JSON from outside with bounds on nesting and on the number of values, so a small
// hostile body cannot become a huge tree. Fails with the reader's report.
bool parse_bounded(std::string_view text, nlohmann::json& out, std::string& report);

// Whether a text is too short to hold more values than `parse_bounded` allows, so that a
// reader that keeps within its nesting bound may take it without counting them.
bool within_value_bound(std::string_view text);

}  // namespace pemrik_mcp::http
