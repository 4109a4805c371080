// The server writes its answers' heads itself: byte for byte what the HTTP library's own
// serializer writes for the same answer, so clients see no difference.
#include "pemrik_mcp/http/message.hpp"

#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace pemrik_mcp::http::testing {
namespace {

namespace bhttp = boost::beast::http;

std::string as_the_library_writes(const Response& response, unsigned version, bool keep_alive) {
  bhttp::response<bhttp::string_body> out{static_cast<bhttp::status>(response.status), version};
  for (const auto& [name, value] : response.headers) out.insert(name, value);
  out.body() = response.body;
  out.keep_alive(keep_alive);
  out.prepare_payload();
  bhttp::response_serializer<bhttp::string_body> serializer(out);
  serializer.split(true);
  std::string head;
  boost::system::error_code failed;
  while (!serializer.is_header_done()) {
    serializer.next(failed, [&](boost::system::error_code&, const auto& buffers) {
      head += boost::beast::buffers_to_string(buffers);
      serializer.consume(boost::beast::buffer_bytes(buffers));
    });
    if (failed) return "failed: " + failed.message();
  }
  return head;
}

TEST(WireHead, MatchesTheHttpLibrarysHead) {
  const Response json = reply(200, nlohmann::json{{"ok", true}});
  const Response session{200, {{"Content-Type", "application/json"}, {"Mcp-Session-Id", "abc"}}, "{}"};
  const Response accepted{202, {{"Cache-Control", "no-store"}}, {}};
  Response refused = refusal(401, "a key is needed");
  refused.headers.emplace_back("WWW-Authenticate", "Bearer");
  const Response too_big = refusal(413, "too large");
  const Response odd{299, {{"X-Odd", "1"}}, "x"};  // a status without a known reason
  const Response bodiless{204, {{"Cache-Control", "no-store"}}, {}};
  for (const Response* response : std::initializer_list<const Response*>{&json, &session, &accepted, &refused, &too_big, &odd, &bodiless})
    for (unsigned version : {10u, 11u})
      for (bool keep_alive : {true, false})
        EXPECT_EQ(wire_head(*response, version, keep_alive), as_the_library_writes(*response, version, keep_alive))
            << response->status << " HTTP/" << version << (keep_alive ? " kept" : " closed");
}

// Bodies the quick reader takes and ones it leaves to the library read alike; the bounds hold
// on either path.
TEST(ParseBounded, ReadsAsTheLibraryAndKeepsItsBounds) {
  const std::string deep_objects = [] {
    std::string text;
    for (int i = 0; i < 20; ++i) text += R"({"a":)";
    return text + "1" + std::string(20, '}');
  }();
  for (const std::string& text : std::initializer_list<std::string>{
           R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"cat","arguments":{"path":"/v/a.md"}}})",
           R"( {"a":-0,"b":null,"c":true,"a":"last","d":{}} )",  // a repeated name keeps its last value
           R"({"text":"caf\u00e9 \"quoted\"","n":1.5e3})",       // escapes and a fraction: the library's
           R"([{"id":1,"method":"ping"},{"id":2,"method":"ping"}])",  // a batch
           deep_objects,
       }) {
    nlohmann::json got;
    std::string report;
    ASSERT_TRUE(parse_bounded(text, got, report)) << text << ": " << report;
    const auto expected = nlohmann::json::parse(text);
    EXPECT_EQ(got, expected) << text;
    EXPECT_EQ(got.dump(), expected.dump()) << text;  // the same kinds of numbers too
  }
  for (const std::string& text : {std::string(100, '[') + std::string(100, ']'), std::string(R"({"a":)")}) {
    nlohmann::json got;
    std::string report;
    EXPECT_FALSE(parse_bounded(text, got, report)) << text;
    EXPECT_FALSE(report.empty());
  }
}

}  // namespace
}  // namespace pemrik_mcp::http::testing
