// The arguments of the AI-facing drive tools (ls, stat and get_original, cat, find, grep,
// recall, tally, find_person), defined once for the MCP server and the Ask agent: each tool's
// record, its list of fields with both callers' descriptions (`argument_reader.hpp` reads and
// describes it), and the making of the core's options from the record, with each caller's own
// defaults. Only tool files include this header.
#pragma once

#include "pemrik_core/error.hpp"
#include "pemrik_core/photo_info.hpp"
#include "pemrik_core/recall/recall.hpp"
#include "pemrik_core/search/search.hpp"
#include "pemrik_core/tally/tally.hpp"
#include "pemrik_core/tools/argument_reader.hpp"
#include "pemrik_core/tools/find.hpp"
#include "pemrik_core/vpath.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pemrik_core::tools {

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

// Arguments of person search: a photo (as base64, a drive path, or for Ask one the user
// attached) or a saved name, narrowed by a description and a count.
struct FindPersonArgs {
  std::optional<std::string> image{};
  std::optional<std::string> path{};
  std::optional<std::uint64_t> face{};
  std::optional<std::string> name{};
  std::optional<std::string> like{};
  std::optional<std::uint64_t> limit{};
  bool include_archive = false;
  std::optional<std::string> photo{};
};

// The fields of each record.
const Record& ls_arguments();
const Record& path_arguments();
const Record& cat_arguments();
const Record& find_arguments();
const Record& grep_arguments();
const Record& recall_arguments();
const Record& tally_arguments();
const Record& find_person_arguments();

// Each record read from a call's arguments (see `read_fields`).
Result<LsArgs> read_ls_args(const nlohmann::json& value, Caller caller);
Result<PathArgs> read_path_args(const nlohmann::json& value, Caller caller);
Result<CatArgs> read_cat_args(const nlohmann::json& value, Caller caller);
Result<FindArgs> read_find_args(const nlohmann::json& value, Caller caller);
Result<GrepArgs> read_grep_args(const nlohmann::json& value, Caller caller);
Result<RecallArgs> read_recall_args(const nlohmann::json& value, Caller caller);
Result<TallyArgs> read_tally_args(const nlohmann::json& value, Caller caller);
Result<FindPersonArgs> read_find_person_args(const nlohmann::json& value, Caller caller);

// A drive path argument; absent is the top of the drive.
Result<VPath> path_of(const std::optional<std::string>& path);

// A window of a file's numbered lines.
struct CatWindow {
  VPath path;
  std::uint64_t offset = 1;
  std::uint64_t lines = 0;  // 0: the reader's own default
};
Result<CatWindow> cat_window(const CatArgs& args, std::uint64_t lines);

// A find, with the photo search's description (trimmed; empty for a plain find) and place.
struct FindCall {
  FindOptions options;
  std::string like;
  std::optional<Near> near;
};
struct FindDefaults {
  std::uint64_t limit = 200;
  std::uint64_t photos = 10;  // with a description
};
Result<FindCall> find_call(const FindArgs& args, const FindDefaults& defaults);

struct GrepDefaults {
  std::uint64_t lines = 100;  // matching lines shown
  std::uint64_t files = 100;  // matching files listed
  std::uint64_t per_file = 10;
  std::uint64_t width = 300;
};
// A max_results argument is held to 1–1000.
Result<search::GrepOptions> grep_options(const GrepArgs& args, const GrepDefaults& defaults);

struct RecallDefaults {
  std::uint64_t max_tokens = 8000;
  std::uint64_t limit = 100;
};
Result<recall::RecallOptions> recall_options(const RecallArgs& args, const RecallDefaults& defaults);

struct TallyDefaults {
  std::uint64_t limit = 25;
};
Result<tally::TallyOptions> tally_options(const TallyArgs& args, const TallyDefaults& defaults);

// Whether an argument is absent or only white space.
bool blank(const std::optional<std::string>& text);

}  // namespace pemrik_core::tools
