/*
 * Turns the text of a Gmail answer into JSON and then into records, giving a reason in words when
 * a record does not fit. `parse_reply` feeds the library's SAX events to `Builder`;
 * `parse_raw_reply` first cuts the long "raw" string out with `plain_raw` and its scanners and
 * passes the shorter text to the same `parse_reply`. A member named twice is only noted while
 * building; the refusal comes later, when `read_record` meets the note. `read_record` walks one
 * table per record type for both the object and the array form, so a table's order is part of the
 * format.
 */
#include "pemrik_sync/gmail/records.hpp"

#include "pemrik_core/filing/json_stream.hpp"

#include <fmt/format.h>

#include <cstring>
#include <functional>

namespace pemrik_sync::gmail {
namespace {

using nlohmann::json;

// Builds the value as nlohmann's own DOM reader does, noting repeated members.
// Answers nest no deeper than the files the importers read; a deeper one is refused before
// it is built.
constexpr std::size_t kDeepest = pemrik_core::filing::json_stream::kMaxDepth;

// `stack_` holds the containers still open, innermost last. Its pointers stay valid because a new
// value goes only into the innermost container: an array that grows, and may move its elements,
// has none of them open at that time.
class Builder : public nlohmann::json_sax<json> {
public:
  explicit Builder(json& root) : root_(root) {}

  bool null() override { return put(nullptr); }
  bool boolean(bool v) override { return put(v); }
  bool number_integer(number_integer_t v) override { return put(v); }
  bool number_unsigned(number_unsigned_t v) override { return put(v); }
  bool number_float(number_float_t v, const string_t&) override { return put(v); }
  bool string(string_t& v) override { return put(v); }
  bool binary(binary_t& v) override { return put(json::binary(v)); }
  bool start_object(std::size_t) override {
    // The containers already open are counted, the outermost included, so the one that would make
    // `kDeepest` + 1 is refused. Giving false ends the parse, and `parse_reply` then gives
    // nothing.
    if (stack_.size() >= kDeepest) return false;
    json* made = open(json::object());
    stack_.push_back(made);
    return true;
  }
  bool key(string_t& name) override {
    json& object = *stack_.back();
    // Runs before the second value arrives, so `contains` sees the first one.
    // `{"id":"a","id":"b"}` ends with id "b" and the note "id". A further repeated name leaves the
    // first note as it is.
    if (object.contains(name) && !object.contains(kRepeatedMember)) object[std::string(kRepeatedMember)] = name;
    // One key is enough for all levels: the value that follows takes its slot in `open` before a
    // nested object can overwrite `key_`.
    key_ = name;
    return true;
  }
  bool end_object() override {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    if (stack_.size() >= kDeepest) return false;
    json* made = open(json::array());
    stack_.push_back(made);
    return true;
  }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }
  // Giving false makes `sax_parse` return false instead of throwing, so damaged text takes the
  // ordinary way out of `parse_reply`.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
  // Puts a value where the reader stands: as the root when nothing is open, at the end of an open
  // array, or under the last key of an open object. The pointer given back is what the start
  // events push, so that later values land inside the new container.
  json* open(json value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    json& slot = parent[key_];
    // Assigning replaces an earlier value of the same name, which is how the later of two repeated
    // members wins.
    slot = std::move(value);
    return &slot;
  }
  bool put(json value) {
    open(std::move(value));
    return true;
  }

  json& root_;
  std::vector<json*> stack_;
  std::string key_;
};

// Words for the reasons `invalid` builds. A boolean is shown with its value, but a string only by
// its kind, so text from a message does not get into a reason.
std::string type_name(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case json::value_t::string:
      return "string";
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    case json::value_t::number_float:
      return "floating point";
    case json::value_t::number_unsigned:
    case json::value_t::number_integer:
      return "integer";
    default:
      return "value";
  }
}

std::string invalid(const json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", type_name(value), expected);
}

// One member of a record: its name, whether it must be present, and how it is read into the
// record (giving the reason when the value does not fit).
template <typename T>
struct Member {
  std::string_view name;
  bool required;
  // Nothing means success here and a string means refusal, the reverse of the usual optional
  // result.
  std::function<std::optional<std::string>(T&, const json&)> read;
};

template <typename T>
std::optional<std::string> text_into(std::string T::*slot, T& record, const json& value) {
  // Being optional in the table covers only an absent member. One that is present as null is
  // refused here, for instance `"threadId": null` with "invalid type: null, expected a string".
  if (!value.is_string()) return invalid(value, "a string");
  record.*slot = value.get<std::string>();
  return std::nullopt;
}

template <typename T>
std::optional<std::string> list_into(std::vector<std::string> T::*slot, T& record, const json& value) {
  if (!value.is_array()) return invalid(value, "a sequence");
  // Collected apart from the record, so a wrong element halfway leaves the record's list as it
  // was.
  std::vector<std::string> out;
  for (const auto& element : value) {
    if (!element.is_string()) return invalid(element, "a string");
    out.push_back(element.get<std::string>());
  }
  record.*slot = std::move(out);
  return std::nullopt;
}

// Reads a record from an object (members in any order, others skipped) or from an array of
// its members' values in table order.
template <typename T>
Reading<T> read_record(const json& value, std::string_view record_name, const std::vector<Member<T>>& members) {
  Reading<T> out;
  T record{};
  if (value.is_object()) {
    // Only a noted name that is in the table refuses the record; a member the record does not read
    // may be repeated. This comes before the members are read, so the duplicate is the reason
    // given even when a value is wrong too.
    if (auto repeated = value.find(kRepeatedMember); repeated != value.end() && repeated->is_string()) {
      for (const auto& m : members) {
        if (m.name == repeated->get<std::string>()) {
          out.why = fmt::format("duplicate field `{}`", m.name);
          return out;
        }
      }
    }
    // The table's order, not the text's, decides which reason is given: a raw message lacking both
    // "id" and "raw" is reported for `id`.
    for (const auto& m : members) {
      auto found = value.find(m.name);
      if (found == value.end()) {
        if (m.required) {
          out.why = fmt::format("missing field `{}`", m.name);
          return out;
        }
        continue;
      }
      if (auto why = m.read(record, *found)) {
        out.why = std::move(*why);
        return out;
      }
    }
  } else if (value.is_array()) {
    // Positions stand for members, so a value beyond the table has no meaning. Three values for a
    // `Label` give "invalid length 3, expected fewer elements in array".
    if (value.size() > members.size()) {
      out.why = fmt::format("invalid length {}, expected fewer elements in array", value.size());
      return out;
    }
    for (std::size_t i = 0; i < members.size(); ++i) {
      // A short array is fine while only optional members are left out: `["m1"]` reads as a
      // `MessageRef` without labels, but `["x"]` fails as a `Label`, whose second member is
      // required.
      if (i >= value.size()) {
        if (members[i].required) {
          out.why = fmt::format("invalid length {}, expected struct {} with {} elements", value.size(), record_name,
                                members.size());
          return out;
        }
        continue;
      }
      if (auto why = members[i].read(record, value[i])) {
        out.why = std::move(*why);
        return out;
      }
    }
  } else {
    out.why = invalid(value, fmt::format("struct {}", record_name));
    return out;
  }
  // The value is set only once every member has been read, so a caller can test `value` alone; a
  // refused record leaves it empty and `why` filled.
  out.value = std::move(record);
  return out;
}

const std::vector<Member<Label>>& label_members() {
  // Built at the first call and only read afterwards. The language makes that first building safe
  // when several threads arrive at once.
  static const std::vector<Member<Label>> members = {
      {"id", true, [](Label& r, const json& v) { return text_into(&Label::id, r, v); }},
      {"name", true, [](Label& r, const json& v) { return text_into(&Label::name, r, v); }},
  };
  return members;
}

const std::vector<Member<MessageRef>>& ref_members() {
  static const std::vector<Member<MessageRef>> members = {
      {"id", true, [](MessageRef& r, const json& v) { return text_into(&MessageRef::id, r, v); }},
      {"labelIds", false, [](MessageRef& r, const json& v) { return list_into(&MessageRef::labelIds, r, v); }},
  };
  return members;
}

const std::vector<Member<RawMessage>>& raw_members() {
  // Reordering these entries changes how an array is read. As "raw" is required and comes last, an
  // array form must give all five values.
  static const std::vector<Member<RawMessage>> members = {
      {"id", true, [](RawMessage& r, const json& v) { return text_into(&RawMessage::id, r, v); }},
      {"threadId", false, [](RawMessage& r, const json& v) { return text_into(&RawMessage::threadId, r, v); }},
      {"labelIds", false, [](RawMessage& r, const json& v) { return list_into(&RawMessage::labelIds, r, v); }},
      {"internalDate", false,
       [](RawMessage& r, const json& v) -> std::optional<std::string> {
         // Null counts as no date, unlike in the other members. In the array form this is the one
         // way to leave the date out, since its place must be filled to reach "raw".
         if (v.is_null()) return std::nullopt;
         if (!v.is_string()) return invalid(v, "a string");
         r.internalDate = v.get<std::string>();
         return std::nullopt;
       }},
      {"raw", true, [](RawMessage& r, const json& v) { return text_into(&RawMessage::raw, r, v); }},
  };
  return members;
}

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// May leave `at` at the end of the text, so callers compare it with the size before they look at a
// character.
void skip_space(std::string_view text, std::size_t& at) {
  while (at < text.size() && space(text[at])) ++at;
}

// The end of the string starting at `at` (its opening quote), past its closing quote; none
// when it does not end. `plain` says whether it held no escape.
std::optional<std::size_t> string_end(std::string_view text, std::size_t at, bool& plain) {
  plain = true;
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  for (const char* from = begin + at + 1; from < end;) {
    const auto* quote = static_cast<const char*>(std::memchr(from, '"', static_cast<std::size_t>(end - from)));
    if (!quote) return std::nullopt;
    // Only the stretch before the quote is searched. A backslash there lies before the quote, so
    // stepping two past it cannot go beyond the end of the text.
    const auto* escape = static_cast<const char*>(std::memchr(from, '\\', static_cast<std::size_t>(quote - from)));
    if (!escape) return static_cast<std::size_t>(quote - begin) + 1;
    plain = false;
    from = escape + 2;  // past the escaped character, which may be a quote
  }
  return std::nullopt;
}

// Whether every byte is printable ASCII, the one test of the whole run (no early way out, so
// the loop runs at the machine's width).
bool printable(std::string_view text) {
  unsigned bad = 0;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    // A quote or a backslash would pass this test; `plain_raw` calls it only after `string_end`
    // has ruled both out.
    bad |= static_cast<unsigned>(b < 0x20) | static_cast<unsigned>(b > 0x7e);
  }
  return bad == 0;
}

// The end of the value starting at `at` as far as the brackets and strings go (JSON reading
// judges the rest); none when it does not end.
std::optional<std::size_t> value_end(std::string_view text, std::size_t at) {
  std::size_t depth = 0;
  for (std::size_t i = at; i < text.size();) {
    const char c = text[i];
    // Strings are skipped whole, so brackets and commas inside them do not count.
    if (c == '"') {
      bool plain = true;
      auto end = string_end(text, i, plain);
      if (!end) return std::nullopt;
      i = *end;
    } else if (c == '{' || c == '[') {
      ++depth;
      ++i;
    } else if (c == '}' || c == ']') {
      // This bracket closes the object around the value, as in `12}`, and is left for the caller
      // to see.
      if (depth == 0) return i;
      --depth;
      ++i;
    } else if (c == ',' && depth == 0) {
      return i;
    } else {
      ++i;
    }
    // A string or a bracketed value ends with its own last character. Numbers and words such as
    // `true` have none and end at the comma or bracket after them.
    if (depth == 0 && i > at && (text[i - 1] == '"' || text[i - 1] == '}' || text[i - 1] == ']')) return i;
  }
  return std::nullopt;
}

// Where the top-level "raw" member's string value lies, quotes included, when the text is an
// object that names it once, unescaped, with a value of printable ASCII and no escape.
std::optional<std::pair<std::size_t, std::size_t>> plain_raw(std::string_view text) {
  std::size_t at = 0;
  skip_space(text, at);
  if (at >= text.size() || text[at] != '{') return std::nullopt;
  ++at;
  std::optional<std::pair<std::size_t, std::size_t>> found;
  for (;;) {
    skip_space(text, at);
    if (at >= text.size() || text[at] != '"') return found;  // `}` or damage: the reading tells
    bool plain = true;
    const auto key_end = string_end(text, at, plain);
    if (!key_end || !plain) return std::nullopt;
    const std::string_view key = text.substr(at + 1, *key_end - at - 2);
    at = *key_end;
    skip_space(text, at);
    if (at >= text.size() || text[at] != ':') return std::nullopt;
    ++at;
    skip_space(text, at);
    if (key == "raw") {
      // A second "raw" must reach the full reading to be noted as repeated, and a value of another
      // type to be refused with its reason.
      if (found || at >= text.size() || text[at] != '"') return std::nullopt;  // read whole
      const auto end = string_end(text, at, plain);
      if (!end || !plain) return std::nullopt;
      if (!printable(text.substr(at + 1, *end - at - 2))) return std::nullopt;
      found = std::pair{at, *end};
      at = *end;
    } else {
      const auto end = value_end(text, at);
      if (!end) return std::nullopt;
      at = *end;
    }
    skip_space(text, at);
    if (at >= text.size()) return std::nullopt;
    // Text after this bracket is not looked at here; it stays in what `parse_reply` reads, which
    // refuses it.
    if (text[at] == '}') return found;
    if (text[at] != ',') return std::nullopt;
    ++at;
  }
}

}  // namespace

std::optional<json> parse_raw_reply(std::string_view text) {
  const auto span = plain_raw(text);
  if (!span) return parse_reply(text);
  std::string rest;
  // In `{"id":"a","raw":"QUJD"}` the span is 16 to 22, so 23 - 6 + 2 = 19 bytes remain with two
  // quotes in the value's place, and the text put back is the 4 characters from 17.
  rest.reserve(text.size() - (span->second - span->first) + 2);
  rest.append(text.substr(0, span->first)).append("\"\"").append(text.substr(span->second));
  auto value = parse_reply(rest);
  // Damage outside the "raw" text shows up here just as in a full reading and is passed on
  // unchanged.
  if (!value || !value->is_object()) return value;
  (*value)["raw"] = std::string(text.substr(span->first + 1, span->second - span->first - 2));
  return value;
}

std::optional<json> parse_reply(std::string_view text) {
  json root;
  Builder builder(root);
  try {
    // The reader takes the whole text by default, so a second value after the first makes this
    // fail. What was built until then is dropped with `root`.
    if (!json::sax_parse(text, &builder)) return std::nullopt;
  } catch (const json::exception&) {
    return std::nullopt;
  }
  return root;
}

Reading<Label> read_label(const json& value) { return read_record(value, "Label", label_members()); }
Reading<MessageRef> read_message_ref(const json& value) { return read_record(value, "MessageRef", ref_members()); }
Reading<RawMessage> read_raw_message(const json& value) { return read_record(value, "RawMessage", raw_members()); }

std::optional<std::vector<Label>> read_label_list(const json& reply) {
  if (!reply.is_object()) return std::nullopt;
  auto list = reply.find("labels");
  if (list == reply.end() || !list->is_array()) return std::nullopt;
  std::vector<Label> out;
  for (const auto& element : *list) {
    auto read = read_label(element);
    // All or nothing: the reason in `why` is dropped, and the caller does not get a shorter list
    // that looks complete.
    if (!read.value) return std::nullopt;
    out.push_back(std::move(*read.value));
  }
  return out;
}

std::optional<std::string> string_member(const json& value, std::string_view name) {
  if (!value.is_object()) return std::nullopt;
  auto found = value.find(name);
  if (found == value.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::vector<std::string> page_ids(const json& page) {
  std::vector<std::string> out;
  if (!page.is_object()) return out;
  auto messages = page.find("messages");
  // A page without "messages" gives an empty list, the same as a page with no usable ids; the
  // caller cannot tell them apart from the result.
  if (messages == page.end() || !messages->is_array()) return out;
  for (const auto& element : *messages) {
    if (auto id = string_member(element, "id")) out.push_back(std::move(*id));
  }
  return out;
}

}  // namespace pemrik_sync::gmail
