// The server reads request heads itself: it takes and refuses what the HTTP library's parser
// takes and refuses, reads the same framing, and keeps only the headers the routes read.
#include "pemrik_mcp/http/request_head.hpp"
#include "pemrik_mcp_testing/library_head.hpp"

#include <boost/beast/http.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pemrik_mcp::http::testing {
namespace {

namespace bhttp = boost::beast::http;

// What one reading of a head yields. The request and framing are meaningful for comparison only
// when outcome is Done.
struct Read {
  HeadRead outcome = HeadRead::Incomplete;
  Request request;
  Framing framing;
};

// Reads with the server's own reader. The default limit is the 32 KiB the_librarys() hands to the
// library's parser, so both sides work under the same bound.
Read ours(std::string_view bytes, std::size_t limit = 32 * 1024) {
  Read read;
  read.outcome = read_request_head(bytes, limit, read.request, read.framing);
  return read;
}

// The library's reading of the same head, as a Read (every header kept).
Read the_librarys(std::string_view bytes) {
  bhttp::request_parser<bhttp::empty_body> parser;
  pemrik_mcp::testing::set_as_the_server(parser, 32 * 1024);
  boost::system::error_code failed;
  // put() reports how many bytes the parser took; that count becomes framing.size and must equal
  // the server's own.
  const std::size_t used = parser.put(boost::asio::buffer(bytes.data(), bytes.size()), failed);
  Read read;
  // The library reports an unfinished head as an error too. It has to be picked out before the
  // general check below, or a head still arriving would count as unreadable.
  if (failed == bhttp::error::need_more) return read;
  if (failed || !parser.is_header_done()) {
    read.outcome = HeadRead::Unreadable;
    return read;
  }
  read.outcome = HeadRead::Done;
  const auto& message = parser.get();
  read.request.method = std::string(message.method_string());
  read.request.target = std::string(message.target());
  // Repeated names are copied one by one in their order, so count() and header() can be compared
  // for them as well.
  for (const auto& field : message) read.request.headers.emplace_back(field.name_string(), field.value());
  read.framing.version = message.version();
  read.framing.keep_alive = pemrik_mcp::testing::keeps_alive(message);
  // The optional stays unset when the head names no length, which keeps "no length" apart from a
  // length of 0.
  if (parser.content_length()) read.framing.content_length = *parser.content_length();
  read.framing.transfer_coded = message.count(bhttp::field::transfer_encoding) > 0;
  read.framing.size = used;
  return read;
}

TEST(RequestHead, TakesAndRefusesWhatTheHttpLibraryDoes) {
  // No result is written beside a row: the library's reading is the expectation. The place of a
  // row in the list, before or after the "refused" mark, therefore has no effect on the check.
  const std::vector<std::string> heads = {
      "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
      "POST /mcp/pmk_x HTTP/1.1\r\nhost: 127.0.0.1:80\r\nCONTENT-TYPE: application/json\r\nUser-Agent: x\r\n"
      "Accept: application/json, text/event-stream\r\nMcp-Session-Id: ab\r\nmcp-protocol-version: 2025-06-18\r\n"
      "Authorization:Bearer k\r\nOrigin: http://127.0.0.1\r\nX-Forwarded-Proto: https\r\nContent-Length: 2\r\n\r\n{}",
      "GET /?a=b HTTP/1.0\r\nHost: h\r\n\r\n",
      "GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n",
      "GET / HTTP/1.1\r\nConnection: Upgrade, close\r\n\r\n",
      "GET / HTTP/1.1\r\nConnection: keep-alive\r\nconnection: ,close,\r\n\r\n",
      "GET / HTTP/1.0\r\nConnection: keep-alive, close\r\n\r\n",
      "GET / HTTP/1.0\r\nProxy-Connection: keep-alive\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n",
      "GET / HTTP/1.1\r\nHost:   spaced\t \r\n\r\n",
      "GET / HTTP/1.1\r\nHost:\r\n\r\n",
      "PUT /upload/t HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n",
      "POST / HTTP/1.1\r\nContent-Length: 5, 5\r\n\r\n",
      "POST / HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\n",
      "POST / HTTP/1.1\r\nX-Value: caf\xc3\xa9\r\n\r\n",
      // long lines, read eight bytes at a time
      "GET /" + std::string(30, 'a') + " HTTP/1.1\r\nX-Long: " + std::string(20, 'b') + "\tc\xff" + std::string(20, 'd') + "\r\n\r\n",
      "GET /" + std::string(30, 'a') + "\t HTTP/1.1\r\n\r\n",
      "GET / HTTP/1.1\r\nX-Long: " + std::string(20, 'b') + "\x01" + std::string(20, 'd') + "\r\n\r\n",
      "GET / HTTP/1.1\r\nX-Long: " + std::string(20, 'b') + "\x7f" + std::string(20, 'd') + "\r\n\r\n",
      "GET / HTTP/1.1\r\nX-Long: " + std::string(20, 'b') + "\n" + std::string(20, 'd') + "\r\n\r\n",
      // refused
      "POST / HTTP/1.1\r\nContent-Length: 5, 6\r\n\r\n",
      "POST / HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n",
      "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n",
      "POST / HTTP/1.1\r\nContent-Length: \r\n\r\n",
      "POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n",
      "POST / HTTP/1.1\r\nContent-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n",
      "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 2\r\n\r\n",
      "GET / HTTP/2.0\r\n\r\n",
      "GET / HTTP/1.1 \r\n\r\n",
      "GET  / HTTP/1.1\r\n\r\n",
      "G(T / HTTP/1.1\r\n\r\n",
      "\r\nGET / HTTP/1.1\r\n\r\n",
      "GET / HTTP/1.1\r\nHost : x\r\n\r\n",
      "GET / HTTP/1.1\r\n: x\r\n\r\n",
      "GET / HTTP/1.1\r\nNo colon\r\n\r\n",
      std::string("GET / HTTP/1.1\r\nX: a\0b\r\n\r\n", 27),
      "GET / HTTP/1.1\r\nX: a\rb\r\n\r\n",
      "GET / HTTP/1.1\r\nX: a\x7f\r\n\r\n",
      "GET /\x01 HTTP/1.1\r\n\r\n",
      "PUT /upload/t HTTP/1.1\r\nConnection: keep-alive( Upgrade\r\n\r\n",
      "GET / HTTP/1.1\r\nConnection: keep alive\r\n\r\n",
      "GET / HTTP/1.1\r\nProxy-Connection: a\"b\r\n\r\n",
      "PUT /upload/t HTTP/1.1\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n",
  };
  for (const std::string& head : heads) {
    const Read expected = the_librarys(head);
    const Read got = ours(head);
    // Stops the test at the first outcome that differs, since comparing the fields of a refused
    // head with those of an accepted one would say nothing.
    ASSERT_EQ(got.outcome, expected.outcome) << head;
    if (expected.outcome != HeadRead::Done) continue;
    EXPECT_EQ(got.request.method, expected.request.method) << head;
    EXPECT_EQ(got.request.target, expected.request.target) << head;
    EXPECT_EQ(got.framing.version, expected.framing.version) << head;
    EXPECT_EQ(got.framing.keep_alive, expected.framing.keep_alive) << head;
    EXPECT_EQ(got.framing.content_length, expected.framing.content_length) << head;
    EXPECT_EQ(got.framing.transfer_coded, expected.framing.transfer_coded) << head;
    EXPECT_EQ(got.framing.size, expected.framing.size) << head;
    // Walks the headers the server kept, not the library's, because the library keeps those the
    // server drops as well. Which names are kept is checked in
    // KeepsOnlyTheRoutedHeadersInTheirOrderAndReusesTheRequest.
    for (const auto& [name, value] : got.request.headers) {
      EXPECT_EQ(got.request.count(name), expected.request.count(name)) << name << " in " << head;
      EXPECT_EQ(got.request.header(name), expected.request.header(name)) << name << " in " << head;
    }
  }
}

// Stricter than the library: a transfer coding list that does not end with chunked (whose
// body the library reads as none) is refused, and so is a second Transfer-Encoding header.
TEST(RequestHead, RefusesBodiesWhoseEndCannotBeTold) {
  // The end of a body can be told only when chunked is the last coding and is named once. The
  // empty value and the lone comma name no coding at all.
  for (const std::string coding : {"gzip", "chunked, gzip", "chunked, chunked", "identity", "", ","})
    EXPECT_EQ(ours("POST / HTTP/1.1\r\nTransfer-Encoding: " + coding + "\r\n\r\n").outcome, HeadRead::Unreadable)
        << coding;
  EXPECT_EQ(ours("POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n").outcome,
            HeadRead::Unreadable);
  // Under HTTP/1.0 even a plain chunked coding is refused.
  EXPECT_EQ(ours("POST / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n").outcome, HeadRead::Unreadable);
  // Letter case and spaces around the names do not matter, and another coding may come before the
  // final chunked.
  for (const std::string coding : {"chunked", "CHUNKED", "gzip, chunked", " gzip ,chunked "}) {
    const Read read = ours("POST / HTTP/1.1\r\nTransfer-Encoding: " + coding + "\r\n\r\n");
    EXPECT_EQ(read.outcome, HeadRead::Done) << coding;
    EXPECT_TRUE(read.framing.transfer_coded) << coding;
  }
}

// A head still arriving is refused as soon as its first bytes cannot begin a request line.
TEST(RequestHead, TellsEarlyBytesThatCannotBeginARequest) {
  struct Case {
    std::string bytes;
    bool refused;
  };
  // A method is a run of token characters ended by a space. "M-SEARCH" passes because a hyphen is
  // a token character; " GET" has an empty method, "GET\r\n" ends without the space, and "(" is no
  // token character. The row with a zero byte gives its length, as the literal would otherwise end
  // there.
  const Case cases[] = {
      {"", false},         {"G", false},           {"GET", false},       {"GET /", false},
      {"M-SEARCH * HT", false}, {" GET", true},    {"GET\r\n", true},    {"GE(T /", true},
      {std::string("\x16\x03\x01\x02\x00", 5), true}, {"\r\nGET / HTTP/1.1", true},
  };
  for (const auto& c : cases) EXPECT_EQ(cannot_begin_request(c.bytes, 0), c.refused) << c.bytes;
  // Bytes looked at before are not looked at again; the method's end is still found.
  EXPECT_FALSE(cannot_begin_request("G(ET", 2));
  // The second argument is the number of bytes already looked at. With 2, the "(" at index 1 of
  // "G(ET" is passed over, while the one at index 3 of "GET(" is found.
  EXPECT_TRUE(cannot_begin_request("GET(", 2));
}

TEST(RequestHead, KeepsOnlyTheRoutedHeadersInTheirOrderAndReusesTheRequest) {
  Read read = ours(
      "POST /mcp HTTP/1.1\r\nUser-Agent: u\r\nHost: h\r\nAccept: */*\r\nCookie: c\r\nHost: h2\r\nContent-Length: 0\r\n\r\n");
  ASSERT_EQ(read.outcome, HeadRead::Done);
  // Both Host headers stay, so that the routes can see the repetition and refuse it.
  // Content-Length is missing here because it goes into the framing.
  const Headers kept = {{"Host", "h"}, {"Accept", "*/*"}, {"Host", "h2"}};
  EXPECT_EQ(read.request.headers, kept);
  // The next request on the connection replaces every header of the last one.
  ASSERT_EQ(read_request_head("GET /x HTTP/1.1\r\nOrigin: o\r\n\r\n", 1024, read.request, read.framing), HeadRead::Done);
  EXPECT_EQ(read.request.headers, (Headers{{"Origin", "o"}}));
  EXPECT_EQ(read.request.target, "/x");
  // The first head set a length of 0. It must be cleared by the second reading, or a request
  // without a body length would inherit that of the request before it.
  EXPECT_FALSE(read.framing.content_length);
}

TEST(RequestHead, WaitsForTheBlankLineWithinTheLimitAndRefusesFoldedLines) {
  // The header line is complete, but the blank line that ends the head is missing.
  EXPECT_EQ(ours("GET / HTTP/1.1\r\nHost: h\r\n").outcome, HeadRead::Incomplete);
  EXPECT_EQ(ours("").outcome, HeadRead::Incomplete);
  // This head is 123 bytes long: 16 for the request line, 3 for "X: ", 100 letters and 4 for the
  // line ends. Under a limit of 100 it is refused, its first 60 bytes are merely incomplete, and a
  // limit of exactly 123 accepts it, so the limit is inclusive.
  const std::string long_head = "GET / HTTP/1.1\r\nX: " + std::string(100, 'a') + "\r\n\r\n";
  EXPECT_EQ(ours(long_head, 100).outcome, HeadRead::Unreadable);
  EXPECT_EQ(ours(long_head.substr(0, 60), 100).outcome, HeadRead::Incomplete);
  EXPECT_EQ(ours(long_head, long_head.size()).outcome, HeadRead::Done);
  // A header continued on the next line is obsolete; the server refuses it.
  EXPECT_EQ(ours("GET / HTTP/1.1\r\nX: a\r\n b\r\n\r\n").outcome, HeadRead::Unreadable);
}

}  // namespace
}  // namespace pemrik_mcp::http::testing
