// What a synced GitHub repository, issue or pull request says as a drive document, under
// which key the sync remembers it, the orders in which names are handed out, and reading a
// written README back so that an unchanged one costs no request. The GitHub sync calls these
// for every item it writes; the fuzz target feeds `issue_doc` GitHub's own shapes.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/vpath.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace pemrik_sync::github {

// The repository's id in decimal when it is a whole number, else its full name.
std::string repo_id(const nlohmann::json& repo);
// "owner/name" from an item's "repository_url"; "unknown" without two segments.
std::string repo_of(const nlohmann::json& item);
// The repository's document with the README as its last section.
pemrik_core::filing::doc::Doc repo_doc(const nlohmann::json& repo, std::string_view readme);
// The issue or pull request's document.
pemrik_core::filing::doc::Doc issue_doc(const nlohmann::json& item);
// The README section of a written repository document: the trimmed text after its first
// "\n## README\n\n", empty without one; nothing when the file can't be read as UTF-8.
std::optional<std::string> readme_in(const pemrik_core::Drive& drive, const pemrik_core::VPath& path);
// The README in the text: the README heading's section, trimmed.
std::string readme_section(std::string_view document);

// Names that are already safe file names first, then in byte order: (changed, name).
std::pair<bool, std::string> name_order(std::string_view name, std::string_view then);

// Keeps the first item of each node id within one search.
bool keep_new(const nlohmann::json& item, std::set<std::string>& seen);

}  // namespace pemrik_sync::github
