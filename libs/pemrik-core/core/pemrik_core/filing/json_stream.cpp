#include "pemrik_core/unicode.hpp"
#include "pemrik_core/filing/json_stream.hpp"

#include "pemrik_core/extract/encoding.hpp"
#include "pemrik_core/filing/archive.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <simdjson.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <optional>

namespace pemrik_core::filing::json_stream {
namespace {

using json = nlohmann::json;

constexpr std::size_t kChunk = 64 * 1024;

// The bytes of a reader as UTF-8, a chunk at a time: bad sequences become U+FFFD, a sequence
// cut by a chunk's end waits for the next chunk, and a leading byte-order mark is dropped.
class Utf8Chunks {
public:
  explicit Utf8Chunks(archive::Reader& reader) : reader_(reader) { raw_.resize(kChunk); }

  // The next chunk into `out` (replacing it); false at the end.
  Result<bool> next(std::string& out) {
    while (!done_) {
      const auto old = carry_.size();
      raw_.resize(old + kChunk);
      std::copy(carry_.begin(), carry_.end(), raw_.begin());
      carry_.clear();
      auto got = reader_.read(raw_.data() + old, kChunk);
      if (!got) return fail(got.error());
      raw_.resize(old + *got);
      if (*got == 0) {
        done_ = true;
      } else {
        keep_cut_sequence(raw_);
        // The first bytes decide on a byte-order mark only once three of them are in.
        if (first_ && raw_.size() + carry_.size() < 3) {
          carry_ = raw_ + carry_;
          continue;
        }
      }
      std::size_t skip = 0;
      if (first_) {
        first_ = false;
        if (std::string_view(raw_).starts_with("\xEF\xBB\xBF")) skip = 3;
      }
      if (raw_.size() == skip) continue;
      const std::string_view bytes = std::string_view(raw_).substr(skip);
      if (unicode::is_valid_utf8(bytes)) out.assign(bytes);
      else out = unicode::valid_utf8(bytes);
      return true;
    }
    return false;
  }

private:
  // Moves a multi-byte sequence that the chunk's end cuts off into the carry.
  void keep_cut_sequence(std::string& data) {
    const std::size_t size = data.size();
    for (std::size_t back = 1; back <= 4 && back <= size; ++back) {
      const auto byte = static_cast<unsigned char>(data[size - back]);
      if ((byte & 0xC0) == 0x80) continue;
      const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
      if (length > back && byte < 0xF8) {
        carry_ = data.substr(size - back);
        data.resize(size - back);
      }
      return;
    }
  }

  archive::Reader& reader_;
  std::string raw_;
  std::string carry_;
  bool first_ = true;
  bool done_ = false;
};

// One JSON value built from parser events, with the open containers on a stack.
class Builder {
public:
  bool building() const { return !open_.empty(); }
  std::size_t depth() const { return open_.size(); }

  // A scalar; true when it completed the value.
  template <typename Value>
  bool scalar(Value&& value) {
    *slot() = json(std::forward<Value>(value));
    return open_.empty();
  }
  void start(json::value_t type) {
    json* at = slot();
    *at = json(type);
    open_.push_back(at);
  }
  void key(std::string& name) { key_ = std::move(name); }
  // True when the container ended the value.
  bool end() {
    open_.pop_back();
    return open_.empty();
  }
  json take() { return std::move(root_); }

private:
  json* slot() {
    if (open_.empty()) return &root_;
    json* top = open_.back();
    if (top->is_array()) {
      top->get_ref<json::array_t&>().emplace_back();
      return &top->get_ref<json::array_t&>().back();
    }
    return &(*top)[key_];  // a repeated key: the later value wins
  }

  json root_;
  std::vector<json*> open_;
  std::string key_;
};

// Parser events: containers on the way to the wanted arrays are followed, elements of those
// arrays are built and handed over, and everything else is only checked.
class Reading {
public:
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  // Reading arrays at paths, or (no paths, whole) the one top value.
  Reading(std::span<const KeyPath> paths, const Each* each, bool whole)
      : paths_(paths), each_(each), whole_(whole), found_(paths.size(), false) {}

  bool null() { return scalar(nullptr); }
  bool boolean(bool value) { return scalar(value); }
  bool number_integer(number_integer_t value) { return scalar(value); }
  bool number_unsigned(number_unsigned_t value) { return scalar(value); }
  bool number_float(number_float_t value, const string_t&) { return scalar(value); }
  bool string(string_t& value) { return scalar(std::move(value)); }
  bool binary(binary_t&) { return true; }
  bool start_object(std::size_t) { return start(json::value_t::object); }
  bool start_array(std::size_t) { return start(json::value_t::array); }
  bool key(string_t& name) {
    if (builder_.building()) builder_.key(name);
    else frames_.back().key = std::move(name);
    return true;
  }
  bool end_object() { return end(); }
  bool end_array() { return end(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    if (!problem_) problem_ = error.what();
    return false;
  }

  const std::vector<bool>& found() const { return found_; }
  const std::optional<std::string>& problem() const { return problem_; }
  std::optional<Error>& failure() { return failure_; }
  json take() { return builder_.take(); }

private:
  struct Frame {
    bool object = false;
    bool on_path = false;        // an object on the way to a wanted array
    std::optional<std::size_t> target;  // this array is wanted
    std::string key;             // the key of the value being read, in an object
  };
  enum class Role { Element, OnPath, Off };

  // What a value that starts now is.
  Role role() const {
    if (whole_) return Role::Element;
    if (frames_.empty()) return Role::OnPath;
    const Frame& top = frames_.back();
    if (top.target) return Role::Element;
    if (top.object && top.on_path) return Role::OnPath;
    return Role::Off;
  }

  // The keys from the top down to the value that starts now (its role is OnPath).
  KeyPath current_path() const {
    KeyPath path;
    for (const auto& frame : frames_) path.push_back(frame.key);
    return path;
  }

  bool deliver() {
    if (whole_) return true;
    const std::size_t path = *frames_.back().target;
    if (auto ok = (*each_)(path, builder_.take()); !ok) {
      failure_ = ok.error();
      return false;
    }
    return true;
  }

  template <typename Value>
  bool scalar(Value&& value) {
    if (builder_.building() || role() == Role::Element) {
      if (builder_.scalar(std::forward<Value>(value))) return deliver();
    }
    return true;
  }

  bool start(json::value_t type) {
    if (frames_.size() + builder_.depth() + 1 > kMaxDepth) {
      problem_ = fmt::format("it nests deeper than {} levels", kMaxDepth);
      return false;
    }
    if (builder_.building() || role() == Role::Element) {
      builder_.start(type);
      return true;
    }
    Frame frame;
    frame.object = type == json::value_t::object;
    if (role() == Role::OnPath) {
      const auto path = current_path();
      for (std::size_t i = 0; i < paths_.size(); ++i) {
        const auto& wanted = paths_[i];
        if (wanted == path) {
          if (!frame.object && !found_[i] && !frame.target) {
            found_[i] = true;
            frame.target = i;
          }
        } else if (frame.object && wanted.size() > path.size() &&
                   std::equal(path.begin(), path.end(), wanted.begin())) {
          frame.on_path = true;
        }
      }
    }
    frames_.push_back(std::move(frame));
    return true;
  }

  bool end() {
    if (builder_.building()) {
      if (builder_.end()) return deliver();
      return true;
    }
    frames_.pop_back();
    return true;
  }

  std::span<const KeyPath> paths_;
  const Each* each_;
  bool whole_;
  std::vector<bool> found_;
  std::vector<Frame> frames_;
  Builder builder_;
  std::optional<std::string> problem_;
  std::optional<Error> failure_;
};


// What JSON's grammar refuses that a parser below would let through: the JSON library takes
// a NUL byte for the end of the text and ignores what follows, and both it and simdjson skip
// a leading byte-order mark, which may stand only before the whole file (where reading it
// removed it already), never before a value inside or after white space.
std::optional<std::string> outside_grammar(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::string("it holds a NUL byte");
  if (text.starts_with("\xEF\xBB\xBF")) return std::string("it starts with a byte-order mark");
  return std::nullopt;
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The four hexadecimal digits after "\u" at `at` as a number; absent when they aren't there.
std::optional<unsigned> escaped_unit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  unsigned unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    if (!is_hex(text[i])) return std::nullopt;
    unit = unit * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(text[i]))
                                                 ? text[i] - '0'
                                                 : (text[i] | 0x20) - 'a' + 10);
  }
  return unit;
}

// The text with every escape that JSON refuses inside a string turned into "\uFFFD": half of
// a UTF-16 surrogate pair standing alone (which the apps that write exports let through),
// "\u" without four hexadecimal digits, and a backslash before any other character (which
// stays). Absent when there is none, so a text that is wrong in another way keeps its own
// verdict. Backslashes stand only inside strings in JSON, so the text is read as strings
// and what lies between them.
std::optional<std::string> mended_escapes(std::string_view text) {
  if (text.find('\\') == std::string_view::npos) return std::nullopt;
  std::string out;
  bool changed = false, string = false;
  std::size_t copied = 0;
  const auto replace = [&](std::size_t from, std::size_t length) {
    out.append(text, copied, from - copied);
    out += "\\uFFFD";
    copied = from + length;
    changed = true;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      string = !string;
      continue;
    }
    if (c != '\\' || !string) continue;
    if (i + 1 >= text.size()) break;
    const char next = text[i + 1];
    if (next != 'u') {
      if (std::string_view("\"\\/bfnrt").find(next) == std::string_view::npos) replace(i, 1);
      else ++i;
      continue;
    }
    const auto unit = escaped_unit(text, i);
    if (!unit) {
      replace(i, 2);
      ++i;
      continue;
    }
    if (*unit >= 0xD800 && *unit <= 0xDBFF) {
      const auto low = escaped_unit(text, i + 6);
      if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
        i += 11;
        continue;
      }
      replace(i, 6);
    } else if (*unit >= 0xDC00 && *unit <= 0xDFFF) {
      replace(i, 6);
    }
    i += 5;
  }
  if (!changed) return std::nullopt;
  out.append(text, copied);
  return out;
}

// A whole text read by the JSON library's own parser: the verdict and wording that count.
std::expected<json, std::string> strict_parse(std::string_view text) {
  if (auto why = outside_grammar(text)) return std::unexpected(std::move(*why));
  Reading reading({}, nullptr, true);
  bool parsed = false;
  try {
    parsed = json::sax_parse(text, &reading);
  } catch (const json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  if (!parsed) return std::unexpected(reading.problem().value_or("it ends too early"));
  return reading.take();
}

// The same, reading a string's stray escape as U+FFFD (see `mended_escapes`) rather than
// refusing the whole text for it: a text wrong in another way too is refused for that.
std::expected<json, std::string> slow_parse(std::string_view text) {
  auto parsed = strict_parse(text);
  if (parsed) return parsed;
  if (auto mended = mended_escapes(text)) return strict_parse(*mended);
  return parsed;
}

// A value parsed fast by simdjson and built as a value of the JSON library; a value simdjson
// refuses, or one whose numbers it reads apart from the JSON library (a negative zero), is
// read again by the JSON library itself, whose verdict and wording count, so the fast path
// never changes what is accepted or what it holds.
class ElementParser {
public:
  // Nesting deeper than `max_depth` is left to the JSON library; without a limit the caller
  // has checked the nesting already.
  explicit ElementParser(std::size_t max_depth = 0) : max_depth_(max_depth) {}

  // With `drop`, the bytes are let go once simdjson has read them and the value can be built
  // without them, so a long value is held twice at most while it is built, never three times.
  std::expected<json, std::string> parse(std::string& bytes, bool drop = false) {
    if (auto why = outside_grammar(bytes)) return std::unexpected(std::move(*why));
    bytes.reserve(bytes.size() + simdjson::SIMDJSON_PADDING);
    drop_ = drop ? &bytes : nullptr;
    auto fast = try_fast(bytes.data(), bytes.size(), false);
    drop_ = nullptr;
    if (fast) return std::move(*fast);
    if (auto mended = mended_escapes(bytes)) {
      if (auto fast = try_fast(mended->data(), mended->size(), true)) return std::move(*fast);
    }
    return slow_parse(bytes);
  }

  std::expected<json, std::string> parse(std::string_view text) {
    if (auto why = outside_grammar(text)) return std::unexpected(std::move(*why));
    if (auto fast = try_fast(text.data(), text.size(), true)) return std::move(*fast);
    if (auto mended = mended_escapes(text)) {
      if (auto fast = try_fast(mended->data(), mended->size(), true)) return std::move(*fast);
    }
    return slow_parse(text);
  }

  // Gives back what parsing a long value made room for, so it isn't held beside the value.
  void release() { parser_ = simdjson::dom::parser(); }

  // Whether the bytes are one valid JSON value (stray escapes read as U+FFFD), and why not.
  std::optional<std::string> check(std::string& bytes) {
    if (auto why = outside_grammar(bytes)) return why;
    bytes.reserve(bytes.size() + simdjson::SIMDJSON_PADDING);
    simdjson::dom::element root;
    if (parser_.parse(bytes.data(), bytes.size(), false).get(root) == simdjson::SUCCESS) return std::nullopt;
    auto slow = slow_parse(bytes);
    if (!slow) return slow.error();
    return std::nullopt;
  }

private:
  std::optional<json> try_fast(const char* data, std::size_t size, bool copy) {
    if (max_depth_ != 0 && parser_.max_depth() != max_depth_ &&
        parser_.allocate(std::max<std::size_t>(size, 1), max_depth_) != simdjson::SUCCESS)
      return std::nullopt;
    simdjson::dom::element root;
    if (parser_.parse(data, size, copy).get(root) != simdjson::SUCCESS) return std::nullopt;
    // Only a negative zero sends a value read by simdjson to the JSON library again, which
    // needs the bytes.
    if (drop_ && !negative_zero(root)) std::string().swap(*drop_);
    unsure_ = false;
    auto out = build(root);
    if (unsure_) return std::nullopt;
    return out;
  }

  static bool negative_zero(simdjson::dom::element element) {
    using simdjson::dom::element_type;
    switch (element.type()) {
      case element_type::ARRAY:
        for (auto item : simdjson::dom::array(element))
          if (negative_zero(item)) return true;
        return false;
      case element_type::OBJECT:
        for (auto field : simdjson::dom::object(element))
          if (negative_zero(field.value)) return true;
        return false;
      case element_type::DOUBLE: {
        const double value = double(element);
        return value == 0 && std::signbit(value);
      }
      default: return false;
    }
  }

  // The walk is as deep as the nesting, which is bounded before it starts.
  json build(simdjson::dom::element element) {
    using simdjson::dom::element_type;
    switch (element.type()) {
      case element_type::ARRAY: {
        json out = json::array();
        auto& items = out.get_ref<json::array_t&>();
        for (auto item : simdjson::dom::array(element)) items.push_back(build(item));
        return out;
      }
      case element_type::OBJECT: {
        json out = json::object();
        auto& fields = out.get_ref<json::object_t&>();
        for (auto field : simdjson::dom::object(element))
          fields.insert_or_assign(std::string(field.key), build(field.value));  // a repeated key: the later wins
        return out;
      }
      case element_type::INT64: {
        // The JSON library holds a number without a sign as unsigned, one with a sign as signed.
        const std::int64_t value = std::int64_t(element);
        return value >= 0 ? json(static_cast<std::uint64_t>(value)) : json(value);
      }
      case element_type::UINT64: return json(std::uint64_t(element));
      case element_type::DOUBLE: {
        const double value = double(element);
        // "-0" is an integer to the JSON library and a double here; "-0.0" is a double to both.
        if (value == 0 && std::signbit(value)) unsure_ = true;
        return json(value);
      }
      case element_type::STRING: return json(std::string(std::string_view(element)));
      case element_type::BOOL: return json(bool(element));
      case element_type::NULL_VALUE: return json(nullptr);
    }
    return json(nullptr);
  }

  simdjson::dom::parser parser_;
  std::size_t max_depth_;
  bool unsure_ = false;
  std::string* drop_ = nullptr;
};

// Reads a JSON text from a chunked source: the containers on the way to the wanted arrays
// are followed here, and every other value, each element of the wanted arrays included, is
// cut out whole by its brackets and quotes and parsed on its own.
class Scanner {
public:
  Scanner(Utf8Chunks& chunks, std::span<const KeyPath> paths, std::span<const KeyPath> values, const Each& each,
          archive::LongValues& long_values, LongStrings held)
      : chunks_(chunks),
        paths_(paths),
        values_(values),
        each_(each),
        long_values_(long_values),
        held_(held),
        found_(paths.size() + values.size(), false) {}

  // Reads the whole text; an error's text follows "is not valid JSON: ", or the callback's
  // or the reader's error is kept.
  std::optional<std::string> run() {
    skip_space();
    if (at_end_of_text()) {
      fault("it has no value");
      return problem();
    }
    KeyPath path;
    if (!value(path, 0)) return problem();
    skip_space();
    if (!at_end_of_text()) fault("the text goes on after the value");
    return problem();
  }

  const std::vector<bool>& found() const { return found_; }
  std::optional<Error>& failure() { return failure_; }
  // How many wanted elements and values were passed over for a string over `kMaxString`.
  std::size_t skipped() const { return skipped_; }
  // How many for a long string when the import's long values were full.
  std::size_t crowded() const { return crowded_; }

private:
  // How long a string grows before it is given the room to reach the limit.
  static constexpr std::size_t kRoomFrom = 8 * 1024 * 1024;
  // Stands for a key too long to keep: the text is valid UTF-8, so no key read from it is this.
  static constexpr std::string_view kNoKey = "\xFF";

  std::optional<std::string> problem() const { return failure_ ? std::string() : problem_; }

  // Whether the wanted value just cut is passed over, counted as such; a kept one's long
  // strings are taken from what the import's long values may hold.
  bool passed_over() {
    if (!oversized_ && long_bytes_ > 0 && !long_values_.take(long_bytes_)) oversized_ = crowding_ = true;
    if (!oversized_) return false;
    ++(crowding_ ? crowded_ : skipped_);
    return true;
  }

  // Hands the kept value over; long strings the caller writes out count no longer after.
  // The cut bytes and the parser's room for a value with long strings go first, so the value
  // is held once while the caller has it.
  bool hand_over(std::size_t which, nlohmann::json&& element) {
    if (long_bytes_ > 0) {
      std::string().swap(value_);
      parser_.release();
    }
    auto ok = each_(which, std::move(element));
    if (held_ == LongStrings::WrittenOut) long_values_.give_back(long_bytes_);
    if (!ok) {
      failure_ = ok.error();
      return false;
    }
    return true;
  }

  // Makes a byte available at `at_`; false at the end of the text or on a read failure.
  bool fill() {
    while (at_ == chunk_.size()) {
      if (ended_) return false;
      auto more = chunks_.next(chunk_);
      at_ = 0;
      if (!more) {
        failure_ = more.error();
        ended_ = true;
        return false;
      }
      if (!*more) {
        chunk_.clear();
        ended_ = true;
        return false;
      }
    }
    return true;
  }
  bool at_end_of_text() { return !fill(); }
  int peek() { return fill() ? static_cast<unsigned char>(chunk_[at_]) : -1; }

  void skip_space() {
    while (fill()) {
      const char c = chunk_[at_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
      ++at_;
    }
  }

  bool fault(std::string why) {
    if (!problem_ && !failure_) problem_ = std::move(why);
    return false;
  }
  bool expect(char wanted) {
    if (peek() != static_cast<unsigned char>(wanted)) {
      if (failure_) return false;
      return fault(peek() < 0 ? "it ends too early" : fmt::format("expected '{}' where '{}' stands", wanted, char(peek())));
    }
    ++at_;
    return true;
  }

  // Cuts out the value that starts here into `value_`, with its deepest nesting. A value
  // holding a string longer than `kMaxString`, or long strings (`kLongValue`) past what the
  // import's long values may still hold, is read to its end but not kept: `value_` is then
  // empty and `oversized_` set (`crowding_` too in the second case). `long_bytes_` is what
  // its long strings hold.
  bool cut(std::size_t depth) {
    value_.clear();
    oversized_ = false;
    crowding_ = false;
    long_bytes_ = 0;
    const std::uint64_t long_left = long_values_.now();
    std::size_t nesting = 0, deepest = 0, length = 0;
    bool string = false, escaped = false, scalar = false, started = false;
    while (fill()) {
      const std::size_t from = at_;
      bool done = false;
      for (; at_ < chunk_.size(); ++at_) {
        const char c = chunk_[at_];
        if (string) {
          if (escaped) {
            escaped = false;
          } else if (c == '\\') {
            escaped = true;
          } else if (c == '"') {
            string = false;
            if (length >= archive::kLongValue) long_bytes_ += length;
            if (nesting == 0) {
              ++at_;
              done = true;
              break;
            }
            continue;
          } else {
            // The plain bytes after it, up to the next quote or backslash, at once.
            const char* from = chunk_.data() + at_ + 1;
            const std::size_t rest = chunk_.size() - at_ - 1;
            const void* quote = std::memchr(from, '"', rest);
            const void* backslash = std::memchr(from, '\\', quote ? static_cast<const char*>(quote) - from : rest);
            const char* stop = static_cast<const char*>(backslash ? backslash : quote);
            const std::size_t end = stop ? static_cast<std::size_t>(stop - chunk_.data()) : chunk_.size();
            length += end - at_ - 1;
            at_ = end - 1;
          }
          if (++length > kMaxString && !oversized_) {
            oversized_ = true;
            std::string().swap(value_);
          } else if (!oversized_ && length >= archive::kLongValue && long_bytes_ + length > long_left) {
            oversized_ = true;
            crowding_ = true;
            std::string().swap(value_);
          }
          continue;
        }
        if (scalar) {
          if (c == ',' || c == ']' || c == '}' || c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            done = true;
            break;
          }
          continue;
        }
        if (!started) {
          started = true;
          if (c == '"') {
            string = true;
            continue;
          }
          if (c != '[' && c != '{') {
            scalar = true;
            continue;
          }
        }
        if (c == '"') {
          string = true;
          length = 0;
        } else if (c == '[' || c == '{') {
          deepest = std::max(deepest, ++nesting);
          if (depth + deepest > kMaxDepth) return fault(fmt::format("it nests deeper than {} levels", kMaxDepth));
        } else if (c == ']' || c == '}') {
          if (nesting == 0) return fault(fmt::format("'{}' closes nothing", c));
          if (--nesting == 0) {
            ++at_;
            done = true;
            break;
          }
        }
      }
      if (!oversized_) {
        // A long string gets room to reach the limit at once: grown by doubling, the value
        // would be copied into twice its size just before the limit is met.
        const std::size_t piece = at_ - from;
        if (string && length >= kRoomFrom && value_.capacity() < value_.size() + piece)
          value_.reserve(value_.size() + piece + (kMaxString - std::min(length, kMaxString)));
        value_.append(chunk_, from, piece);
      }
      if (done) return true;
    }
    if (failure_) return false;
    if (scalar) return true;  // a number or word at the very end of the text
    return fault("it ends too early");
  }

  // The value that starts here, at `path` below `depth` open containers.
  bool value(KeyPath& path, std::size_t depth) {
    const int c = peek();
    if (c < 0) return failure_ ? false : fault("it ends too early");
    bool on_the_way = false;
    std::optional<std::size_t> wanted;
    std::optional<std::size_t> whole;
    for (std::size_t i = 0; i < paths_.size(); ++i) {
      if (paths_[i] == path) {
        if (c == '[' && !found_[i] && !wanted) wanted = i;
      } else if (paths_[i].size() > path.size() && std::equal(path.begin(), path.end(), paths_[i].begin())) {
        on_the_way = true;
      }
    }
    for (std::size_t i = 0; i < values_.size(); ++i) {
      if (values_[i] == path) {
        if (!found_[paths_.size() + i] && !wanted && !whole) whole = paths_.size() + i;
      } else if (values_[i].size() > path.size() && std::equal(path.begin(), path.end(), values_[i].begin())) {
        on_the_way = true;
      }
    }
    if (depth + 1 > kMaxDepth && (c == '[' || c == '{')) return fault(fmt::format("it nests deeper than {} levels", kMaxDepth));
    if (wanted) {
      found_[*wanted] = true;
      return array(*wanted, depth + 1);
    }
    if (whole) {
      found_[*whole] = true;
      if (!cut(depth)) return false;
      if (passed_over()) return true;
      auto element = parser_.parse(value_, long_bytes_ > 0);
      if (!element) return fault(element.error());
      return hand_over(*whole, std::move(*element));
    }
    if (c == '{' && on_the_way) return object(path, depth + 1);
    if (!cut(depth)) return false;
    if (oversized_) return true;  // nothing of it is wanted
    if (auto why = parser_.check(value_)) return fault(*why);
    return true;
  }

  bool array(std::size_t which, std::size_t depth) {
    ++at_;  // the "["
    skip_space();
    if (peek() == ']') {
      ++at_;
      return true;
    }
    while (true) {
      if (peek() < 0) return failure_ ? false : fault("it ends too early");
      if (!cut(depth)) return false;
      if (!passed_over()) {
        auto element = parser_.parse(value_, long_bytes_ > 0);
        if (!element) return fault(element.error());
        if (!hand_over(which, std::move(*element))) return false;
      }
      skip_space();
      if (peek() == ',') {
        ++at_;
        skip_space();
        continue;
      }
      return expect(']');
    }
  }

  bool object(KeyPath& path, std::size_t depth) {
    ++at_;  // the "{"
    skip_space();
    if (peek() == '}') {
      ++at_;
      return true;
    }
    while (true) {
      if (peek() != '"') return failure_ ? false : fault("expected a key");
      if (!cut(depth)) return false;
      std::string name(kNoKey);  // a key too long to keep names nothing that is wanted
      if (!oversized_) {
        auto key = slow_parse(value_);
        if (!key || !key->is_string()) return fault(key ? "a key is not a string" : key.error());
        name = key->get<std::string>();
      }
      skip_space();
      if (!expect(':')) return false;
      skip_space();
      path.push_back(std::move(name));
      const bool read = value(path, depth);
      path.pop_back();
      if (!read) return false;
      skip_space();
      if (peek() == ',') {
        ++at_;
        skip_space();
        continue;
      }
      return expect('}');
    }
  }

  Utf8Chunks& chunks_;
  std::span<const KeyPath> paths_;
  std::span<const KeyPath> values_;
  const Each& each_;
  archive::LongValues& long_values_;
  LongStrings held_;
  std::vector<bool> found_;
  std::string chunk_;
  std::size_t at_ = 0;
  bool ended_ = false;
  std::string value_;
  bool oversized_ = false;
  bool crowding_ = false;
  std::uint64_t long_bytes_ = 0;
  std::size_t skipped_ = 0;
  std::size_t crowded_ = 0;
  ElementParser parser_;
  std::optional<std::string> problem_;
  std::optional<Error> failure_;
};

Error invalid(std::string_view name, std::string_view why) {
  return error::Import{fmt::format("{} is not valid JSON: {}", name, why)};
}

}  // namespace

Result<std::vector<bool>> read_arrays(archive::Reader& reader, std::string_view name,
                                      std::span<const KeyPath> paths, const Each& each) {
  return read_arrays(reader, name, paths, {}, each);
}

Result<std::vector<bool>> read_arrays(archive::Reader& reader, std::string_view name, std::span<const KeyPath> paths,
                                      std::span<const KeyPath> values, const Each& each, std::size_t* skipped,
                                      archive::LongValues* long_values, std::size_t* crowded, LongStrings held) {
  Utf8Chunks chunks(reader);
  archive::LongValues own;
  Scanner scanner(chunks, paths, values, each, long_values ? *long_values : own, held);
  std::optional<std::string> problem;
  try {
    problem = scanner.run();
  } catch (const std::bad_alloc&) {
    return fail(error::Import{fmt::format("{} is too large to read", name)});
  }
  if (scanner.failure()) return fail(*scanner.failure());
  if (problem) return fail(invalid(name, *problem));
  if (skipped) *skipped = scanner.skipped();
  if (crowded) *crowded = scanner.crowded();
  return scanner.found();
}

Result<std::vector<bool>> read_arrays(archive::Archive& archive, std::string_view entry,
                                      std::span<const KeyPath> paths, const Each& each) {
  return read_arrays(archive, entry, paths, {}, each);
}

namespace {

Result<std::vector<bool>> read_entry(archive::Archive& archive, std::string_view entry, std::span<const KeyPath> paths,
                                     std::span<const KeyPath> values, const Each& each, LongStrings held) {
  std::size_t skipped = 0, crowded = 0;
  auto found = archive.stream(entry, [&](archive::Reader& reader) {
    return read_arrays(reader, entry, paths, values, each, &skipped, &archive.long_values(), &crowded, held);
  });
  if (found && skipped > 0)
    archive.warn(fmt::format("{}: {} item{} held a text of more than {} MB, more than Pemrik reads, so {} skipped",
                             entry, skipped, skipped == 1 ? "" : "s", kMaxString / (1024 * 1024),
                             skipped == 1 ? "it was" : "they were"));
  if (found && crowded > 0) archive.warn(archive::crowded_warning(entry, crowded, false));
  return found;
}

}  // namespace

Result<std::vector<bool>> read_arrays(archive::Archive& archive, std::string_view entry, std::span<const KeyPath> paths,
                                      std::span<const KeyPath> values, const Each& each) {
  return read_entry(archive, entry, paths, values, each, LongStrings::Kept);
}

Result<bool> read_array(archive::Archive& archive, std::string_view entry, const KeyPath& path,
                        const std::function<Status(nlohmann::json&&)>& each, LongStrings held) {
  const KeyPath paths[] = {path};
  auto found = read_entry(archive, entry, paths, {},
                          [&](std::size_t, nlohmann::json&& element) { return each(std::move(element)); }, held);
  if (!found) return fail(found.error());
  return found->front();
}

std::expected<nlohmann::json, std::string> parse(std::string_view text) {
  // simdjson's index of a text takes several times the text; past this size the JSON library
  // reads it alone, so memory stays near what the value itself takes.
  constexpr std::size_t kFastUpTo = 64 * 1024 * 1024;
  if (text.size() > kFastUpTo) return slow_parse(text);
  // simdjson counts the outermost value as one level too; one level fewer keeps it inside the limit.
  ElementParser parser(kMaxDepth - 1);
  return parser.parse(text);
}

}  // namespace pemrik_core::filing::json_stream
