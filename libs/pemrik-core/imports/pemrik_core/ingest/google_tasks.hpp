// Google Tasks from a Takeout (Tasks.json: task lists, each with its tasks) become one
// Markdown document per list: open and done tasks as checkbox lists, subtasks indented under
// their parents. A list's document is remembered by the list's id, so a newer export rewrites
// the same file. The `google-tasks` connector and the Takeout import run it.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/filing/archive.hpp"
#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/filing/report.hpp"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pemrik_core::ingest::google_tasks {

struct Task {
  std::string id;
  std::string title;
  std::string notes;
  std::vector<std::pair<std::string, std::string>> links;  // (label, address)
  std::optional<std::string> parent;
  std::optional<std::int64_t> completed;  // Unix seconds, shown in local time
  std::optional<std::chrono::year_month_day> due;
  bool done = false;
};

// The entries to read: every tasks.json, the JSON files of Takeout Tasks folders, or, for a
// pick that is no Takeout and holds neither, every JSON file.
std::vector<std::string> task_files(filing::archive::Archive& archive);
// A task to show; none for a deleted one or one with neither title nor notes.
std::optional<Task> task_from_json(const nlohmann::json& value);
// The document of one task list.
filing::doc::Doc list_doc(const nlohmann::json& list, std::string_view title);
// Appends the task's lines and, below depth 8, those of its subtasks.
void task_lines(const Task& task, const std::map<std::string, std::vector<const Task*>>& children, std::size_t depth,
                std::string& out);

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& picked, const filing::Target& target);

}  // namespace pemrik_core::ingest::google_tasks
