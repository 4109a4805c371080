// Hostile request heads through the web server's own head reader, checked against the HTTP
// library's parser on the same bytes: a head the reader takes the library takes too, with the
// same method, target, version, framing and size, and every kept header as sent.
#include "pemrik_mcp/http/request_head.hpp"
#include "pemrik_mcp_testing/library_head.hpp"

#include <boost/beast/http.hpp>

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

namespace bhttp = boost::beast::http;
using namespace pemrik_mcp::http;

constexpr std::size_t kLimit = 32 * 1024;

void check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Request request;
  Framing framing;
  const HeadRead read = read_request_head(bytes, kLimit, request, framing);
  if (read == HeadRead::Incomplete) check(bytes.size() < kLimit);
  if (read != HeadRead::Done) return 0;
  check(framing.size <= bytes.size() && framing.size <= kLimit);
  check(framing.version == 10 || framing.version == 11);
  // No head the reader takes is refused early while it arrives.
  for (std::size_t part = 0; part <= framing.size; part += 1 + part / 4)
    check(!cannot_begin_request(bytes.substr(0, part), part / 2) && !bare_line_feed(bytes.substr(0, part), 0));

  bhttp::request_parser<bhttp::empty_body> parser;
  pemrik_mcp::testing::set_as_the_server(parser, kLimit);
  boost::beast::error_code failed;
  const std::size_t used = parser.put(boost::asio::buffer(bytes.data(), framing.size), failed);
  check(!failed && parser.is_header_done());
  const auto& message = parser.get();
  check(used == framing.size);
  check(message.method_string() == request.method && message.target() == request.target);
  check(message.version() == framing.version && pemrik_mcp::testing::keeps_alive(message) == framing.keep_alive);
  check(parser.content_length().has_value() == framing.content_length.has_value());
  if (framing.content_length) check(*parser.content_length() == *framing.content_length);
  check((message.count(bhttp::field::transfer_encoding) > 0) == framing.transfer_coded);
  for (const auto& [name, value] : request.headers) {
    check(message.count(name) == request.count(name));
    const auto sent = message[name];
    check(std::string_view(sent.data(), sent.size()) == *request.header(name));
  }
  return 0;
}
