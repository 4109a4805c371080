#include "pemrik_sync/live/mcp/event_stream.hpp"

#include <gtest/gtest.h>

namespace pemrik_sync::live::mcp::client {
namespace {

// Reads the stream in two pieces cut at `cut`, or byte by byte when `cut` is npos; the
// answer's "result" as JSON text, or "none".
std::string read(std::string_view stream, std::size_t cut) {
  EventReader reader(1);
  bool done = false;
  if (cut == std::string_view::npos) {
    for (const char c : stream)
      if (!done) done = reader.feed(std::string_view(&c, 1));
  } else {
    done = reader.feed(stream.substr(0, cut));
    if (!done) done = reader.feed(stream.substr(cut));
  }
  if (!done) done = reader.finish();
  return done ? reader.answer()["result"].dump() : "none";
}

TEST(McpEventStream, FindsTheAnswerWhereverTheBodyIsCut) {
  struct Case {
    const char* name;
    std::string stream;
    std::string result;
  };
  const Case cases[] = {
      {"progress and a server request first",
       "event: message\ndata: {\"jsonrpc\":\"2.0\",\"method\":\"notifications/progress\",\"params\":{}}\n\n"
       "data: {\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"sampling/createMessage\"}\n\n"
       "data: {\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"ok\":1}}\n\n",
       R"({"ok":1})"},
      {"two data lines joined", "data: {\"id\":1,\ndata: \"result\":2}\n\n", "2"},
      {"no space after the colon", "data:{\"id\":1,\"result\":3}\n\n", "3"},
      {"CRLF line ends", "id: 4\r\ndata: {\"id\":1,\"result\":4}\r\n\r\n", "4"},
      {"no final blank line", ": comment\ndata: {\"id\":1,\"result\":5}", "5"},
      {"UTF-8 kept whole", "data: {\"id\":1,\"result\":\"Z\xC3\xBCrich \xE2\x82\xAC \xF0\x9F\x98\x80\"}\n\n",
       "\"Z\xC3\xBCrich \xE2\x82\xAC \xF0\x9F\x98\x80\""},
      {"bytes that aren't UTF-8",
       "data: {\"id\":1,\"result\":\"a\xFF"
       "b\"}\n\n",
       "\"a\xEF\xBF\xBD"
       "b\""},
      {"an event without data skipped", "event: ping\n\ndata: {\"id\":1,\"result\":6}\n\n", "6"},
      {"id as a string never answers", "data: {\"id\":\"1\",\"result\":7}\n\n", "none"},
      {"another id", "data: {\"id\":2,\"result\":8}\n\n", "none"},
      {"nothing but blanks", "\n\n  \n", "none"},
      {"an escaped id key", "data: {\"\\u0069d\":1,\"result\":9}\n\n", "9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read(c.stream, std::string_view::npos), c.result) << c.name << " byte by byte";
    for (std::size_t cut = 0; cut <= c.stream.size(); ++cut)
      ASSERT_EQ(read(c.stream, cut), c.result) << c.name << " cut at " << cut;
  }
}

TEST(McpEventStream, StopsReadingAtTheAnswer) {
  EventReader reader(3);
  EXPECT_FALSE(reader.feed("data: {\"id\":2,\"result\":1}\n\n"));
  EXPECT_TRUE(reader.feed("data: {\"id\":3,\"error\":{\"message\":\"no\"}}\n\ndata: {\"id\":3,\"result\":2}\n\n"));
  EXPECT_EQ(reader.answer()["error"]["message"], "no");
  EXPECT_TRUE(reader.feed("garbage"));
}

TEST(McpEventStream, AnEventOrABodyPastTheBoundEndsTheRead) {
  // A bound of 1 KB stands for the 64 MB one: an event that never ends, comment lines without
  // a blank line between them, blank-separated comments that add up, and bytes that aren't
  // UTF-8 (each read as three) all stop being read there.
  struct Case {
    const char* name;
    std::string piece;
  };
  const Case cases[] = {
      {"an endless event", "data: " + std::string(100, 'x')},
      {"endless comment lines", ": keep-alive\n"},
      {"endless comments", ": keep-alive\n\n"},
      {"bytes that aren't UTF-8", "data: " + std::string(100, '\xFF')},
  };
  for (const auto& c : cases) {
    EventReader reader(1, 1024);
    int pieces = 0;
    while (!reader.too_large() && pieces < 1000) {
      EXPECT_FALSE(reader.feed(c.piece)) << c.name;
      ++pieces;
    }
    EXPECT_TRUE(reader.too_large()) << c.name;
    EXPECT_LE(static_cast<std::size_t>(pieces - 1) * c.piece.size(), 1024u) << c.name;
    EXPECT_FALSE(reader.feed("data: {\"id\":1,\"result\":1}\n\n")) << c.name;
    EXPECT_FALSE(reader.finish()) << c.name;
  }
  // Just under the bound, the answer is read.
  EventReader reader(1, 1024);
  const std::string answer = "data: {\"id\":1,\"result\":\"" + std::string(900, 'y') + "\"}\n\n";
  EXPECT_TRUE(reader.feed(answer));
}

}  // namespace
}  // namespace pemrik_sync::live::mcp::client
