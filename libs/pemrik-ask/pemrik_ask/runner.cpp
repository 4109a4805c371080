#include "pemrik_ask/runner.hpp"

#include "pemrik_ask/pool.hpp"

#include "pemrik_core/activity.hpp"
#include "pemrik_core/faces/search.hpp"
#include "pemrik_core/unicode.hpp"
#include "pemrik_core/format.hpp"
#include "pemrik_core/format/details.hpp"
#include "pemrik_core/format/find.hpp"
#include "pemrik_core/format/grep.hpp"
#include "pemrik_core/format/listing.hpp"
#include "pemrik_core/format/read.hpp"
#include "pemrik_core/format/recall.hpp"
#include "pemrik_core/format/tally.hpp"
#include "pemrik_core/photo_info.hpp"
#include "pemrik_core/photos/search.hpp"
#include "pemrik_core/recall/recall.hpp"
#include "pemrik_core/search/search.hpp"
#include "pemrik_core/tally/tally.hpp"
#include "pemrik_core/tools/cat.hpp"
#include "pemrik_core/tools/filter.hpp"
#include "pemrik_core/tools/find.hpp"
#include "pemrik_core/tools/ls.hpp"
#include "pemrik_core/tools/stat.hpp"
#include "pemrik_core/vpath.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace pemrik_ask {
namespace {

using json = nlohmann::json;
template <typename T> using CoreResult = pemrik_core::Result<T>;
using pemrik_core::VPath;
using pemrik_core::fail;
namespace core_error = pemrik_core::error;

constexpr std::string_view kStopped = "The user stopped the answer.";
constexpr std::string_view kNoApproval = "Changing files needs the user's approval, which isn't available here.";
constexpr std::uint64_t kCatLines = 200;

const json* arg(const json& args, const char* key) {
  if (!args.is_object()) return nullptr;
  auto at = args.find(key);
  return at == args.end() ? nullptr : &*at;
}

std::optional<std::string> text_arg(const json& args, const char* key) {
  const json* value = arg(args, key);
  return value && value->is_string() ? std::optional(value->get<std::string>()) : std::nullopt;
}

std::optional<std::string> non_blank(const json& args, const char* key) {
  auto value = text_arg(args, key);
  if (value && pemrik_core::unicode::trim(*value).empty()) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> count_arg(const json& args, const char* key) {
  const json* value = arg(args, key);
  if (!value) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) return value->get<std::uint64_t>();
  return std::nullopt;
}

bool flag_arg(const json& args, const char* key) {
  const json* value = arg(args, key);
  return value && value->is_boolean() && value->get<bool>();
}

// The string value of an argument for a label: empty when missing or not a string.
std::string label_arg(const json& args, const char* key) { return text_arg(args, key).value_or(""); }

CoreResult<VPath> path_arg(const json& args) { return pemrik_core::vpath::parse(text_arg(args, "path").value_or("/")); }

CoreResult<ToolFound> grep_tool(const pemrik_core::Drive& drive, const pemrik_core::Access& access, const json& args,
                            bool include_archive) {
  namespace search = pemrik_core::search;
  namespace walk = pemrik_core::walk;
  search::GrepOptions options;
  options.pattern = text_arg(args, "pattern").value_or("");
  auto path = path_arg(args);
  if (!path) return fail(path.error());
  options.path = *path;
  options.regex = flag_arg(args, "regex");
  options.glob = text_arg(args, "glob");
  if (const json* all = arg(args, "all_of"); all && all->is_array())
    for (const auto& word : *all)
      if (word.is_string()) options.all_of.push_back(word.get<std::string>());
  auto files = filter(args);
  if (!files) return fail(files.error());
  options.filter = std::move(*files);
  auto output = search::parse_grep_output(text_arg(args, "output").value_or(""));
  if (!output) return fail(output.error());
  options.output = *output;
  auto sort = pemrik_core::walk::parse_sort(text_arg(args, "sort").value_or(""));
  if (!sort) return fail(sort.error());
  options.sort = *sort;
  options.context = count_arg(args, "context").value_or(0);
  options.max_results = options.output == search::GrepOutput::Lines ? 60 : 100;
  options.per_file = 6;
  options.width = 300;
  options.include_archive = include_archive;
  auto result = search::grep(drive, access, options);
  if (!result) return fail(result.error());
  ToolFound found{pemrik_core::format::grep(*result), {}};
  for (const auto& file : search::result_files(*result)) found.paths.push_back(file.str());
  return found;
}

CoreResult<ToolFound> find_tool(const pemrik_core::Drive& drive, const pemrik_core::Access& access, const json& args,
                            bool include_archive) {
  namespace tools = pemrik_core::tools;
  auto files = filter(args);
  if (!files) return fail(files.error());
  tools::FindOptions options;
  auto path = path_arg(args);
  if (!path) return fail(path.error());
  options.path = *path;
  options.headers = std::move(files->headers);
  options.after = files->after;
  options.before = files->before;
  options.name = text_arg(args, "name");
  auto sort = pemrik_core::walk::parse_sort(text_arg(args, "sort").value_or(""));
  if (!sort) return fail(sort.error());
  options.sort = *sort;
  options.include_archive = include_archive;
  options.limit = 80;
  if (auto like = non_blank(args, "like")) {
    options.limit = 10;
    std::optional<pemrik_core::Near> near;
    if (auto place = non_blank(args, "near")) {
      const json* km = arg(args, "within_km");
      auto parsed = pemrik_core::Near::parse(*place, km && km->is_number() ? std::optional(km->get<double>()) : std::nullopt);
      if (!parsed) return fail(core_error::Config{parsed.error()});
      near = *parsed;
    }
    auto photos = pemrik_core::photos::find_like(drive, access, options, *like, near);
    if (!photos) return fail(photos.error());
    ToolFound found{fmt::format("Photos most like {}, best first:\n{}", core_error::quote(*like), pemrik_core::format::find(*photos)), {}};
    for (const auto& entry : photos->entries) found.paths.push_back(entry.path.str());
    return found;
  }
  auto result = tools::find(drive, access, options);
  if (!result) return fail(result.error());
  return ToolFound{pemrik_core::format::find(*result), {}};
}

CoreResult<ToolFound> tally_tool(const pemrik_core::Drive& drive, const pemrik_core::Access& access, const json& args,
                             bool include_archive) {
  namespace tally = pemrik_core::tally;
  tally::TallyOptions options;
  auto path = path_arg(args);
  if (!path) return fail(path.error());
  options.path = *path;
  options.glob = text_arg(args, "glob");
  options.pattern = text_arg(args, "pattern");
  options.regex = flag_arg(args, "regex");
  auto files = filter(args);
  if (!files) return fail(files.error());
  options.filter = std::move(*files);
  if (auto by = non_blank(args, "by")) {
    auto grouping = tally::GroupBy::parse(*by);
    if (!grouping) return fail(grouping.error());
    options.by = *grouping;
  }
  if (auto unit = non_blank(args, "count")) {
    auto parsed = tally::parse_unit(*unit);
    if (!parsed) return fail(parsed.error());
    options.count = *parsed;
  }
  options.sum = text_arg(args, "sum");
  options.limit = count_arg(args, "limit").value_or(25);
  options.include_archive = include_archive;
  auto result = tally::tally(drive, access, options);
  if (!result) return fail(result.error());
  ToolFound found{pemrik_core::format::tally(*result), {}};
  for (const auto& group : result->groups)
    if (group.example) found.paths.push_back(group.example->str());
  return found;
}

CoreResult<ToolFound> recall_tool(const pemrik_core::Drive& drive, const pemrik_core::Access& access, const json& args,
                              bool include_archive) {
  namespace recall = pemrik_core::recall;
  auto span = filter(args);
  if (!span) return fail(span.error());
  recall::RecallOptions options;
  options.query = text_arg(args, "query").value_or("");
  auto path = path_arg(args);
  if (!path) return fail(path.error());
  options.path = *path;
  options.max_tokens = count_arg(args, "max_tokens").value_or(8000);
  options.limit = count_arg(args, "limit").value_or(100);
  options.after = span->after;
  options.before = span->before;
  options.include_archive = include_archive;
  auto result = recall::recall(drive, access, options);
  if (!result) return fail(result.error());
  ToolFound found{pemrik_core::format::recall(*result), {}};
  for (const auto& hit : result->hits) found.paths.push_back(hit.path.str());
  return found;
}

// A photo attached to the question, a drive photo, an image or a saved name: the person's
// photos as the face search's JSON, narrowed by "like" and "limit".
CoreResult<ToolFound> find_person_tool(const pemrik_core::Drive& drive, const pemrik_core::Access& access,
                                       const json& args, bool include_archive,
                                       const std::vector<Attachment>& attachments) {
  namespace faces = pemrik_core::faces;
  if (arg(args, "face") && !count_arg(args, "face"))
    return fail(core_error::Config{"choose a face index starting at zero"});
  const std::optional<std::uint64_t> face = count_arg(args, "face");
  auto result = [&]() -> CoreResult<faces::SearchResult> {
    if (auto photo = non_blank(args, "photo")) {
      const std::string_view wanted = pemrik_core::unicode::trim(*photo);
      const Attachment* chosen = nullptr;
      for (const auto& attachment : attachments)
        if (attachment.name == wanted) chosen = &attachment;
      if (!chosen && attachments.size() == 1) chosen = &attachments.front();
      if (!chosen) return fail(core_error::Config{"that photo isn't attached any more: ask the user to attach it again"});
      return faces::find_person(drive, access, chosen->bytes, face, include_archive);
    }
    if (auto name = non_blank(args, "name"); name && !non_blank(args, "image") && !non_blank(args, "path"))
      // The owner's saved faces pick the person; the asking access decides which photos are answered.
      return faces::named(drive, pemrik_core::Access::owner(), access, pemrik_core::unicode::trim(*name), include_archive);
    return faces::tool(drive, access, text_arg(args, "image").value_or(""), text_arg(args, "path").value_or(""), face,
                       text_arg(args, "name").value_or(""), include_archive);
  }();
  if (!result) return fail(result.error());
  auto note = faces::narrow(drive, *result, non_blank(args, "like").value_or(""), count_arg(args, "limit"));
  if (!note) return fail(note.error());
  json value = faces::to_json(*result);
  if (*note) value["note"] = **note;
  ToolFound found;
  found.text = value.dump(-1, ' ', false, json::error_handler_t::replace);
  for (const auto& match : result->matches) found.paths.push_back(match.path.str());
  if (auto path = text_arg(args, "path")) found.paths.push_back(*path);
  return found;
}

CoreResult<ToolFound> tool(const pemrik_core::Drive& drive, const pemrik_core::Access& access, std::string_view name,
                       const json& args, bool include_archive, const std::vector<Attachment>& attachments) {
  namespace tools = pemrik_core::tools;
  if (name == "ls") {
    auto path = path_arg(args);
    if (!path) return fail(path.error());
    auto rows = tools::ls(drive, access, *path);
    if (!rows) return fail(rows.error());
    return ToolFound{pemrik_core::format::entries(*path, *rows), {}};
  }
  if (name == "cat") {
    auto path = path_arg(args);
    if (!path) return fail(path.error());
    auto window = tools::cat(drive, access, *path, count_arg(args, "offset").value_or(1), kCatLines);
    if (!window) return fail(window.error());
    return ToolFound{pemrik_core::format::cat(*window, true), {path->str()}};
  }
  if (name == "stat") {
    auto path = path_arg(args);
    if (!path) return fail(path.error());
    auto details = tools::stat(drive, access, *path);
    if (!details) return fail(details.error());
    return ToolFound{pemrik_core::format::stat(*details), {}};
  }
  if (name == "grep") return grep_tool(drive, access, args, include_archive);
  if (name == "find") return find_tool(drive, access, args, include_archive);
  if (name == "tally") return tally_tool(drive, access, args, include_archive);
  if (name == "recall") return recall_tool(drive, access, args, include_archive);
  if (name == "find_person") return find_person_tool(drive, access, args, include_archive, attachments);
  return fail(core_error::Import{fmt::format("there's no tool called {}", name)});
}

}  // namespace

CoreResult<ToolFound> run_tool(const pemrik_core::Drive& drive, const pemrik_core::Access& access, std::string_view name,
                           const json& args, bool include_archive, const std::vector<Attachment>& attachments) {
  auto entry = pemrik_core::activity::Event::make("pemrik-ask", std::string(name), describe(name, args));
  auto result = tool(drive, access, name, args, include_archive, attachments);
  if (result) {
    entry.paths = result->paths;
  } else {
    entry.error = result.error().message();
  }
  (void)pemrik_core::activity::record(drive, std::move(entry));
  return result;
}

ToolOutcome run_step(std::string_view id, std::string_view name, const json& args, const pemrik_core::Drive& drive,
                     const pemrik_core::Access& access, const conversation::EventSink& on_event,
                     std::vector<std::string>& run_list, const std::atomic<bool>& stop) {
  if (actions::is_action(name)) return {std::string(kNoApproval), true};
  if (pool::stopped(stop)) return {std::string(kStopped), true};
  const std::string label = describe(name, args);
  std::optional<std::string> shown;
  if (auto text = text_arg(args, "path")) {
    auto path = pemrik_core::vpath::parse(*text);
    if (path && access.can_see_in(drive, *path)) shown = path->str();
  }
  on_event(conversation::Step{shown ? std::optional<std::string_view>(*shown) : std::nullopt, id, name, label});

  auto job = pool::run([drive, access, name = std::string(name), args = json(args),
                        include_archive = current_include_archive(), attachments = current_attachments()] {
    return run_tool(drive, access, name, args, include_archive, attachments);
  });
  if (!pool::finished_before_stop(job, stop)) return {std::string(kStopped), true};
  try {
    auto result = job.get();
    if (!result) return {result.error().message(), true};
    run_list.insert(run_list.end(), result->paths.begin(), result->paths.end());
    return {std::move(result->text), false};
  } catch (const std::exception& crash) {
    return {pemrik_core::Error(core_error::Import{fmt::format("tool crashed: {}", crash.what())}).message(), true};
  } catch (...) {
    return {pemrik_core::Error(core_error::Import{"tool crashed: an unknown failure"}).message(), true};
  }
}

pemrik_core::Result<pemrik_core::walk::FileFilter> filter(const json& args) {
  std::optional<pemrik_core::tools::HeaderMap> where;
  if (const json* conditions = arg(args, "where"); conditions && conditions->is_object()) {
    where.emplace();
    for (const auto& [key, value] : conditions->items())
      where->emplace(key, value.is_string() ? value.get<std::string>()
                                            : value.dump(-1, ' ', false, json::error_handler_t::replace));
  }
  return pemrik_core::tools::filter(where, text_arg(args, "after"), text_arg(args, "before"));
}

std::string describe(std::string_view name, const json& args) {
  if (actions::is_action(name)) return actions::describe(name, args);
  if (name == "ls") return "Opened " + label_arg(args, "path");
  if (name == "cat") return "Read " + pemrik_title(label_arg(args, "path"));
  if (name == "stat") return "Checked " + pemrik_title(label_arg(args, "path"));
  if (name == "grep") return fmt::format("Searched for \u201c{}\u201d", label_arg(args, "pattern"));
  if (name == "recall") return fmt::format("Recalled \u201c{}\u201d", label_arg(args, "query"));
  if (name == "find") {
    if (auto like = label_arg(args, "like"); !like.empty()) return fmt::format("Looked for photos like \u201c{}\u201d", like);
    if (auto found = label_arg(args, "name"); !found.empty()) return fmt::format("Looked for \u201c{}\u201d", found);
    return "Looked in " + label_arg(args, "path");
  }
  if (name == "tally") {
    const std::string by = label_arg(args, "by");
    std::string label = by.empty() ? std::string("Counted") : "Counted by " + by;
    if (auto pattern = label_arg(args, "pattern"); !pattern.empty() && by != "match")
      label += fmt::format(" for \u201c{}\u201d", pattern);
    return label;
  }
  if (name == "find_person") return "Looked for a person in photos";
  return std::string(name);
}

std::string pemrik_title(std::string_view path) {
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0; start <= path.size();) {
    const auto slash = path.find('/', start);
    const auto end = slash == std::string_view::npos ? path.size() : slash;
    if (end > start) pieces.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  std::string_view name;
  if (pieces.empty() || (pieces.size() == 1 && pieces.back() == "message.md")) {
    name = path;
  } else if (pieces.back() == "message.md") {
    name = pieces[pieces.size() - 2];
  } else {
    name = pieces.back();
  }
  if (name.size() > 2 && name.ends_with(".md")) name.remove_suffix(3);
  if (name.size() > 2 && name[2] == ' ' && name.find(' ') == 2 && name[0] >= '0' && name[0] <= '9' && name[1] >= '0' &&
      name[1] <= '9')
    return std::string(name.substr(3));
  return std::string(name);
}

json echoable(const json& blocks) {
  if (!blocks.is_array()) return blocks;
  std::optional<std::size_t> fallback;
  for (std::size_t i = 0; i < blocks.size(); ++i)
    if (blocks[i].is_object() && blocks[i].value("type", json()) == "fallback") fallback = i;
  if (!fallback) return blocks;
  json out = json::array();
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (i < *fallback && blocks[i].is_object()) {
      const json type = blocks[i].value("type", json());
      if (type == "thinking" || type == "redacted_thinking" || type == "tool_use") continue;
    }
    out.push_back(blocks[i]);
  }
  return out;
}

}  // namespace pemrik_ask
