/*
 * Reads the JSON arguments of a tool call against a record's list of fields, and builds the JSON
 * Schema from that same list. read_fields picks a strict or a lenient walk by caller; both test
 * the values with check and return one slot per field, at the field's index. The converters then
 * turn slots into C++ values without testing the kind again, so they rely on that walk having run
 * first. No state is kept between calls, and the slots are valid only while the JSON they were
 * read from lives.
 */
#include "pemrik_core/tools/argument_reader.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cmath>

namespace pemrik_core::tools {
namespace {

using nlohmann::json;

// A field meant for one caller passes when both comparisons agree: Offer::Ask with Caller::Ask
// gives false == false, which is true.
bool offered(const Field& field, Caller caller) {
  return field.offer == Offer::Both || (field.offer == Offer::Mcp) == (caller == Caller::Mcp);
}

// How the JSON reader names what it found.
std::string found(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
    case json::value_t::number_float: {
      const double number = value.get<double>();
      // A whole float keeps its ".0", which fmt's plain form would drop, so 3.0 can't be mistaken
      // for the integer 3 in a refusal. From 1e16 up the plain form is used, which writes an
      // exponent and not a long row of digits.
      if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 1e16)
        return fmt::format("floating point `{:.1f}`", number);
      return fmt::format("floating point `{}`", number);
    }
    case json::value_t::string: return "string " + error::quote(value.get_ref<const std::string&>());
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

// What found_text carries depends on the fault: the value found, the field's name, an unknown key
// or an array's length.
std::unexpected<Error> refuse(error::ArgumentFault fault, std::string found_text, std::string expected = {}) {
  return fail(error::Arguments{fault, std::move(found_text), std::move(expected)});
}

std::unexpected<Error> invalid_type(const json& value, std::string_view expected) {
  return refuse(error::ArgumentFault::InvalidType, found(value), std::string(expected));
}

// Counts bytes, not characters, so a text of accented letters reaches the bound sooner. Exactly
// 4096 bytes still passes.
bool too_long(std::string_view text) { return text.size() > kMaxTextBytes; }

// Checks one present value against its field's kind: the refusal, or none. Ask's reading lets
// any map through as headers and any array as words, whose converters keep what they can; the
// bounds on short texts are MCP's.
std::optional<Error> check(const Field& field, const json& value, Caller caller) {
  // String and Flag don't take null: it goes on to their type test and is refused there as the
  // wrong type.
  const bool optional = field.kind != Kind::String && field.kind != Kind::Flag;
  if (value.is_null() && optional) return std::nullopt;
  // Takes the error out of a refusal, since in this function a filled optional means refused and
  // an empty one means accepted.
  auto refused = [](std::unexpected<Error> refusal) { return std::optional<Error>(std::move(refusal.error())); };
  // A content field escapes the size bounds but not the type test: a text of several megabytes
  // passes, a number in its place is refused.
  const bool bounded = caller == Caller::Mcp && !field.content;
  const auto too_many = [&](std::string_view what) {
    return refused(refuse(error::ArgumentFault::TooMany, std::string(field.name), fmt::format("{} {}", kMaxEntries, what)));
  };
  switch (field.kind) {
    case Kind::String:
    case Kind::OptString:
      if (!value.is_string()) return refused(invalid_type(value, "a string"));
      if (bounded && too_long(value.get_ref<const std::string&>()))
        return refused(refuse(error::ArgumentFault::TooLong, std::string(field.name)));
      return std::nullopt;
    case Kind::Flag:
    case Kind::OptBool:
      if (!value.is_boolean()) return refused(invalid_type(value, "a boolean"));
      return std::nullopt;
    case Kind::OptCount:
      // A whole number built in code rather than parsed is signed even when it is not negative.
      if (value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0))
        return std::nullopt;
      // What reaches this test as an integer is negative: -1 has the right type but the wrong
      // range and gets InvalidValue, while 2.0 or "2" falls through to InvalidType.
      if (value.is_number_integer())
        return refused(refuse(error::ArgumentFault::InvalidValue,
                              fmt::format("integer `{}`", value.get<std::int64_t>()), "usize"));
      return refused(invalid_type(value, "usize"));
    case Kind::OptNumber:
      if (!value.is_number()) return refused(invalid_type(value, "f64"));
      return std::nullopt;
    case Kind::OptHeaders:
      if (!value.is_object()) return refused(invalid_type(value, "a map"));
      // 64 headers pass; 65 are refused before any single one is looked at.
      if (bounded && value.size() > kMaxEntries) return too_many("headers");
      if (caller == Caller::Mcp)
        for (const auto& [name, text] : value.items()) {
          if (!text.is_string()) return refused(invalid_type(text, "a string"));
          if (bounded && (too_long(name) || too_long(text.get_ref<const std::string&>())))
            return refused(refuse(error::ArgumentFault::TooLong, fmt::format("each header of {} and its value", field.name)));
        }
      return std::nullopt;
    case Kind::OptWords:
      if (!value.is_array()) return refused(invalid_type(value, "a sequence"));
      if (bounded && value.size() > kMaxEntries) return too_many("words");
      if (caller == Caller::Mcp)
        for (const auto& word : value) {
          if (!word.is_string()) return refused(invalid_type(word, "a string"));
          if (bounded && too_long(word.get_ref<const std::string&>()))
            return refused(refuse(error::ArgumentFault::TooLong, fmt::format("each word of {}", field.name)));
        }
      return std::nullopt;
    case Kind::OptRecord:
      if (!field.record) return std::nullopt;
      // Just the refusal of the nested read is used and its slots are dropped. The outer slot
      // points at the nested JSON itself, so whoever converts it has to read its fields again.
      // Ask's nested read refuses nothing, so there even a value that is not an object passes.
      if (auto nested = read_fields(value, *field.record, caller); !nested) return nested.error();
      return std::nullopt;
  }
  return std::nullopt;
}

// MCP's reading: every value checked, unknown names refused by a closed record, the String
// fields required, and an array read as the offered fields in order.
Result<Slots> read_strictly(const json& value, const Record& record) {
  // Slots start as null and are filled by field index, so a field that is not offered still holds
  // its place and the indices used by the fill functions don't shift.
  Slots slots(record.fields.size(), nullptr);
  auto take = [&](std::size_t index, const json& item) -> std::optional<Error> {
    if (auto refusal = check(record.fields[index], item, Caller::Mcp)) return refusal;
    // The address is that of the element inside the JSON, not of a copy. A null leaves the slot
    // empty, because converters such as maybe_text would otherwise call get on it and throw.
    if (!item.is_null()) slots[index] = &item;
    return std::nullopt;
  };
  if (value.is_object()) {
    for (const auto& [key, item] : value.items()) {
      std::size_t index = 0;
      // A field that exists but is not offered to MCP is passed over here, so its name counts as
      // unknown.
      while (index < record.fields.size() &&
             (record.fields[index].name != key || !offered(record.fields[index], Caller::Mcp)))
        ++index;
      if (index == record.fields.size()) {
        if (!record.closed) continue;
        std::string expected;
        for (const auto& field : record.fields)
          if (offered(field, Caller::Mcp)) expected += fmt::format("{}`{}`", expected.empty() ? "" : ", ", field.name);
        return refuse(error::ArgumentFault::UnknownField, key, std::move(expected));
      }
      if (auto refusal = take(index, item)) return fail(std::move(*refusal));
    }
    // Runs after the given values were checked, so a call with both a bad value and a missing
    // field reports the bad value. An absent Flag is let through and reads as false.
    for (std::size_t index = 0; index < record.fields.size(); ++index) {
      const Field& field = record.fields[index];
      if (offered(field, Caller::Mcp) && !slots[index] && field.kind == Kind::String && !value.contains(field.name))
        return refuse(error::ArgumentFault::MissingField, std::string(field.name));
    }
    return slots;
  }
  if (value.is_array()) {
    std::size_t fields = 0;
    // Counts the fields offered to MCP, since array positions are given out over those alone: if
    // the second of three fields is Ask's, the second element goes to the third field.
    for (const auto& field : record.fields) fields += offered(field, Caller::Mcp) ? 1 : 0;
    std::size_t position = 0;
    for (std::size_t index = 0; index < record.fields.size(); ++index) {
      if (!offered(record.fields[index], Caller::Mcp)) continue;
      if (position >= value.size()) {
        // No element is left for this field. For CatArgs, ["/a"] is enough because offset and
        // limit have defaults, while [] is refused as length 0 against "struct CatArgs with 3
        // elements".
        if (!record.fields[index].positional_default)
          return refuse(error::ArgumentFault::InvalidLength, std::to_string(value.size()),
                        fmt::format("struct {} with {} element{}", record.name, fields, fields == 1 ? "" : "s"));
        continue;
      }
      if (auto refusal = take(index, value[position])) return fail(std::move(*refusal));
      ++position;
    }
    // Extra elements are refused after those that have a field were checked, so a wrong type among
    // the latter is reported first.
    if (value.size() > fields)
      return refuse(error::ArgumentFault::InvalidLength, std::to_string(value.size()), "fewer elements in array");
    return slots;
  }
  return invalid_type(value, fmt::format("struct {}", record.name));
}

// Ask's reading: the offered fields of an object whose values fit; nothing else.
Slots read_leniently(const json& value, const Record& record) {
  Slots slots(record.fields.size(), nullptr);
  if (!value.is_object()) return slots;
  for (std::size_t index = 0; index < record.fields.size(); ++index) {
    const Field& field = record.fields[index];
    if (!offered(field, Caller::Ask)) continue;
    const auto at = value.find(field.name);
    // Null is tested apart from check, which accepts it for the Opt kinds; a slot holding it would
    // make converters throw. A refusal from check merely drops the field, even a String one, which
    // then reads as an empty text.
    if (at == value.end() || at->is_null() || check(field, *at, Caller::Ask)) continue;
    slots[index] = &*at;
  }
  return slots;
}

json mcp_property(const Field& field) {
  json schema;
  switch (field.kind) {
    case Kind::String: schema = {{"type", "string"}}; break;
    case Kind::OptString: schema = {{"type", {"string", "null"}}}; break;
    case Kind::Flag: schema = {{"type", "boolean"}, {"default", false}}; break;
    case Kind::OptBool: schema = {{"type", {"boolean", "null"}}}; break;
    case Kind::OptCount: schema = {{"type", {"integer", "null"}}, {"format", "uint"}, {"minimum", 0}}; break;
    case Kind::OptNumber: schema = {{"type", {"number", "null"}}, {"format", "double"}}; break;
    case Kind::OptHeaders:
      schema = {{"type", {"object", "null"}}, {"additionalProperties", {{"type", "string"}}}};
      break;
    case Kind::OptWords: schema = {{"type", {"array", "null"}}, {"items", {{"type", "string"}}}}; break;
    case Kind::OptRecord:
      schema = {{"$ref", fmt::format("#/$defs/{}", field.record ? field.record->name : std::string_view())}};
      break;
  }
  const bool optional = field.kind != Kind::String && field.kind != Kind::Flag && field.kind != Kind::OptRecord;
  // A field that a positional call must give gets no null default, though its type still allows
  // null and it stays out of "required".
  if (optional && field.positional_default) schema["default"] = nullptr;
  if (!field.text.empty()) schema["description"] = field.text;
  return schema;
}

json ask_property(const Field& field) {
  // The extra keys are parsed first and the type and description set over them, so the text must
  // be a JSON object: {"minimum":0} on a count becomes {"minimum":0,"type":"integer"}. Text that
  // doesn't parse throws here.
  json schema = field.ask_schema.empty() ? json::object() : json::parse(field.ask_schema);
  switch (field.kind) {
    case Kind::String:
    case Kind::OptString: schema["type"] = "string"; break;
    case Kind::Flag:
    case Kind::OptBool: schema["type"] = "boolean"; break;
    case Kind::OptCount: schema["type"] = "integer"; break;
    case Kind::OptNumber: schema["type"] = "number"; break;
    case Kind::OptHeaders:
      schema["type"] = "object";
      schema["additionalProperties"] = {{"type", "string"}};
      break;
    case Kind::OptWords:
      schema["type"] = "array";
      schema["items"] = {{"type", "string"}};
      break;
    case Kind::OptRecord: schema["type"] = "object"; break;
  }
  const std::string_view description = field.ask_text.value_or(field.text);
  if (!description.empty()) schema["description"] = description;
  return schema;
}

}  // namespace

Result<Slots> read_fields(const json& value, const Record& record, Caller caller) {
  if (caller == Caller::Mcp) return read_strictly(value, record);
  return read_leniently(value, record);
}

// A filled slot must hold a JSON string, which check ensures for String and OptString; get throws
// on another type.
std::string text(const json* value) { return value ? value->get<std::string>() : std::string(); }
std::optional<std::string> maybe_text(const json* value) {
  if (!value) return std::nullopt;
  return value->get<std::string>();
}
bool flag(const json* value) { return value && value->get<bool>(); }
std::optional<bool> maybe_flag(const json* value) {
  if (!value) return std::nullopt;
  return value->get<bool>();
}
std::optional<std::uint64_t> count(const json* value) {
  if (!value) return std::nullopt;
  // check lets through whole numbers from 0 up, so a signed value converts without wrapping.
  return value->get<std::uint64_t>();
}
std::optional<double> number(const json* value) {
  if (!value) return std::nullopt;
  // Integers are taken too: 25 becomes 25.0.
  return value->get<double>();
}
std::optional<HeaderMap> headers(const json* value) {
  if (!value) return std::nullopt;
  HeaderMap map;
  // A value that isn't text gets this far from Ask's reading: {"year": 2024} gives "2024".
  // Replacing invalid UTF-8 matters because dump throws on it in its strict mode.
  for (const auto& [name, item] : value->items())
    map.emplace(name, item.is_string() ? item.get<std::string>() : item.dump(-1, ' ', false, json::error_handler_t::replace));
  return map;
}
std::optional<std::vector<std::string>> words(const json* value) {
  if (!value) return std::nullopt;
  // An array without any text gives an empty list, not nullopt, so given and absent stay distinct:
  // ["a", 3] gives one word, [3] gives none.
  std::vector<std::string> list;
  for (const auto& item : *value)
    if (item.is_string()) list.push_back(item.get<std::string>());
  return list;
}

json input_schema(const Record& record, Caller caller) {
  // Starts as an empty object, so a record with no field for this caller still writes {} and not
  // null.
  json properties = json::object();
  json required = json::array();
  for (const auto& field : record.fields) {
    if (!offered(field, caller)) continue;
    properties[std::string(field.name)] = caller == Caller::Mcp ? mcp_property(field) : ask_property(field);
    if (field.kind == Kind::String) required.push_back(field.name);
  }
  json schema = {{"type", "object"}, {"properties", std::move(properties)}};
  if (!required.empty()) schema["required"] = std::move(required);
  // Written for both callers, although Ask's reader passes over unknown names without refusing
  // them.
  if (record.closed) schema["additionalProperties"] = false;
  return schema;
}

}  // namespace pemrik_core::tools
