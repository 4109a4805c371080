/*
 * Walks the bytes once, each step consuming at least one, and appends UTF-8 text to a single
 * output. Bytes of 8-bit text gather in a pending run first, since one character of an East Asian
 * code page can take two of them, and that run is decoded before other text is written so that the
 * order holds. A stack of groups keeps the settings that end at a closing brace, while the code
 * page and the count of fallback characters still to drop belong to the whole reader.
 */
#include "pemrik_core/extract/rtf.hpp"

#include "pemrik_core/extract/budget.hpp"
#include "pemrik_core/extract/encoding.hpp"
#include "pemrik_core/unicode.hpp"

#include <charconv>
#include <cstdint>
#include <optional>
#include <vector>

namespace pemrik_core::extract::rtf {
namespace {

// Control words whose group holds no visible text; meeting one silences the rest of that group,
// nested groups included.
constexpr std::string_view kSkipped[] = {
    "fonttbl",  "colortbl",   "stylesheet",  "info",         "pict",     "object",
    "fldinst",  "nonshppict", "themedata",   "datastore",    "listtable", "latentstyles",
    "listoverridetable",      "colorschememapping",          "rsidtbl",  "generator",
    "xmlnstbl", "filetbl",    "revtbl",      "pgdsctbl",     "bkmkstart", "bkmkend",
    "shpinst",  "expandedcolortbl"};

struct Group {
  std::int64_t fallback = 1;
  bool skip = false;
};

bool letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Gives nothing for a page not listed, in which case the caller keeps the encoding it has.
std::optional<std::string_view> code_page(std::int64_t n) {
  switch (n) {
    case 874: return "windows-874";
    case 932: return "Shift_JIS";
    case 936: return "GBK";
    case 949: return "EUC-KR";
    case 950: return "Big5";
    case 10000: return "macintosh";
    case 1250: return "windows-1250";
    case 1251: return "windows-1251";
    case 1252: return "windows-1252";
    case 1253: return "windows-1253";
    case 1254: return "windows-1254";
    case 1255: return "windows-1255";
    case 1256: return "windows-1256";
    case 1257: return "windows-1257";
    case 1258: return "windows-1258";
    default: return std::nullopt;
  }
}

class Reader {
public:
  explicit Reader(std::string_view in) : in_(in) {}

  std::string run() {
    while (at_ < in_.size() && out_.size() < kMaxDocument) step();
    // Text that ends in 8-bit bytes is still pending here and would be lost without this.
    flush();
    return std::move(out_);
  }

private:
  Group& group() { return groups_.back(); }

  void flush() {
    if (pending_.empty()) return;
    out_ += decode_with(encoding_, pending_);
    pending_.clear();
  }

  void emit(std::string_view text) {
    if (!group().skip) out_ += text;
  }

  void step() {
    const char c = in_[at_];
    if (c == '\\') return control();
    if (c == '{') {
      flush();
      // A group that starts with \* is a destination readers may ignore, so it is skipped whatever
      // word follows.
      const bool ignorable = at_ + 2 < in_.size() && in_[at_ + 1] == '\\' && in_[at_ + 2] == '*';
      groups_.push_back(Group{group().fallback, group().skip || ignorable});
      countdown_ = 0;
      ++at_;
      return;
    }
    if (c == '}') {
      flush();
      // The outermost group stays even when closing braces outnumber opening ones, because group()
      // needs a non-empty stack.
      if (groups_.size() > 1) groups_.pop_back();
      countdown_ = 0;
      ++at_;
      return;
    }
    ++at_;
    // Raw line breaks are not text in RTF; they neither use up a fallback character nor split a
    // pending run.
    if (c == '\n' || c == '\r') return;
    if (countdown_ > 0) {
      --countdown_;
      return;
    }
    if (group().skip) return;
    if (static_cast<unsigned char>(c) >= 0x80) {
      pending_ += c;
      return;
    }
    flush();
    out_ += c;
  }

  void control() {
    ++at_;  // the backslash
    std::string_view word;
    std::optional<std::int64_t> parameter;
    if (at_ < in_.size() && letter(in_[at_])) {
      const std::size_t start = at_;
      while (at_ < in_.size() && letter(in_[at_]) && at_ - start < 32) ++at_;
      word = in_.substr(start, at_ - start);
      // An optional parameter: at most 10 characters, a minus sign included.
      std::size_t p = at_;
      const bool minus = p < in_.size() && in_[p] == '-';
      if (minus) ++p;
      const std::size_t digits_start = p;
      while (p < in_.size() && digit(in_[p]) && p - at_ < 10) ++p;
      if (p > digits_start) {
        std::int64_t value = 0;
        std::from_chars(in_.data() + digits_start, in_.data() + p, value);
        parameter = minus ? -value : value;
        // Moves on only when digits were found, so in "\par-x" the minus sign stays in the text.
        at_ = p;
      }
      // One space belongs to the control word as its delimiter; a second one is text.
      if (at_ < in_.size() && in_[at_] == ' ') ++at_;
    } else if (at_ < in_.size()) {
      const char symbol = in_[at_++];
      if (static_cast<unsigned char>(symbol) >= 0x80) return;  // no symbol: no effect
      word = in_.substr(at_ - 1, 1);
      // Leaves before the flush below, so that \'82\'a0 in Shift_JIS reaches the decoder as one
      // two-byte character.
      if (symbol == '\'') return hex_escape();
    } else {
      return;  // a backslash at the very end
    }
    flush();
    if (word == "bin" && parameter) {
      const auto skip = *parameter < 0 ? 0 : static_cast<std::uint64_t>(*parameter);
      // Binary data may contain braces and backslashes, so it is jumped over unparsed, in skipped
      // groups too; a length past the end stops at the end.
      at_ = skip >= in_.size() - at_ ? in_.size() : at_ + static_cast<std::size_t>(skip);
      return;
    }
    // A whole control word or symbol counts as one fallback character and has no other effect.
    if (countdown_ > 0) {
      --countdown_;
      return;
    }
    if (word != "u" || !parameter) countdown_ = 0;
    apply(word, parameter);
  }

  void hex_escape() {
    if (at_ + 1 >= in_.size()) return;
    const int high = hex_value(in_[at_]), low = hex_value(in_[at_ + 1]);
    // Only the \' is consumed when two hex digits do not follow; what comes next is read as
    // ordinary input.
    if (high < 0 || low < 0) return;
    at_ += 2;
    if (countdown_ > 0) {
      --countdown_;
      return;
    }
    if (!group().skip) pending_ += static_cast<char>(high * 16 + low);
  }

  void apply(std::string_view word, std::optional<std::int64_t> parameter) {
    if (word == "ansicpg") {
      if (parameter)
        if (const auto page = code_page(*parameter)) encoding_ = *page;
      return;
    }
    if (word == "mac") {
      encoding_ = "macintosh";
      return;
    }
    if (word == "uc") {
      group().fallback = parameter ? std::max<std::int64_t>(*parameter, 0) : 1;
      return;
    }
    if (word == "u") {
      if (!parameter) return;
      // The parameter is a signed 16-bit number, so code units above 32767 come out negative:
      // -4064 stands for 61472.
      std::int64_t value = *parameter < 0 ? *parameter + 65536 : *parameter;
      if (!group().skip && value >= 0 && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF))
        unicode::append_utf8(out_, static_cast<char32_t>(value));
      // Set even when nothing was written, since the fallback characters follow in either case.
      countdown_ = group().fallback;
      return;
    }
    for (const auto& skipped : kSkipped) {
      if (word == skipped) {
        group().skip = true;
        return;
      }
    }
    if (word == "par" || word == "row" || word == "line" || word == "sect" || word == "page") emit("\n");
    else if (word == "tab" || word == "cell") emit("\t");
    else if (word == "emdash") emit("\u2014");
    else if (word == "endash") emit("\u2013");
    else if (word == "bullet") emit("\u2022");
    else if (word == "lquote") emit("\u2018");
    else if (word == "rquote") emit("\u2019");
    else if (word == "ldblquote") emit("\u201C");
    else if (word == "rdblquote") emit("\u201D");
    else if (word == "~") emit(" ");
    else if (word == "_") emit("-");
    else if (word == "\\" || word == "{" || word == "}") emit(word);
  }

  std::string_view in_;
  std::size_t at_ = 0;
  std::string out_;
  std::string pending_;
  // Holds until \ansicpg names a known page or \mac appears; control() flushes first, so earlier
  // bytes keep the earlier encoding.
  std::string_view encoding_ = "windows-1252";
  std::vector<Group> groups_{Group{}};
  std::int64_t countdown_ = 0;
};

}  // namespace

std::string text(std::string_view bytes) { return Reader(bytes).run(); }

}  // namespace pemrik_core::extract::rtf
