/*
 * Checks how a byte stream is cut into server-sent events and how the data is taken out of each
 * one. `next_event` finds the first complete event in some bytes, `event_data` joins the data
 * lines of one event, and `Buffer` does both over bytes that arrive in pieces. Tables pin down the
 * two functions, and `event_data` then serves as the measure for what the buffer finds.
 */
#include "pemrik_ask/events.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace pemrik_ask::events {
namespace {

// A `Cut` holds the event's text and the number of raw bytes to drop, blank line included: `data:
// a\r\n\r\n` is 7 + 4 = 11. The number can be smaller than the text when bad bytes are replaced:
// `\xff\xfe` counts 2 towards the 13 but takes 6 bytes in the text.
TEST(NextEvent, CutsAtTheFirstBlankLineOfEitherKind) {
  struct Case {
    std::string bytes;
    std::optional<Cut> cut;
  };
  const std::vector<Case> cases = {
      {"data: a\n\ndata: b\n\n", Cut{"data: a", 9}},
      {"data: b\n\n", Cut{"data: b", 9}},
      {"data: a\r\n\r\ndata: b", Cut{"data: a", 11}},
      // The plain blank line comes first and wins.
      {"data: a\n\ndata: b\r\n\r\n", Cut{"data: a", 9}},
      {"data: a\r\n\r\n\n\n", Cut{"data: a", 11}},
      {"x\r\n\ny", Cut{"x\r", 4}},
      {"data: a\n", std::nullopt},
      {"data: a\r\n\r", std::nullopt},
      {"", std::nullopt},
      {"\n\n", Cut{"", 2}},
      // Bad UTF-8 becomes U+FFFD; the rest is untouched.
      {"data: \xff\xfe ok\n\n\xff", Cut{"data: \xEF\xBF\xBD\xEF\xBF\xBD ok", 13}},
  };
  for (const auto& c : cases) EXPECT_EQ(next_event(c.bytes), c.cut) << c.bytes;
}

TEST(EventData, JoinsDataLinesAndDropsTheRest) {
  struct Case {
    std::string event;
    std::optional<std::string> data;
  };
  // Space before a value goes, the wide U+2003 too, but space after it stays. An empty `data:`
  // gives nothing alone, yet keeps its empty line between two others. `[DONE]` counts as no data
  // only when it matches exactly, so a space after it lets it through.
  const std::vector<Case> cases = {
      {"data: a\ndata: b", "a\nb"},
      {"data:   \t x ", "x "},
      {"data:", std::nullopt},
      {"data: a\ndata:\ndata: b", "a\n\nb"},
      {"DATA: a", std::nullopt},
      {"event: ping\nid: 4\nretry: 10\n: comment\ndata: {}", "{}"},
      {": only a comment", std::nullopt},
      {"data: [DONE]", std::nullopt},
      {"data: [DONE] ", "[DONE] "},
      {"data: a\r\ndata: b\r", "a\nb\r"},
      {"data: \u2003wide", "wide"},
  };
  for (const auto& c : cases) EXPECT_EQ(event_data(c.event), c.data) << c.event;
}

// The events of a body, read through a buffer in pieces of the given size. The data the
// buffer finds while cutting must be the data `event_data` finds in the event.
std::vector<std::string> read_in_pieces(const std::string& body, std::size_t size) {
  Buffer buffer;
  std::vector<std::string> out;
  std::string scratch;
  std::string other;
  for (std::size_t at = 0; at < body.size(); at += size) {
    buffer.append(std::string_view(body).substr(at, size));
    // Drains the complete events before more bytes come in, and asks for `data` right after
    // `next`, as it belongs to the event cut last.
    while (auto event = buffer.next()) {
      out.emplace_back(*event);
      const auto found = buffer.data(scratch);
      const auto expected = event_data(*event, other);
      EXPECT_EQ(found.has_value(), expected.has_value()) << *event;
      if (found && expected) {
        EXPECT_EQ(*found, *expected) << *event;
      }
    }
  }
  return out;
}

TEST(EventBuffer, AnyPieceSizeGivesTheEventsOfTheWholeBody) {
  std::string body;
  std::vector<std::string> expected;
  for (int i = 0; i < 400; ++i) {
    std::string event = "event: e\ndata: " + std::string(static_cast<std::size_t>(i % 37), 'x') + std::to_string(i);
    // The lone `\r` at the end has to survive the cut, whichever blank line follows.
    if (i % 5 == 0) event += "\r\ndata:\t caf\u00e9\r";
    if (i % 7 == 0) event += "\n: comment\ndata: [DONE]";
    if (i % 11 == 0) event = "data: [DONE]";
    if (i % 13 == 0) event = "id: 1\ndata:\u2003\u00e9";
    // Later rules extend or replace earlier ones: 35 gets both the second data line and the
    // `[DONE]` line, while 0 passes each check and ends up as these 20 lines.
    if (i % 17 == 0) {
      event.clear();
      for (int line = 0; line < 20; ++line) event += "data: " + std::to_string(line) + "\n";
      // Before a `\n\n` separator, a last line break would make the cut come one byte early and
      // leave a stray `\n` at the start of the next event.
      event.pop_back();
    }
    expected.push_back(event);
    body += event + (i % 3 == 0 ? "\r\n\r\n" : "\n\n");
  }
  body += "data: bad \xff\n\n";
  expected.push_back("data: bad \xEF\xBF\xBD");
  // Lacks the last `\n` of its blank line, so it keeps waiting and isn't in `expected`.
  body += "data: unfinished\r\n\r";
  // Size 1 splits each blank line over several appends; `body.size()` hands over everything at
  // once.
  for (std::size_t size : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{64}, std::size_t{4099},
                           std::size_t{5000}, body.size()})
    EXPECT_EQ(read_in_pieces(body, size), expected) << size;
}

TEST(EventBuffer, CountsWhatWaitsToBeCut) {
  Buffer buffer;
  buffer.append("data: a\n\ndata: b");
  // 9 bytes of the first event with its blank line, and 7 of the unfinished second.
  EXPECT_EQ(buffer.pending(), 16u);
  EXPECT_EQ(buffer.next(), "data: a");
  EXPECT_EQ(buffer.pending(), 7u);
  EXPECT_EQ(buffer.next(), std::nullopt);
  buffer.append("\n");
  EXPECT_EQ(buffer.next(), std::nullopt);
  buffer.append("\n");
  EXPECT_EQ(buffer.next(), "data: b");
  EXPECT_EQ(buffer.pending(), 0u);
}

// Lines are split across pieces (`da` + `ta: b`), and the last blank line is split between the
// last two appends, with no `next` in between to tidy up.
TEST(EventBuffer, PiecesAppendedWithoutCuttingKeepTheirEvents) {
  const std::string first = "data: a\n\nda";
  const std::string second = "ta: b\n\nda";
  const std::string third = "ta: c\n";
  Buffer buffer;
  buffer.append(first);
  buffer.append(second);
  buffer.append(third);
  buffer.append("\n");
  std::vector<std::string> events;
  while (auto event = buffer.next()) events.emplace_back(*event);
  EXPECT_EQ(events, (std::vector<std::string>{"data: a", "data: b", "data: c"}));
}

}  // namespace
}  // namespace pemrik_ask::events
