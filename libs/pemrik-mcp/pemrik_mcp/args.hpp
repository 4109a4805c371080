// The argument records of the MCP tools and the reader that fills them from a call's JSON
// arguments. AI apps send these over MCP (always an object) and over the plain JSON interface
// (an object, or an array of the fields in order); a refusal is the JSON reader's own words,
// such as "missing field `path`", which the server sends back as invalid parameters.
#pragma once

#include "pemrik_core/tools/filter.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_mcp {

// Arguments of `ls`.
struct LsArgs {
  std::optional<std::string> path;
};

// Arguments of `stat` and `get_original`.
struct PathArgs {
  std::string path;
};

// Arguments of `cat`.
struct CatArgs {
  std::string path;
  std::optional<std::uint64_t> offset;
  std::optional<std::uint64_t> limit;
};

// Arguments of `add_note`.
struct NoteArgs {
  std::string title;
  std::string text;
  std::optional<std::string> folder;
};

using pemrik_core::tools::HeaderMap;

// Arguments of `find`.
struct FindArgs {
  bool include_archive = false;
  std::optional<std::string> path;
  std::optional<std::string> name;
  std::optional<std::string> after;
  std::optional<std::string> before;
  std::optional<std::string> kind;
  std::optional<HeaderMap> where;
  std::optional<std::string> sort;
  std::optional<std::uint64_t> limit;
  std::optional<std::string> like;
  std::optional<std::string> near;
  std::optional<double> within_km;
};

// Arguments of `grep`.
struct GrepArgs {
  bool include_archive = false;
  std::string pattern;
  std::optional<std::string> path;
  std::optional<bool> regex;
  std::optional<bool> case_sensitive;
  std::optional<std::string> glob;
  std::optional<std::vector<std::string>> all_of;
  std::optional<HeaderMap> where;
  std::optional<std::string> after;
  std::optional<std::string> before;
  std::optional<std::string> output;
  std::optional<std::string> sort;
  std::optional<std::uint64_t> context;
  std::optional<std::uint64_t> max_results;
};

// Arguments of `recall`.
struct RecallArgs {
  std::string query;
  std::optional<std::string> path;
  std::optional<std::string> after;
  std::optional<std::string> before;
  std::optional<std::uint64_t> max_tokens;
  std::optional<std::uint64_t> limit;
  bool include_archive = false;
};

// Arguments of `tally`.
struct TallyArgs {
  bool include_archive = false;
  std::optional<std::string> path;
  std::optional<std::string> by;
  std::optional<std::string> count;
  std::optional<std::string> pattern;
  std::optional<bool> regex;
  std::optional<std::string> glob;
  std::optional<HeaderMap> where;
  std::optional<std::string> after;
  std::optional<std::string> before;
  std::optional<std::string> sum;
  std::optional<std::uint64_t> limit;
};

// A file the user attached in a chat, as the app host hands it over: a short-lived link.
struct AttachedFile {
  std::string download_url;
  std::string file_id;
  std::optional<std::string> mime_type;
  std::optional<std::string> file_name;
};

// Arguments of `add_file`.
struct FileArgs {
  std::string name;
  std::optional<std::string> text;
  std::optional<std::string> base64;
  std::optional<AttachedFile> file;
  std::optional<std::string> folder;
};

// Arguments of person search (plain JSON interface only).
struct FindPersonArgs {
  std::optional<std::string> image{};
  std::optional<std::string> path{};
  std::optional<std::uint64_t> face{};
  std::optional<std::string> name{};
  std::optional<std::string> like{};
  std::optional<std::uint64_t> limit{};
  bool include_archive = false;
};

// A record read from arguments, or the reader's refusal.
template <typename T> using ArgsRead = std::expected<T, std::string>;

// The reading of a record of arguments, for the readers of every tool: each field's JSON kind,
// and the field values in record order, checked against their kinds.
namespace args {

// The JSON kinds a field takes. "Opt" kinds take null as absent; Flag is a plain boolean
// that is false when absent but refuses null.
enum class Kind { String, OptString, Flag, OptBool, OptCount, OptNumber, OptHeaders, OptWords, OptAttached };

struct Field {
  std::string_view name;
  Kind kind;
  // In the positional form, whether a missing trailing element takes the default; a field
  // without one makes a short array fail.
  bool positional_default = true;
};

// The present, non-null value of each field (null for absent), or the JSON reader's refusal.
// An object is read by field name (unknown names refused with `deny_unknown`), an array as
// the fields in order; `record` names the record in refusals ("struct LsArgs").
ArgsRead<std::vector<const nlohmann::json*>> read_fields(const nlohmann::json& value, std::string_view record,
                                                         std::span<const Field> fields, bool deny_unknown);

// A field's value in its record's form; absent (null) gives the empty form.
std::string text(const nlohmann::json* value);
std::optional<std::string> maybe_text(const nlohmann::json* value);
bool flag(const nlohmann::json* value);
std::optional<bool> maybe_flag(const nlohmann::json* value);
std::optional<std::uint64_t> count(const nlohmann::json* value);
std::optional<double> number(const nlohmann::json* value);
std::optional<HeaderMap> headers(const nlohmann::json* value);
std::optional<std::vector<std::string>> words(const nlohmann::json* value);

}  // namespace args

ArgsRead<LsArgs> read_ls_args(const nlohmann::json& value);
ArgsRead<PathArgs> read_path_args(const nlohmann::json& value);
ArgsRead<CatArgs> read_cat_args(const nlohmann::json& value);
ArgsRead<NoteArgs> read_note_args(const nlohmann::json& value);
ArgsRead<FindArgs> read_find_args(const nlohmann::json& value);
ArgsRead<GrepArgs> read_grep_args(const nlohmann::json& value);
ArgsRead<RecallArgs> read_recall_args(const nlohmann::json& value);
ArgsRead<TallyArgs> read_tally_args(const nlohmann::json& value);
ArgsRead<FileArgs> read_file_args(const nlohmann::json& value);
// The same, moving the content out of the arguments rather than copying it.
ArgsRead<FileArgs> take_file_args(nlohmann::json& value);
ArgsRead<FindPersonArgs> read_find_person_args(const nlohmann::json& value);

}  // namespace pemrik_mcp
