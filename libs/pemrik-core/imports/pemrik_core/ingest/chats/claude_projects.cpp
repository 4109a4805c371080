/*
 * Reads projects and memories out of the export's JSON files and files them on the drive as
 * Markdown documents. `read_projects` and `read_memories` parse each file, turn unreadable ones
 * into warnings and keep one copy of each item; `file_projects` and `file_memories` then group the
 * items by account folder and state name. The state of each group remembers an item's path and a
 * version hash, which keeps names stable between runs and lets unchanged items be skipped. Both
 * filing steps need the same project and memory lists, because a memory of a listed project is
 * written by the first and passed over by the second.
 */
#include "pemrik_core/ingest/chats/claude_projects.hpp"

#include "pemrik_core/calendar.hpp"
#include "pemrik_core/filing/archive.hpp"
#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/filing/places.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/filing/writers.hpp"
#include "pemrik_core/hash.hpp"
#include "pemrik_core/unicode.hpp"
#include "pemrik_core/ingest/read/json_fields.hpp"
#include "pemrik_core/naming.hpp"
#include "pemrik_core/state.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <unicode/utf8.h>

#include <algorithm>
#include <filesystem>
#include <map>

namespace pemrik_core::ingest::chats::claude {
namespace {

using json = nlohmann::json;
using json_fields::member;
using json_fields::text_at;

// Used in the hashed version texts, where a missing time counts as 0.
std::int64_t seconds_or_zero(const std::optional<Time>& time) {
  return time ? seconds_of(*time).time_since_epoch().count() : 0;
}

std::string local_or_empty(const std::optional<Time>& time) {
  return time ? calendar::rfc3339_local(seconds_of(*time).time_since_epoch().count()) : std::string();
}

filing::Mtime mtime_of(const std::optional<Time>& time) {
  if (!time) return std::nullopt;
  return seconds_of(*time).time_since_epoch().count();
}

// `ending` must be given in lower case, as just the text's ASCII letters are folded: "Notes.MD"
// ends with ".md".
bool ends_with_ignoring_case(std::string_view text, std::string_view ending) {
  if (text.size() < ending.size()) return false;
  const auto tail = text.substr(text.size() - ending.size());
  for (std::size_t i = 0; i < ending.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != ending[i]) return false;
  }
  return true;
}

// Counts code points rather than bytes, so a multi-byte character is not cut: one character of
// "éa" is the two bytes of "é". The index also moves past malformed bytes, so the loop ends.
std::string first_characters(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t seen = 0; i < text.size() && seen < count; ++seen) {
    int32_t index = static_cast<int32_t>(i);
    UChar32 c;
    U8_NEXT(text.data(), index, static_cast<int32_t>(text.size()), c);
    i = static_cast<std::size_t>(index);
  }
  return std::string(text.substr(0, i));
}

// Compared for equality with the recorded version. A change to any text hashed here makes every
// item look changed on the next run.
std::string version_of(const std::string& text) { return hash::fnv1a_hex(text); }

// A drive path that lies below the folder.
bool inside(const VPath& path, const VPath& folder) {
  // The folder itself does not count as inside, hence the depth test.
  return path.depth() > folder.depth() && vpath::starts_with(path, folder);
}

bool exists(const Drive& drive, const VPath& path) {
  std::error_code ec;
  // With the error code a failed lookup gives false instead of throwing, so the document counts as
  // missing and is written again.
  return std::filesystem::exists(drive.os_path(path), ec);
}

// A document prepared with its path and time, held back until the whole project's version is
// known.
struct Written {
  VPath path;
  filing::doc::Doc document;
  filing::Mtime mtime;
};

}  // namespace

// A blank string is treated like a missing one, so callers need to test just for absence.
std::optional<std::string> trimmed_field(const json& object, std::string_view key) {
  const auto* text = text_at(object, key);
  if (!text) return std::nullopt;
  const auto kept = filing::doc::strip(*text);
  if (kept.empty()) return std::nullopt;
  return std::string(kept);
}

std::optional<Time> time_field(const json& object, std::string_view key) {
  const auto* text = text_at(object, key);
  return text ? rfc3339(*text) : std::nullopt;
}

// The account is part of the key because identities such as "/summary" repeat between accounts:
// account "a1" gives "a1:/summary", and no account gives ":/summary".
std::string Memory::item_key() const { return account.value_or(std::string()) + ":" + identity; }

std::optional<Project> parse_project(const json& value, std::string_view entry, const AccountFiles& users) {
  if (!value.is_object()) return std::nullopt;
  auto uuid = trimmed_field(value, "uuid");
  if (!uuid) return std::nullopt;
  // An object with an id but none of these members could be any other record of the export, such
  // as a user.
  if (!value.contains("name") && !value.contains("docs") && !value.contains("prompt_template")) return std::nullopt;
  // Messages mark the record as a conversation, even when it has a name.
  if (value.contains("chat_messages")) return std::nullopt;
  Project project;
  project.uuid = std::move(*uuid);
  if (const auto* docs = member(value, "docs"); docs && docs->is_array()) {
    for (const auto& document : *docs) {
      const auto* content = text_at(document, "content");
      // Files without text are left out of the project altogether, so they are neither listed nor
      // counted. The text of the others is kept unstripped.
      if (!content || filing::doc::strip(*content).empty()) continue;
      auto name = trimmed_field(document, "filename");
      if (!name) name = trimmed_field(document, "file_name");
      project.documents.push_back(
          ProjectFile{filing::doc::one_line(name.value_or("Untitled file")), *content, time_field(document, "created_at")});
    }
  }
  project.name = filing::doc::one_line(text_at(value, "name") ? std::string_view(*text_at(value, "name")) : std::string_view());
  if (project.name.empty()) project.name = "Untitled project";
  if (const auto* text = text_at(value, "description")) project.description = std::string(filing::doc::strip(*text));
  if (const auto* text = text_at(value, "prompt_template")) project.instructions = std::string(filing::doc::strip(*text));
  project.created = time_field(value, "created_at");
  project.updated = time_field(value, "updated_at");
  std::optional<std::string> creator;
  const json::json_pointer at("/creator/uuid");
  // The pointer is checked first because `at` throws when the path is missing.
  if (value.contains(at) && value.at(at).is_string()) creator = value.at(at).get<std::string>();
  project.creator = users.email(entry, creator);
  return project;
}

// Accepts one project or an array of them per file. A file that cannot be read adds a warning and
// the rest are still read.
std::vector<Project> read_projects(filing::archive::Archive& archive, const std::vector<std::string>& files,
                                   const AccountFiles& users, filing::Report& report) {
  std::vector<Project> out;
  // Project id to its position in `out`; positions stay good while the vector grows.
  std::map<std::string, std::size_t> at;
  auto keep = [&](Project project) {
    auto [it, fresh] = at.try_emplace(project.uuid, out.size());
    if (fresh) {
      out.push_back(std::move(project));
      return;
    }
    auto& kept = out[it->second];
    // A second copy wins only when it is dated and the kept one is undated or older. On equal
    // times the first stays.
    if (project.updated && (!kept.updated || *kept.updated < *project.updated)) kept = std::move(project);
  };
  for (const auto& file : files) {
    auto value = archive.read_json(file);
    if (!value) {
      report.warnings.push_back(value.error().message());
      continue;
    }
    if (value->is_array()) {
      for (const auto& candidate : *value)
        if (auto project = parse_project(candidate, file, users)) keep(std::move(*project));
    } else if (auto project = parse_project(*value, file, users)) {
      keep(std::move(*project));
    }
  }
  // Undated projects come first, then by creation time and id, so the order does not depend on the
  // order of the files. It matters because projects of the same name get their folders in this
  // order.
  std::stable_sort(out.begin(), out.end(), [](const Project& a, const Project& b) {
    if (a.created != b.created) return !a.created || (b.created && *a.created < *b.created);
    return a.uuid < b.uuid;
  });
  return out;
}

// Collects the memories of one value, whichever of the known shapes it has, and then goes into its
// nested lists. An account id found on the way down replaces the one inherited from above.
void collect_memories(const json& value, const std::optional<std::string>& given, std::string_view entry,
                      const AccountFiles& users, std::vector<Memory>& out, std::size_t depth) {
  // The outermost value has depth 0, and arrays use up a level as well as objects do; values at
  // depth 5 and below are ignored.
  if (depth > 4) return;
  if (value.is_array()) {
    for (const auto& element : value) collect_memories(element, given, entry, users, out, depth + 1);
    return;
  }
  if (!value.is_object()) return;
  const auto updated = time_field(value, "updated_at");
  std::optional<std::string> account = given;
  if (auto own = trimmed_field(value, "account_uuid")) account = std::move(own);

  std::vector<Memory> found;
  if (auto summary = trimmed_field(value, "conversations_memory"))
    found.push_back(Memory{"/summary", {"Memory"}, std::move(*summary), {}, {}, {}, {}});
  if (const auto* projects = member(value, "project_memories"); projects && projects->is_object()) {
    for (const auto& [key, text] : projects->items()) {
      if (!text.is_string()) continue;
      const auto kept = filing::doc::strip(text.get_ref<const std::string&>());
      if (kept.empty()) continue;
      // No folders are given here: the project's own folder takes the memory, or `file_memories`
      // makes a name from the project id.
      found.push_back(Memory{key + "/summary", {}, std::string(kept), {}, {}, key, {}});
    }
  }
  std::optional<std::string> text;
  // The first key with a text that is not blank wins, in this order; the same holds for the path
  // below.
  for (const char* key : {"content", "text", "memory", "body"})
    if ((text = trimmed_field(value, key))) break;
  if (text && !value.contains("chat_messages")) {
    std::optional<std::string> source;
    for (const char* key : {"path", "file_path", "name", "title"})
      if ((source = trimmed_field(value, key))) break;
    std::vector<std::string> parts;
    if (source) {
      std::size_t start = 0;
      const std::string& s = *source;
      // Splits at both kinds of slash and drops empty, "." and ".." parts: "/work/../Plan.md"
      // gives "work" and "Plan.md". The last part has no slash after it, so `end` is set to the
      // text's length and the next start ends the loop.
      while (start <= s.size()) {
        auto end = s.find_first_of("/\\", start);
        if (end == std::string::npos) end = s.size();
        const auto part = filing::doc::strip(std::string_view(s).substr(start, end - start));
        if (!part.empty() && part != "." && part != "..") parts.emplace_back(part);
        start = end + 1;
      }
    }
    Memory memory;
    std::string joined;
    for (const auto& part : parts) joined += (joined.empty() ? "" : "/") + part;
    // With a path the identity survives an edit of the text, so the same document is updated.
    // Without one the text's hash has to serve, and an edited text becomes a new memory.
    const std::string kind = parts.empty() ? "text:" + hash::fnv1a_hex(*text) : "path:" + joined;
    memory.project = trimmed_field(value, "project_uuid");
    // A memory without a project at "work/Plan.md" gets the identity "/path:work/Plan.md" and the
    // folders "work" and "Plan".
    memory.identity = memory.project.value_or(std::string()) + "/" + kind;
    std::vector<std::string> folders = source ? parts : std::vector<std::string>{"Memory"};
    if (!folders.empty() && ends_with_ignoring_case(folders.back(), ".md"))
      folders.back().resize(folders.back().size() - 3);
    // Keeps the last four parts: a/b/c/d/e is filed as b/c/d/e. The identity above still holds the
    // full path, so deeper paths that end alike stay separate items.
    if (folders.size() > 4) folders.erase(folders.begin(), folders.end() - 4);
    // A last part that was just ".md" is empty by now. When nothing remains, the memory gets the
    // general name.
    std::erase_if(folders, [](const std::string& part) { return part.empty(); });
    if (folders.empty()) folders = {"Memory"};
    memory.folders = std::move(folders);
    memory.text = std::move(*text);
    found.push_back(std::move(memory));
  }
  if (!found.empty()) {
    const auto user = users.account(entry, account);
    for (auto& memory : found) {
      // The e-mail comes from the matched user. The account id stated in the data goes before the
      // user's own id, and the e-mail serves when the user has no id.
      if (user) memory.email = user->email;
      if (account) memory.account = account;
      else if (user) memory.account = user->id ? *user->id : user->email;
      memory.updated = updated;
      out.push_back(std::move(memory));
    }
  }
  // Nested values inherit the account but not the project, so each must name its own project.
  for (const char* key : {"memories", "files", "items"})
    if (const auto* inner = member(value, key)) collect_memories(*inner, account, entry, users, out, depth + 1);
}

std::vector<Memory> read_memories(filing::archive::Archive& archive, const std::vector<std::string>& files,
                                  const AccountFiles& users, filing::Report& report) {
  std::vector<Memory> all;
  for (const auto& file : files) {
    auto value = archive.read_json(file);
    if (!value) {
      report.warnings.push_back(value.error().message());
      continue;
    }
    collect_memories(*value, std::nullopt, file, users, all, 0);
  }
  std::vector<Memory> out;
  // The same memory can occur in several files; it is one item when both the owner's e-mail and
  // the item key agree.
  std::map<std::pair<std::optional<std::string>, std::string>, std::size_t> at;
  for (auto& memory : all) {
    auto [it, fresh] = at.try_emplace({memory.email, memory.item_key()}, out.size());
    if (fresh) {
      out.push_back(std::move(memory));
      continue;
    }
    auto& kept = out[it->second];
    // An undated copy is older than a dated one. On equal times, or when both are undated, the
    // later copy replaces the kept one but stays at its position.
    const bool older = (!memory.updated && kept.updated) || (memory.updated && kept.updated && *memory.updated < *kept.updated);
    if (!older) kept = std::move(memory);
  }
  return out;
}

// Finds a name not yet used in `reserved` and reserves it in the same step. Names are compared in
// normalized lower case, so "Notes" followed by "notes" gives "Notes" and "notes (2)". The drive
// is not looked at: the caller must have reserved the names it wants to keep.
Result<VPath> free_name(const VPath& folder, std::string_view name, std::set<std::string>& reserved) {
  const std::string base = naming::sanitize(name, 110);
  for (std::uint64_t n = 1;; ++n) {
    const std::string candidate = n < 2 ? base : fmt::format("{} ({})", base, n);
    if (reserved.insert(unicode::lower(vpath::nfc(candidate))).second) return filing::md_path(folder, candidate);
  }
}

// Writes each project as a folder with a description, its memories and its files. The result
// counts the files of all projects, unchanged ones included; an error ends the run at once.
Result<std::size_t> file_projects(const Drive& drive, const Places& places, const std::vector<Project>& projects,
                                  const std::vector<Memory>& memories, filing::Report& report) {
  // Grouped so that each state is loaded once, shared by its projects and saved once.
  std::map<std::pair<VPath, std::string>, std::vector<const Project*>> groups;
  for (const auto& project : projects) {
    auto place = places.of(project.uuid, project.creator, "claude projects");
    groups[{std::move(place.folder), std::move(place.state)}].push_back(&project);
  }
  std::size_t files = 0;
  for (const auto& [where, group] : groups) {
    const auto& [account_folder, name] = where;
    auto state = state::SourceState::load(drive, name);
    if (!state) return fail(state.error());
    auto projects_folder = vpath::join(account_folder, "projects");
    if (!projects_folder) return fail(projects_folder.error());
    for (const Project* project : group) {
      files += project->documents.size();
      std::optional<VPath> folder;
      if (auto it = state->items.find(project->uuid); it != state->items.end()) {
        // A recorded folder is used again even when the project has been renamed, provided it
        // still lies below this account's projects folder.
        if (auto recorded = vpath::parse(it->second.path); recorded && inside(*recorded, *projects_folder))
          folder = *recorded;
      }
      if (!folder) {
        auto fresh = filing::unique_child(drive, *projects_folder, project->name, &*state);
        if (!fresh) return fail(fresh.error());
        // Recorded at once so that the next project's search for a free folder can see this one.
        // There is no version yet, so a run that stops before the documents are written does not
        // make the project look finished.
        if (auto ok = state->record(drive, name, project->uuid, state::ItemState{fresh->str(), std::nullopt}); !ok)
          return fail(ok.error());
        folder = *fresh;
      }

      // Starts empty for each project and is filled in a fixed order: description, memories,
      // files. The same input thus gets the same names on each run, and an uploaded "About this
      // project.md" becomes "About this project (2)".
      std::set<std::string> reserved;
      std::vector<Written> documents;
      std::string version_text =
          fmt::format("{}{}{}{}{}{}{}{}{}", project->name, '\0', project->description, '\0', project->instructions, '\0',
                      seconds_or_zero(project->created), '\0', seconds_or_zero(project->updated));

      auto about = free_name(*folder, "About this project", reserved);
      if (!about) return fail(about.error());
      std::string body = project->description;
      if (!project->instructions.empty()) body += "\n\n## Instructions\n\n" + project->instructions;
      if (!project->documents.empty()) {
        body += "\n\n## Files\n\n";
        for (std::size_t i = 0; i < project->documents.size(); ++i)
          body += (i == 0 ? "- " : "\n- ") + project->documents[i].file_name;
      }
      filing::doc::Doc about_doc{{{"service", "Claude"},
                          {"project", project->name},
                          {"created", local_or_empty(project->created)},
                          {"updated", local_or_empty(project->updated)},
                          {"project_id", project->uuid}},
                         project->name,
                         std::string(filing::doc::strip(body))};
      documents.push_back({*about, std::move(about_doc), mtime_of(project->updated ? project->updated : project->created)});

      for (const auto& memory : memories) {
        // A memory without a project is not equal to any id and is skipped here.
        if (memory.project != project->uuid) continue;
        auto path = free_name(*folder, "Project memory", reserved);
        if (!path) return fail(path.error());
        documents.push_back({*path,
                             filing::doc::Doc{{{"service", "Claude"}, {"project", project->name}, {"kind", "memory"}},
                                      "What Claude remembers about " + project->name, memory.text},
                             mtime_of(memory.updated)});
      }
      for (const auto& file : project->documents) {
        std::string stem = file.file_name;
        for (std::string_view ending : {".md", ".markdown", ".txt"}) {
          // At most one ending is removed: "notes.md.txt" becomes "notes.md". A file called just
          // ".txt" keeps its name, as nothing would be left of it.
          if (!ends_with_ignoring_case(stem, ending)) continue;
          const auto rest = stem.substr(0, stem.size() - ending.size());
          if (!filing::doc::strip(rest).empty()) stem = rest;
          break;
        }
        auto path = free_name(*folder, stem, reserved);
        if (!path) return fail(path.error());
        documents.push_back({*path,
                             filing::doc::Doc{{{"service", "Claude"},
                                       {"project", project->name},
                                       {"file", file.file_name},
                                       {"added", local_or_empty(file.added)}},
                                      file.file_name, file.content},
                             mtime_of(file.added)});
        // Whatever goes into a document must also go into this text, or a change to it would be
        // taken for unchanged.
        version_text += fmt::format("{}{}{}{}{}{}", '\0', file.file_name, '\0', seconds_or_zero(file.added), '\0',
                                    file.content);
      }
      for (const auto& memory : memories)
        if (memory.project == project->uuid)
          version_text += fmt::format("{}{}{}{}", '\0', seconds_or_zero(memory.updated), '\0', memory.text);

      const auto version = version_of(version_text);
      const auto recorded = state->items.find(project->uuid);
      // The hash alone is not enough: if one of the documents has gone from the drive, the whole
      // project is written again.
      const bool same = recorded != state->items.end() && recorded->second.version == version &&
                        std::all_of(documents.begin(), documents.end(),
                                    [&](const Written& w) { return exists(drive, w.path); });
      if (same) {
        report.unchanged += documents.size();
        continue;
      }
      for (const auto& written : documents)
        if (auto put = filing::doc::put_doc(drive, written.path, written.document, written.mtime, report); !put)
          return fail(put.error());
      // Recorded after all documents are written, so a failure above leaves the old version in
      // place and the next run tries again.
      if (auto ok = state->record(drive, name, project->uuid, state::ItemState{folder->str(), version}); !ok)
        return fail(ok.error());
    }
    if (auto saved = state->save(drive, name); !saved) return fail(saved.error());
  }
  return files;
}

// Files the memories that belong to no listed project. One that names an unlisted project is kept
// too, under a name made from the start of that project's id.
Status file_memories(const Drive& drive, const Places& places, const std::vector<Project>& projects,
                     const std::vector<Memory>& memories, filing::Report& report) {
  std::set<std::string> project_ids;
  for (const auto& project : projects) project_ids.insert(project.uuid);
  struct Item {
    const Memory* memory;
    std::string key;
  };
  std::map<std::pair<VPath, std::string>, std::vector<Item>> groups;
  for (const auto& memory : memories) {
    if (memory.project && project_ids.contains(*memory.project)) continue;
    std::string key = memory.item_key();
    const std::string shorter = ":" + memory.identity;
    // When earlier records know the item only by its key without the account, that key is kept, so
    // ":/summary" goes on being used instead of "a1:/summary" and the document is found again.
    if (!places.earlier().contains(key) && places.earlier().contains(shorter)) key = shorter;
    auto place = places.of(key, memory.email, "claude memories");
    groups[{std::move(place.folder), std::move(place.state)}].push_back(Item{&memory, std::move(key)});
  }
  for (const auto& [where, group] : groups) {
    const auto& [account_folder, name] = where;
    auto state = state::SourceState::load(drive, name);
    if (!state) return fail(state.error());
    auto memories_folder = vpath::join(account_folder, "memories");
    if (!memories_folder) return fail(memories_folder.error());
    std::map<VPath, std::set<std::string>> reserved;
    // The names of all recorded memories are reserved before new names are given. In a single
    // pass, a new memory early in the group could take the name of a recorded one that comes
    // later.
    for (const auto& item : group) {
      auto it = state->items.find(item.key);
      if (it == state->items.end()) continue;
      auto recorded = vpath::parse(it->second.path);
      if (!recorded || !inside(*recorded, *memories_folder)) continue;
      std::string stem(recorded->name());
      // `free_name` reserves names without their ending, so it has to go here too.
      if (stem.ends_with(".md")) stem.resize(stem.size() - 3);
      reserved[*vpath::parent(*recorded)].insert(unicode::lower(vpath::nfc(stem)));
    }
    for (const auto& item : group) {
      const Memory& memory = *item.memory;
      std::vector<std::string> folders =
          memory.project ? std::vector<std::string>{"Project memory " + first_characters(*memory.project, 8)}
                         : memory.folders;
      if (folders.empty()) continue;
      VPath folder = *memories_folder;
      // All parts but the last are folders and the last names the document: "work" and "Plan" give
      // memories/work/Plan.md. A single part lies directly in the memories folder.
      for (std::size_t i = 0; i + 1 < folders.size(); ++i) {
        auto deeper = vpath::join(folder, naming::sanitize(folders[i], 100));
        if (!deeper) return fail(deeper.error());
        folder = *deeper;
      }
      std::optional<VPath> path;
      const auto recorded_item = state->items.find(item.key);
      if (recorded_item != state->items.end()) {
        // The recorded path counts only while the memory still belongs in the same folder;
        // otherwise it gets a new name in the new one.
        if (auto recorded = vpath::parse(recorded_item->second.path);
            recorded && inside(*recorded, *memories_folder) && vpath::parent(*recorded) == folder)
          path = *recorded;
      }
      if (!path) {
        auto fresh = free_name(folder, folders.back(), reserved[folder]);
        if (!fresh) return fail(fresh.error());
        path = *fresh;
      }
      // True just for a memory named "Memory" at the top level; other memories take their title
      // from the last part.
      const bool general = folders == std::vector<std::string>{"Memory"};
      const std::string title = general ? "What Claude remembers" : filing::doc::one_line(folders.back());
      const auto version =
          version_of(fmt::format("{}{}{}{}{}", title, '\0', seconds_or_zero(memory.updated), '\0', memory.text));
      // Skipped only when text, title, time and path all agree with the record and the document is
      // still there.
      if (recorded_item != state->items.end() && recorded_item->second.version == version &&
          recorded_item->second.path == path->str() && exists(drive, *path)) {
        ++report.unchanged;
        continue;
      }
      filing::doc::Doc document{{{"service", "Claude"}, {"kind", "memory"}, {"updated", local_or_empty(memory.updated)}},
                        title, memory.text};
      if (auto put = filing::doc::put_doc(drive, *path, document, mtime_of(memory.updated), report); !put) return put;
      // Follows the write, so a failed write is not recorded as done.
      if (auto ok = state->record(drive, name, item.key, state::ItemState{path->str(), version}); !ok) return ok;
    }
    if (auto saved = state->save(drive, name); !saved) return saved;
  }
  return {};
}

}  // namespace pemrik_core::ingest::chats::claude
