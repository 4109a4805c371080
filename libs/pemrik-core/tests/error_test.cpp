/*
 * Pins the exact wording of errors, since people read these sentences. The first two tests are
 * tables of input and expected text walked by a loop, one for message() and one for quote(), which
 * puts text between quotation marks and escapes what would not show. The last test covers debug(),
 * the form that names the variant and its fields, and the typed access to a stored variant.
 */
#include "pemrik_core/error.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace pemrik_core::error {
namespace {

TEST(CoreError, EveryVariantBuildsItsSentence) {
  struct Case { Error error; std::string message; };
  // Some variants wrap their text in a sentence, while others, such as Import and Live, pass on
  // the text they were given. The byte 0xFF is not valid UTF-8 and appears as U+FFFD even in a
  // path shown without quotes. Network failures use the third field for InvalidAddress and
  // Refused; the other kinds listed leave it empty and name just the host.
  const std::vector<Case> cases = {
      {NotADrive{"/home/me/Pemrik"}, "no Pemrik drive at /home/me/Pemrik (make one with Create my drive in the Pemrik window first)"},
      {NotADrive{"/home/\xffme"}, "no Pemrik drive at /home/\uFFFDme (make one with Create my drive in the Pemrik window first)"},
      {NotFound{"/work/plan.md"}, "not found: /work/plan.md"},
      {InvalidPath{"", "expected a single name"}, "invalid path \"\": expected a single name"},
      {InvalidPath{"a\"b", "x"}, "invalid path \"a\\\"b\": x"},
      {IsAFolder{"/work"}, "/work is a folder"},
      {NotAFolder{"/work/a.md"}, "/work/a.md is not a folder"},
      {NoText{"/a.bin"}, "/a.bin has no readable text \u2014 use get_original for the file itself"},
      {NotReadYet{"The transcript is being made."}, "The transcript is being made."},
      {UnknownVault{"work"}, "unknown vault \"work\""},
      {UnknownClient{"claude"}, "unknown AI app \"claude\" (add it on the AI access screen of the Pemrik window)"},
      {Config{"a vault needs a name"}, "invalid settings: a vault needs a name"},
      {Pattern{"unclosed group"}, "invalid search pattern: unclosed group"},
      {Import{"Bad zip."}, "Bad zip."},
      {Live{"Gmail is offline."}, "Gmail is offline."},
      {NotAllowed{"No."}, "No."},
      {Closed{}, "your drive was locked or disconnected, so nothing more was saved"},
      {Network{NetworkFailure::InvalidAddress, "", "the host is missing or malformed"},
       "invalid web address: the host is missing or malformed"},
      {Network{NetworkFailure::Refused, "a.test", "it redirected too many times"},
       "the request to a.test wasn't sent: it redirected too many times"},
      {Network{NetworkFailure::Connect, "a.test:8080", ""}, "couldn't connect to a.test:8080"},
      {Network{NetworkFailure::Secure, "a.test", ""}, "couldn't make a secure connection to a.test"},
      {Network{NetworkFailure::TimedOut, "a.test", ""}, "a.test took too long to answer"},
      {Network{NetworkFailure::Cut, "a.test", ""}, "the connection to a.test was cut"},
      {Network{NetworkFailure::TooLarge, "a.test", ""}, "the answer from a.test was too large"},
      {Network{NetworkFailure::Stopped, "a.test", ""}, "the request to a.test was stopped"},
      {Error::from_errno(ENOENT), "No such file or directory (os error 2)"},
      {Error::io("the archive ended early"), "the archive ended early"},
  };
  // EXPECT lets the loop go on after a mismatch, and the streamed debug form tells which case it
  // was.
  for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.message) << c.error.debug();
}

TEST(CoreError, QuotedFormEscapesLikeTheMessagesShowIt) {
  struct Case { std::string text; std::string shown; };
  // The nul case passes its length of 5 because a plain literal would end at the nul. The cut
  // sequence is split into two literals since "\x98A" would be read as one longer hex escape. A
  // combining accent is escaped at the start, where it has no letter to sit on, and kept after
  // "e". The limit counts characters: 300 of three bytes each are cut to 200, which is 600 bytes,
  // with the ellipsis inside the quotation marks.
  const std::vector<Case> cases = {
      {"plain", "\"plain\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"line\nfeed\r\t", "\"line\\nfeed\\r\\t\""},
      {std::string("nul\0x", 5), "\"nul\\0x\""},
      {"\x7f", "\"\\u{7f}\""},
      {"a\u00a0b", "\"a\\u{a0}b\""},
      {"\u200b", "\"\\u{200b}\""},
      {"caf\u00e9 \u65e5\u672c", "\"caf\u00e9 \u65e5\u672c\""},
      {"\u0301e", "\"\\u{301}e\""},
      {"e\u0301", "\"e\u0301\""},
      {"bad\xff", "\"bad\uFFFD\""},
      // A four-byte sequence cut after three bytes is one bad sequence, never copied as it is.
      {"cut\xf0\x9f\x98" "A", "\"cut\uFFFDA\""},
      {"real \uFFFD", "\"real \uFFFD\""},
      // At most 200 characters, counted as characters, not bytes.
      {std::string(200, 'a'), "\"" + std::string(200, 'a') + "\""},
      {std::string(201, 'a'), "\"" + std::string(200, 'a') + "\u2026\""},
      {[] { std::string t; for (int i = 0; i < 300; ++i) t += "\u65e5"; return t; }(),
       [] { std::string t = "\""; for (int i = 0; i < 200; ++i) t += "\u65e5"; return t + "\u2026\""; }()},
  };
  for (const auto& c : cases) EXPECT_EQ(quote(c.text), c.shown);
}

TEST(CoreError, DiagnosticFormNamesTheFields) {
  const Error e = InvalidPath{"/a/./b", "`.` and `..` are not allowed"};
  // Field values are shown in the quoted form, where backticks need no escape.
  EXPECT_EQ(e.debug(), "InvalidPath { path: \"/a/./b\", reason: \"`.` and `..` are not allowed\" }");
  EXPECT_TRUE(e.is<InvalidPath>());
  // The stored field keeps its raw text; quoting happens only when the error is shown.
  EXPECT_EQ(e.get_if<InvalidPath>()->path, "/a/./b");
}

}  // namespace
}  // namespace pemrik_core::error
