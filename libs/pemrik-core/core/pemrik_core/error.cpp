/*
 * Turns a stored failure into text in two forms: a sentence for the user and a diagnostic form
 * with the variant's name and fields. Error::message() and Error::debug() visit the same variant
 * with two function objects, Messages and Debug, and the failures with several sub-kinds are
 * handed on to helper functions. Outside text that needs marking off passes through quote(), which
 * walks it by code point, escapes it and bounds its length. Equality rests on the sentences, so a
 * change of wording can also change which errors compare equal.
 */
#include "pemrik_core/error.hpp"

#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstring>

namespace pemrik_core::error {
namespace {

// Characters shown as \u{..}: controls, format and private characters, unassigned code
// points and every separator but the plain space. A combining mark that opens the text is
// escaped too, since it would otherwise join the opening quote.
bool unprintable(UChar32 c, bool first) {
  // The plain space has to be let through first: it is a separator itself, so the mask test below
  // would escape it.
  if (c == ' ') return false;
  const auto mask = U_GET_GC_MASK(c);
  if (mask & (U_GC_C_MASK | U_GC_Z_MASK)) return true;
  // U+0301, a combining acute accent, is escaped as the first character but kept as it is after a
  // letter, where it has something to join.
  return first && u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND);
}

// Calls `take(c, bytes, first, bad)` with each code point of the text, the bytes it came
// from and whether it opens the text; a malformed sequence comes as U+FFFD with `bad` set.
template <typename Take>
void each_code_point(std::string_view text, Take&& take) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  // ICU counts in 32-bit integers. quote() passes at most 804 bytes, so the cast loses nothing; a
  // new caller has to keep its text within that range too.
  const auto length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    UChar32 c;
    // U8_NEXT moves `i` past what it read and gives a negative `c` for a malformed sequence. It
    // moves forward even then, so the loop ends, and `start` to `i` is exactly the piece to hand
    // over.
    U8_NEXT(bytes, i, length, c);
    const bool bad = c < 0;
    take(bad ? UChar32{0xFFFD} : c, text.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)),
         start == 0, bad);
  }
}

std::string network_message(const Network& network) {
  // Works on a copy because the host is replaced by its valid_utf8 form before it enters a
  // sentence.
  Network e = network;
  e.host = unicode::valid_utf8(e.host);
  switch (e.kind) {
    case NetworkFailure::InvalidAddress: return "invalid web address: " + e.detail;
    case NetworkFailure::Refused: return fmt::format("the request to {} wasn't sent: {}", e.host, e.detail);
    case NetworkFailure::Connect: return "couldn't connect to " + e.host;
    case NetworkFailure::Secure: return "couldn't make a secure connection to " + e.host;
    case NetworkFailure::TimedOut: return e.host + " took too long to answer";
    case NetworkFailure::Cut: return "the connection to " + e.host + " was cut";
    case NetworkFailure::TooLarge: return "the answer from " + e.host + " was too large";
    case NetworkFailure::Stopped: return "the request to " + e.host + " was stopped";
  }
  // Reached only by a `kind` that is none of the enumerators; the switch has no default, so
  // compilers that check enum switches can report a newly added one.
  return "the request to " + e.host + " failed";
}

// `found` and `expected` go in as they are, so the caller supplies any backticks or article.
// InvalidType with "integer `5`" and "a string" gives "invalid type: integer `5`, expected a
// string". MissingField and TooLong leave `expected` out.
std::string arguments_message(const Arguments& e) {
  switch (e.fault) {
    case ArgumentFault::InvalidType: return fmt::format("invalid type: {}, expected {}", e.found, e.expected);
    case ArgumentFault::InvalidValue: return fmt::format("invalid value: {}, expected {}", e.found, e.expected);
    case ArgumentFault::InvalidLength: return fmt::format("invalid length {}, expected {}", e.found, e.expected);
    case ArgumentFault::UnknownField: return fmt::format("unknown field `{}`, expected one of {}", e.found, e.expected);
    case ArgumentFault::MissingField: return fmt::format("missing field `{}`", e.found);
    case ArgumentFault::TooLong: return fmt::format("{} can be at most 4,096 bytes long", e.found);
    case ArgumentFault::TooMany: return fmt::format("{} can hold at most {}", e.found, e.expected);
  }
  return "invalid arguments";
}

std::string io_message(const Io& io) {
  // An empty code means the failure carries its own sentence, which is returned unchanged.
  if (!io.code) return io.message;
  // Only codes of these two categories are looked up as system error numbers. A code of another
  // category has numbers of its own, for which strerror would give an unrelated text, so its
  // category supplies the message below.
  if (io.code.category() == std::generic_category() || io.code.category() == std::system_category())
    return fmt::format("{} (os error {})", std::strerror(io.code.value()), io.code.value());
  return io.code.message();
}

// One overload for each alternative of Error's variant; std::visit does not compile if one is
// missing, so a new failure type needs an overload here and in Debug. Variants with a `sentence`
// field pass on wording made where the failure arose, some with a short prefix; the others build
// theirs here from a path, id or name.
struct Messages {
  std::string operator()(const NotADrive& e) const {
    return fmt::format("no Pemrik drive at {} (make one with Create my drive in the Pemrik window first)", unicode::valid_utf8(e.folder));
  }
  std::string operator()(const NotFound& e) const { return "not found: " + e.what; }
  std::string operator()(const InvalidPath& e) const {
    return fmt::format("invalid path {}: {}", quote(e.path), e.reason);
  }
  std::string operator()(const IsAFolder& e) const { return e.path + " is a folder"; }
  std::string operator()(const NotAFolder& e) const { return e.path + " is not a folder"; }
  std::string operator()(const NoText& e) const {
    return e.path + " has no readable text \u2014 use get_original for the file itself";
  }
  std::string operator()(const NotReadYet& e) const { return e.sentence; }
  std::string operator()(const UnknownVault& e) const { return "unknown vault " + quote(e.id); }
  std::string operator()(const UnknownClient& e) const {
    return fmt::format("unknown AI app {} (add it on the AI access screen of the Pemrik window)", quote(e.id));
  }
  std::string operator()(const Config& e) const { return "invalid settings: " + e.sentence; }
  std::string operator()(const Pattern& e) const { return "invalid search pattern: " + e.sentence; }
  std::string operator()(const Import& e) const { return e.sentence; }
  std::string operator()(const Live& e) const { return e.sentence; }
  std::string operator()(const NotAllowed& e) const { return e.sentence; }
  std::string operator()(const Closed&) const {
    return "your drive was locked or disconnected, so nothing more was saved";
  }
  std::string operator()(const Network& e) const { return network_message(e); }
  std::string operator()(const Io& e) const { return io_message(e); }
  std::string operator()(const Arguments& e) const { return arguments_message(e); }
};

// Field texts go through quote(), so control characters are visible and a long field is cut after
// 200 characters. Enum fields are printed as their numbers: NetworkFailure::Connect appears as
// `kind: 2`, which changes if enumerators are reordered.
struct Debug {
  std::string operator()(const NotADrive& e) const { return "NotADrive(" + quote(e.folder) + ")"; }
  std::string operator()(const NotFound& e) const { return "NotFound(" + quote(e.what) + ")"; }
  std::string operator()(const InvalidPath& e) const {
    return fmt::format("InvalidPath {{ path: {}, reason: {} }}", quote(e.path), quote(e.reason));
  }
  std::string operator()(const IsAFolder& e) const { return "IsAFolder(" + quote(e.path) + ")"; }
  std::string operator()(const NotAFolder& e) const { return "NotAFolder(" + quote(e.path) + ")"; }
  std::string operator()(const NoText& e) const { return "NoText(" + quote(e.path) + ")"; }
  std::string operator()(const NotReadYet& e) const { return "NotReadYet(" + quote(e.sentence) + ")"; }
  std::string operator()(const UnknownVault& e) const { return "UnknownVault(" + quote(e.id) + ")"; }
  std::string operator()(const UnknownClient& e) const { return "UnknownClient(" + quote(e.id) + ")"; }
  std::string operator()(const Config& e) const { return "Config(" + quote(e.sentence) + ")"; }
  std::string operator()(const Pattern& e) const { return "Pattern(" + quote(e.sentence) + ")"; }
  std::string operator()(const Import& e) const { return "Import(" + quote(e.sentence) + ")"; }
  std::string operator()(const Live& e) const { return "Live(" + quote(e.sentence) + ")"; }
  std::string operator()(const NotAllowed& e) const { return "NotAllowed(" + quote(e.sentence) + ")"; }
  std::string operator()(const Closed&) const { return "Closed"; }
  std::string operator()(const Network& e) const {
    return fmt::format("Network {{ kind: {}, host: {}, detail: {} }}", static_cast<int>(e.kind), quote(e.host),
                       quote(e.detail));
  }
  std::string operator()(const Io& e) const {
    // With a code set, the message shown is the sentence io_message() builds from that code, not
    // the stored `message` field.
    if (e.code) return fmt::format("Io {{ code: {}, message: {} }}", e.code.value(), quote(io_message(e)));
    return "Io(" + quote(e.message) + ")";
  }
  std::string operator()(const Arguments& e) const {
    return fmt::format("Arguments {{ fault: {}, found: {}, expected: {} }}", static_cast<int>(e.fault), quote(e.found),
                       quote(e.expected));
  }
};

}  // namespace

// std::visit picks the overload by the alternative held. The text is built anew at every call and
// is not kept in the error.
std::string Error::message() const { return std::visit(Messages{}, value_); }
std::string Error::debug() const { return std::visit(Debug{}, value_); }

// Compares the variant and the user's sentence, not the single fields. Two Network failures of
// kind Connect to the same host are equal even if their `detail` differs, because that sentence
// leaves `detail` out. The index keeps apart variants that happen to share a sentence.
bool Error::operator==(const Error& other) const {
  return index() == other.index() && message() == other.message();
}

std::string quote(std::string_view text) {
  std::string out;
  // Five extra bytes hold the two quotes and the three-byte ellipsis. Escapes can make the result
  // longer, and the string then grows as usual.
  out.reserve(std::min<std::size_t>(text.size(), 4 * kQuotedCharacters) + 5);
  out += '"';
  std::size_t shown = 0;
  bool cut = false;
  // A code point takes at most 4 bytes, so 804 bytes hold at least 201 of them. The walk over a
  // huge text stays short, and a character split by the byte limit lies beyond the 200 shown.
  each_code_point(text.substr(0, 4 * kQuotedCharacters + 4), [&](UChar32 c, std::string_view piece, bool first, bool bad) {
    // The walk can't be stopped from here, so later calls return at once. `cut` is set only when a
    // 201st character arrives: a text of exactly 200 gets no ellipsis.
    if (cut || shown == kQuotedCharacters) {
      cut = true;
      return;
    }
    ++shown;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case 0: out += "\\0"; break;
      default:
        if (unprintable(c, first)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<uint32_t>(c));
        } else if (bad) {
          // Appending `piece` here would copy the malformed bytes into the message and make it
          // invalid UTF-8.
          out += "\xEF\xBF\xBD";  // a bad byte is shown as the replacement character
        } else {
          out.append(piece);
        }
    }
  });
  if (cut || text.size() > 4 * kQuotedCharacters + 4) out += "\u2026";
  out += '"';
  return out;
}

}  // namespace pemrik_core::error
