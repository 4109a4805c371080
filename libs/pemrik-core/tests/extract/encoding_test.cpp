/*
 * Checks how bytes of unknown or labelled encoding become UTF-8. decode_text looks at the bytes
 * alone and needs_decoding reports on the same choice, while encoding_for_label maps a label to an
 * encoding name that decode_with accepts. decode_labelled joins the two ideas: it follows the
 * given encoding unless a byte-order mark says otherwise.
 */
#include "pemrik_core/extract/encoding.hpp"

#include <gtest/gtest.h>

namespace pemrik_core::extract {
namespace {

using namespace std::string_literals;

// A byte-order mark decides first and is removed. Without one, a valid multi-byte sequence keeps
// damaged text in UTF-8: C3 A9 FF gives an accented e and U+FFFD, whereas E9 after plain ASCII has
// no such sequence and is read as windows-1252. Byte 81, which windows-1252 leaves unassigned,
// becomes U+0081 instead of being lost.
TEST(Encoding, DecodesWhateverItGets) {
  const std::pair<std::string, std::string> cases[] = {
      {"caf\xE9"s, "caf\u00E9"},                      // windows-1252 after plain ASCII
      {"\xC3\xA9\xFF"s, "\u00E9\uFFFD"},              // damaged UTF-8 stays UTF-8
      {"\xEF\xBB\xBFhi"s, "hi"},
      {"\xFF\xFEh\0i\0"s, "hi"},
      {"\xFE\xFF\0h\0i"s, "hi"},
      {"\xFF\xFE\x3D\xD8\x00\xDE"s, "\U0001F600"},    // a surrogate pair
      {"\xFF\xFE\x00\xD8h\0"s, "\uFFFDh"},            // a lone high surrogate
      {"\xFF\xFEh"s, "\uFFFD"},                       // an odd byte left over
      {"\x80\x81\x9F"s, "\u20AC\u0081\u0178"},
      {"plain", "plain"},
      {"", ""},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(decode_text(bytes), text) << bytes;
}

// True means that the bytes are in some encoding other than UTF-8. False doesn't promise that
// decode_text returns them unchanged: it still removes a UTF-8 mark and replaces damaged
// sequences.
TEST(Encoding, NeedsDecodingMirrorsTheChoice) {
  const std::pair<std::string, bool> cases[] = {
      {"\xEF\xBB\xBF\xFF"s, false}, {"\xFF\xFEh\0"s, true}, {"plain", false}, {"caf\xC3\xA9", false},
      {"\xE9t\xE9"s, true},         {"ab\xE9"s, true},      {"\xC3\xA9\xFF"s, false},
  };
  for (const auto& [bytes, needed] : cases) EXPECT_EQ(needs_decoding(bytes), needed) << bytes;
}

// Case and surrounding white space don't matter. The table maps some labels to a wider encoding
// than their name suggests: Latin-1 and ASCII become windows-1252, and gb2312 becomes GBK.
TEST(Encoding, LabelsFollowTheWhatwgTable) {
  const std::pair<const char*, const char*> cases[] = {
      {"utf-8", "UTF-8"},        {" Latin1\t", "windows-1252"}, {"US-ASCII", "windows-1252"},
      {"ISO-8859-1", "windows-1252"}, {"utf-16", "UTF-16LE"}, {"SJIS", "Shift_JIS"},
      {"koi8-r", "KOI8-R"},      {"gb2312", "GBK"},             {"iso-2022-kr", "replacement"},
  };
  for (const auto& [label, encoding] : cases) EXPECT_EQ(encoding_for_label(label), encoding) << label;
  EXPECT_FALSE(encoding_for_label("klingon"));
  EXPECT_FALSE(encoding_for_label(""));
}

// An incomplete sequence costs one U+FFFD and doesn't swallow the ASCII after it: in C3 followed
// by a parenthesis, the parenthesis stays. The replacement encoding gives a single U+FFFD for the
// whole input, however long.
TEST(Encoding, DecodesNamedEncodingsWithReplacementCharacters) {
  const std::tuple<const char*, std::string, std::string> cases[] = {
      {"windows-1251", "\xCF\xF0\xE8"s, "\u041F\u0440\u0438"},
      {"Shift_JIS", "\x82\xA0"s, "\u3042"},
      {"Shift_JIS", "\x82"s, "\uFFFD"},
      {"GBK", "\xC4\xE3"s, "\u4F60"},
      {"EUC-KR", "\xC7\xD1"s, "\uD55C"},
      {"Big5", "\xA4\xA4"s, "\u4E2D"},
      {"macintosh", "\x8E"s, "\u00E9"},
      {"KOI8-R", "\xF0"s, "\u041F"},
      {"UTF-16BE", "\0A"s, "A"},
      {"x-user-defined", "a\x80"s, "a\uF780"},
      {"replacement", "anything", "\uFFFD"},
      {"UTF-8", "\xC3("s, "\uFFFD("},
  };
  for (const auto& [encoding, bytes, text] : cases) EXPECT_EQ(decode_with(encoding, bytes), text) << encoding;
  EXPECT_EQ(decode_labelled("windows-1252", "\xFF\xFEh\0"s), "h") << "a byte-order mark overrides the label";
  EXPECT_EQ(decode_labelled("windows-1252", "\xE9"s), "\u00E9");
}

}  // namespace
}  // namespace pemrik_core::extract
