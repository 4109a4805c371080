#include "pemrik_core/render/recall.hpp"
#include "pemrik_core/recall/budget.hpp"
#include "pemrik_core/recall/keys.hpp"
#include "pemrik_core/recall/passages.hpp"
#include "pemrik_core/recall/recall.hpp"
#include "pemrik_core/recall/scoring.hpp"
#include "pemrik_core/tally/tally.hpp"
#include "pemrik_core/unicode.hpp"
#include "pemrik_core/extract/encoding.hpp"
#include "drive_fixture.hpp"
#include "pemrik_core_testing/memory_source.hpp"

#include <gtest/gtest.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <fcntl.h>
#include <fstream>

namespace pemrik_core::recall {
namespace {

namespace fs = std::filesystem;
using pemrik_core::testing::DriveTest;

// A passage's length is its number of tokens, whether or not it holds a key word (passages
// without one are counted without being cut into tokens).
TEST(PassageCounts, LengthIsTheTokenCountWithOrWithoutAKey) {
  const Question question = analyse("zebra");
  for (const std::string text :
       {"plain words, and more words", "- 09:15 \u00B7 **Ana**: caf\u00E9 na\u00EFve \u00FCber", "... --- ' . -x- 'a' b.c",
        "$5 e-mail a@b.c under_score", "stray \xFF\xFE bytes \xC3 end", "", "   ", "\u4E2D\u6587 \u0645\u0631\u062D\u0628\u0627"}) {
    EXPECT_EQ(passage_counts(text, question).length, token_parts(text).size()) << text;
    const std::string with_key = text + " zebra";
    EXPECT_EQ(passage_counts(with_key, question).length, token_parts(with_key).size()) << with_key;
  }
}

// Long texts are counted 64 bytes at a time: tokens, runs of marks and words that cross a
// 16- or 64-byte boundary or a character outside ASCII count as they do cut one by one.
TEST(PassageCounts, LongTextsCountAcrossEveryBoundary) {
  const auto words_of = [](std::string_view text) {
    std::size_t n = 0;
    bool in_word = false;
    for (const char c : text) {
      const bool space = c == ' ' || (c >= '\t' && c <= '\r');
      n += !space && !in_word;
      in_word = !space;
    }
    return n;
  };
  for (const std::string& piece : std::vector<std::string>{"ab-cd e.f 'g' -- ... x", "----y", "$5.00 a@b.c", "-\n- w",
                                                          std::string(20, '\'') + "z", "caf\u00E9 \u00B7 -\u00E9x-"}) {
    for (std::size_t shift = 0; shift < 70; ++shift) {
      std::string text(shift, shift % 3 ? 'q' : ' ');
      // Lengths that leave every size of last piece after the whole 64-byte ones.
      while (text.size() < 200 + (shift * 37) % 64) text += piece;
      ASSERT_EQ(token_count(text), token_parts(text).size()) << shift << " " << piece;
      const auto measured = words_and_tokens(text);
      ASSERT_EQ(measured.tokens, token_parts(text).size()) << shift << " " << piece;
      ASSERT_EQ(measured.words, words_of(text)) << shift << " " << piece;
    }
  }
  // A text's last bytes (and a short text whole) are read in pieces of under 16 bytes.
  const std::string mixed = "a-b 'c' d.e $5 @x_y caf\u00E9 -- z.";
  for (std::size_t n = 0; n <= mixed.size(); ++n) {
    const std::string text = mixed.substr(0, n);
    ASSERT_EQ(token_count(text), token_parts(text).size()) << n;
    ASSERT_EQ(words_and_tokens(text).words, words_of(text)) << n;
  }
  const std::string wide = std::string(70, 'a') + " caf\u00E9 " + std::string(70, '-') + "b";
  EXPECT_EQ(words_and_tokens(wide).tokens, token_parts(wide).size());
  EXPECT_EQ(words_and_tokens(wide).words, 3u);
  // Characters past ASCII are read whole inside a 64-byte piece: every place one of two,
  // three or four bytes can take, broken sequences, and white space past ASCII.
  const auto unicode_words = [](std::string_view text) {
    std::size_t n = 0;
    bool in_word = false;
    for (std::size_t at = 0; at < text.size();) {
      auto i = static_cast<int32_t>(at);
      UChar32 c;
      U8_NEXT(text.data(), i, static_cast<int32_t>(text.size()), c);
      const bool space = c >= 0 && unicode::is_white_space(static_cast<char32_t>(c));
      n += !space && !in_word;
      in_word = !space;
      at = static_cast<std::size_t>(i);
    }
    return n;
  };
  for (const std::string& piece :
       std::vector<std::string>{"\u00B7", "x\u00A0y", "\u65E5\u672C\u8A9E-a", "\U0001F600b", "\u3000c", "\xFF", "\xC3",
                                "\xE6\x97", "d\u00E9\u00E9.", "-\u00E9-", "\u2019s"}) {
    for (std::size_t shift = 0; shift < 70; ++shift) {
      std::string text(shift, shift % 2 ? 'q' : ' ');
      while (text.size() < 160) text += piece + (shift % 3 ? " " : "");
      const auto measured = words_and_tokens(text);
      ASSERT_EQ(measured.tokens, token_parts(text).size()) << shift << " " << piece;
      ASSERT_EQ(measured.words, unicode_words(text)) << shift << " " << piece;
    }
  }
}

// The bits of a text give each line the words and tokens it holds alone, and its line feeds
// and signs where they are: texts whose characters past ASCII and line ends fall at every
// place of a 64-byte block (a two-byte character across its end among them), broken sequences
// among them.
TEST(PassageCounts, BitsHoldEachLinesCountsAcrossEveryBoundary) {
  const auto ones = [](const TextBits& bits, std::size_t from, std::size_t to, auto field) {
    std::uint64_t n = 0;
    for (std::size_t at = from; at < to; ++at) n += (bits.blocks[at / 64].*field >> (at % 64)) & 1;
    return n;
  };
  for (const std::string& piece : std::vector<std::string>{
           "ab-cd e.f 'g' -- ... x\n", "- y\n## z\n", "\u00B7\n", "x\u00A0y\r\n", "\u65E5\u672C-\n", "\U0001F600b\n*",
           "\u3000\n\n", "\xFF\n", "\xC3\n", "\xE6\x97\n", "-\u00E9-#\n",
           // Latin-1 of both lead bytes: letters, a digit, signs, white space.
           "\u00AA\u0085\u00B5\u00D7b\u00F7\u00DF-\u00B2\u00A0#\u00FF\n",
           // One pair in most blocks, as in a log's lines.
           "one \u00B7 in a line of plain words, as a log has it\n", "a no-break\u00A0space among words, once a line\n"}) {
    for (std::size_t shift = 0; shift < 70; ++shift) {
      std::string text(shift, shift % 2 ? 'q' : ' ');
      while (text.size() < 160 + shift % 7) text += piece;
      TextBits bits;
      ASSERT_TRUE(text_bits(text, bits));
      const auto whole = words_and_tokens(text);
      ASSERT_EQ(bits.word_count, whole.words) << shift << " " << piece;
      ASSERT_EQ(bits.token_count, whole.tokens) << shift << " " << piece;
      ASSERT_EQ(bits.blocks.size(), text.size() / 64 + 2);
      for (std::size_t at = 0; at < 64 * bits.blocks.size(); ++at) {
        const bool feed = at < text.size() && text[at] == '\n';
        const bool sign = at < text.size() && (text[at] == '-' || text[at] == '#' || text[at] == '*');
        ASSERT_EQ(ones(bits, at, at + 1, &TextBits::Block::feeds), feed) << shift << " " << piece << " " << at;
        ASSERT_EQ(ones(bits, at, at + 1, &TextBits::Block::signs), sign) << shift << " " << piece << " " << at;
      }
      for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const auto line = words_and_tokens(std::string_view(text).substr(start, end - start));
        ASSERT_EQ(ones(bits, start, end + 1, &TextBits::Block::words), line.words) << shift << " " << piece << " " << start;
        ASSERT_EQ(ones(bits, start, end + 1, &TextBits::Block::tokens), line.tokens) << shift << " " << piece << " " << start;
        start = end + 1;
      }
    }
  }
  TextBits bits;
  EXPECT_FALSE(text_bits(std::string(63, 'a'), bits));
}

// The bits tell what the UTF-8 check tells of the text: sequences well-formed and not (cut
// short, overlong, surrogates, past U+10FFFF, stray bytes) at every place of a 64-byte block,
// at the text's end and before more text.
TEST(PassageCounts, BitsTellWhatTheUtf8CheckTells) {
  const std::vector<std::string> sequences = {
      "\x80", "\xBF", "\xC0\xAF", "\xC1\xBF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80",
      "\xFE", "\xFF", "\xC2", "\xE2\x82", "\xF0\x9F\x98", "\xE2\x82\xAC\x80",  // ill-formed
      "\xC2\xB7", "\xC3\xBF", "\xC4\x80", "\xEF\xBB\xBF", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\u212A", "\u0130"};
  for (const auto& sequence : sequences)
    for (const std::string tail : {"", "b", " the rest of it\n", "\xC2\xB7 and \xC4\x80 more"})
      for (std::size_t pad = 0; pad <= 140; ++pad)
        for (const char* fill : {"a", "\xC2\xB7"}) {
          std::string text;
          while (text.size() < pad) text += fill;
          text.resize(pad, 'a');
          text += sequence + tail;
          while (text.size() < 64) text.insert(0, "x");
          TextBits bits;
          ASSERT_TRUE(text_bits(text, bits));
          const auto checked = unicode::utf8_prefix(text);
          SCOPED_TRACE(::testing::Message() << "pad " << pad << " fill " << fill << " sequence "
                                            << ::testing::PrintToString(sequence) << " tail " << tail.size());
          ASSERT_EQ(bits.well_formed, checked.length == text.size());
          if (bits.well_formed) {
            ASSERT_EQ(bits.past_latin1, checked.past_latin1);
          }
        }
}

VPath path(std::string_view text) { return *vpath::parse(text); }

disk::WalkItem item(std::string_view drive_path) { return disk::WalkItem{path(drive_path), "/nowhere", {}}; }

TEST(RecallKeys, TokensTrimMarksAndKeepInnerOnes) {
  const auto tokens = token_parts("e-mail's, (dr.) $5.00 -x-");
  EXPECT_EQ(tokens, (std::vector<std::string_view>{"e-mail's", "dr", "$5.00", "x"}));
}

TEST(RecallKeys, StemsTable) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Running", "run"},   {"studies", "study"}, {"information", "informate"}, {"boxes", "box"},
      {"class", "class"},   {"status", "status"}, {"stopped", "stop"},          {"falling", "fall"},
      {"cats", "cats"},     {"mess", "mess"},     {"bed", "bed"},               {"doctor's", "doctor"},
      {"rings", "ring"},    {"carried", "carry"}, {"payments", "pay"},          {"kindness", "kind"},
      {"quickly", "quick"}, {"files", "fil"},    {"café's", "café"},           {"naïveties", "naïvety"},
  };
  for (const auto& [word, key] : cases) EXPECT_EQ(token_key(word), key) << word;
}

TEST(RecallKeys, QuestionAnalysis) {
  const auto q = analyse("What did \"New York\" hotels|studies say about the doctor's bill?");
  EXPECT_EQ(q.keys, (std::vector<std::string>{"bill", "doctor", "hotel", "new", "study", "york"}));
  EXPECT_EQ(q.phrases, (std::vector<std::string>{"new york"}));
  EXPECT_EQ(q.phrase_keys, (std::vector<std::vector<std::size_t>>{{3, 5}}));
  EXPECT_EQ(q.roots, (std::vector<std::string>{"bill", "doctor", "hotel", "new", "stud", "york"}));
  EXPECT_TRUE(q.matcher);

  const auto none = analyse("what is it? a b c");
  EXPECT_TRUE(none.keys.empty());
  EXPECT_FALSE(none.matcher);
  const auto counts = passage_counts("three plain tokens", none);
  EXPECT_EQ(counts.length, 3u);
  EXPECT_FALSE(counts.any());

  const auto accented = analyse("café");
  EXPECT_TRUE(accented.matcher);
  EXPECT_EQ(passage_counts("Le Café, les cafés", accented).counts, (std::vector<std::uint64_t>{2}));
}

TEST(RecallKeys, CountsKeysByStem) {
  const auto q = analyse("running hotels");
  const auto c = passage_counts("I run. She was RUNNING past two hotels and a hotel's bar; hot dogs.", q);
  EXPECT_EQ(c.length, 14u);
  EXPECT_EQ(q.keys, (std::vector<std::string>{"hotel", "run"}));
  EXPECT_EQ(c.counts, (std::vector<std::uint64_t>{2, 2}));
  // A passage that is not ASCII is lowered before the root test: the Kelvin sign is a k.
  EXPECT_EQ(passage_counts("\u212Aelvin \u00B7 hotels", analyse("kelvin")).counts, (std::vector<std::uint64_t>{1}));
  // A whole text is tested the same way before its passages are.
  EXPECT_TRUE(may_hold_key("\u212Aelvin \u00B7 hotels", analyse("kelvin")));
  EXPECT_FALSE(may_hold_key("no such word \u00B7 here", q));
  EXPECT_TRUE(may_hold_key("caf\u00E9", analyse("caf\u00E9")));
}

// Keys are counted only at the tokens beginning where a root is found: a root inside a token,
// after marks, after a character past ASCII or a stray byte, or cut short by the token's end
// counts exactly as when every token is lowered and stemmed.
TEST(RecallKeys, CountsOnlyTokensWhereARootBeginsAsEveryToken) {
  const auto question = analyse("booked flights, e-mails and \"boarding pass\"");
  Question every = question;
  every.matcher = nullptr;  // every token lowered and tested
  for (const std::string text :
       {"Booked BOOKING booker rebook notebook", "--flight 'flight' .flights. a-flight x.flight flight-x",
        "\u00E9flight \u00B7flight caf\u00E9-flight \u4E2Dflight", "\xC3" "flight \xFF-flight \xE2\x82" "flight",
        "e-mail e-mails e-mail's ee-mail -e-mail", "boarding-pass boarding pass passes", "flight", "fligh flig",
        "flight's flights' flight.s", "$flight _flight @flight flight@x", "FLIGHTS\nbooked\r\n\tflight"}) {
    const auto counted = passage_counts(text, question);
    const auto reference = passage_counts(text, every);
    EXPECT_EQ(counted.length, reference.length) << text;
    EXPECT_EQ(counted.counts, reference.counts) << text;
  }
  EXPECT_EQ(question.keys, (std::vector<std::string>{"board", "book", "e-mail", "flight", "pass"}));
  EXPECT_EQ(passage_counts("--flight a-flight \u00E9flight \xC3" "flight flights.", question).counts,
            (std::vector<std::uint64_t>{0, 0, 0, 3, 0}));
}

// A passage's keys counted from the places its whole text's roots begin are those counted in
// the passage alone, for a passage of one line or more, the text's first or last included.
TEST(RecallKeys, CountsAtTheTextsStartsAsInThePassageAlone) {
  const auto question = analyse("booked flights, e-mails and \"boarding pass\"");
  const std::string text =
      "flight Booked BOOKING booker rebook notebook\n--flight 'flight' .flights. a-flight x.flight flight-x\n"
      "\u00E9flight \u00B7flight caf\u00E9-flight \u4E2Dflight\n\xC3" "flight \xFF-flight \xE2\x82" "flight\r\n"
      "e-mail e-mails e-mail's ee-mail -e-mail\n\n  flight's flights' flight.s $flight _flight @flight flight@x\n"
      "boarding-pass boarding pass passes flight";
  const auto starts = key_starts(text, question);
  std::vector<std::size_t> line_starts{0};
  for (std::size_t at = 0; at < text.size(); ++at)
    if (text[at] == '\n') line_starts.push_back(at + 1);
  for (std::size_t first = 0; first < line_starts.size(); ++first)
    for (std::size_t last = first; last < line_starts.size(); ++last) {
      const std::size_t end = last + 1 < line_starts.size() ? line_starts[last + 1] : text.size();
      std::string_view passage = std::string_view(text).substr(line_starts[first], end - line_starts[first]);
      while (!passage.empty() && (passage.back() == '\n' || passage.back() == '\r')) passage.remove_suffix(1);
      const auto counted = passage_counts_at(text, passage, token_count(passage), starts, question);
      const auto alone = passage_counts(passage, question);
      EXPECT_EQ(counted.length, alone.length) << passage;
      EXPECT_EQ(counted.counts, alone.counts) << passage;
    }
}

// The roots are found 16 places at a time by their first two bytes and then compared whole:
// every place a root begins counts, wherever it falls, in any ASCII letter case.
TEST(RecallKeys, RootsFoundWhereverTheyBegin) {
  const auto matcher = any_root({"book", "e-mail", "x", "$5"});
  ASSERT_TRUE(matcher);
  const auto naive = [](std::string_view text) {
    const std::string lowered = unicode::ascii_lower(text);
    std::vector<std::size_t> starts;
    for (std::size_t at = 0; at < lowered.size(); ++at)
      for (std::string_view root : {"book", "e-mail", "x", "$5"})
        if (std::string_view(lowered).substr(at).starts_with(root)) {
          starts.push_back(at);
          break;
        }
    return starts;
  };
  for (const std::string piece : {"a BoOk", "e-MAIL", "boo k", "bookbook", "X", "$5.00", "E-mai", "\u00E9book\u00B7"}) {
    for (std::size_t shift = 0; shift < 40; ++shift) {
      const std::string text = std::string(shift, 'q') + piece + std::string(shift % 5, 'z');
      EXPECT_EQ(matcher->starts_in(text), naive(text)) << text;
      EXPECT_EQ(matcher->found_in(text), !naive(text).empty()) << text;
    }
  }
  EXPECT_FALSE(matcher->found_in(""));
  // A root left empty by its stem is found everywhere, as an empty pattern is.
  EXPECT_TRUE(any_root({"", "book"})->found_in(""));
  EXPECT_EQ(any_root({"", "book"})->starts_in("ab"), (std::vector<std::size_t>{0, 1}));
}

TEST(RecallDates, AcceptedForms) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"2026-05-12T09:30:00+02:00", "2026-05-12T09:30:00"},
      {"2026-05-12T09:30:00.25Z", "2026-05-12T09:30:00"},
      {" 2026-05-12 09:30:15 ", "2026-05-12T09:30:15"},
      {"2026-05-12 09:30", "2026-05-12T09:30:00"},
      {"2026-05-12", "2026-05-12"},
      {"0042-01-02 23:59:60", "0042-01-02T24:00:00"},
      {"2026-5-12", std::nullopt},
      {"12 May 2026", std::nullopt},
      {"2026-02-30", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(date(text), want) << text;
}

TEST(RecallPassages, TranscriptTurns) {
  const std::string text =
      "intro line\n**You** · 2026-05-12 09:30\nwhat did you say\nabout it\n**Assistant** · 2026-05-12 09:31\n"
      "this\n**Ana** · sometime\nhi\n";
  const auto passages = split(item("/personal/chats/a.md"), text, std::nullopt);
  ASSERT_EQ(passages.size(), 3u);
  EXPECT_EQ(passages[0].text, "**You** · 2026-05-12 09:30\nwhat did you say\nabout it");
  EXPECT_EQ(passages[0].date, "2026-05-12T09:30:00");
  EXPECT_EQ(passages[0].line, 2u);
  EXPECT_TRUE(passages[0].own);
  EXPECT_EQ(passages[1].who, "Assistant");
  EXPECT_EQ(passages[1].date, "2026-05-12T09:31:00");
  EXPECT_FALSE(passages[1].own);
  EXPECT_EQ(passages[2].date, std::nullopt);  // no file date to fall back on
  for (const auto& p : passages) EXPECT_EQ(p.kind, kTurn);
}

TEST(RecallPassages, EntriesCloseAtDayHeadings) {
  const std::string text =
      "---\nyear: 2024\ntitle: \"x\"\n---\nnot an entry\n## Monday 4 March\n- 09:15 · **Ana**: hi\n  more\n"
      "## Tuesday 5 March\n- a visit\n";
  const auto passages = split(item("/personal/whatsapp/ana/x.md"), text, std::nullopt);
  ASSERT_EQ(passages.size(), 2u);
  EXPECT_EQ(passages[0].text, "- 09:15 · **Ana**: hi\n  more");
  EXPECT_EQ(passages[0].line, 7u);  // the front matter's four lines count
  EXPECT_EQ(passages[0].date, "2024-03-04T09:15:00");
  EXPECT_EQ(passages[0].who, "Ana");
  EXPECT_TRUE(passages[0].own);  // the account folder is "ana"
  EXPECT_EQ(passages[1].date, "2024-03-05");
  EXPECT_FALSE(passages[1].who);
  EXPECT_EQ(passages[1].kind, kEntry);
}

TEST(RecallPassages, ParagraphGroupsOfAboutTwoHundredWords) {
  auto words = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += (i ? " w" : "w") + std::to_string(i);
    return s;
  };
  const std::string text = words(120) + "\n\n" + words(70) + "\n\n  \n" + words(20) + "\n";
  const auto passages = split(item("/personal/notes/n.md"), text, std::nullopt);
  ASSERT_EQ(passages.size(), 2u);
  EXPECT_EQ(passages[0].line, 1u);
  EXPECT_EQ(passages[0].text, words(120) + "\n\n" + words(70));
  EXPECT_EQ(passages[1].line, 6u);

  const std::string exact = words(150) + "\n\n" + words(50) + "\n\n" + words(1);
  EXPECT_EQ(split(item("/personal/notes/n.md"), exact, std::nullopt).size(), 2u);
}

TEST(RecallPassages, StoredMessageIsOnePassageOwnedByItsAccount) {
  const std::string from_me = "---\nfrom: \"Me <ME@Example.com>\"\ndate: \"12 May 2026\"\n---\nhello\n";
  const auto mine = split(item("/personal/gmail/me@example.com/m/message.md"), from_me,
                          search::LocalTime{std::chrono::seconds{0}});
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_TRUE(mine[0].own);
  EXPECT_EQ(mine[0].text, from_me);
  EXPECT_EQ(mine[0].date, "1970-01-01T00:00:00");  // the date header does not read, so the file time
  EXPECT_FALSE(split(item("/personal/gmail/me@example.com/m/message.md"),
                     "---\nfrom: \"someone@else.org\"\n---\nx", std::nullopt)[0].own);
  EXPECT_FALSE(split(item("/personal/message.md"), from_me, std::nullopt)[0].own);
}

// Texts of every way of cutting, with their drive paths.
std::vector<std::pair<std::string, std::string>> cutting_cases() {
  std::string long_paragraphs;
  for (int i = 0; i < 90; ++i) long_paragraphs += "word" + std::to_string(i) + (i % 7 ? " the-end. " : "\r\n\n  \n");
  // 150 words whose line feed is the last byte of a 64-byte block (byte 319), and 100 more
  // after the blank line that begins the next block: two paragraphs, grouped apart.
  std::string feed_ends_block(21, 'a');
  for (int i = 1; i < 150; ++i) feed_ends_block += " a";
  feed_ends_block += "\n\n";
  for (int i = 0; i < 100; ++i) feed_ends_block += "b ";
  return {
      {"/personal/chats/a.md", "intro line\n**You** · 2026-05-12 09:30\nwhat did you say\n**Ana** · x\nhi there\n"},
      {"/personal/whatsapp/ana/x.md",
       "---\nyear: 2024\n---\nnot an entry\n## Monday 4 March\n- 09:15 · **Ana**: hi\n  more words\n"
       "## Tuesday 5 March\nafter the heading\n- a visit\nand then\n## Nothing 9 Smarch\n- last"},
      {"/personal/notes/n.md", long_paragraphs},
      {"/personal/notes/n.md", feed_ends_block},
      {"/personal/notes/n.md", "---\ntitle: x\n---\n\n\none\u00A0two caf\u00E9\n\n- not entries\n"},
      {"/personal/gmail/me/m/message.md", "---\nfrom: a@b.c\n---\nhello there\n"},
      {"/personal/notes/empty.md", ""},
      // Line ends of carriage returns, words before the first entry and after a heading.
      {"/personal/notes/log.md",
       "before any entry\r\n\r\n## Monday 4 March 2024\r\n- 09:15 \u00B7 **Ana**: hi there\r\nmore words\r\n"
       "## Tuesday 5 March 2024\r\nafter the heading\r\n- next one\r\nlast"},
      // Paragraphs parted by lines of Unicode white space or a lone carriage return, a heading
      // that names no day, a bold line that names no speaker.
      {"/personal/notes/p.md",
       "## Notes from March\none two\n\u00A0\u3000\nthree\n\r\n**bold** words\nfour\r\r\n\n\n  five"},
      // Entries with no day heading: cut by paragraphs.
      {"/personal/notes/list.md", "intro\n- one\n- two\n\nend"},
  };
}

// How many passages the cut makes of a text, and how long they are together.
PassageTotals cut_totals(std::string_view where, std::string_view text) {
  const auto passages = split(item(where), text, std::nullopt, Senders::Later);
  PassageTotals cut{passages.size(), 0};
  for (const auto& p : passages) cut.length += p.length;
  return cut;
}

// Files holding no key are only measured: their passages must come out as many and as long
// as when they are cut, in every way of cutting.
TEST(RecallPassages, MeasuredWithoutCuttingAsWhenCut) {
  for (const auto& [where, text] : cutting_cases()) {
    const PassageTotals cut = cut_totals(where, text);
    EXPECT_EQ(passage_totals(item(where), text, std::nullopt), cut) << where << ": " << text;
    if (const auto untimed = passage_totals_untimed(item(where), text)) {
      EXPECT_EQ(*untimed, cut) << where << ": " << text;
    }
  }
}

// Long texts made of the lines that matter to the cut (entries, day headings and other "## "
// lines, blank lines of every kind, lines of signs that begin nothing, bold lines) in seeded
// random order are measured as they are cut, by paragraphs past 200 words and by entries.
TEST(RecallPassages, LongTextsMeasuredAsWhenCut) {
  const std::vector<std::string> lines = {
      "- 09:15 \u00B7 **Ana**: one two three", "## Monday 4 March 2024", "## Tuesday 5 March", "## Notes",
      "", "\r", "  \t", "\u00A0\u3000", "caf\u00E9 au lait, it's. done", "a b c d e f g h i j k l m n o p",
      "-not an entry", "#tag", "*star", "--- -", "- ", "-", "x\u00B7y \U0001F600 \xC3 \xE6\x97 end", "**bold** words",
      "words of a paragraph that go on and on for a while here"};
  std::uint32_t seed = 7;
  const auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (int round = 0; round < 400; ++round) {
    std::string text;
    const std::size_t size = 64 + next() % 3000;
    // Logs, notes with no entry, and both.
    const int kind = round % 3;
    while (text.size() < size) {
      std::size_t pick = next() % lines.size();
      if (kind == 0 && next() % 3 != 0) pick = 0;
      if (kind == 1 && (pick == 0 || pick == 14)) continue;
      if (pick == 17 && next() % 8 != 0) continue;  // bold lines are rare: they make a transcript
      text += lines[pick];
      text += next() % 5 == 0 ? "\r\n" : "\n";
    }
    if (next() % 2) text.pop_back();
    for (const char* where : {"/personal/notes/n.md", "/personal/notes/2024/log.md"}) {
      const PassageTotals cut = cut_totals(where, text);
      ASSERT_EQ(passage_totals(item(where), text, std::nullopt), cut) << where << ": " << text;
      if (const auto untimed = passage_totals_untimed(item(where), text)) {
        ASSERT_EQ(*untimed, cut) << where << ": " << text;
      }
    }
  }
}

// A file left by name, read in the two steps recall takes.
std::optional<OpenedText> opened_text(int folder, std::string_view name, bool short_is_end) {
  auto opened = passage_bytes_opened(folder, name, short_is_end);
  if (opened) check_opened(*opened);
  return opened;
}

// A file left by name is read into the thread's buffer as `passage_text_at` reads it, and
// fstat is asked only for its metadata; a pipe or folder in its place neither blocks nor
// gives a text of its own.
TEST(RecallPassages, OpenedTextReadsAsNamedText) {
  std::string name = (std::filesystem::temp_directory_path() / "pemrik-opened-XXXXXX").string();
  ASSERT_NE(mkdtemp(name.data()), nullptr);
  const std::filesystem::path folder = name;
  const std::string big(2'000'000, 'a');  // grows the thread's buffer past what it keeps
  const std::pair<std::string, std::string> texts[] = {
      {"plain.md", "one \u00B7 two\n"}, {"bom.md", "\xEF\xBB\xBFhello"}, {"latin1.md", "caf\xE9\n"},
      {"big.md", big + "\u0100"},        {"empty.md", ""},                   {"nul.md", std::string("a\0b", 3)}};
  for (const auto& [file, text] : texts) std::ofstream(folder / file, std::ios::binary) << text;
  ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
  std::filesystem::create_directory(folder / "sub");
  const files::Descriptor held(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (const bool short_is_end : {true, false})
    for (const auto& [file, text] : texts) {
      const auto named = passage_text_at(held.get(), file);
      const auto opened = opened_text(held.get(), file, short_is_end);
      ASSERT_EQ(opened.has_value(), named.has_value()) << file;
      if (!named) continue;
      EXPECT_EQ(opened->text, named->text) << file;
      EXPECT_EQ(opened->past_latin1, named->past_latin1) << file;
      const auto metadata = opened->metadata();
      ASSERT_TRUE(metadata) << file;
      EXPECT_EQ(metadata->size, named->metadata.size) << file;
      EXPECT_EQ(metadata->modified_seconds, named->metadata.modified_seconds) << file;
    }
  const auto pipe = opened_text(held.get(), "pipe", true);
  if (pipe) {
    EXPECT_EQ(pipe->text, "");
    EXPECT_FALSE(pipe->metadata());
  }
  EXPECT_FALSE(opened_text(held.get(), "sub", true));
  EXPECT_FALSE(opened_text(held.get(), "missing", true));
  std::filesystem::remove_all(folder);
}

// Measured without the file's time only where no day heading could read otherwise with it: a
// heading without a year takes the year of the file's time when the path and the header
// block give none.
TEST(RecallPassages, MeasuredWithoutTimeOnlyWhereNoHeadingNeedsIt) {
  const auto march = tally::local_time(1709294400);  // 2024-03-01, in the year whose 4 March is a Monday
  const auto june = tally::local_time(1685620800);   // 2023-06-01
  const struct {
    const char* where;
    std::string text;
    bool untimed;
  } cases[] = {
      {"/personal/notes/a.md", "## Monday 4 March\n- hi\n- there\n", false},
      {"/personal/notes/a.md", "## Notes\n- hi\n", false},
      {"/personal/notes/a.md", "## Monday 4 March 2024\n- hi\n## Tuesday 5 March\n- there\n", false},
      {"/personal/notes/a.md", "- hi\n## Monday 4 March 2024\n- there\n", true},
      {"/personal/notes/a.md", "---\nyear: 2024\n---\n## Monday 4 March\n- hi\n", true},
      {"/personal/notes/a.md", "one\n\ntwo three\n", true},
      {"/personal/chats/a.md", "## Monday 4 March\n**You** \u00B7 x\nhi\n", false},
      {"/personal/gmail/me/m/message.md", "## Monday 4 March\n- hi\n", true},
  };
  for (const auto& c : cases) {
    const auto untimed = passage_totals_untimed(item(c.where), c.text);
    EXPECT_EQ(untimed.has_value(), c.untimed) << c.text;
    if (untimed) {
      for (const auto& at : {march, june}) {
        EXPECT_EQ(*untimed, passage_totals(item(c.where), c.text, at)) << c.text;
      }
    }
  }
  // The heading without a year reads only with the time: the time does change the measure.
  for (const auto* text : {&cases[0].text, &cases[2].text})
    EXPECT_NE(passage_totals(item("/personal/notes/a.md"), *text, march),
              passage_totals(item("/personal/notes/a.md"), *text, std::nullopt)) << *text;
}

// A file's bytes as read are measured before they are checked only where they are their
// text and hold no character that lower-cases into ASCII: never with a byte-order mark, a
// broken sequence anywhere (its end cut short too), the Kelvin sign or the dotted capital I,
// in the header block as in the body; then as `passage_totals_untimed` measures them.
TEST(RecallPassages, MeasuredAsReadOnlyWhereTheBytesAreTheirText) {
  std::string log;
  for (int day = 4; log.size() < 400; ++day)
    log += "## Monday " + std::to_string(day) + " March 2024\n- 09:15 \u00B7 **Ana**: the caf\u00E9 was full\n";
  const std::string note = "one two three four five six seven eight nine ten eleven twelve\n\nthirteen\n";
  const struct {
    const char* where;
    std::string text;
    bool plain;
  } cases[] = {
      {"/personal/notes/log.md", log, true},
      {"/personal/notes/n.md", note, true},
      {"/personal/notes/n.md", note + "\u0100 \u65E5\u672C \U0001F600\n", true},  // past Latin-1, lowering to none
      {"/personal/notes/n.md", "---\ntitle: caf\u00E9\n---\n" + note, true},
      {"/personal/notes/n.md", "## Notes\n" + note, true},                     // untimed gives nothing
      {"/personal/notes/n.md", "\xEF\xBB\xBF" + note, false},
      {"/personal/notes/n.md", note + "\u212Aettle\n", false},
      {"/personal/notes/n.md", "\u0130stanbul " + note, false},
      {"/personal/notes/n.md", "---\ntitle: \u212A\n---\n" + note, false},
      {"/personal/notes/n.md", "---\ntitle: caf\xE9\n---\n" + note, false},
      {"/personal/notes/n.md", note + "caf\xE9\n", false},
      {"/personal/notes/n.md", note + "\xE2\x82", false},
      {"/personal/notes/n.md", "---\ntitle: x\n---\nshort\n" + std::string(50, ' '), false},  // a body under 64 bytes
      {"/personal/notes/n.md", "a few words", false},
      {"/personal/gmail/me/m/message.md", note, false},
  };
  for (const auto& c : cases) {
    const auto as_read = passage_totals_as_read(item(c.where), c.text);
    EXPECT_EQ(as_read.plain, c.plain) << c.text;
    EXPECT_EQ(as_read.totals, as_read.plain ? passage_totals_untimed(item(c.where), c.text) : std::nullopt) << c.text;
  }
  // A stray byte, or a character cut short by the end of the text, anywhere in a log.
  for (const std::string bad : {"\xFF", "\x80", "\xC3"})
    for (std::size_t at = 0; at <= log.size(); ++at) {
      std::string text = log;
      text.insert(at, bad);
      const bool well_formed = unicode::utf8_prefix(text).length == text.size();
      const auto as_read = passage_totals_as_read(item("/personal/notes/log.md"), text);
      ASSERT_EQ(as_read.plain, well_formed) << at << " " << ::testing::PrintToString(bad);
      if (well_formed) {
        ASSERT_EQ(as_read.totals, passage_totals_untimed(item("/personal/notes/log.md"), text)) << at;
      }
    }
}

void expect_same(const Passage& a, const Passage& b, const std::string& where) {
  EXPECT_EQ(a.text.data(), b.text.data()) << where;
  EXPECT_EQ(a.text.size(), b.text.size()) << where;
  EXPECT_EQ(a.line, b.line) << where;
  EXPECT_EQ(a.length, b.length) << where;
  EXPECT_EQ(a.date.has_value(), b.date.has_value()) << where;
  if (a.date && b.date) {
    EXPECT_EQ(a.date->text(), b.date->text()) << where;
  }
  EXPECT_EQ(a.who, b.who) << where;
  EXPECT_EQ(a.own, b.own) << where;
  EXPECT_EQ(a.sender_unread, b.sender_unread) << where;
  EXPECT_EQ(a.kind, b.kind) << where;
}

// The passages cut around places: as the whole cut gives them, each with its tokens as its
// length, which its keys are counted with.
void expect_cut_as(const PassagesAt& at, const std::vector<Passage>& passages, const std::vector<std::size_t>& expected,
                   const std::string& where) {
  for (std::size_t i = 0; i < expected.size(); ++i) {
    expect_same(at.passages[i], passages[expected[i]], where);
    EXPECT_EQ(at.passages[i].length, token_count(at.passages[i].text)) << where;
  }
}

// A file holding a root is cut from its bytes as read exactly where they would be measured
// as read, and then as its text is cut around the same places (a "**" line included, which
// only the lines can cut).
TEST(RecallPassages, CutAsReadOnlyWhereTheBytesAreTheirText) {
  const auto modified = tally::local_time(1'709'978'400);
  std::string log, note;
  for (int day = 4; log.size() < 400; ++day)
    log += "## Monday " + std::to_string(day) + " March 2024\n- 09:15 \u00B7 **Ana**: the caf\u00E9 was full\n";
  while (note.size() < 2000) note += "one two three four caf\u00E9 five\n\nsix seven\n";
  for (const auto& [where, base] : {std::pair{"/personal/notes/2024/log.md", log}, std::pair{"/personal/notes/n.md", note}})
    for (const std::string& text : {base, "\xEF\xBB\xBF" + base, base + "\u212A\n", base + "caf\xE9\n",
                                    "---\ntitle: x\n---\n" + base, "**Ana** \u00B7 hi\n" + base}) {
      std::vector<std::size_t> places;
      for (std::size_t at = 3; at < text.size(); at += 97) places.push_back(at);
      const auto as_read = passages_at_as_read(item(where), text, modified, places);
      ASSERT_EQ(as_read.has_value(), passage_totals_as_read(item(where), text).plain) << text;
      if (!as_read) continue;
      const auto cut = passages_at(item(where), text, modified, places);
      EXPECT_EQ(as_read->totals, cut.totals) << text;
      ASSERT_EQ(as_read->indexes, cut.indexes) << text;
      for (std::size_t i = 0; i < cut.passages.size(); ++i) expect_same(as_read->passages[i], cut.passages[i], where);
    }
}

// The passages of a whole cut that hold one of the places (in order): those cutting around
// the places gives.
std::vector<std::size_t> holding(const std::vector<Passage>& passages, std::string_view text,
                                 const std::vector<std::size_t>& places) {
  std::vector<std::size_t> out;
  for (std::size_t j = 0; j < passages.size(); ++j) {
    const auto offset = static_cast<std::size_t>(passages[j].text.data() - text.data());
    const auto first = std::lower_bound(places.begin(), places.end(), offset);
    if (!passages[j].text.empty() && first != places.end() && *first < offset + passages[j].text.size())
      out.push_back(j);
  }
  return out;
}

// Files holding a key are cut only around the places where a root begins, and the best
// candidates' files only at their passages and neighbours: what comes out is what the whole
// cut gives there, with the same indexes, and the totals of all.
TEST(RecallPassages, CutAroundPlacesAndIndexesAsWhenCutWhole) {
  const auto modified = tally::local_time(1'709'978'400);  // dated files and entries too
  for (const auto& [where, text] : cutting_cases()) {
    const auto passages = split(item(where), text, modified, Senders::Later);
    PassageTotals totals{passages.size(), 0};
    for (const auto& p : passages) totals.length += p.length;
    // Every byte, every other byte and a few places (in front matter, on a heading, at the end).
    std::vector<std::vector<std::size_t>> place_sets(3);
    for (std::size_t at = 0; at < text.size(); ++at) {
      place_sets[0].push_back(at);
      if (at % 2) place_sets[1].push_back(at);
    }
    place_sets[2] = {0, 5, text.size() / 2, text.size() > 0 ? text.size() - 1 : 0};
    std::sort(place_sets[2].begin(), place_sets[2].end());
    place_sets[2].erase(std::unique(place_sets[2].begin(), place_sets[2].end()), place_sets[2].end());
    for (const auto& places : place_sets) {
      const auto at = passages_at(item(where), text, modified, places);
      EXPECT_EQ(at.totals, totals) << where;
      const auto expected = holding(passages, text, places);
      ASSERT_EQ(at.indexes, expected) << where;
      expect_cut_as(at, passages, expected, where);
    }
    std::vector<std::size_t> indexes;
    for (std::size_t j = 0; j < passages.size(); j += 2) indexes.push_back(j);
    indexes.push_back(passages.size() + 3);  // past the last: nothing
    const auto of = passages_of(item(where), text, modified, indexes);
    EXPECT_EQ(of.totals.passages, passages.size()) << where;
    indexes.pop_back();
    ASSERT_EQ(of.indexes, indexes) << where;
    for (std::size_t i = 0; i < indexes.size(); ++i) {
      Passage expected = passages[indexes[i]];
      Passage got = of.passages[i];
      got.length = expected.length = 0;  // not measured
      expect_same(got, expected, where);
    }
  }
}

// Long texts (logs, notes past 200 words, both, some with a header block, day headings that
// name another year's weekday or no real day) cut around places are cut as the whole cut
// gives them there: every byte, a few bytes, bytes only near the start, the last byte, none.
TEST(RecallPassages, LongTextsCutAroundPlacesAsWhenCutWhole) {
  const std::vector<std::string> lines = {
      "- 09:15 \u00B7 **Ana**: one two three", "- 7:05 \u00B7 flight booked", "## Monday 4 March 2024",
      "## Tuesday 4 March 2024", "## Friday 30 February 2024", "## Sunday 10 March", "## Notes", "", "\r",
      "  \t", "\u00A0\u3000", "caf\u00E9 au lait, it's. done \u00A0", "a b c d e f g h i j k l m n o p",
      "-not an entry", "#tag", "*star", "- ", "-", "x\u00B7y \U0001F600 \xC3 \xE6\x97 end",
      "words of a paragraph that go on and on for a while here"};
  const auto modified = tally::local_time(1'709'978'400);
  std::uint32_t seed = 11;
  const auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (int round = 0; round < 300; ++round) {
    std::string text = round % 4 == 3 ? "---\ndate: 2024-03-09\nyear: 2023\n---\n" : "";
    const std::size_t size = 64 + next() % 3000;
    const int kind = round % 3;  // logs, notes with no entry, both
    while (text.size() < size) {
      std::size_t pick = next() % lines.size();
      if (kind == 0 && next() % 3 != 0) pick = next() % 2;
      if (kind == 1 && (pick <= 1 || pick == 16)) continue;
      text += lines[pick];
      text += next() % 5 == 0 ? "\r\n" : "\n";
    }
    if (next() % 2) text.pop_back();
    std::vector<std::vector<std::size_t>> place_sets(5);
    for (std::size_t at = 0; at < text.size(); ++at) {
      place_sets[0].push_back(at);
      if (next() % 150 == 0) place_sets[1].push_back(at);
      if (at < text.size() / 8 && next() % 40 == 0) place_sets[2].push_back(at);
    }
    place_sets[3] = {text.size() - 1};
    for (const char* where : {"/personal/notes/n.md", "/personal/notes/2024/log.md"}) {
      const auto passages = split(item(where), text, modified, Senders::Later);
      PassageTotals totals{passages.size(), 0};
      for (const auto& p : passages) totals.length += p.length;
      for (const auto& places : place_sets) {
        const auto at = passages_at(item(where), text, modified, places);
        ASSERT_EQ(at.totals, totals) << where << ": " << text;
        const auto expected = holding(passages, text, places);
        ASSERT_EQ(at.indexes, expected) << where << ": " << text;
        expect_cut_as(at, passages, expected, where);
        if (HasFailure()) FAIL() << text;
      }
    }
  }
}

TEST(RecallHits, RankingAndHeadings) {
  RecallHit a{path("/personal/chats/2024-05.md"), "x", "2024-05-03", "Ana", 12, 1.0, false};
  EXPECT_EQ(header(a), "/personal/chats/2024-05.md:12 · 2024-05-03 · Ana");
  EXPECT_EQ(context_header(a), "↳ line 12 · 2024-05-03 · Ana");
  RecallHit undated = a, later = a, other_path = a, other_line = a, better = a;
  undated.date.reset();
  later.date = "2024-05-03T10:00:00";
  other_path.path = path("/personal/chats/2024-06.md");
  other_line.line = 13;
  better.score = 2.0;
  std::vector<RecallHit> hits = {undated, other_line, a, other_path, later, better};
  std::sort(hits.begin(), hits.end(), [](const auto& x, const auto& y) { return RecallHit::rank_cmp(x, y) < 0; });
  EXPECT_EQ(hits, (std::vector<RecallHit>{better, later, a, other_line, other_path, undated}));
}

// Candidates are ranked by their dates before their hits' date texts are written: every pair
// must compare as the texts do, around the widths the texts change at.
TEST(RecallHits, DatesRankAsTheirTexts) {
  using namespace std::chrono;
  const auto on = [](int y, unsigned m, unsigned d) { return local_days{year{y} / month{m} / day{d}}; };
  std::vector<PassageDate> dates;
  for (const auto d : {on(2024, 3, 4), on(2024, 3, 5), on(2023, 12, 31), on(0, 1, 1), on(9999, 12, 31), on(10000, 1, 1),
                       on(-1, 12, 31), on(-10, 6, 1), on(12345, 2, 3)}) {
    dates.push_back(PassageDate{d, seconds{0}, false});
    for (const seconds t : std::initializer_list<seconds>{seconds{0}, seconds{1}, hours{9} + minutes{15}, hours{24},
                                                         hours{99} + seconds{59}, hours{100}, hours{123}, seconds{-1}})
      dates.push_back(PassageDate{d, t, true});
  }
  for (const auto& a : dates)
    for (const auto& b : dates)
      EXPECT_EQ(text_order(a, b), std::weak_ordering(a.text() <=> b.text())) << a.text() << " against " << b.text();
}

TEST(RecallBudget, FitsHitsToCapAndBudget) {
  const std::vector<std::string> keys = {"hotel"};
  RecallHit hit{path("/n.md"), std::string(500, 'a'), std::nullopt, std::nullopt, 1, 3.0, false};
  std::uint64_t budget = 100000;
  auto whole = bounded_hit(hit, keys, 800, false, budget);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->text.size(), 500u);
  EXPECT_EQ(budget, 100000u - header(hit).size() - 500 - 3);

  std::uint64_t tiny = header(hit).size() + 2;
  RecallHit word = hit;
  word.text = "hotel";
  EXPECT_FALSE(bounded_hit(word, keys, 800, false, tiny));
  EXPECT_EQ(tiny, header(hit).size() + 2);

  // No key: the first cap - 1 characters and "…"; a context hit scores 0.
  RecallHit plain = hit;
  plain.text = std::string(1000, 'b');
  budget = 100000;
  auto cut = bounded_hit(plain, keys, 400, true, budget);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->text, std::string(399, 'b') + "…");
  EXPECT_TRUE(cut->context);
  EXPECT_EQ(cut->score, 0.0);

  // The best line with its neighbours, gaps marked.
  std::string lines;
  for (int i = 0; i < 60; ++i) lines += (i == 7 ? "the hotel" : std::string(90, 'x')) + "\n";
  RecallHit many = hit;
  many.text = lines;
  budget = 100000;
  auto kept = bounded_hit(many, keys, 800, false, budget);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->text, "…\n" + std::string(90, 'x') + "\nthe hotel\n" + std::string(90, 'x') + "\n…");

  // One huge line: a snippet of 790 characters around the key.
  RecallHit huge = hit;
  huge.text = std::string(5000, 'y') + " hotel " + std::string(5000, 'z');
  budget = 100000;
  auto snippet = bounded_hit(huge, keys, 800, false, budget);
  ASSERT_TRUE(snippet);
  EXPECT_EQ(characters(snippet->text), 792u);  // 790 and the two "…" markers
  EXPECT_TRUE(snippet->text.starts_with("…") && snippet->text.ends_with("…"));
  EXPECT_NE(snippet->text.find("hotel"), std::string::npos);

  // A cap so small that the line before is cut to almost nothing.
  RecallHit narrow = hit;
  narrow.text = std::string(50, 'x') + "\nthe hotel " + std::string(50, 'y');
  for (std::uint64_t cap = 12; cap < 40; ++cap) {
    budget = 100000;
    if (auto fitted = bounded_hit(narrow, keys, cap, false, budget)) {
      EXPECT_LE(characters(fitted->text), cap);
    }
  }

  // A stray byte that is no UTF-8 still costs a character (found by fuzzing: it once cost
  // nothing, and the budget wrapped below zero).
  RecallHit stray = hit;
  stray.text = "\x94";
  std::uint64_t empty_budget = 0;
  EXPECT_FALSE(bounded_hit(stray, keys, 400, false, empty_budget));
  EXPECT_EQ(empty_budget, 0u);

  EXPECT_EQ(render_lines({{0, "a"}, {1, "b"}}, 2), "a\nb");
  EXPECT_EQ(render_lines({{3, "d"}}, 10), "…\nd\n…");
}

// A hit costs its header's characters, its text's and three more, counted as written: by
// code point, a byte of no well-formed sequence one character, ASCII runs of every length
// around wide characters and stray bytes.
TEST(RecallBudget, PaysForHeadersAndTextsAsWritten) {
  const auto by_code_point = [](std::string_view text) {
    std::uint64_t n = 0;
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length; ++n) U8_FWD_1(text.data(), i, length);
    return n;
  };
  for (const std::string& piece : {std::string("\u00E9"), std::string("\u4E2D"), std::string("\xC3"), std::string("\x94"),
                                   std::string("\xE2\x86"), std::string("\U0001F600")})
    for (std::size_t before = 0; before < 20; ++before)
      for (std::size_t after : {0, 1, 7, 8, 9, 17}) {
        const std::string text = std::string(before, 'a') + piece + std::string(after, 'b') + piece;
        EXPECT_EQ(characters(text), by_code_point(text)) << before << " " << after;
      }

  const std::vector<std::string> keys = {"hotel"};
  std::vector<RecallHit> hits;
  for (const char* where : {"/n.md", "/notes/caf\u00E9/\u00DFtra\u00DFe.md", "/a/b/c/d/e/f/g/h.md"})
    for (const std::uint64_t line : {0ull, 9ull, 10ull, 1234567ull})
      hits.push_back(RecallHit{path(where), "the hotel \u00B7 ok", std::nullopt, std::nullopt, line, 2.0, false});
  hits[1].date = "2024-03-09";
  hits[2].who = "Ana \u00C7elik";
  hits[5].date = "2024-03-09T09:15:00";
  hits[5].who = "Bo\xC3";  // a name ending inside a character
  hits[7].who = "\x94";
  for (const auto& hit : hits)
    for (const bool context : {false, true}) {
      std::uint64_t budget = 100000;
      const auto fitted = bounded_hit(hit, keys, 800, context, budget);
      ASSERT_TRUE(fitted);
      EXPECT_EQ(fitted->text, hit.text);
      EXPECT_EQ(100000 - budget, characters(context ? context_header(hit) : header(hit)) + characters(hit.text) + 3)
          << header(hit) << " " << context;
      // A hit given up to the fitting is fitted the same, its text kept.
      std::uint64_t moved_budget = 100000;
      EXPECT_EQ(bounded_hit(RecallHit(hit), keys, 800, context, moved_budget), fitted);
      EXPECT_EQ(moved_budget, budget);
      // Just too little room for it whole: cut, or left out, never paid for past the budget.
      std::uint64_t short_budget = 100000 - budget - 1, left = short_budget;
      if (const auto cut = bounded_hit(hit, keys, 800, context, left)) {
        EXPECT_LT(characters(cut->text), characters(hit.text));
      }
      EXPECT_LE(left, short_budget);
    }
}

class RecallDrive : public DriveTest {
protected:
  void SetUp() override {
    DriveTest::SetUp();
    fs::copy(fs::path(PEMRIK_TEST_DATA) / "recall" / "personal", root() / "personal",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }
};

TEST_F(RecallDrive, FindsTheTurnThatAnswersTheQuestion) {
  RecallOptions options;
  options.query = "which hotel did you recommend in Lisbon?";
  options.path = path("/personal");
  auto result = recall(drive(), Access::owner(), options);
  ASSERT_TRUE(result) << result.error().message();
  ASSERT_FALSE(result->hits.empty());
  const auto& first = result->hits[0];
  EXPECT_EQ(header(first), "/personal/chats/2024-05.md:4 · 2024-05-03T09:30:00 · You");
  EXPECT_EQ(first.text, "**You** · 2024-05-03 09:30\nWhich hotel should I book in Lisbon?");
  // The owner's turn brings the reply as context, shown whole as the question is about it.
  ASSERT_GE(result->hits.size(), 2u);
  EXPECT_TRUE(result->hits[1].context);
  EXPECT_EQ(result->hits[1].line, 7u);

  const std::string text = render::recall(*result);
  EXPECT_TRUE(text.starts_with("/personal/chats/2024-05.md:4 · 2024-05-03T09:30:00 · You\n**You** · 2024-05-03 "
                               "09:30\nWhich hotel should I book in Lisbon?\n↳ line 7 · 2024-05-03T09:31:00 · "
                               "Assistant\n"))
      << text;
  // Every passage of the fixture is counted; six hold a key; five ranked hits and four context ones.
  EXPECT_TRUE(text.ends_with("\n\n19 passages searched, 6 matched; 9 shown.\n")) << text;
  std::vector<std::string> ranked;
  for (const auto& hit : result->hits)
    if (!hit.context) ranked.push_back(hit.path.str());
  EXPECT_EQ(ranked, (std::vector<std::string>{"/personal/chats/2024-05.md", "/personal/whatsapp/me/Ana/2024-03.md",
                                              "/personal/gmail/me@example.com/2024/05/01 Booking/message.md",
                                              "/personal/gmail/me@example.com/2024/05/02 Reply/message.md",
                                              "/personal/notes/lisbon.md"}));
}

// Passages that tie in score and date rank by their files' paths, name by name (a folder
// before a longer name it begins, bytes past ASCII after it), on any number of threads.
TEST_F(RecallDrive, TiedPassagesRankByTheirPaths) {
  const std::vector<std::string> names = {"a.md", "a/x.md", "a/b/c.md", "B.md", "b.md", "\u00E9.md", "a-b.md", "ab/a.md"};
  std::vector<VPath> expected;
  for (const auto& name : names) {
    const fs::path file = root() / "ties" / name;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << "a quiet harbour\n";
    fs::last_write_time(file, fs::file_time_type(std::chrono::seconds(1'709'978'400)));
    expected.push_back(path("/ties/" + name));
  }
  std::sort(expected.begin(), expected.end());
  RecallOptions options;
  options.query = "harbour";
  options.path = path("/ties");
  for (const unsigned threads : {1u, 15u}) {
    auto result = recall(drive(), Access::owner(), options, threads);
    ASSERT_TRUE(result) << result.error().message();
    std::vector<VPath> ranked;
    for (const auto& hit : result->hits) ranked.push_back(hit.path);
    EXPECT_EQ(ranked, expected) << threads;
  }
}

// Files whose bytes as read hold no root are measured before their text is checked, yet
// count as their text: one in Latin-1 and one with a byte-order mark as their UTF-8 forms
// without one, and one whose Kelvin sign lowers into a key holds it.
TEST_F(RecallDrive, FilesMeasuredAsReadCountAsTheirText) {
  std::string latin1, log;
  for (int i = 0; i < 12; ++i) latin1 += "caf\xE9 cr\xE8me br\xFBl\xE9" "e and r\xE9sum\xE9 again\n";
  for (int day = 4; day < 9; ++day)
    log += "- 09:15 \u00B7 **Ana**: a quiet morning\n## Monday " + std::to_string(day) + " March 2024\n";
  const std::string kettle = "the kettle on the stove, the kettle again, and a cup of tea beside it\n";
  const std::string kelvin = "the \u212Aettle on the stove boiled over while the tea was steeping\n";
  const auto write = [&](const std::string& folder, bool as_utf8) {
    const std::pair<std::string, std::string> files[] = {
        {"kettle.md", kettle},
        {"kelvin.md", kelvin},
        {"latin1.md", as_utf8 ? extract::decode_text(std::string_view(latin1)) : latin1},
        {"log.md", as_utf8 ? log : "\xEF\xBB\xBF" + log}};
    for (const auto& [name, text] : files) {
      const fs::path file = root() / folder / name;
      fs::create_directories(file.parent_path());
      std::ofstream(file, std::ios::binary) << text;
      fs::last_write_time(file, fs::file_time_type(std::chrono::seconds(1'709'978'400)));
    }
  };
  write("read", false);
  write("text", true);
  RecallOptions options;
  options.query = "kettle";
  const auto run = [&](const char* folder) {
    options.path = path(folder);
    auto result = recall(drive(), Access::owner(), options);
    EXPECT_TRUE(result) << result.error().message();
    return result ? *result : RecallResult{};
  };
  const RecallResult read = run("/read"), text = run("/text");
  EXPECT_EQ(read.searched, 2u + 5u + 1u);  // one paragraph group each but the log's five entries
  EXPECT_EQ(read.searched, text.searched);
  EXPECT_EQ(read.matched, 2u);
  ASSERT_EQ(read.hits.size(), text.hits.size());
  std::vector<std::string> names;
  for (std::size_t i = 0; i < read.hits.size(); ++i) {
    names.emplace_back(read.hits[i].path.name());
    EXPECT_EQ(read.hits[i].path.name(), text.hits[i].path.name());
    EXPECT_EQ(read.hits[i].score, text.hits[i].score);
    EXPECT_EQ(read.hits[i].text, text.hits[i].text);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"kelvin.md", "kettle.md"}));
}

TEST_F(RecallDrive, SameResultOnOneAndFifteenThreads) {
  RecallOptions options;
  options.query = "hotel Lisbon total river";
  options.path = path("/");
  options.limit = 4;
  auto one = recall(drive(), Access::owner(), options, 1);
  auto many = recall(drive(), Access::owner(), options, 15);
  ASSERT_TRUE(one && many);
  EXPECT_EQ(*one, *many);
  EXPECT_EQ(render::recall(*one), render::recall(*many));
  EXPECT_EQ(std::count_if(one->hits.begin(), one->hits.end(), [](const auto& h) { return !h.context; }), 4);
}

TEST_F(RecallDrive, LimitsBoundsAndEmptyQuestions) {
  RecallOptions options;
  options.path = path("/personal/whatsapp");
  options.query = "the";
  auto nothing = recall(drive(), Access::owner(), options);
  ASSERT_TRUE(nothing);
  EXPECT_TRUE(nothing->hits.empty());
  EXPECT_EQ(nothing->matched, 0u);
  EXPECT_EQ(nothing->searched, 11u);  // every entry of the three logs
  EXPECT_EQ(render::recall(*nothing), "11 passages searched, 0 matched; 0 shown.\n");

  options.query = "total";
  options.limit = 0;
  auto zero = recall(drive(), Access::owner(), options);
  ASSERT_TRUE(zero);
  EXPECT_TRUE(zero->hits.empty());
  EXPECT_EQ(zero->matched, 4u);

  // An entry hit shows its neighbours inside the date bounds only.
  options.limit = 1;
  options.query = "lovely";
  options.after = std::chrono::year{2024} / 3 / 5;
  options.before = std::chrono::year{2024} / 3 / 5;
  auto bounded = recall(drive(), Access::owner(), options);
  ASSERT_TRUE(bounded);
  EXPECT_EQ(bounded->searched, 2u);
  ASSERT_EQ(bounded->hits.size(), 2u);
  EXPECT_EQ(bounded->hits[0].line, 9u);
  EXPECT_TRUE(bounded->hits[1].context);
  EXPECT_EQ(bounded->hits[1].line, 10u);

  options.path = path("/personal/nowhere");
  auto missing = recall(drive(), Access::owner(), options);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "not found: /personal/nowhere");
}

TEST_F(RecallDrive, LiveFoldersAreNotSearchedInFull) {
  pemrik_core::testing::LiveMountGuard mount(path("/personal/mail-live"));
  RecallOptions options;
  options.query = "hotel";
  options.path = path("/personal/mail-live/inbox");
  auto inside = recall(drive(), Access::owner(), options);
  ASSERT_TRUE(inside) << inside.error().message();
  EXPECT_TRUE(inside->hits.empty());
  EXPECT_EQ(render::recall(*inside), "0 passages searched, 0 matched; 0 shown.\n"
                             "Not searched in full (read live, or documents not read yet): /personal/mail-live\n");
  options.path = path("/personal");
  auto above = recall(drive(), Access::owner(), options);
  ASSERT_TRUE(above);
  EXPECT_FALSE(above->hits.empty());
  EXPECT_EQ(above->unsearched, (std::vector<VPath>{path("/personal/mail-live")}));
}

TEST(RecallText, AssistantQuestions) {
  EXPECT_TRUE(asks_about_assistant("Which hotel you recommended?"));
  EXPECT_TRUE(asks_about_assistant("remind me of the plan"));
  EXPECT_TRUE(asks_about_assistant("You really said that"));
  EXPECT_FALSE(asks_about_assistant("which hotel is best"));
  EXPECT_EQ(render::recall(RecallResult{}), "0 passages searched, 0 matched; 0 shown.\n");
}

}  // namespace
}  // namespace pemrik_core::recall
