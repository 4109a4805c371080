// The glob compiler: a pattern is parsed into a small program of character tests, splits and
// jumps, and a name is matched by running every thread of the program in step over its
// characters, so matching takes time proportional to the name times the pattern and a
// hostile pattern cannot make it blow up.
#include "pemrik_core/glob.hpp"

#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <vector>

namespace pemrik_core::glob {

struct GlobProgram {
  enum class Op { Char, AnyButSlash, Any, Class, Split, Jump, Match };
  struct Instruction {
    Op op;
    char32_t c = 0;  // Char: the folded character
    int target = 0;  // Class: the class index; Split and Jump: the next instruction
    int other = 0;   // Split: the second next instruction
  };
  struct Range {
    char32_t first, last;
  };
  struct CharClass {
    bool negated = false;
    std::vector<Range> ranges;
  };
  std::vector<Instruction> code;
  std::vector<CharClass> classes;
};

namespace {

using Op = GlobProgram::Op;

// ASCII folds, lowers and uppers by its letters alone, so a plain pattern needs no call into ICU.
char32_t fold(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
  return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
}

char32_t upper(char32_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
  return static_cast<char32_t>(u_toupper(static_cast<UChar32>(c)));
}

char32_t lower(char32_t c) {
  if (c < 0x80) return fold(c);
  return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
}

bool in_class(const GlobProgram::CharClass& cls, char32_t c) {
  const char32_t variants[4] = {c, fold(c), upper(c), lower(c)};
  bool hit = false;
  for (char32_t v : variants)
    for (const auto& range : cls.ranges)
      if (v >= range.first && v <= range.last) hit = true;
  if (cls.negated) return !hit && c != U'/';
  return hit;
}

std::string utf8(char32_t c) {
  char buffer[4];
  int32_t length = 0;
  UBool error = false;
  U8_APPEND(reinterpret_cast<uint8_t*>(buffer), length, 4, static_cast<UChar32>(c), error);
  return error ? std::string("\xEF\xBF\xBD") : std::string(buffer, static_cast<std::size_t>(length));
}

constexpr int kMaxNesting = 64;

// Parses the pattern and emits the program as it goes. Choices inside braces are compiled as
// a chain of splits; each choice ends with a jump to the end of the group.
class Compiler {
public:
  Compiler(std::u32string pattern, GlobProgram& program) : p_(std::move(pattern)), program_(program) {}

  // Empty on success, else the reason.
  std::string run() {
    std::string reason = sequence(0);
    if (!reason.empty()) return reason;
    if (at_ < p_.size()) {
      // sequence() stops only at a closing brace or a comma inside a group
      return "unopened alternate group; missing '{' (maybe escape '}' with '[}]'?)";
    }
    emit({Op::Match});
    return {};
  }

private:
  std::u32string p_;
  std::size_t at_ = 0;
  GlobProgram& program_;

  int emit(GlobProgram::Instruction instruction) {
    program_.code.push_back(instruction);
    return static_cast<int>(program_.code.size()) - 1;
  }
  int here() const { return static_cast<int>(program_.code.size()); }

  // `x*` over the instruction `op`.
  void repeat(Op op) {
    const int split = emit({Op::Split});
    emit({op});
    emit({Op::Jump, 0, split});
    program_.code[split].target = split + 1;
    program_.code[split].other = here();
  }

  bool component_start() const { return at_ == 0 || p_[at_ - 1] == U'/'; }

  // One run of the pattern up to the end, or (inside braces) up to the next `,` or `}`.
  std::string sequence(int depth) {
    while (at_ < p_.size()) {
      const char32_t c = p_[at_];
      if (depth > 0 && (c == U',' || c == U'}')) return {};
      if (depth == 0 && c == U'}') return "unopened alternate group; missing '{' (maybe escape '}' with '[}]'?)";
      if (c == U'\\') {
        if (at_ + 1 >= p_.size()) return "dangling '\\'";
        emit({Op::Char, fold(p_[at_ + 1])});
        at_ += 2;
      } else if (c == U'?') {
        emit({Op::AnyButSlash});
        ++at_;
      } else if (c == U'*') {
        star();
      } else if (c == U'[') {
        if (auto reason = char_class(); !reason.empty()) return reason;
      } else if (c == U'{') {
        if (depth + 1 > kMaxNesting) return "too many nested alternate groups";
        if (auto reason = choice(depth + 1); !reason.empty()) return reason;
      } else {
        emit({Op::Char, fold(c)});
        ++at_;
      }
    }
    if (depth > 0) return "unclosed alternate group; missing '}' (maybe escape '{' with '[{]'?)";
    return {};
  }

  // `*`, or `**` as a whole path component: any run of folders.
  void star() {
    const bool doubled = at_ + 1 < p_.size() && p_[at_ + 1] == U'*';
    if (!doubled) {
      repeat(Op::AnyButSlash);
      ++at_;
      return;
    }
    const bool starts = component_start();
    const std::size_t after = at_ + 2;
    const bool ends = after == p_.size() || p_[after] == U'/';
    if (!starts || !ends) {
      // Not a component of its own: the same as one star.
      repeat(Op::AnyButSlash);
      at_ = after;
      return;
    }
    if (after == p_.size()) {
      // `**` at the end (after a "/" or alone): everything from here.
      repeat(Op::Any);
      at_ = after;
      return;
    }
    // `**/`: nothing, or any run of folders ending with "/".
    const int split = emit({Op::Split});
    program_.code[split].target = split + 1;
    repeat(Op::Any);
    emit({Op::Char, U'/'});
    program_.code[split].other = here();
    at_ = after + 1;
  }

  std::string char_class() {
    static constexpr const char* kUnclosed = "unclosed character class; missing ']'";
    GlobProgram::CharClass cls;
    std::size_t i = at_ + 1;
    if (i < p_.size() && (p_[i] == U'!' || p_[i] == U'^')) {
      cls.negated = true;
      ++i;
    }
    bool first = true;
    while (true) {
      if (i >= p_.size()) return kUnclosed;
      char32_t c = p_[i];
      if (c == U']' && !first) break;
      first = false;
      if (c == U'\\') {
        if (i + 1 >= p_.size()) return kUnclosed;
        c = p_[++i];
      }
      ++i;
      char32_t last = c;
      if (i + 1 < p_.size() && p_[i] == U'-' && p_[i + 1] != U']') {
        last = p_[i + 1];
        i += 2;
        if (last == U'\\') {
          if (i >= p_.size()) return kUnclosed;
          last = p_[i++];
        }
        if (last < c) return fmt::format("invalid range; '{}' > '{}'", utf8(c), utf8(last));
      }
      cls.ranges.push_back({c, last});
    }
    at_ = i + 1;
    program_.classes.push_back(std::move(cls));
    emit({Op::Class, 0, static_cast<int>(program_.classes.size()) - 1});
    return {};
  }

  // `{a,b,...}`: each non-empty choice; an empty choice is dropped.
  std::string choice(int depth) {
    ++at_;  // the `{`
    std::vector<int> to_end;
    int pending_split = -1;
    while (true) {
      const int start = here();
      const int split = emit({Op::Split});
      const int body = here();
      if (auto reason = sequence(depth); !reason.empty()) return reason;
      const bool empty = here() == body;
      if (empty) {
        program_.code.resize(static_cast<std::size_t>(start));
      } else {
        if (pending_split >= 0) program_.code[pending_split].other = start;
        program_.code[split].target = body;
        to_end.push_back(emit({Op::Jump}));
        pending_split = split;
      }
      const char32_t closing = p_[at_++];
      if (closing == U'}') break;
    }
    if (pending_split < 0) return {};  // no choices left: matches the empty text
    // The last choice's split has nowhere else to go: make it go to its own body only.
    program_.code[pending_split].other = program_.code[pending_split].target;
    for (int jump : to_end) program_.code[jump].target = here();
    return {};
  }
};

// Adds a thread and everything it reaches without reading a character.
void add_thread(const GlobProgram& program, std::vector<int>& list, std::vector<std::size_t>& mark, std::size_t step,
                int pc, std::vector<int>& stack) {
  stack.clear();
  stack.push_back(pc);
  while (!stack.empty()) {
    const int at = stack.back();
    stack.pop_back();
    if (mark[static_cast<std::size_t>(at)] == step) continue;
    mark[static_cast<std::size_t>(at)] = step;
    const auto& instruction = program.code[static_cast<std::size_t>(at)];
    if (instruction.op == Op::Jump) {
      stack.push_back(instruction.target);
    } else if (instruction.op == Op::Split) {
      stack.push_back(instruction.other);
      stack.push_back(instruction.target);
    } else {
      list.push_back(at);
    }
  }
}

}  // namespace

Result<Glob> compile(std::string_view pattern) {
  auto program = std::make_shared<GlobProgram>();
  Compiler compiler(unicode::code_points(pattern), *program);
  if (auto reason = compiler.run(); !reason.empty())
    return fail(error::Pattern{fmt::format("error parsing glob '{}': {}", unicode::valid_utf8(pattern), reason)});
  Glob glob;
  glob.pattern_ = std::string(pattern);
  glob.program_ = std::move(program);
  return glob;
}

bool Glob::matches(std::string_view name) const {
  if (!program_) return false;
  const GlobProgram& program = *program_;
  std::vector<int> current, next, stack;
  std::vector<std::size_t> mark(program.code.size(), 0);
  std::size_t step = 1;
  add_thread(program, current, mark, step, 0, stack);
  for (char32_t c : unicode::code_points(name)) {
    ++step;
    next.clear();
    const char32_t folded = fold(c);
    for (int pc : current) {
      const auto& instruction = program.code[static_cast<std::size_t>(pc)];
      bool advance = false;
      switch (instruction.op) {
        case Op::Char: advance = instruction.c == folded; break;
        case Op::AnyButSlash: advance = c != U'/'; break;
        case Op::Any: advance = true; break;
        case Op::Class: advance = in_class(program.classes[static_cast<std::size_t>(instruction.target)], c); break;
        default: break;
      }
      if (advance) add_thread(program, next, mark, step, pc + 1, stack);
    }
    std::swap(current, next);
    if (current.empty()) return false;
  }
  for (int pc : current)
    if (program.code[static_cast<std::size_t>(pc)].op == Op::Match) return true;
  return false;
}

}  // namespace pemrik_core::glob
