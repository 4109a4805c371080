// Named people: `.pemrik/people.json` maps each name to the face ids the owner confirmed;
// faces of query photos keep their vectors in the face index's `reference_faces`. The switch
// test of face search lives here too. The desktop's people commands, face indexing and its
// upkeep call these.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/sqlite.hpp"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace pemrik_core::faces {

using People = std::map<std::string, std::vector<std::string>>;

struct Person {
  std::string name;
  std::vector<std::string> face_ids;
  bool operator==(const Person&) const = default;
};

inline constexpr std::string_view kOff = "face search is off; turn it on in Settings";

// Whether the switch "face_search" is exactly "on"; the settings' own "off" wins over the
// environment. Anything unreadable counts as off.
bool enabled(const Drive& drive);
// `Closed` for a drive no longer open, the off sentence when face search is off.
Status require_enabled(const Drive& drive);

std::filesystem::path people_file(const std::filesystem::path& root);
Result<People> people(const std::filesystem::path& root);
Result<People> parse_people(std::string_view text);
std::string people_json(const People& people);
Status save_people(const std::filesystem::path& root, const People& people);
// The trimmed name, or the refusal.
Result<std::string> name(std::string_view text);

Result<std::vector<Person>> list_people(const Drive& drive);
// Confirms faces (indexed, staged from the last query photo, or already kept) for a person.
Status name_person(const Drive& drive, std::string_view person, const std::vector<std::string>& face_ids);
Status rename_person(const Drive& drive, std::string_view current, std::string_view new_name);
Status forget_person(const Drive& drive, std::string_view person);
// Drops face ids that no longer exist, people left without faces and reference faces no
// one lists. Callers hold the writer lock.
Status prune_people(const std::filesystem::path& root, const sqlite::Database& index);

}  // namespace pemrik_core::faces
