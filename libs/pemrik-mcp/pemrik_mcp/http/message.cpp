/*
 * Writes the status line and headers of a response as wire text, builds the JSON answers, and
 * reads JSON from outside within bounds. The head writers share one routine for the status line
 * and headers, then add their own framing lines and the blank line; the body itself is left to the
 * caller. A refusal is made by reply and a reply by json_response, so they begin with the same two
 * headers in the same order, for which the shared routine holds a ready text.
 */
#include "pemrik_mcp/http/message.hpp"

#include "pemrik_mcp/plain_json.hpp"

#include "pemrik_core/json_text.hpp"

#include <boost/beast/http/status.hpp>
#include <fmt/compile.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <strings.h>

#include <charconv>

namespace pemrik_mcp::http {

bool same_ignoring_case(std::string_view a, std::string_view b) {
  // The sizes are compared first, so strncasecmp reads within both views, which need not end in a
  // null byte, and "Host" cannot match "Hostname".
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::optional<std::string_view> Request::header(std::string_view name) const {
  // The value returned points into this request's headers, so it lasts only until they change.
  for (const auto& [key, value] : headers)
    if (same_ignoring_case(key, name)) return value;
  return std::nullopt;
}

std::optional<std::string_view> Request::header(std::string_view name, bool& repeated) const {
  std::optional<std::string_view> first;
  repeated = false;
  for (const auto& [key, value] : headers)
    if (same_ignoring_case(key, name)) {
      // A second match ends the search, but the first value is still returned: the caller must
      // test `repeated` itself.
      if (first) {
        repeated = true;
        break;
      }
      first = value;
    }
  return first;
}

std::size_t Request::count(std::string_view name) const {
  std::size_t found = 0;
  for (const auto& field : headers) found += same_ignoring_case(field.first, name);
  return found;
}

namespace {

// The status line and headers of a response, without the blank line that ends them.
void write_status_and_headers(std::string& out, const Response& response, unsigned version) {
  // The usual answer's status line and headers (a JSON reply over HTTP/1.1), as one text.
  static constexpr std::string_view kUsual =
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nCache-Control: no-store\r\n";
  const auto& headers = response.headers;
  // This shortcut needs the exact spelling and order json_response gives; one header more, or
  // another status, takes the general way below.
  if (version == 11 && response.status == 200 && headers.size() == 2 && headers[0].first == "Content-Type" &&
      headers[0].second == "application/json" && headers[1].first == "Cache-Control" &&
      headers[1].second == "no-store") {
    out.append(kUsual);
    return;
  }
  const auto reason = boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(response.status));
  // The 4 counts the ": " and the CRLF of a header line; the 64 leaves room for the rest of the
  // status line and the framing lines the callers add.
  std::size_t size = 64 + reason.size();
  for (const auto& [name, value] : headers) size += name.size() + value.size() + 4;
  out.reserve(size);
  fmt::format_to(std::back_inserter(out), FMT_COMPILE("HTTP/{}.{} {:03} "), version / 10, version % 10, response.status);
  out.append(reason.data(), reason.size()).append("\r\n");
  for (const auto& [name, value] : headers) out.append(name).append(": ").append(value).append("\r\n");
}

}  // namespace

void write_wire_head(std::string& out, const Response& response, unsigned version, bool keep_alive) {
  out.clear();
  write_status_and_headers(out, response, version);
  if (version >= 11 && !keep_alive) out += "Connection: close\r\n";
  if (version < 11 && keep_alive) out += "Connection: keep-alive\r\n";
  // A 64-bit size has at most 20 digits, so the buffer holds it. An empty body still gets its
  // "Content-Length: 0".
  char digits[24];
  const auto written = std::to_chars(digits, digits + sizeof digits, response.body.size()).ptr;
  out.append("Content-Length: ").append(digits, written).append("\r\n\r\n");
}

std::string stream_wire_head(const Response& response, unsigned version) {
  std::string out;
  write_status_and_headers(out, response, version);
  out += version >= 11 ? "Transfer-Encoding: chunked\r\n\r\n" : "Connection: close\r\n\r\n";
  return out;
}

std::string wire_head(const Response& response, unsigned version, bool keep_alive) {
  std::string head;
  write_wire_head(head, response, version, keep_alive);
  return head;
}

Response json_response(unsigned status, std::string body, std::size_t more_headers) {
  // The headers are made in place: a list written out would be made and then copied.
  Response response;
  response.status = status;
  response.headers.reserve(2 + more_headers);
  response.headers.emplace_back("Content-Type", "application/json");
  response.headers.emplace_back("Cache-Control", "no-store");
  response.body = std::move(body);
  return response;
}

Response reply(unsigned status, const nlohmann::json& value) {
  // The -1 gives compact text. Bytes that are not UTF-8 are replaced, where the default handler
  // would throw while an answer is being made.
  return json_response(status, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

Response refusal(unsigned status, std::string_view message) {
  return reply(status, nlohmann::json{{"ok", false}, {"error", message}});
}

std::string json_report(const std::exception& failure) {
  std::string_view what = failure.what();
  if (auto end = what.find("] "); what.starts_with("[json.exception") && end != std::string_view::npos)
    what.remove_prefix(end + 2);
  return std::string(what);
}

namespace {
// Not a JSON library exception, so parse_bounded catches it apart and gives its own report.
struct TooComplex {};
constexpr int kDeepest = 64;
constexpr std::size_t kMostValues = 1'000'000;
}  // namespace

bool parse_bounded(std::string_view text, nlohmann::json& out, std::string& report) {
  std::size_t values = 0;
  auto bounds = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
    // Throwing stops the parse at once; returning false would only drop the value and read on.
    // Depth 64 still passes and 65 does not.
    if (depth > kDeepest) throw TooComplex{};
    if (event == nlohmann::json::parse_event_t::value && ++values > kMostValues) throw TooComplex{};
    return true;
  };
  try {
    // A text this short holds fewer values than the value bound. The usual message is plain
    // enough for the quick reader, which nests within the depth bound; another that nests
    // within it is parsed without watching each value.
    if (within_value_bound(text)) {
      if (auto plain = plain_json::parse(text)) {
        out = std::move(*plain);
        return true;
      }
      // Text the quick reader declined is not yet an error: the full parser decides, and its
      // exception becomes the report. Text nested too deeply falls through to the watched parse,
      // which refuses it. `out` is assigned only after a parse succeeds.
      if (pemrik_core::json_text::nests_within(text, kDeepest)) {
        out = nlohmann::json::parse(text);
        return true;
      }
    }
    out = nlohmann::json::parse(text, bounds);
    return true;
  } catch (const nlohmann::json::exception& failure) {
    report = json_report(failure);
  } catch (const TooComplex&) {
    report = "the value is nested too deeply or holds too many values";
  }
  return false;
}

// Values in a list need a byte each and a comma between them: n one-digit values take 2n + 1 bytes
// with their brackets, so 1,999,999 bytes hold at most 999,999.
bool within_value_bound(std::string_view text) { return text.size() < 2 * kMostValues; }

}  // namespace pemrik_mcp::http
