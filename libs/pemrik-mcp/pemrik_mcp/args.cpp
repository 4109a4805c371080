#include "pemrik_mcp/args.hpp"

#include "pemrik_core/error.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <span>
#include <string_view>

namespace pemrik_mcp {

using namespace args;

namespace {

using nlohmann::json;

// How the JSON reader names what it found.
std::string found(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
    case json::value_t::number_float: {
      const double number = value.get<double>();
      if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 1e16)
        return fmt::format("floating point `{:.1f}`", number);
      return fmt::format("floating point `{}`", number);
    }
    case json::value_t::string: return "string " + pemrik_core::error::quote(value.get_ref<const std::string&>());
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

std::string invalid_type(const json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", found(value), expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", length, expected);
}

std::string struct_with(std::string_view record, std::size_t fields) {
  return fmt::format("struct {} with {} element{}", record, fields, fields == 1 ? "" : "s");
}


ArgsRead<AttachedFile> read_attached(const json& value);

// Checks one present value against its field's kind.
std::optional<std::string> check(const Field& field, const json& value) {
  const bool optional = field.kind != Kind::String && field.kind != Kind::Flag;
  if (value.is_null() && optional) return std::nullopt;
  switch (field.kind) {
    case Kind::String:
    case Kind::OptString:
      if (!value.is_string()) return invalid_type(value, "a string");
      return std::nullopt;
    case Kind::Flag:
    case Kind::OptBool:
      if (!value.is_boolean()) return invalid_type(value, "a boolean");
      return std::nullopt;
    case Kind::OptCount:
      // A whole number built in code rather than parsed is signed even when it is not negative.
      if (value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0))
        return std::nullopt;
      if (value.is_number_integer())
        return fmt::format("invalid value: integer `{}`, expected usize", value.get<std::int64_t>());
      return invalid_type(value, "usize");
    case Kind::OptNumber:
      if (!value.is_number()) return invalid_type(value, "f64");
      return std::nullopt;
    case Kind::OptHeaders:
      if (!value.is_object()) return invalid_type(value, "a map");
      for (const auto& [name, text] : value.items())
        if (!text.is_string()) return invalid_type(text, "a string");
      return std::nullopt;
    case Kind::OptWords:
      if (!value.is_array()) return invalid_type(value, "a sequence");
      for (const auto& word : value)
        if (!word.is_string()) return invalid_type(word, "a string");
      return std::nullopt;
    case Kind::OptAttached:
      if (auto attached = read_attached(value); !attached) return attached.error();
      return std::nullopt;
  }
  return std::nullopt;
}

constexpr Field kAttachedFields[] = {
    {"download_url", Kind::String, false},
    {"file_id", Kind::String, false},
    {"mime_type", Kind::OptString},
    {"file_name", Kind::OptString},
};

ArgsRead<AttachedFile> read_attached(const json& value) {
  auto slots = read_fields(value, "AttachedFile", kAttachedFields, true);
  if (!slots) return std::unexpected(slots.error());
  const auto& s = *slots;
  return AttachedFile{text(s[0]), text(s[1]), maybe_text(s[2]), maybe_text(s[3])};
}

}  // namespace

namespace args {

// The present, non-null value of each field (null pointer for absent), or the refusal.
ArgsRead<std::vector<const json*>> read_fields(const json& value, std::string_view record,
                                               std::span<const Field> fields, bool deny_unknown) {
  std::vector<const json*> slots(fields.size(), nullptr);
  auto take = [&](std::size_t index, const json& item) -> std::optional<std::string> {
    if (auto refusal = check(fields[index], item)) return refusal;
    if (!item.is_null()) slots[index] = &item;
    return std::nullopt;
  };
  if (value.is_object()) {
    for (const auto& [key, item] : value.items()) {
      std::size_t index = 0;
      while (index < fields.size() && fields[index].name != key) ++index;
      if (index == fields.size()) {
        if (!deny_unknown) continue;
        std::string expected;
        for (const auto& field : fields) expected += fmt::format("{}`{}`", expected.empty() ? "" : ", ", field.name);
        return std::unexpected(fmt::format("unknown field `{}`, expected one of {}", key, expected));
      }
      if (auto refusal = take(index, item)) return std::unexpected(*refusal);
    }
    for (std::size_t index = 0; index < fields.size(); ++index)
      if (!slots[index] && (fields[index].kind == Kind::String) && !value.contains(fields[index].name))
        return std::unexpected(fmt::format("missing field `{}`", fields[index].name));
    return slots;
  }
  if (value.is_array()) {
    for (std::size_t index = 0; index < fields.size(); ++index) {
      if (index >= value.size()) {
        if (!fields[index].positional_default)
          return std::unexpected(invalid_length(value.size(), struct_with(record, fields.size())));
        continue;
      }
      if (auto refusal = take(index, value[index])) return std::unexpected(*refusal);
    }
    if (value.size() > fields.size())
      return std::unexpected(invalid_length(value.size(), "fewer elements in array"));
    return slots;
  }
  return std::unexpected(invalid_type(value, fmt::format("struct {}", record)));
}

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
  return value->get<std::uint64_t>();
}
std::optional<double> number(const json* value) {
  if (!value) return std::nullopt;
  return value->get<double>();
}
std::optional<HeaderMap> headers(const json* value) {
  if (!value) return std::nullopt;
  HeaderMap map;
  for (const auto& [name, item] : value->items()) map.emplace(name, item.get<std::string>());
  return map;
}
std::optional<std::vector<std::string>> words(const json* value) {
  if (!value) return std::nullopt;
  std::vector<std::string> list;
  for (const auto& item : *value) list.push_back(item.get<std::string>());
  return list;
}

}  // namespace args


ArgsRead<LsArgs> read_ls_args(const json& value) {
  static constexpr Field fields[] = {{"path", Kind::OptString}};
  auto slots = read_fields(value, "LsArgs", fields, false);
  if (!slots) return std::unexpected(slots.error());
  return LsArgs{maybe_text((*slots)[0])};
}

ArgsRead<PathArgs> read_path_args(const json& value) {
  static constexpr Field fields[] = {{"path", Kind::String, false}};
  auto slots = read_fields(value, "PathArgs", fields, false);
  if (!slots) return std::unexpected(slots.error());
  return PathArgs{text((*slots)[0])};
}

ArgsRead<CatArgs> read_cat_args(const json& value) {
  static constexpr Field fields[] = {
      {"path", Kind::String, false}, {"offset", Kind::OptCount}, {"limit", Kind::OptCount}};
  auto slots = read_fields(value, "CatArgs", fields, false);
  if (!slots) return std::unexpected(slots.error());
  const auto& s = *slots;
  return CatArgs{text(s[0]), count(s[1]), count(s[2])};
}

ArgsRead<NoteArgs> read_note_args(const json& value) {
  static constexpr Field fields[] = {
      {"title", Kind::String, false}, {"text", Kind::String, false}, {"folder", Kind::OptString}};
  auto slots = read_fields(value, "NoteArgs", fields, false);
  if (!slots) return std::unexpected(slots.error());
  const auto& s = *slots;
  return NoteArgs{text(s[0]), text(s[1]), maybe_text(s[2])};
}

ArgsRead<FindArgs> read_find_args(const json& value) {
  static constexpr Field fields[] = {
      {"include_archive", Kind::Flag}, {"path", Kind::OptString},   {"name", Kind::OptString},
      {"after", Kind::OptString},      {"before", Kind::OptString}, {"kind", Kind::OptString},
      {"where", Kind::OptHeaders},     {"sort", Kind::OptString},   {"limit", Kind::OptCount},
      {"like", Kind::OptString},       {"near", Kind::OptString},   {"within_km", Kind::OptNumber}};
  auto slots = read_fields(value, "FindArgs", fields, false);
  if (!slots) return std::unexpected(slots.error());
  const auto& s = *slots;
  return FindArgs{flag(s[0]),       maybe_text(s[1]),  maybe_text(s[2]), maybe_text(s[3]),
                  maybe_text(s[4]), maybe_text(s[5]),  headers(s[6]),    maybe_text(s[7]),
                  count(s[8]),      maybe_text(s[9]),  maybe_text(s[10]), number(s[11])};
}

ArgsRead<GrepArgs> read_grep_args(const json& value) {
  static constexpr Field fields[] = {
      {"include_archive", Kind::Flag},   {"pattern", Kind::String, false}, {"path", Kind::OptString},
      {"regex", Kind::OptBool},          {"case_sensitive", Kind::OptBool}, {"glob", Kind::OptString},
      {"all_of", Kind::OptWords},        {"where", Kind::OptHeaders},       {"after", Kind::OptString},
      {"before", Kind::OptString},       {"output", Kind::OptString},       {"sort", Kind::OptString},
      {"context", Kind::OptCount},       {"max_results", Kind::OptCount}};
  auto slots = read_fields(value, "GrepArgs", fields, false);
  if (!slots) return std::unexpected(slots.error());
  const auto& s = *slots;
  return GrepArgs{flag(s[0]),       text(s[1]),       maybe_text(s[2]),  maybe_flag(s[3]),
                  maybe_flag(s[4]), maybe_text(s[5]), words(s[6]),       headers(s[7]),
                  maybe_text(s[8]), maybe_text(s[9]), maybe_text(s[10]), maybe_text(s[11]),
                  count(s[12]),     count(s[13])};
}

ArgsRead<RecallArgs> read_recall_args(const json& value) {
  // Only include_archive has a default of its own; the positional form needs the other six.
  static constexpr Field fields[] = {
      {"query", Kind::String, false},   {"path", Kind::OptString, false},
      {"after", Kind::OptString, false}, {"before", Kind::OptString, false},
      {"max_tokens", Kind::OptCount, false}, {"limit", Kind::OptCount, false},
      {"include_archive", Kind::Flag}};
  auto slots = read_fields(value, "RecallArgs", fields, false);
  if (!slots) return std::unexpected(slots.error());
  const auto& s = *slots;
  return RecallArgs{text(s[0]), maybe_text(s[1]), maybe_text(s[2]), maybe_text(s[3]),
                    count(s[4]), count(s[5]), flag(s[6])};
}

ArgsRead<TallyArgs> read_tally_args(const json& value) {
  static constexpr Field fields[] = {
      {"include_archive", Kind::Flag}, {"path", Kind::OptString},   {"by", Kind::OptString},
      {"count", Kind::OptString},      {"pattern", Kind::OptString}, {"regex", Kind::OptBool},
      {"glob", Kind::OptString},       {"where", Kind::OptHeaders},  {"after", Kind::OptString},
      {"before", Kind::OptString},     {"sum", Kind::OptString},     {"limit", Kind::OptCount}};
  auto slots = read_fields(value, "TallyArgs", fields, false);
  if (!slots) return std::unexpected(slots.error());
  const auto& s = *slots;
  return TallyArgs{flag(s[0]),       maybe_text(s[1]), maybe_text(s[2]), maybe_text(s[3]),
                   maybe_text(s[4]), maybe_flag(s[5]), maybe_text(s[6]), headers(s[7]),
                   maybe_text(s[8]), maybe_text(s[9]), maybe_text(s[10]), count(s[11])};
}

namespace {

// add_file's arguments; `take` moves the content texts out of the arguments instead of
// copying them (the caller owns them), as a file's content may be hundreds of megabytes.
ArgsRead<FileArgs> file_args(const json& value, bool take) {
  static constexpr Field fields[] = {{"name", Kind::String, false},
                                     {"text", Kind::OptString},
                                     {"base64", Kind::OptString},
                                     {"file", Kind::OptAttached},
                                     {"folder", Kind::OptString}};
  auto slots = read_fields(value, "FileArgs", fields, false);
  if (!slots) return std::unexpected(slots.error());
  const auto& s = *slots;
  const auto content = [take](const json* slot) -> std::optional<std::string> {
    if (!slot || !take) return maybe_text(slot);
    return std::move(const_cast<json*>(slot)->get_ref<std::string&>());
  };
  std::optional<AttachedFile> file;
  if (s[3]) file = *read_attached(*s[3]);
  return FileArgs{text(s[0]), content(s[1]), content(s[2]), std::move(file), maybe_text(s[4])};
}

}  // namespace

ArgsRead<FileArgs> read_file_args(const json& value) { return file_args(value, false); }
ArgsRead<FileArgs> take_file_args(json& value) { return file_args(value, true); }

ArgsRead<FindPersonArgs> read_find_person_args(const json& value) {
  static constexpr Field fields[] = {
      {"image", Kind::OptString, false}, {"path", Kind::OptString, false},
      {"face", Kind::OptCount, false},   {"name", Kind::OptString, false},
      {"like", Kind::OptString, false},  {"limit", Kind::OptCount, false},
      {"include_archive", Kind::Flag}};
  auto slots = read_fields(value, "FindPersonArgs", fields, true);
  if (!slots) return std::unexpected(slots.error());
  const auto& s = *slots;
  return FindPersonArgs{maybe_text(s[0]), maybe_text(s[1]), count(s[2]), maybe_text(s[3]),
                        maybe_text(s[4]), count(s[5]), flag(s[6])};
}

}  // namespace pemrik_mcp
