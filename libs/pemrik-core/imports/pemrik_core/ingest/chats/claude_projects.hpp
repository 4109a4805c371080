// The projects and memory of a Claude export: each project a folder with an "About this
// project" document, its project memory and one document per uploaded file; every other
// memory a document under "memories". Re-imports find each project folder and memory
// document again through their import states, so a renamed project keeps its folder and an
// unchanged one is not written again. Called by the Claude importer.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/ingest/chats.hpp"
#include "pemrik_core/vpath.hpp"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_core::filing::archive {
class Archive;
}

namespace pemrik_core::ingest::chats::claude {

struct ProjectFile {
  std::string file_name;
  std::string content;
  std::optional<Time> added;
};

struct Project {
  std::string uuid;
  std::string name;
  std::string description;
  std::string instructions;
  std::vector<ProjectFile> documents;
  std::optional<std::string> creator;  // the creator's e-mail address
  std::optional<Time> created;
  std::optional<Time> updated;
};

struct Memory {
  std::string identity;              // "{project id}/{kind}"
  std::vector<std::string> folders;  // below "memories"; the last names the document
  std::string text;
  std::optional<std::string> account;
  std::optional<std::string> email;
  std::optional<std::string> project;
  std::optional<Time> updated;

  // "{account}:{identity}"
  std::string item_key() const;
};

// A string field of Claude's export trimmed, absent when missing or blank; and one read as an
// RFC 3339 time.
std::optional<std::string> trimmed_field(const nlohmann::json& object, std::string_view key);
std::optional<Time> time_field(const nlohmann::json& object, std::string_view key);

// Every project of the projects files, one per uuid (the newest), oldest first; files that
// cannot be read become warnings.
std::vector<Project> read_projects(filing::archive::Archive& archive, const std::vector<std::string>& files,
                                   const AccountFiles& users, filing::Report& report);
std::optional<Project> parse_project(const nlohmann::json& value, std::string_view entry, const AccountFiles& users);
// Every memory of the memories files, one per owner and item key (the newest).
std::vector<Memory> read_memories(filing::archive::Archive& archive, const std::vector<std::string>& files,
                                  const AccountFiles& users, filing::Report& report);
// The memories of one value of a memories file, walked at most four levels down.
void collect_memories(const nlohmann::json& value, const std::optional<std::string>& account, std::string_view entry,
                      const AccountFiles& users, std::vector<Memory>& out, std::size_t depth);

// Writes the projects with their memories; the number of uploaded project files.
Result<std::size_t> file_projects(const Drive& drive, const Places& places, const std::vector<Project>& projects,
                                  const std::vector<Memory>& memories, filing::Report& report);
// Writes the memories that belong to no project of this import.
Status file_memories(const Drive& drive, const Places& places, const std::vector<Project>& projects,
                     const std::vector<Memory>& memories, filing::Report& report);
// A new document in the folder named after `name`, numbered past the names reserved.
Result<VPath> free_name(const VPath& folder, std::string_view name, std::set<std::string>& reserved);

}  // namespace pemrik_core::ingest::chats::claude
