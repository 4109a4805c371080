// Argument records of the AI-facing tools, each one list of fields read by both callers: the
// reader that takes a call's JSON arguments into the record's fields, and the JSON Schema of
// them. The MCP server's tools and the Ask agent's read tools use it (only tool files include
// this header); `argument_records.hpp` holds the drive tools' records.
#pragma once

#include "pemrik_core/error.hpp"
#include "pemrik_core/tools/filter.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_core::tools {

// Who the arguments come from, which decides how they are read and how their schema is written.
// Mcp: AI apps over MCP and the plain JSON interface, read strictly as the JSON reader does (an
// object, or an array of the fields in order; a value of the wrong kind is refused in the
// reader's words, "missing field `path`"), with schemas that allow null for an absent value.
// Ask: the Ask agent's model, whose arguments are read as far as they fit (a value of the wrong
// kind counts as absent and nothing is refused), with plain schemas.
enum class Caller : std::uint8_t { Mcp, Ask };

// The JSON kinds a field takes. "Opt" kinds take null as absent; Flag is a plain boolean that
// is false when absent but refuses null; OptRecord is a nested record (`Field::record`).
enum class Kind : std::uint8_t { String, OptString, Flag, OptBool, OptCount, OptNumber, OptHeaders, OptWords, OptRecord };

// Which callers a field is offered to: read from their arguments and listed in their schemas.
enum class Offer : std::uint8_t { Both, Mcp, Ask };

struct Record;

struct Field {
  std::string_view name;
  Kind kind;
  // Its description for AI apps over MCP.
  std::string_view text = {};
  // Its description for the Ask model: absent for the MCP one, empty for none.
  std::optional<std::string_view> ask_text = std::nullopt;
  // Further schema keys the Ask model sees, as a JSON object text ({"enum": [...]}).
  std::string_view ask_schema = {};
  Offer offer = Offer::Both;
  // In MCP's positional form, whether a missing trailing element takes the default (and so
  // whether MCP's schema names a default); a field without one makes a short array fail.
  bool positional_default = true;
  const Record* record = nullptr;  // the nested record of an OptRecord field
  // The text of a note or a file, bounded only by the message; every other text is short.
  bool content = false;
};

// From AI apps over MCP, a short text (a path, a pattern, a glob, a name, a header) holds at
// most what a drive path may, and a list or map at most a few dozen of them, so that one
// argument cannot make the work hold gigabytes (a 60 MB glob took 2 GB).
inline constexpr std::size_t kMaxTextBytes = 4096;
inline constexpr std::size_t kMaxEntries = 64;

struct Record {
  std::string_view name;  // names the record in MCP's refusals ("struct CatArgs")
  std::span<const Field> fields;
  // No arguments beyond the fields: MCP refuses unknown names, the Ask schema says so.
  bool closed = false;
};

// The present, non-null value of each field of the record, in field order (null for absent or
// not offered to the caller), or MCP's refusal: an object is read by field name, an array as
// the fields in order. The values point into `value`.
using Slots = std::vector<const nlohmann::json*>;
Result<Slots> read_fields(const nlohmann::json& value, const Record& record, Caller caller);

// The record read from the arguments, its fields' values made into it by `fill(slots)`.
template <typename Fill>
auto read_record(const nlohmann::json& value, const Record& record, Caller caller, Fill fill)
    -> Result<decltype(fill(Slots{}))> {
  auto slots = read_fields(value, record, caller);
  if (!slots) return fail(slots.error());
  return fill(*slots);
}

// A field's value in its record's form; absent (null) gives the empty form. A header whose
// value is not text gives its JSON text, and a list keeps only its texts (what Ask's reading
// lets through).
std::string text(const nlohmann::json* value);
std::optional<std::string> maybe_text(const nlohmann::json* value);
bool flag(const nlohmann::json* value);
std::optional<bool> maybe_flag(const nlohmann::json* value);
std::optional<std::uint64_t> count(const nlohmann::json* value);
std::optional<double> number(const nlohmann::json* value);
std::optional<HeaderMap> headers(const nlohmann::json* value);
std::optional<std::vector<std::string>> words(const nlohmann::json* value);

// The JSON Schema of the record's arguments as the caller reads it, keys sorted:
// {"type": "object", "properties", "required" (the String fields, if any), and for a closed
// record "additionalProperties": false}. A nested record is a "$ref" to
// "#/$defs/<record name>", whose definition the caller adds.
nlohmann::json input_schema(const Record& record, Caller caller);

}  // namespace pemrik_core::tools
