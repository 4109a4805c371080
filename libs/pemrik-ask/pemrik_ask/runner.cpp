/*
 * Turns a tool name and JSON arguments chosen by the model into a drive lookup, and gives back
 * text for the model plus the paths found. Control runs from run_step, which announces the call
 * and waits on a pool job, through run_tool, which logs it, to tool, which picks the work by name.
 * There the arguments are read into a record, Ask's limits are applied, the core call runs and its
 * result is rendered, and the first failure along the way ends the call. The job works on its own
 * copies, while the run list is touched on the calling thread.
 */
#include "pemrik_ask/runner.hpp"

#include "pemrik_ask/pool.hpp"

#include "pemrik_core/activity.hpp"
#include "pemrik_core/faces/search.hpp"
#include "pemrik_core/unicode.hpp"
#include "pemrik_core/format.hpp"
#include "pemrik_core/render/details.hpp"
#include "pemrik_core/render/find.hpp"
#include "pemrik_core/render/grep.hpp"
#include "pemrik_core/render/listing.hpp"
#include "pemrik_core/render/read.hpp"
#include "pemrik_core/render/recall.hpp"
#include "pemrik_core/render/tally.hpp"
#include "pemrik_core/photos/search.hpp"
#include "pemrik_core/recall/recall.hpp"
#include "pemrik_core/search/search.hpp"
#include "pemrik_core/tally/tally.hpp"
#include "pemrik_core/tools/cat.hpp"
#include "pemrik_core/tools/find.hpp"
#include "pemrik_core/tools/ls.hpp"
#include "pemrik_core/tools/stat.hpp"
#include "pemrik_core/tools/argument_records.hpp"
#include "pemrik_core/vpath.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace pemrik_ask {
namespace {

using json = nlohmann::json;
template <typename T> using CoreResult = pemrik_core::Result<T>;
using pemrik_core::fail;
namespace core_error = pemrik_core::error;
namespace tools = pemrik_core::tools;

constexpr std::string_view kStopped = "The user stopped the answer.";
constexpr std::string_view kNoApproval = "Changing files needs the user's approval, which isn't available here.";

// The pointer leads into args, so it's good only while args lives and is unchanged. A key that
// holds JSON null still gives a pointer; nullptr means the key is absent or args isn't an object.
const json* arg(const json& args, const char* key) {
  if (!args.is_object()) return nullptr;
  auto at = args.find(key);
  return at == args.end() ? nullptr : &*at;
}

// A value of another kind counts as missing and isn't converted: {"path": 5} gives nothing, not
// "5".
std::optional<std::string> text_arg(const json& args, const char* key) {
  const json* value = arg(args, key);
  return value && value->is_string() ? std::optional(value->get<std::string>()) : std::nullopt;
}

// The string value of an argument for a label: empty when missing or not a string.
std::string label_arg(const json& args, const char* key) { return text_arg(args, key).value_or(""); }

// A text argument that holds more than white space.
std::optional<std::string> non_blank(const std::optional<std::string>& text) {
  // Blank text becomes missing, so callers need one test for both. Other text comes back
  // untrimmed, which is why the photo and saved-name lookups trim it again.
  if (text && pemrik_core::unicode::trim(*text).empty()) return std::nullopt;
  return text;
}

// The model's arguments are read as far as they fit; the archive is the user's switch, never
// the model's.
constexpr auto kAsk = tools::Caller::Ask;

// Ask's own limits (cat, find and grep give less than to AI apps).
constexpr std::uint64_t kCatLines = 200;
constexpr tools::FindDefaults kFindDefaults{.limit = 80, .photos = 10};
constexpr tools::GrepDefaults kGrepDefaults{.lines = 60, .files = 100, .per_file = 6, .width = 300};
constexpr tools::RecallDefaults kRecallDefaults{.max_tokens = 8000, .limit = 100};
constexpr tools::TallyDefaults kTallyDefaults{.limit = 25};

CoreResult<ToolFound> grep_tool(const pemrik_core::Drive& drive, const pemrik_core::Access& access, const json& args,
                                bool include_archive) {
  auto read = tools::read_grep_args(args, kAsk);
  if (!read) return fail(read.error());
  auto options = tools::grep_options(*read, kGrepDefaults);
  if (!options) return fail(options.error());
  // Set after the options are built, so the user's switch replaces whatever the model's arguments
  // led to. The find, tally and recall tools keep the same order.
  options->include_archive = include_archive;
  auto result = pemrik_core::search::grep(drive, access, *options);
  if (!result) return fail(result.error());
  ToolFound found{pemrik_core::render::grep(*result), {}};
  // The paths travel beside the text because run_tool logs them and run_step adds them to the run
  // list; neither reads them out of the rendered text.
  for (const auto& file : pemrik_core::search::result_files(*result)) found.paths.push_back(file.str());
  return found;
}

CoreResult<ToolFound> find_tool(const pemrik_core::Drive& drive, const pemrik_core::Access& access, const json& args,
                                bool include_archive) {
  auto read = tools::read_find_args(args, kAsk);
  if (!read) return fail(read.error());
  auto call = tools::find_call(*read, kFindDefaults);
  if (!call) return fail(call.error());
  call->options.include_archive = include_archive;
  // A non-empty "like" turns the call into a photo ranking. Both kinds of search share
  // call->options, so the archive switch set above holds for either, but "near" is passed on its
  // own to the ranking alone.
  if (!call->like.empty()) {
    auto photos = pemrik_core::photos::find_like(drive, access, call->options, call->like, call->near);
    if (!photos) return fail(photos.error());
    ToolFound found{fmt::format("Photos most like {}, best first:\n{}", core_error::quote(call->like),
                                pemrik_core::render::find(*photos)),
                    {}};
    for (const auto& entry : photos->entries) found.paths.push_back(entry.path.str());
    return found;
  }
  auto result = tools::find(drive, access, call->options);
  if (!result) return fail(result.error());
  // A plain listing reports no paths, so its rows reach the model as text but add nothing to the
  // run list or the activity entry. The photo branch above does report its entries.
  return ToolFound{pemrik_core::render::find(*result), {}};
}

CoreResult<ToolFound> tally_tool(const pemrik_core::Drive& drive, const pemrik_core::Access& access, const json& args,
                                 bool include_archive) {
  auto read = tools::read_tally_args(args, kAsk);
  if (!read) return fail(read.error());
  auto options = tools::tally_options(*read, kTallyDefaults);
  if (!options) return fail(options.error());
  options->include_archive = include_archive;
  auto result = pemrik_core::tally::tally(drive, access, *options);
  if (!result) return fail(result.error());
  ToolFound found{pemrik_core::render::tally(*result), {}};
  // A group adds at most its one example file, and a group without an example adds nothing, so
  // this list can be far shorter than the set of files counted.
  for (const auto& group : result->groups)
    if (group.example) found.paths.push_back(group.example->str());
  return found;
}

CoreResult<ToolFound> recall_tool(const pemrik_core::Drive& drive, const pemrik_core::Access& access, const json& args,
                                  bool include_archive) {
  auto read = tools::read_recall_args(args, kAsk);
  if (!read) return fail(read.error());
  auto options = tools::recall_options(*read, kRecallDefaults);
  if (!options) return fail(options.error());
  options->include_archive = include_archive;
  auto result = pemrik_core::recall::recall(drive, access, *options);
  if (!result) return fail(result.error());
  ToolFound found{pemrik_core::render::recall(*result), {}};
  // One path per hit, in the order of the hits. Nothing is merged here, so a file that appears in
  // two hits is listed twice.
  for (const auto& hit : result->hits) found.paths.push_back(hit.path.str());
  return found;
}

// A photo attached to the question, a drive photo, an image or a saved name: the person's
// photos as the face search's JSON, narrowed by "like" and "limit".
CoreResult<ToolFound> find_person_tool(const pemrik_core::Drive& drive, const pemrik_core::Access& access,
                                       const json& args, bool include_archive,
                                       const std::vector<Attachment>& attachments) {
  namespace faces = pemrik_core::faces;
  auto read = tools::read_find_person_args(args, kAsk);
  if (!read) return fail(read.error());
  const tools::FindPersonArgs& person = *read;
  // A face that was given but yielded no index is refused. Without this check the search would go
  // on as if no face had been chosen, and could answer about somebody else in the picture.
  if (arg(args, "face") && !person.face) return fail(core_error::Config{"choose a face index starting at zero"});
  // Run on the spot so that each way of naming the person can return its own result and share one
  // failure check. The order decides which wins: an attached photo first, then a saved name on its
  // own, then everything else.
  auto result = [&]() -> CoreResult<faces::SearchResult> {
    if (auto photo = non_blank(person.photo)) {
      const std::string_view wanted = pemrik_core::unicode::trim(*photo);
      const Attachment* chosen = nullptr;
      // There's no break, so when two attachments share the wanted name the later one is taken.
      for (const auto& attachment : attachments)
        if (attachment.name == wanted) chosen = &attachment;
      // A name that matches nothing is forgiven when just one photo is attached, since only that
      // one can be meant. With two or more the choice would be a guess, so the call fails with a
      // sentence the model can act on.
      if (!chosen && attachments.size() == 1) chosen = &attachments.front();
      if (!chosen) return fail(core_error::Config{"that photo isn't attached any more: ask the user to attach it again"});
      return faces::find_person(drive, access, chosen->bytes, person.face, include_archive);
    }
    // Taken only when the name comes alone. With an image or a path beside it, the general call
    // below gets all of them together.
    if (auto name = non_blank(person.name); name && !non_blank(person.image) && !non_blank(person.path))
      // The owner's saved faces pick the person; the asking access decides which photos are answered.
      return faces::named(drive, pemrik_core::Access::owner(), access, pemrik_core::unicode::trim(*name), include_archive);
    return faces::tool(drive, access, person.image.value_or(""), person.path.value_or(""), person.face,
                       person.name.value_or(""), include_archive);
  }();
  if (!result) return fail(result.error());
  // Has to come before the JSON and the path list are built, since both are made from the narrowed
  // result.
  auto note = faces::narrow(drive, *result, non_blank(person.like).value_or(""), person.limit);
  if (!note) return fail(note.error());
  json value = faces::to_json(*result);
  // There are two layers here: the check above covers failure, and this one covers a success that
  // has no note, which leaves the key out.
  if (*note) value["note"] = **note;
  ToolFound found;
  // With the replace handler, bytes that aren't UTF-8 are written as U+FFFD; the library's default
  // would throw on them.
  found.text = value.dump(-1, ' ', false, json::error_handler_t::replace);
  for (const auto& match : result->matches) found.paths.push_back(match.path.str());
  if (person.path) found.paths.push_back(*person.path);
  return found;
}

// Names are matched exactly. The archive switch goes to the searching tools; ls, cat and stat work
// on the one path they're given and don't receive it.
CoreResult<ToolFound> tool(const pemrik_core::Drive& drive, const pemrik_core::Access& access, std::string_view name,
                           const json& args, bool include_archive, const std::vector<Attachment>& attachments) {
  if (name == "ls") {
    auto read = tools::read_ls_args(args, kAsk);
    if (!read) return fail(read.error());
    auto path = tools::path_of(read->path);
    if (!path) return fail(path.error());
    auto rows = tools::ls(drive, access, *path, tools::Rows::Printed);
    if (!rows) return fail(rows.error());
    return ToolFound{pemrik_core::render::entries(*path, *rows), {}};
  }
  if (name == "cat") {
    auto read = tools::read_cat_args(args, kAsk);
    if (!read) return fail(read.error());
    auto asked = tools::cat_window(*read, kCatLines);
    if (!asked) return fail(asked.error());
    auto window = tools::cat(drive, access, asked->path, asked->offset, asked->lines);
    if (!window) return fail(window.error());
    // The file read is reported as a path, so it counts among the files of the answer; ls and stat
    // report none.
    return ToolFound{pemrik_core::render::cat(*window, true), {asked->path.str()}};
  }
  if (name == "stat") {
    auto read = tools::read_path_args(args, kAsk);
    if (!read) return fail(read.error());
    auto path = tools::path_of(read->path);
    if (!path) return fail(path.error());
    auto details = tools::stat(drive, access, *path);
    if (!details) return fail(details.error());
    return ToolFound{pemrik_core::render::stat(*details), {}};
  }
  if (name == "grep") return grep_tool(drive, access, args, include_archive);
  if (name == "find") return find_tool(drive, access, args, include_archive);
  if (name == "tally") return tally_tool(drive, access, args, include_archive);
  if (name == "recall") return recall_tool(drive, access, args, include_archive);
  if (name == "find_person") return find_person_tool(drive, access, args, include_archive, attachments);
  // The name comes from the model and may be invented, so an unknown one is an ordinary failure
  // whose message run_step returns as text.
  return fail(core_error::Import{fmt::format("there's no tool called {}", name)});
}

}  // namespace

CoreResult<ToolFound> run_tool(const pemrik_core::Drive& drive, const pemrik_core::Access& access, std::string_view name,
                           const json& args, bool include_archive, const std::vector<Attachment>& attachments) {
  auto entry = pemrik_core::activity::Event::make("pemrik-ask", std::string(name), describe(name, args));
  auto result = tool(drive, access, name, args, include_archive, attachments);
  // Success and failure both end in an entry, one with the paths and the other with the message.
  // The value returned by record is dropped on purpose: a lookup that worked is still answered
  // when its log entry reports a failure.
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
  // Both refusals come before on_event, so a refused call is never announced as a step. Actions
  // are tested first and get the approval message even when the answer has been stopped.
  if (actions::is_action(name)) return {std::string(kNoApproval), true};
  if (pool::stopped(stop)) return {std::string(kStopped), true};
  const std::string label = describe(name, args);
  std::optional<std::string> shown;
  // The event carries a path only if the text parses as a drive path and this access can see it.
  // Otherwise the step is announced without one and the call still runs, leaving the tool to
  // report what's wrong.
  if (auto text = text_arg(args, "path")) {
    auto path = pemrik_core::vpath::parse(*text);
    if (path && access.can_see_in(drive, *path)) shown = path->str();
  }
  // The path is passed as a view of shown, a local of this call, so a sink that wants to keep it
  // must copy the text.
  on_event(conversation::Step{shown ? std::optional<std::string_view>(*shown) : std::nullopt, id, name, label});

  // Everything is captured by value because this function may return on a stop while the job is
  // still running; a reference to args or name could then dangle. The archive switch and the
  // attachments are read in the capture list, so on the calling thread at this moment and not
  // later inside the job.
  auto job = pool::run([drive, access, name = std::string(name), args = json(args),
                        include_archive = current_include_archive(), attachments = current_attachments()] {
    return run_tool(drive, access, name, args, include_archive, attachments);
  });
  // When the stop wins, the job's result is never read and run_list stays as it was.
  if (!pool::finished_before_stop(job, stop)) return {std::string(kStopped), true};
  try {
    // An exception thrown by the tool comes out here, and the two handlers below turn it into
    // error text, so the answer can go on.
    auto result = job.get();
    if (!result) return {result.error().message(), true};
    // Reached only on success and on the calling thread, so jobs never write to run_list
    // themselves.
    run_list.insert(run_list.end(), result->paths.begin(), result->paths.end());
    return {std::move(result->text), false};
  } catch (const std::exception& crash) {
    return {pemrik_core::Error(core_error::Import{fmt::format("tool crashed: {}", crash.what())}).message(), true};
  } catch (...) {
    return {pemrik_core::Error(core_error::Import{"tool crashed: an unknown failure"}).message(), true};
  }
}

// Missing arguments leave a gap in the label and don't cause a failure: ls without a path gives
// "Opened ". A name that matches nothing here becomes its own label.
std::string describe(std::string_view name, const json& args) {
  if (actions::is_action(name)) return actions::describe(name, args);
  if (name == "ls") return "Opened " + label_arg(args, "path");
  // The title keeps labels short: a path ending in "01 Lunch – Bo/message.md" reads "Read Lunch –
  // Bo". ls shows the path as given.
  if (name == "cat") return "Read " + pemrik_title(label_arg(args, "path"));
  if (name == "stat") return "Checked " + pemrik_title(label_arg(args, "path"));
  if (name == "grep") return fmt::format("Searched for \u201c{}\u201d", label_arg(args, "pattern"));
  if (name == "recall") return fmt::format("Recalled \u201c{}\u201d", label_arg(args, "query"));
  // The first filled argument decides, in the order like, name, path, so a find with both like and
  // name mentions only like.
  if (name == "find") {
    if (auto like = label_arg(args, "like"); !like.empty()) return fmt::format("Looked for photos like \u201c{}\u201d", like);
    if (auto found = label_arg(args, "name"); !found.empty()) return fmt::format("Looked for \u201c{}\u201d", found);
    return "Looked in " + label_arg(args, "path");
  }
  if (name == "tally") {
    const std::string by = label_arg(args, "by");
    std::string label = by.empty() ? std::string("Counted") : "Counted by " + by;
    // Grouping by "match" leaves the pattern out of the label. So by "from" with pattern "invoice"
    // gives "Counted by from for “invoice”", while by "match" gives just "Counted by match".
    if (auto pattern = label_arg(args, "pattern"); !pattern.empty() && by != "match")
      label += fmt::format(" for \u201c{}\u201d", pattern);
    return label;
  }
  if (name == "find_person") return "Looked for a person in photos";
  return std::string(name);
}

std::string pemrik_title(std::string_view path) {
  std::vector<std::string_view> pieces;
  // Empty pieces are skipped, so "/a//b/" yields "a" and "b". After the last piece start becomes
  // size + 1, which ends the loop.
  for (std::size_t start = 0; start <= path.size();) {
    const auto slash = path.find('/', start);
    const auto end = slash == std::string_view::npos ? path.size() : slash;
    if (end > start) pieces.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  std::string_view name;
  // With no folder to take a name from, the whole path is used: "/" stays "/", and "/message.md"
  // becomes "/message" once the ending is cut below.
  if (pieces.empty() || (pieces.size() == 1 && pieces.back() == "message.md")) {
    name = path;
  } else if (pieces.back() == "message.md") {
    name = pieces[pieces.size() - 2];
  } else {
    name = pieces.back();
  }
  if (name.size() > 2 && name.ends_with(".md")) name.remove_suffix(3);
  // Only two digits followed by a space count as a day, so "07 Plans" becomes "Plans" while "2024
  // plans" and "7 Plans" stay whole. The size test comes first because name[2] must exist.
  if (name.size() > 2 && name[2] == ' ' && name.find(' ') == 2 && name[0] >= '0' && name[0] <= '9' && name[1] >= '0' &&
      name[1] <= '9')
    return std::string(name.substr(3));
  return std::string(name);
}

// Without a "fallback" block the blocks come back unchanged, as does anything that isn't an array.
// Otherwise thinking, redacted_thinking and tool_use blocks before the last fallback are dropped
// and the rest keep their order: thinking, text, tool_use, fallback, thinking, text becomes text,
// fallback, thinking, text.
json echoable(const json& blocks) {
  if (!blocks.is_array()) return blocks;
  std::optional<std::size_t> fallback;
  // The loop runs to the end so that the last fallback wins; stopping at the first would keep
  // thinking and tool calls that stand between two of them.
  for (std::size_t i = 0; i < blocks.size(); ++i)
    if (blocks[i].is_object() && blocks[i].value("type", json()) == "fallback") fallback = i;
  if (!fallback) return blocks;
  json out = json::array();
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (i < *fallback && blocks[i].is_object()) {
      // A block without a type gives null here, which equals none of the names, so it's kept.
      const json type = blocks[i].value("type", json());
      if (type == "thinking" || type == "redacted_thinking" || type == "tool_use") continue;
    }
    out.push_back(blocks[i]);
  }
  return out;
}

}  // namespace pemrik_ask
