#include "pemrik_core/search/pattern.hpp"

#include "pemrik_core/search/program.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace pemrik_core::search {

struct LineMatcher::Compiled {
  Program code;
};

namespace {

// One per thread: match data sized for the whole match only, and a match context carrying
// the limits and a JIT stack. Patterns share them, since a thread runs one match at a time.
struct ThreadMatcher {
  MatchData data{pcre2_match_data_create(1, nullptr)};
  MatchContext context = limited_match_context();
  JitStack stack{pcre2_jit_stack_create(32 * 1024, 8 * 1024 * 1024, nullptr)};
  ThreadMatcher() {
    if (stack && context) pcre2_jit_stack_assign(context.get(), nullptr, stack.get());
  }
};

ThreadMatcher& thread_matcher() {
  thread_local ThreadMatcher matcher;
  return matcher;
}

LineMatcher::Scan run(const pcre2_code* code, std::string_view text, std::size_t from,
                      std::size_t& start, std::size_t& end) {
  auto& m = thread_matcher();
  const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), from, 0,
                             m.data.get(), m.context.get());
  if (rc >= 0) {
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(m.data.get());
    start = ovector[0];
    end = ovector[1] < ovector[0] ? ovector[0] : ovector[1];  // \K cannot occur; stay safe
    return LineMatcher::Scan::Found;
  }
  switch (rc) {
    case PCRE2_ERROR_MATCHLIMIT:
    case PCRE2_ERROR_DEPTHLIMIT:
    case PCRE2_ERROR_HEAPLIMIT:
    case PCRE2_ERROR_JIT_STACKLIMIT:
    case PCRE2_ERROR_NOMEMORY:
      return LineMatcher::Scan::TooCostly;
    default:
      return LineMatcher::Scan::None;
  }
}

std::unexpected<Error> refuse(std::string sentence) { return fail(error::Pattern{std::move(sentence)}); }

bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The ASCII sets that POSIX class names stand for, as ranges in ascending order. POSIX names
// always mean ASCII in the dialect, whatever the Unicode flag says.
struct AsciiRange { char32_t first, last; };
struct PosixClass { std::string_view name; std::vector<AsciiRange> ranges; };

const PosixClass* posix_class(std::string_view name) {
  static const PosixClass kClasses[] = {
      {"alnum", {{'0', '9'}, {'A', 'Z'}, {'a', 'z'}}},
      {"alpha", {{'A', 'Z'}, {'a', 'z'}}},
      {"ascii", {{0x00, 0x7F}}},
      {"blank", {{'\t', '\t'}, {' ', ' '}}},
      {"cntrl", {{0x00, 0x1F}, {0x7F, 0x7F}}},
      {"digit", {{'0', '9'}}},
      {"graph", {{'!', '~'}}},
      {"lower", {{'a', 'z'}}},
      {"print", {{' ', '~'}}},
      {"punct", {{'!', '/'}, {':', '@'}, {'[', '`'}, {'{', '~'}}},
      {"space", {{'\t', '\r'}, {' ', ' '}}},
      {"upper", {{'A', 'Z'}}},
      {"word", {{'0', '9'}, {'A', 'Z'}, {'_', '_'}, {'a', 'z'}}},
      {"xdigit", {{'0', '9'}, {'A', 'F'}, {'a', 'f'}}},
  };
  for (const auto& posix : kClasses)
    if (name == posix.name) return &posix;
  return nullptr;
}

// One code point as a member of a PCRE2 class: letters and digits as they are, other
// printable ASCII escaped, everything else by number.
void class_code_point(std::string& to, char32_t c) {
  if (c < 0x80 && is_ascii_alnum(static_cast<char>(c))) {
    to += static_cast<char>(c);
  } else if (c > 0x20 && c < 0x7F) {
    to += '\\';
    to += static_cast<char>(c);
  } else {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string digits;
    for (char32_t rest = c; rest != 0 || digits.empty(); rest >>= 4) digits.insert(digits.begin(), kHex[rest & 0xF]);
    to += "\\x{" + digits + "}";
  }
}

void class_ranges(std::string& to, const std::vector<AsciiRange>& ranges) {
  for (const auto& range : ranges) {
    class_code_point(to, range.first);
    if (range.last == range.first) continue;
    to += '-';
    class_code_point(to, range.last);
  }
}

constexpr const char* kAsciiWord = "0-9A-Za-z_";
constexpr const char* kAsciiSpace = "\\t\\n\\x0B\\f\\r ";

struct Flags {
  bool unicode = true;
  bool extended = false;
};

class Translator {
public:
  explicit Translator(std::string_view pattern) : p_(pattern) {}

  Result<std::string> run() {
    std::vector<Flags> stack;
    while (i_ < p_.size()) {
      const char c = p_[i_];
      if (c == '\\') {
        if (auto s = escape(out_, false); !s) return std::unexpected(s.error());
        continue;
      }
      if (c == '[') {
        if (auto s = klass(); !s) return std::unexpected(s.error());
        continue;
      }
      if (c == '(') {
        stack.push_back(flags_);
        if (auto s = group(stack); !s) return std::unexpected(s.error());
        continue;
      }
      if (c == ')') {
        if (!stack.empty()) {
          flags_ = stack.back();
          stack.pop_back();
        }
        out_ += c;
        ++i_;
        continue;
      }
      if (flags_.extended && c == '#') {
        while (i_ < p_.size() && p_[i_] != '\n') ++i_;
        continue;
      }
      if (c == '*' || c == '+' || c == '?' || c == '{') {
        if (auto s = quantifier(); !s) return std::unexpected(s.error());
        continue;
      }
      out_ += c;
      ++i_;
    }
    return out_;
  }

private:
  // A repeat, then refuse a possessive "+" after it (the dialect has no such thing).
  Status quantifier() {
    const char c = p_[i_];
    if (c == '{') {
      std::size_t j = i_ + 1;
      while (j < p_.size() && (std::isdigit(static_cast<unsigned char>(p_[j])) || p_[j] == ',')) ++j;
      if (j >= p_.size() || p_[j] != '}' || j == i_ + 1) {  // not a repeat: a literal brace
        out_ += "\\{";
        ++i_;
        return {};
      }
      out_.append(p_.substr(i_, j + 1 - i_));
      i_ = j + 1;
    } else {
      out_ += c;
      ++i_;
    }
    if (i_ < p_.size() && p_[i_] == '?') {
      out_ += '?';
      ++i_;
    }
    if (i_ < p_.size() && p_[i_] == '+') return refuse("possessive repeats such as a*+ are not supported");
    return {};
  }

  Status group(std::vector<Flags>& stack) {
    if (p_.substr(i_, 2) == "(*")  // the engine's own verbs and start options: no such thing here
      return refuse("repetition operator missing expression");
    if (p_.substr(i_, 2) != "(?") {
      out_ += '(';
      ++i_;
      return {};
    }
    const std::string_view rest = p_.substr(i_ + 2);
    if (rest.starts_with("=") || rest.starts_with("!") || rest.starts_with("<=") || rest.starts_with("<!"))
      return refuse("look-around, including look-ahead and look-behind, is not supported");
    if (rest.starts_with("P=")) return refuse("backreferences are not supported");
    if (rest.starts_with("P<") || rest.starts_with("<")) {
      const std::size_t close = p_.find('>', i_);
      if (close == std::string_view::npos) return refuse("a group name is not closed with >");
      out_.append(p_.substr(i_, close + 1 - i_));
      i_ = close + 1;
      return {};
    }
    if (rest.starts_with(":")) {
      out_ += "(?:";
      i_ += 3;
      return {};
    }
    // Flags: (?flags) for the rest of the group, (?flags:...) for a group of their own.
    std::size_t j = i_ + 2;
    Flags changed = flags_;
    bool negate = false;
    std::string kept;
    for (; j < p_.size() && p_[j] != ')' && p_[j] != ':'; ++j) {
      const char f = p_[j];
      switch (f) {
        case '-': negate = true; kept += f; break;
        case 'u': changed.unicode = !negate; break;
        case 'x': changed.extended = !negate; kept += f; break;
        case 'i': case 'm': case 's': case 'U': kept += f; break;
        default:
          if (f == '>' || f == '|' || f == '(' || f == '#' || f == '&' || f == 'R' || f == 'C' ||
              f == 'P' || std::isdigit(static_cast<unsigned char>(f)) || f == '+')
            return refuse("this kind of group is not supported");
          return refuse(fmt_flag(f));
      }
    }
    if (j >= p_.size()) return refuse("a group is not closed with )");
    if (!kept.empty() && kept.back() == '-') kept.pop_back();
    if (p_[j] == ')') {
      // A flag group alone changes the enclosing group; it opens nothing of its own.
      stack.pop_back();
      flags_ = changed;
      if (!kept.empty()) out_ += "(?" + kept + ")";
      i_ = j + 1;
      return {};
    }
    flags_ = changed;
    out_ += "(?" + kept + ":";
    i_ = j + 1;
    return {};
  }

  static std::string fmt_flag(char f) {
    std::string s = "unrecognized flag ";
    s += f;
    return s;
  }

  // One escape, written to `to`; `in_class` inside brackets, where it must stay a set of
  // characters.
  Status escape(std::string& to, bool in_class) {
    if (i_ + 1 >= p_.size()) {  // a trailing backslash: let the engine say so
      to += '\\';
      ++i_;
      return {};
    }
    const char c = p_[i_ + 1];
    const auto copy = [&](std::size_t n) {
      to.append(p_.substr(i_, n));
      i_ += n;
    };
    if (std::isdigit(static_cast<unsigned char>(c)) || c == 'k' || c == 'g')
      return refuse("backreferences are not supported");
    switch (c) {
      case 'd': case 'D': case 'w': case 'W': case 's': case 'S': {
        if (flags_.unicode) { copy(2); return {}; }
        const bool negated = std::isupper(static_cast<unsigned char>(c));
        const char* set = c == 'd' || c == 'D' ? "0-9" : c == 'w' || c == 'W' ? kAsciiWord : kAsciiSpace;
        if (in_class) {
          if (negated) return refuse("a negated class like \\D inside brackets needs Unicode on");
          to += set;
        } else {
          to += negated ? "[^" : "[";
          to += set;
          to += "]";
        }
        i_ += 2;
        return {};
      }
      case 'b': case 'B': {
        if (in_class) return refuse("\\b and \\B are not allowed inside brackets");
        if (flags_.unicode) { copy(2); return {}; }
        const std::string w = std::string("[") + kAsciiWord + "]";
        if (c == 'b')
          to += "(?:(?<=" + w + ")(?!" + w + ")|(?<!" + w + ")(?=" + w + "))";
        else
          to += "(?:(?<=" + w + ")(?=" + w + ")|(?<!" + w + ")(?!" + w + "))";
        i_ += 2;
        return {};
      }
      case 'A': case 'z':
        if (in_class) return refuse("anchors are not allowed inside brackets");
        copy(2);
        return {};
      case 'p': case 'P': {
        if (i_ + 2 < p_.size() && p_[i_ + 2] == '{') {
          const std::size_t close = p_.find('}', i_);
          if (close == std::string_view::npos) return refuse("a Unicode class is not closed with }");
          copy(close + 1 - i_);
        } else {
          copy(std::min<std::size_t>(3, p_.size() - i_));
        }
        return {};
      }
      case 'x': {  // \xHH and \x{...} mean the same in both engines
        if (i_ + 2 < p_.size() && p_[i_ + 2] == '{') {
          const std::size_t close = p_.find('}', i_);
          if (close == std::string_view::npos) return refuse("a code point is not closed with }");
          copy(close + 1 - i_);
        } else {
          copy(std::min<std::size_t>(4, p_.size() - i_));
        }
        return {};
      }
      case 'u': case 'U': {
        // \u0041, \u{41}, \U00000041, \U{41}: a code point written in hexadecimal.
        std::size_t j = i_ + 2;
        std::string digits;
        if (j < p_.size() && p_[j] == '{') {
          const std::size_t close = p_.find('}', j);
          if (close == std::string_view::npos) return refuse("a code point is not closed with }");
          digits = p_.substr(j + 1, close - j - 1);
          j = close + 1;
        } else {
          const std::size_t n = c == 'u' ? 4 : 8;
          digits = p_.substr(j, std::min(n, p_.size() - j));
          if (digits.size() != n) return refuse("a code point needs its hexadecimal digits");
          j += n;
        }
        if (digits.empty() || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
          return refuse("a code point needs its hexadecimal digits");
        to += "\\x{" + digits + "}";
        i_ = j;
        return {};
      }
      case 'n': case 't': case 'r': case 'f': case 'a':
        copy(2);
        return {};
      case 'v':
        to += "\\x{0B}";
        i_ += 2;
        return {};
      default:
        break;
    }
    if (static_cast<unsigned char>(c) >= 0x80 || !is_ascii_alnum(c)) {
      copy(2);  // an escaped punctuation mark, space or other character stands for itself
      return {};
    }
    std::string s = "unrecognized escape sequence \\";
    s += c;
    return refuse(s);
  }

  // Bracketed classes. Members and ranges, POSIX names and nested classes make a union; the
  // operations && (in both), -- (in the first, not the second) and ~~ (in one of the two)
  // bind less than the members around them and go left to right; a ^ after the opening
  // bracket negates the whole. PCRE2 has no nested classes or operations, so a class it
  // cannot hold as one is written as assertions around one character: A&&B as (?=A)B, A--B
  // as (?!B)A, A~~B as "B if not A, not B if A". Each class is still one character wide, so
  // quantifiers and case folding apply to it as to any class.
  static constexpr std::size_t kMostClassDepth = 64;
  // Writing out ~~ repeats its right side; a class that grows past this is refused rather
  // than built (the compiled pattern's own bound is the same).
  static constexpr std::size_t kMostClassSource = 1 << 20;

  enum class SetOp { And, Minus, Xor };

  // One bracketed class as PCRE2 source matching one character; `members` when it is a
  // plain union PCRE2 holds as written and not negated, which a class around it may take in.
  struct ClassSource {
    std::string source;
    std::optional<std::string> members;
  };

  Status klass() {
    auto made = bracketed(0);
    if (!made) return std::unexpected(made.error());
    out_ += made->source;
    return {};
  }

  // Where the next part of a class begins: white space and comments are skipped there under
  // the x flag.
  std::size_t class_part(std::size_t at) const {
    if (!flags_.extended) return at;
    while (at < p_.size()) {
      const char c = p_[at];
      if (c == '#') {
        while (at < p_.size() && p_[at] != '\n') ++at;
      } else if (c == ' ' || (c >= '\t' && c <= '\r')) {
        ++at;
      } else {
        break;
      }
    }
    return at;
  }

  static std::string union_source(const std::string& members, const std::vector<std::string>& nested) {
    std::vector<std::string> sides;
    if (!members.empty()) sides.push_back("[" + members + "]");
    sides.insert(sides.end(), nested.begin(), nested.end());
    if (sides.empty()) return "(?!)";  // an empty side, as in [a&&]: no character
    if (sides.size() == 1) return sides.front();
    std::string out = "(?:";
    for (std::size_t k = 0; k < sides.size(); ++k) out += (k ? "|" : "") + sides[k];
    return out + ")";
  }

  static std::string combine(const std::string& left, SetOp op, const std::string& right) {
    switch (op) {
      case SetOp::And: return "(?:(?=" + left + ")" + right + ")";
      case SetOp::Minus: return "(?:(?!" + right + ")" + left + ")";
      case SetOp::Xor: return "(?:(?(?=" + left + ")(?!" + right + ")|(?=" + right + "))(?s:.))";
    }
    return left;
  }

  Result<ClassSource> bracketed(std::size_t depth) {
    if (depth >= kMostClassDepth) return refuse("character classes are nested too deeply");
    i_ = class_part(i_ + 1);
    const bool negated = i_ < p_.size() && p_[i_] == '^';
    if (negated) i_ = class_part(i_ + 1);
    std::string members;               // what PCRE2 holds in one class
    std::vector<std::string> nested;   // nested classes it cannot take in
    std::optional<std::string> left;   // the set before the operation being read
    SetOp op = SetOp::And;
    // Dashes at the start are members; so is a ] right after the opening (no class is empty).
    bool dashes = false;
    for (; i_ < p_.size() && p_[i_] == '-'; i_ = class_part(i_ + 1)) {
      members += "\\-";
      dashes = true;
    }
    if (!dashes && i_ < p_.size() && p_[i_] == ']') {
      members += "\\]";
      ++i_;
    }
    for (;;) {
      i_ = class_part(i_);
      if (i_ >= p_.size()) return refuse("missing terminating ] for character class");
      const char c = p_[i_];
      const std::string_view two = p_.substr(i_, 2);
      const bool operation = two == "&&" || two == "--" || two == "~~";
      if (c == ']' || operation) {
        if (c == ']' && !left && nested.empty()) {
          ++i_;
          if (negated) return ClassSource{"[^" + members + "]", std::nullopt};
          return ClassSource{"[" + members + "]", members};
        }
        std::string set = union_source(members, nested);
        if (left) set = combine(*left, op, set);
        if (set.size() > kMostClassSource)
          return refuse("the character classes are too large once their operations are written out");
        if (operation) {
          left = std::move(set);
          op = two == "&&" ? SetOp::And : two == "--" ? SetOp::Minus : SetOp::Xor;
          members.clear();
          nested.clear();
          i_ += 2;
          continue;
        }
        ++i_;
        if (negated) set = "(?:(?!" + set + ")(?s:.))";
        return ClassSource{std::move(set), std::nullopt};
      }
      if (c == '[') {
        auto named = posix_member(members, nested);
        if (!named) return std::unexpected(named.error());
        if (*named) continue;
        auto inner = bracketed(depth + 1);
        if (!inner) return std::unexpected(inner.error());
        if (inner->members)
          members += *inner->members;
        else
          nested.push_back(std::move(inner->source));
        continue;
      }
      // A member, or a range when a dash follows that neither ends the class nor begins --.
      if (auto s = class_member(members); !s) return std::unexpected(s.error());
      const std::size_t dash = class_part(i_);
      if (dash < p_.size() && p_[dash] == '-') {
        const std::size_t last = class_part(dash + 1);
        if (last < p_.size() && p_[last] != ']' && p_[last] != '-') {
          members += '-';
          i_ = last;
          if (auto s = class_member(members); !s) return std::unexpected(s.error());
        }
      }
    }
  }

  // A POSIX name such as [:alpha:] at `i_`, written into the members, or [:^alpha:], a class
  // of its own (so that a case-blind search leaves out both cases of each letter it names);
  // false when the bracket opens a nested class instead.
  Result<bool> posix_member(std::string& members, std::vector<std::string>& nested) {
    if (p_.substr(i_, 2) != "[:") return false;
    std::size_t from = i_ + 2;
    const bool negated = from < p_.size() && p_[from] == '^';
    if (negated) ++from;
    const std::size_t colon = p_.find(':', from);
    if (colon == std::string_view::npos || p_.substr(colon, 2) != ":]") return false;
    const std::string_view name = p_.substr(from, colon - from);
    const PosixClass* named = posix_class(name);
    if (!named) {
      // A word that is no POSIX name is refused; other text makes a nested class ([[:]] holds ":").
      if (name.empty() || !std::ranges::all_of(name, [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }))
        return false;
      return refuse("unrecognized POSIX class " + std::string(name));
    }
    if (negated) {
      std::string outside = "[^";
      class_ranges(outside, named->ranges);
      nested.push_back(outside + "]");
    } else {
      class_ranges(members, named->ranges);
    }
    i_ = colon + 2;
    return true;
  }

  // One member of a class: an escape, or a character (a bracket too) standing for itself.
  Status class_member(std::string& members) {
    const char c = p_[i_];
    if (c == '\\') return escape(members, true);
    std::size_t length = 1;
    if (static_cast<unsigned char>(c) >= 0x80) {  // the whole UTF-8 sequence
      while (i_ + length < p_.size() && (static_cast<unsigned char>(p_[i_ + length]) & 0xC0) == 0x80) ++length;
    } else if (!is_ascii_alnum(c) && c > 0x20 && c < 0x7F) {
      members += '\\';
    }
    members.append(p_.substr(i_, length));
    i_ += length;
    return {};
  }

  std::string_view p_;
  std::size_t i_ = 0;
  std::string out_;
  Flags flags_;
};

// Plain text as a PCRE2 pattern: every ASCII mark escaped, everything else as written.
std::string escape_literal(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x80 && !is_ascii_alnum(c)) out += '\\';
    out += c;
  }
  return out;
}

bool uppercase_in(std::string_view text) {
  std::int32_t i = 0;
  const auto n = static_cast<std::int32_t>(text.size());
  while (i < n) {
    UChar32 c;
    U8_NEXT(text.data(), i, n, c);
    if (c >= 0 && u_isUUppercase(c)) return true;
  }
  return false;
}

// The words of a pattern that is plain ASCII text, or an alternation of such words with no
// other syntax ("flight|airfare|boarding pass"); empty otherwise.
std::vector<std::string> plain_words(std::string_view pattern, bool regex, bool ignore_case) {
  std::vector<std::string> words(1);
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (static_cast<unsigned char>(c) >= 0x80 || c == '\n') return {};
    if (regex) {
      if (c == '\\') {
        if (i + 1 >= pattern.size()) return {};
        c = pattern[++i];
        if (static_cast<unsigned char>(c) >= 0x80 || is_ascii_alnum(c) || c == ' ' || c == '#') return {};
      } else if (c == '|') {
        words.emplace_back();
        continue;
      } else if (std::strchr(".^$*+?()[]{}#", c)) {
        return {};
      }
    }
    if (ignore_case && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    words.back() += c;
  }
  for (const auto& word : words)
    if (word.empty()) return {};
  return words;
}

// Plain ASCII words of which every match of a regular expression holds one (lower-case when
// case is ignored): for each alternative at the top, the longest run of literal characters
// it cannot match without. Empty when an alternative has no such run of two characters or
// more, or when the pattern holds syntax this reading does not follow (flags and named
// groups, escapes with arguments, stray braces): the pattern is then run on every piece.
std::vector<std::string> required_words(std::string_view pattern, bool ignore_case) {
  std::vector<std::string> words;
  std::string best, run;
  const std::size_t n = pattern.size();
  std::size_t i = 0;
  const auto end_run = [&] {
    if (run.size() > best.size()) best = run;
    run.clear();
  };
  const auto end_alternative = [&] {
    end_run();
    if (best.size() < 2) return false;
    words.push_back(std::move(best));
    best.clear();
    return true;
  };
  // The repeat at `i`, if any, taken: false when it is malformed; `optional` when it allows
  // no occurrence at all.
  const auto repeat = [&](bool& optional) {
    optional = false;
    if (i >= n) return true;
    const char c = pattern[i];
    if (c == '?' || c == '*') {
      optional = true;
      ++i;
    } else if (c == '+') {
      ++i;
    } else if (c == '{') {
      std::size_t j = i + 1;
      std::size_t least = 0;
      bool digits = false;
      while (j < n && pattern[j] >= '0' && pattern[j] <= '9') {
        least = std::min<std::size_t>(least * 10 + static_cast<std::size_t>(pattern[j] - '0'), 1000);
        digits = true;
        ++j;
      }
      if (j < n && pattern[j] == ',') {
        ++j;
        while (j < n && pattern[j] >= '0' && pattern[j] <= '9') ++j;
      }
      if (!digits || j >= n || pattern[j] != '}') return false;
      optional = least == 0;
      i = j + 1;
    } else {
      return true;
    }
    if (i < n && (pattern[i] == '?' || pattern[i] == '+')) ++i;  // lazy (a possessive one is refused)
    return true;
  };
  // Past a bracketed class starting at `i`; false when it is not closed.
  const auto skip_class = [&] {
    ++i;
    if (i < n && pattern[i] == '^') ++i;
    if (i < n && pattern[i] == ']') ++i;
    while (i < n) {
      if (pattern[i] == '\\') {
        i += 2;
      } else if (pattern.substr(i, 2) == "[:") {
        const auto close = pattern.find(":]", i + 2);
        if (close == std::string_view::npos) return false;
        i = close + 2;
      } else if (pattern[i] == ']') {
        ++i;
        return true;
      } else {
        ++i;
      }
    }
    return false;
  };
  while (i < n) {
    const char c = pattern[i];
    bool optional = false;
    if (static_cast<unsigned char>(c) >= 0x80) {
      // A character past ASCII: not part of a word, and its repeat applies to it whole.
      ++i;
      while (i < n && (static_cast<unsigned char>(pattern[i]) & 0xC0) == 0x80) ++i;
      end_run();
      if (!repeat(optional)) return {};
      continue;
    }
    if (c == '|') {
      if (!end_alternative()) return {};
      ++i;
      continue;
    }
    if (c == '(') {
      if (pattern.substr(i, 2) == "(?" || pattern.substr(i, 2) == "(*") return {};
      std::size_t depth = 0;
      while (i < n) {
        if (pattern[i] == '\\') {
          i += 2;
          continue;
        }
        if (pattern[i] == '[') {
          if (!skip_class()) return {};
          continue;
        }
        if (pattern[i] == '(') ++depth;
        if (pattern[i] == ')' && --depth == 0) break;
        ++i;
      }
      if (i >= n) return {};
      ++i;
      end_run();
      if (!repeat(optional)) return {};
      continue;
    }
    if (c == '[') {
      if (!skip_class()) return {};
      end_run();
      if (!repeat(optional)) return {};
      continue;
    }
    if (c == '.' || c == '^' || c == '$') {
      ++i;
      end_run();
      if (!repeat(optional)) return {};
      continue;
    }
    if (std::strchr(")]}*+?{#\n", c)) return {};
    char literal = c;
    if (c == '\\') {
      if (i + 1 >= n) return {};
      const char e = pattern[i + 1];
      i += 2;
      if (std::strchr("bBAz", e)) {  // places, not characters
        end_run();
        continue;
      }
      if (std::strchr("dDwWsS", e)) {
        end_run();
        if (!repeat(optional)) return {};
        continue;
      }
      if (static_cast<unsigned char>(e) >= 0x80 || is_ascii_alnum(e) || e == ' ' || e == '#') return {};
      literal = e;
    } else {
      ++i;
    }
    if (ignore_case && literal >= 'A' && literal <= 'Z') literal = static_cast<char>(literal - 'A' + 'a');
    const std::size_t after = i;
    if (!repeat(optional)) return {};
    if (optional) {
      end_run();
      continue;
    }
    run += literal;
    if (i != after) end_run();  // repeated: what follows need not come right after it
  }
  if (!end_alternative()) return {};
  return words;
}

}  // namespace

Result<std::string> translate_pattern(std::string_view pattern) { return Translator(pattern).run(); }

bool has_uppercase_literal(std::string_view pattern, bool regex) {
  if (!regex) return uppercase_in(pattern);
  std::size_t i = 0;
  while (i < pattern.size()) {
    const char c = pattern[i];
    if (c == '\\' && i + 1 < pattern.size()) {
      const char e = pattern[i + 1];
      if (e == 'x' || e == 'u' || e == 'U') {  // a code point written in hexadecimal
        std::size_t j = i + 2;
        std::string digits;
        if (j < pattern.size() && pattern[j] == '{') {
          const auto close = pattern.find('}', j);
          if (close == std::string_view::npos) return false;
          digits = pattern.substr(j + 1, close - j - 1);
          i = close + 1;
        } else {
          const std::size_t n = e == 'x' ? 2 : e == 'u' ? 4 : 8;
          digits = pattern.substr(j, std::min(n, pattern.size() - j));
          i = j + digits.size();
        }
        char* stop = nullptr;
        const long code = std::strtol(digits.c_str(), &stop, 16);
        if (!digits.empty() && *stop == 0 && code >= 0 && code <= 0x10FFFF && u_isUUppercase(static_cast<UChar32>(code)))
          return true;
        continue;
      }
      if (e == 'p' || e == 'P') {
        if (i + 2 < pattern.size() && pattern[i + 2] == '{') {
          const auto close = pattern.find('}', i);
          i = close == std::string_view::npos ? pattern.size() : close + 1;
        } else {
          i += 3;
        }
        continue;
      }
      if (static_cast<unsigned char>(e) >= 0x80) {
        ++i;  // an escaped non-ASCII character is literal text: look at it below
        continue;
      }
      i += 2;  // \W, \B, \A, \n and escaped marks: no letters of their own
      continue;
    }
    if (c == '(' && pattern.substr(i, 2) == "(?") {
      // Group syntax: flags such as (?U) and group names are not literal text.
      std::size_t j = i + 2;
      if (j < pattern.size() && (pattern[j] == '<' || pattern[j] == 'P')) {
        const auto close = pattern.find('>', j);
        i = close == std::string_view::npos ? pattern.size() : close + 1;
        continue;
      }
      while (j < pattern.size() && pattern[j] != ')' && pattern[j] != ':') ++j;
      i = j + 1;
      continue;
    }
    if (c == '[' && pattern.substr(i, 2) == "[:") {
      const auto close = pattern.find(":]", i);
      if (close != std::string_view::npos) {
        i = close + 2;
        continue;
      }
    }
    std::int32_t k = static_cast<std::int32_t>(i);
    UChar32 cp;
    U8_NEXT(pattern.data(), k, static_cast<std::int32_t>(pattern.size()), cp);
    if (cp >= 0 && u_isUUppercase(cp)) return true;
    i = static_cast<std::size_t>(k);
  }
  return false;
}

Result<LineMatcher> line_matcher(std::string_view pattern, bool regex, std::optional<bool> case_sensitive) {
  LineMatcher matcher;
  matcher.ignore_case_ = case_sensitive ? !*case_sensitive : !has_uppercase_literal(pattern, regex);
  if (!regex && !matcher.ignore_case_) {
    matcher.literal_ = std::string(pattern);
    // An ASCII literal is also its own word, so that files are scanned for it as fast as for
    // a word whose case is ignored, and only the lines holding it are matched.
    matcher.words_ = plain_words(pattern, false, false);
    matcher.words_are_pattern_ = !matcher.words_.empty();
    return matcher;
  }
  matcher.words_ = plain_words(pattern, regex, matcher.ignore_case_);
  matcher.words_are_pattern_ = !matcher.words_.empty();
  if (regex && matcher.words_.empty()) matcher.words_ = required_words(pattern, matcher.ignore_case_);
  std::string source;
  if (regex) {
    auto translated = translate_pattern(pattern);
    if (!translated) return std::unexpected(translated.error());
    source = std::move(*translated);
  } else {
    source = escape_literal(pattern);
  }
  auto code = compile_program(source, matcher.ignore_case_);
  if (!code) return std::unexpected(code.error());
  auto compiled = std::make_shared<LineMatcher::Compiled>();
  compiled->code = std::move(*code);
  matcher.compiled_ = std::move(compiled);
  return matcher;
}

LineMatcher::Scan LineMatcher::find(std::string_view text, std::size_t from, std::size_t& start,
                                    std::size_t& end) const {
  if (literal_) {
    // A line feed in plain text can never lie inside one line.
    if (from > text.size() || literal_->find('\n') != std::string::npos) return Scan::None;
    const void* hit = literal_->empty()
                          ? text.data() + from
                          : memmem(text.data() + from, text.size() - from, literal_->data(), literal_->size());
    if (!hit) return Scan::None;
    start = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    end = start + literal_->size();
    return Scan::Found;
  }
  return run(compiled_->code.get(), text, from, start, end);
}

LineMatcher::Scan LineMatcher::matches_line(std::string_view line, std::size_t& start) const {
  std::size_t end = 0;
  return find(line, 0, start, end);
}

}  // namespace pemrik_core::search
