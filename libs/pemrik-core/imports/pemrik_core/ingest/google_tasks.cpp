/*
 * Turns task-list JSON into one document per list, with checkbox lines nested by parent. `import`
 * takes the file names from `task_files` and gathers the lists before it writes anything; then
 * each list gets a path from `keep::ItemFiles` and a body from `list_doc`. That body comes from
 * items read by `task_from_json`, grouped under their parents and printed by the recursive
 * `task_lines`. The path record is saved last, so an error on a list returns before it.
 */
#include "pemrik_core/ingest/google_tasks.hpp"

#include "pemrik_core/calendar.hpp"
#include "pemrik_core/filing/places.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/filing/writers.hpp"
#include "pemrik_core/ingest/keep.hpp"
#include "pemrik_core/ingest/read/dates.hpp"
#include "pemrik_core/ingest/read/hosts.hpp"
#include "pemrik_core/ingest/read/json_fields.hpp"
#include "pemrik_core/ingest/takeout.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

namespace pemrik_core::ingest::google_tasks {

namespace {

using json = nlohmann::json;
using json_fields::member;
using json_fields::text_at;

// Depth counts from 0, so nine levels are printed; subtasks of a task at depth 8 are left out,
// though still counted in the front matter.
constexpr std::size_t kMaxDepth = 8;

std::string text_or_empty(const json& object, std::string_view key) {
  const auto* text = text_at(object, key);
  return text ? *text : std::string();
}

std::optional<std::int64_t> seconds_of(std::string_view text) {
  const auto at = dates::rfc3339(unicode::trim(text));
  if (!at) return std::nullopt;
  return std::chrono::floor<std::chrono::seconds>(*at).time_since_epoch().count();
}

std::string day_text(int year, unsigned month, unsigned day) {
  return fmt::format("{} {} {}", day, calendar::month_name(month), year);
}

// The prefix covers both "tasks#tasks" and "tasks#taskList". A list known by its kind may lack
// `items`; `list_doc` then writes "No tasks." Without such a kind, a title and an items array are
// required.
bool is_list(const json& element) {
  if (!element.is_object()) return false;
  if (const auto* kind = text_at(element, "kind"); kind && kind->starts_with("tasks#task")) return true;
  const auto* items = member(element, "items");
  return element.contains("title") && items && items->is_array();
}

std::string list_title(const json& list) {
  auto title = filing::doc::one_line(text_or_empty(list, "title"));
  return title.empty() ? "Tasks" : title;
}

}  // namespace

// Goes from sure to loose: files named tasks.json anywhere, then JSON in the folders known to hold
// tasks. `listed` keeps a file that fits both from being imported twice.
std::vector<std::string> task_files(filing::archive::Archive& archive) {
  std::vector<std::string> out;
  std::set<std::string> listed;
  for (const auto& entry : archive.entries())
    if (!takeout::hidden(entry.name) && filing::archive::file_name(unicode::lower(entry.name)) == "tasks.json" &&
        listed.insert(entry.name).second)
      out.push_back(entry.name);
  const auto list = takeout::folders(archive);
  for (const auto name : takeout::entries_in(archive, list, takeout::Holds::Tasks))
    if (unicode::lower(name).ends_with(".json") && listed.insert(std::string(name)).second) out.emplace_back(name);
  // In a Takeout, taking every JSON file would draw in other products, so there the result stays
  // empty and `import` fails with its message.
  if (out.empty() && !takeout::looks_like_takeout(archive))
    for (const auto& entry : archive.entries())
      if (!takeout::hidden(entry.name) && unicode::lower(entry.name).ends_with(".json")) out.push_back(entry.name);
  return out;
}

std::optional<Task> task_from_json(const json& value) {
  if (!value.is_object()) return std::nullopt;
  if (const auto* deleted = member(value, "deleted"); deleted && deleted->is_boolean() && deleted->get<bool>())
    return std::nullopt;
  Task task;
  task.title = filing::doc::one_line(text_or_empty(value, "title"));
  task.notes = std::string(unicode::trim(text_or_empty(value, "notes")));
  // Has to come before the "(untitled task)" title is set, or no task would ever count as empty.
  if (task.title.empty() && task.notes.empty()) return std::nullopt;
  if (const auto* links = member(value, "links"); links && links->is_array())
    for (const auto& link : *links) {
      const auto* address = text_at(link, "link");
      if (address == nullptr) continue;
      auto label = filing::doc::one_line(text_or_empty(link, "description"));
      task.links.emplace_back(label.empty() ? "link" : label, *address);
    }
  if (const auto* info = member(value, "assignment_info"))
    if (const auto* address = text_at(*info, "link")) {
      const auto surface = text_or_empty(*info, "surface_type");
      task.links.emplace_back(surface == "SPACE"      ? "assigned in Google Chat"
                              : surface == "DOCUMENT" ? "assigned in a Google Doc"
                                                      : "assigned to you",
                              *address);
    }
  task.id = std::string(unicode::trim(text_or_empty(value, "id")));
  const std::string parent_field = text_or_empty(value, "parent");
  if (const auto parent = unicode::trim(parent_field); !parent.empty()) task.parent = std::string(parent);
  if (task.title.empty()) task.title = "(untitled task)";
  task.done = unicode::trim(text_or_empty(value, "status")) == "completed";
  if (const auto* due = text_at(value, "due")) {
    if (const auto at = dates::rfc3339(unicode::trim(*due))) {
      using namespace std::chrono;
      const auto day = floor<days>(*at);
      // Exact midnight UTC is read as a day without a time and kept: "2024-03-05T00:00:00Z" stays
      // 5 March, where a local time west of UTC would give 4 March. Any other time is turned into
      // its local day.
      if (*at == day) task.due = year_month_day(day);
      else if (const auto local = calendar::local_time(floor<seconds>(*at).time_since_epoch().count()))
        task.due = year_month_day(year(local->year), month(local->month), std::chrono::day(local->day));
    }
  }
  if (const auto* completed = text_at(value, "completed")) task.completed = seconds_of(*completed);
  return task;
}

void task_lines(const Task& task, const std::map<std::string, std::vector<const Task*>>& children, std::size_t depth,
                std::string& out) {
  // At depth 1 the checkbox starts after 2 spaces and note lines after 4, which keeps notes inside
  // their Markdown list item.
  const std::string indent(2 * depth, ' ');
  out += indent + "- [" + (task.done ? "x" : " ") + "] " + task.title;
  if (task.due)
    out += " · due " + day_text(static_cast<int>(task.due->year()), static_cast<unsigned>(task.due->month()),
                                static_cast<unsigned>(task.due->day()));
  if (task.completed && task.done)
    if (const auto local = calendar::local_time(*task.completed)) out += " · done " + day_text(local->year, local->month, local->day);
  for (const auto& [label, address] : task.links) out += " · " + filing::doc::link(label, address);
  out += '\n';
  for (const auto line : unicode::split_lines(task.notes)) {
    // Only the end is trimmed, so the indentation of later note lines stays; blank lines are
    // dropped.
    auto kept = std::string_view(line);
    while (!kept.empty() && std::string_view(" \t\r\f\v").find(kept.back()) != std::string_view::npos)
      kept.remove_suffix(1);
    if (unicode::trim(kept).empty()) continue;
    out += indent + "  " + std::string(kept) + '\n';
  }
  if (depth >= kMaxDepth) return;
  if (const auto below = children.find(task.id); below != children.end() && !task.id.empty())
    for (const auto* child : below->second) task_lines(*child, children, depth + 1, out);
}

filing::doc::Doc list_doc(const json& list, std::string_view title) {
  std::vector<const json*> items;
  if (const auto* array = member(list, "items"); array && array->is_array())
    for (const auto& item : *array) items.push_back(&item);
  // Sorted only if every item has a position, as the projection reads it unchecked; otherwise file
  // order stands. Positions compare as text, so "10" comes before "9".
  if (std::ranges::all_of(items, [](const json* item) { return text_at(*item, "position") != nullptr; }))
    std::ranges::stable_sort(items, {}, [](const json* item) { return *text_at(*item, "position"); });
  // Filled completely before `by_id` and `children` take addresses, because growth would move the
  // tasks.
  std::vector<Task> tasks;
  for (const auto* item : items)
    if (auto task = task_from_json(*item)) tasks.push_back(std::move(*task));

  std::map<std::string, const Task*> by_id;
  for (const auto& task : tasks)
    if (!task.id.empty()) by_id.try_emplace(task.id, &task);
  // Null also when the parent is not among the tasks, for example because it was deleted, so its
  // subtasks move to the top instead of vanishing.
  const auto parent_of = [&](const Task& task) -> const Task* {
    if (!task.parent || *task.parent == task.id) return nullptr;
    const auto found = by_id.find(*task.parent);
    return found == by_id.end() ? nullptr : found->second;
  };
  // A task whose parents lead back to it would be shown nowhere: it is listed at the top.
  const auto in_cycle = [&](const Task& task) {
    // The step limit ends a walk that enters a loop without the task in it: if C points to A, and
    // A and B to each other, C never comes round again. C then nests under A, while A and B are
    // both listed at the top. Ids are compared too, because `by_id` holds only the first task of a
    // repeated id.
    const Task* at = parent_of(task);
    for (std::size_t steps = 0; at != nullptr && steps <= tasks.size(); ++steps) {
      if (at == &task || at->id == task.id) return true;
      at = parent_of(*at);
    }
    return false;
  };
  std::map<std::string, std::vector<const Task*>> children;
  std::vector<const Task*> open, done;
  std::size_t open_count = 0, done_count = 0;
  for (const auto& task : tasks) {
    ++(task.done ? done_count : open_count);
    // The topmost task's state picks the section: an open task with two done subtasks puts all
    // three under "To do", while the counts read 1 and 2.
    if (const auto* parent = parent_of(task); parent != nullptr && !in_cycle(task)) {
      children[parent->id].push_back(&task);
      continue;
    }
    (task.done ? done : open).push_back(&task);
  }
  filing::doc::Doc document;
  if (!open.empty()) {
    document.body += "## To do\n\n";
    for (const auto* task : open) task_lines(*task, children, 0, document.body);
    document.body += '\n';
  }
  if (!done.empty()) {
    document.body += "## Done\n\n";
    for (const auto* task : done) task_lines(*task, children, 0, document.body);
    document.body += '\n';
  }
  if (tasks.empty()) document.body = "No tasks.\n";
  document.front = {{"service", "Google Tasks"}, {"list", std::string(title)}, {"to_do", open_count}, {"done", done_count}};
  document.title = std::string(title);
  return document;
}

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& picked, const filing::Target& target) {
  std::vector<json> lists;
  for (const auto& name : task_files(picked)) {
    auto value = picked.read_json(name);
    if (!value) continue;
    if (const auto* kind = text_at(*value, "kind"); kind && *kind == "tasks#taskLists") {
      if (const auto* items = member(*value, "items"); items && items->is_array())
        for (const auto& list : *items) lists.push_back(list);
      continue;
    }
    const json* candidates = value->is_array() ? &*value : member(*value, "items");
    if (candidates == nullptr || !candidates->is_array() || candidates->empty()) continue;
    // One element that is no list rules out the whole file, which keeps unrelated JSON from the
    // loose search out.
    if (!std::ranges::all_of(*candidates, is_list)) continue;
    for (const auto& list : *candidates) lists.push_back(list);
  }
  if (lists.empty())
    return fail(error::Import{fmt::format(
        "this doesn't look like a Google Tasks export: choose Tasks on {} and import the .zip", hosts::kTakeoutSite)});

  const auto account = filing::account(target);
  auto folder = filing::source_folder(drive, target.vault, "tasks", account);
  if (!folder) return fail(folder.error());
  auto files = keep::ItemFiles::load(drive, fmt::format("tasks {} {}", target.vault, account));
  if (!files) return fail(files.error());
  filing::Report report;
  for (const auto& list : lists) {
    const auto title = list_title(list);
    const auto* id = text_at(list, "id");
    // An id keeps the key steady when the list is renamed; without one, a new title means a new
    // key. The prefixes keep an id "abc" and a title "abc" apart.
    const auto key = id && !unicode::trim(*id).empty() ? "id " + *id : "title " + title;
    auto path = files->path(drive, key, *folder, title);
    if (!path) return fail(path.error());
    const auto* updated = text_at(list, "updated");
    const filing::Mtime mtime = updated ? seconds_of(*updated) : std::nullopt;
    if (auto written = filing::doc::put_text(drive, *path, list_doc(list, title).render(), mtime, report); !written)
      return fail(written.error());
  }
  // `save` consumes `files`, so it runs once, after every list has its path.
  if (auto saved = std::move(*files).save(drive); !saved) return fail(saved.error());
  return report;
}

}  // namespace pemrik_core::ingest::google_tasks
