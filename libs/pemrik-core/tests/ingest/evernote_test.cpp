/*
 * Check the Evernote reader from its small text helpers up to whole notebooks read from a stream.
 * The notebook tests feed one XML text in two pieces through Halves and compare outcomes as a
 * single string, once with attachment data going through the XML parser and once read past it.
 * Both ways must give the same bytes, warnings and error positions, wherever the text is cut.
 */
#include "pemrik_core/ingest/evernote.hpp"

#include "pemrik_core/hash.hpp"

#include "fixture.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace pemrik_core::testing {
namespace {

using namespace ingest::evernote;

// Made on the first call and kept in a static, so the returned reference stays valid for all
// tests.
const Patterns& patterns() {
  static const auto made = Patterns::make();
  return *made;
}

TEST(EvernoteText, TimesAndBase64InEitherForm) {
  // Both spellings name 09:30 UTC; the second is 10:30 at one hour ahead.
  EXPECT_EQ(parse_time(" 20240105T093000Z "), 1704447000);
  EXPECT_EQ(parse_time("2024-01-05T10:30:00+01:00"), 1704447000);
  EXPECT_EQ(parse_time("05/01/2024"), std::nullopt);
  EXPECT_EQ(parse_time("20241305T093000Z"), std::nullopt);

  std::string standard, url_safe;
  Base64 a, b;
  // The two alphabets differ in + and / against - and _. The second decoder also gets a newline
  // inside its group and the padding in a separate call, so it must carry its state between calls.
  a.feed("+/8=", standard);
  b.feed("-_\n8", url_safe);
  b.feed("=", url_safe);
  EXPECT_EQ(standard, std::string("\xfb\xff", 2));
  EXPECT_EQ(url_safe, standard);
  EXPECT_FALSE(a.damaged() || b.damaged());
  Base64 c;
  std::string out;
  c.feed("QQ==QQ", out);  // a symbol after the padding
  EXPECT_TRUE(c.damaged());
  // Long text in lines, fed in pieces that cut its groups anywhere, as the reader hands it over.
  std::string bytes;
  // 37 is odd, so the values run through all 256 bytes before repeating. 1000 bytes are 333 full
  // groups and one byte over, which makes the text end in two padding signs.
  for (int i = 0; i < 1000; ++i) bytes += static_cast<char>(i * 37 % 256);
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string encoded;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 2]);
    const std::size_t left = bytes.size() - i;
    encoded += kDigits[(group >> 18) & 63];
    encoded += kDigits[(group >> 12) & 63];
    encoded += left > 1 ? kDigits[(group >> 6) & 63] : '=';
    encoded += left > 2 ? kDigits[group & 63] : '=';
    // True after every 19th group (i = 54, 111, ...), which gives lines of 76 symbols.
    if (i % 57 == 54) encoded += "\r\n";
  }
  // Sizes 1, 5 and 7 cut through groups and line ends, while 4096 takes the whole text in one
  // call.
  for (const std::size_t piece : {1, 5, 7, 64, 4096}) {
    Base64 d;
    std::string decoded;
    for (std::size_t at = 0; at < encoded.size(); at += piece) d.feed(std::string_view(encoded).substr(at, piece), decoded);
    EXPECT_FALSE(d.damaged()) << piece;
    EXPECT_EQ(decoded, bytes) << piece;
  }
  EXPECT_EQ(hash::md5_hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(encode("a b#%()[]\u00e9"), "a%20b%23%25%28%29%5B%5D\u00e9");
}

TEST(EvernoteText, TaskLinesInTheLocalZone) {
  // XYZ-1 is one hour ahead of UTC, so 09:30 UTC is printed as 10:30.
  ScopedZone zone("XYZ-1");
  Task task{"Call", "", "", 1704447000, false, true, false};
  EXPECT_EQ(task_line(task), "\u2610 Call \u00b7 due 2024-01-05 10:30");
  task.due_has_time = false;
  task.completed = task.flagged = true;
  EXPECT_EQ(task_line(task), "\u2611 Call \u00b7 due 2024-01-05 \u00b7 flagged");
}

TEST(EvernoteText, AnEmptyNoteHasAnEmptyBody) {
  // Starts true, so the check below shows that an empty note is not counted as incomplete.
  bool complete = true;
  EXPECT_EQ(note_text(patterns(), "<en-note></en-note>", {}, "f", {}, complete), "");
  EXPECT_TRUE(complete);
}

TEST(EvernoteText, OnlySixteenParentsAndElementsAreRead) {
  // The list runs from the outermost element inwards. A title needs its parent to be accepted, and
  // the data of a resource is turned down here.
  EXPECT_TRUE(wanted({"en-export", "note", "title"}));
  EXPECT_TRUE(wanted({"task", "taskGroupNoteLevelID"}));
  EXPECT_FALSE(wanted({"title"}));
  EXPECT_FALSE(wanted({"resource", "data"}));
  EXPECT_FALSE(wanted({"note", "task", "reminder"}));
}

// Hands the text out in two pieces, cut at `cut`.
class Halves final : public ingest::archive::Reader {
public:
  Halves(std::string text, std::size_t cut) : text_(std::move(text)), cut_(cut) {}
  // A read stops at the cut even if the buffer has room, so the caller sees the text break there;
  // the next read goes on from it, and at the end the result is 0. The cut must not lie past the
  // end of the text, since the first bound is the cut alone.
  Result<std::size_t> read(char* into, std::size_t size) override {
    const auto n = std::min(size, (at_ < cut_ ? cut_ : text_.size()) - at_);
    std::memcpy(into, text_.data() + at_, n);
    at_ += n;
    return n;
  }

private:
  std::string text_;
  std::size_t cut_, at_ = 0;
};

class EvernoteData : public DriveTest {
protected:
  // What reading the notebook gave: its error or warnings, then the attachment's bytes.
  std::string outcome(const std::string& notebook, std::size_t cut, bool direct) {
    // A new folder for each call, so an attachment left by an earlier reading can't be taken for
    // this one's.
    const auto folder = path_of("/personal/evernote/me/N" + std::to_string(++runs_));
    state::SourceState state;
    ingest::Report report;
    Notebook reading(drive(), folder, "N", patterns(), "evernote test");
    Halves pieces(notebook, cut);
    const auto read = reading.read(pieces, state, report, direct);
    std::string out = read ? "" : read.error().message();
    for (const auto& warning : report.warnings) out += warning + ";";
    const auto file = drive().os_path(folder) / "N files" / "f.bin";
    // The equals sign marks that the file exists, so an empty outcome means no error, no warning
    // and no file.
    if (std::filesystem::exists(file)) out += "=" + read_file(file);
    return out;
  }
  int runs_ = 0;
};

// The data goes in unescaped, so markup in it stays live. The last argument takes the place of the
// closing resource tag, which lets a caller put a stray tag after it.
std::string one_note(std::string_view data, std::string_view after = "</resource>") {
  return fmt::format("<?xml version=\"1.0\"?>\n<en-export><note><title>N</title><content>c</content>"
                     "<resource><data encoding=\"base64\">{}</data><mime>x/y</mime><resource-attributes>"
                     "<file-name>f.bin</file-name></resource-attributes>{}</note></en-export>\n",
                     data, after);
}

// The attachment's data read past the parser is read as the parser reads it, wherever the
// file is cut around the tags: markup or a reference inside it goes to the parser.
TEST_F(EvernoteData, ReadPastTheParserAsThroughIt) {
  const struct {
    std::string data, read;
  } cases[] = {
      {"QUJD\r\nREVG\n", "=ABCDEF"},
      {"QUJD&#82;EVG", "=ABCDEF"},  // a character reference
      {"QUJD<!-- x -->REVG", "=ABCDEF"},
      {"QUJD<![CDATA[REVG]]>", "=ABC"},  // text in a CDATA section is no data
      {"-_8=", "=\xfb\xff"},
      {"QUJD&amp;", "N \u203a N: a file in this note is damaged;"},
      {"QUJD<REVG", "the file is damaged near byte 118: not well-formed (invalid token)"},  // at "</data>"
      {"QUJD\fREVG", "the file is damaged near byte 113: not well-formed (invalid token)"},  // at the form feed
      {"", ""},
  };
  for (const auto& [data, read] : cases) {
    const auto notebook = one_note(data);
    const auto from = notebook.find("<resource>"), to = notebook.find("<mime>");
    // The reading through the parser in one piece sets the standard; the loop then repeats it past
    // the parser with the cut at each byte from the resource tag to the mime tag.
    EXPECT_EQ(outcome(notebook, notebook.size(), false), read) << data;
    for (std::size_t cut = from; cut <= to; ++cut) EXPECT_EQ(outcome(notebook, cut, true), read) << data << " " << cut;
  }
}

// A damaged file names the byte in the file, counting the data read past the parser and a
// byte-order mark.
TEST_F(EvernoteData, TheDamagedByteCountsTheDataReadPastTheParser) {
  std::string lines;
  for (int i = 0; i < 400; ++i) lines += "QUJDREVGQUJDREVGQUJDREVGQUJDREVGQUJDREVGQUJDREVGQUJDREVGQUJDREVGQUJDREVG\n";
  const auto notebook = "\xEF\xBB\xBF" + one_note(lines, "</resource></nope>");
  // The parser reports the tag's name, two bytes after the start of the closing tag.
  const auto expected = fmt::format("the file is damaged near byte {}: mismatched tag", notebook.find("</nope>") + 2);
  // The cuts fall inside the byte-order mark, inside a group of the data, halfway through the
  // file, and just after the < of the closing data tag.
  for (const std::size_t cut : {std::size_t{1}, notebook.find("QUJD") + 7, notebook.size() / 2, notebook.find("</data>") + 1})
    for (const bool direct : {true, false}) {
      const auto read = outcome(notebook, cut, direct);
      // The attachment may already be written when the error comes, so what follows the equals
      // sign is cut off.
      EXPECT_EQ(read.substr(0, read.find('=')), expected) << cut << " " << direct;
    }
}

}  // namespace
}  // namespace pemrik_core::testing
