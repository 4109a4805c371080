/*
 * Keeps the names the owner gives to faces in a JSON file, and the vectors behind some of those
 * faces in the index database. The two stores are tied only by face id, so each change works under
 * the writer lock: it reads the whole file, edits the map and writes the whole file back. Naming
 * spans both stores and wraps its database part in a transaction. Forgetting ends in a pruning
 * pass that brings file and database back into step.
 */
#include "pemrik_core/faces/people.hpp"

#include "pemrik_core/disk.hpp"
#include "pemrik_core/faces/index.hpp"
#include "pemrik_core/faces/input.hpp"
#include "pemrik_core/faces/query.hpp"
#include "pemrik_core/features.hpp"
#include "pemrik_core/files.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <set>
#include <sys/stat.h>

namespace pemrik_core::faces {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Follows symbolic links and answers false on any stat failure, not just for an absent file.
bool file_exists(const fs::path& file) {
  struct stat info {};
  return ::stat(file.c_str(), &info) == 0;
}

std::string trimmed(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// The code points of valid UTF-8; absent for bytes that are not.
std::optional<std::vector<char32_t>> code_points(std::string_view text) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The top bits of the lead byte give the length; 0 marks a byte that can't start a character.
    // For é, bytes C3 A9: C3 >> 5 is 6, so the length is 2, the mask 0x7f >> 2 keeps 3 of the
    // lead, and (3 << 6) | 0x29 gives 233.
    const int length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return std::nullopt;
    char32_t value = length == 1 ? lead : lead & (0x7f >> length);
    for (int k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      // A continuation byte has the top bits 10; anything else means the character was cut short.
      if ((next >> 6) != 2) return std::nullopt;
      value = (value << 6) | (next & 0x3f);
    }
    out.push_back(value);
    i += static_cast<std::size_t>(length);
  }
  return out;
}

}  // namespace

bool enabled(const Drive& drive) {
  auto settings = drive.config();
  if (!settings) return false;
  if (const auto own = settings->features.find("face_search"); own != settings->features.end() && own->second == "off")
    return false;
  auto setting = features::setting(*settings, "face_search");
  return setting && setting->value == "on";
}

Status require_enabled(const Drive& drive) {
  if (!drive.is_open()) return fail(pemrik_core::error::Closed{});
  if (!enabled(drive)) return fail(error(kOff));
  return {};
}

fs::path people_file(const fs::path& root) { return root / ".pemrik" / "people.json"; }

Result<People> parse_people(std::string_view text) {
  People out;
  try {
    const json value = json::parse(text);
    if (!value.is_object()) return fail(error("the people file is not a JSON object"));
    for (const auto& [person, ids] : value.items()) {
      if (!ids.is_array()) return fail(error(fmt::format("the faces of {} are not a list", person)));
      // Created before the ids are read, so a person with an empty list is still in the result.
      auto& list = out[person];
      for (const auto& id : ids) {
        if (!id.is_string()) return fail(error(fmt::format("a face id of {} is not text", person)));
        list.push_back(id.get<std::string>());
      }
    }
  } catch (const json::exception& failure) {
    return fail(error(failure.what()));
  }
  return out;
}

Result<People> people(const fs::path& root) {
  auto text = files::read_whole(people_file(root));
  if (!text) return fail(text.error());
  // No file yet means no one is named. A file that exists but is empty goes on to the parser and
  // is an error.
  if (!*text) return People{};
  return parse_people(**text);
}

std::string people_json(const People& people) {
  json value = json::object();
  for (const auto& [person, ids] : people) value[person] = ids;
  // Bytes that aren't UTF-8 become the replacement character; the library's default handler would
  // throw here.
  return value.dump(2, ' ', false, json::error_handler_t::replace);
}

Status save_people(const fs::path& root, const People& people) {
  return files::write_atomic(people_file(root), people_json(people), files::Privacy::Private,
                             [](const Error& failure) { return error("failed to persist temporary file: " + failure.message()); });
}

// Trims first, then counts code points rather than bytes: a name of 80 é is 160 bytes and still
// passes. The control ranges 0 to 31 and 127 to 159 are refused, so a line break inside the name
// fails while one at its end is trimmed away.
Result<std::string> name(std::string_view text) {
  std::string out = trimmed(text);
  const auto points = code_points(out);
  const bool control = points && std::any_of(points->begin(), points->end(), [](char32_t c) {
    return c < 32 || (c >= 127 && c <= 159);
  });
  if (out.empty() || !points || points->size() > 80 || control) return fail(error("use a name of up to 80 characters"));
  return out;
}

// Asks only for an open drive, so the names can still be listed, renamed and forgotten while face
// search is off.
Result<std::vector<Person>> list_people(const Drive& drive) {
  if (!drive.is_open()) return fail(pemrik_core::error::Closed{});
  auto writer = locked(writer_lock(), Rank::Writer);
  if (!writer) return fail(writer.error());
  auto all = people(drive.root());
  if (!all) return fail(all.error());
  std::vector<Person> out;
  for (auto& [person, ids] : *all) out.push_back(Person{person, std::move(ids)});
  return out;
}

// Each id must be found in one of three places, tried in order: the index rows, the faces staged
// from the last query photo, the reference faces already kept. One id that fails undoes the whole
// call. The writer lock is taken before the pending lock, the same order detect_faces and
// find_person follow; taking them the other way round could deadlock.
Status name_person(const Drive& drive, std::string_view person, const std::vector<std::string>& face_ids) {
  auto writer = locked(writer_lock(), Rank::Writer);
  if (!writer) return fail(writer.error());
  if (auto ok = require_enabled(drive); !ok) return ok;
  auto checked = name(person);
  if (!checked) return fail(checked.error());
  if (face_ids.empty() || face_ids.size() > 100) return fail(error("choose between one and 100 confirmed faces"));
  auto index = open(drive);
  if (!index) return fail(index.error());
  auto cache = load(drive.root(), *index);
  if (!cache) return fail(cache.error());
  // Held until return, because the iterator and the vector pointer below reach into the staged
  // map, which stage() clears and refills.
  auto pending = locked(pending_lock(), Rank::Pending);
  if (!pending) return fail(pending.error());
  const auto staged = (**pending).find(drive.root());
  // Takes SQLite's write lock at once, so a busy database fails here and not halfway through the
  // ids.
  if (auto begun = index->run("BEGIN IMMEDIATE"); !begun) return begun;
  const auto rolled_back = [&](Error failure) -> Status {
    (void)index->run("ROLLBACK");
    return fail(std::move(failure));
  };
  // Read again because opening the index and loading the cache take time, and the switch may have
  // been turned off since the first test.
  if (auto ok = require_enabled(drive); !ok) return rolled_back(ok.error());
  const Cached& held = ***cache;
  for (const auto& id : face_ids) {
    const auto row = std::find_if(held.rows.begin(), held.rows.end(), [&](const Row& r) { return r.id == id; });
    // An indexed face already has its vector in the index, so nothing is copied; its photo must
    // still be there and visible to the owner, archive included.
    if (row != held.rows.end()) {
      if (!visible(drive, Access::owner(), row->path, true) || !photo_path(drive, row->path, row->linked))
        return rolled_back(disk::not_found(row->path));
      continue;
    }
    const std::vector<float>* vector = nullptr;
    if (staged != (**pending).end())
      for (const auto& [staged_id, values] : staged->second)
        if (staged_id == id) vector = &values;
    if (vector) {
      // A staged face lives only in memory and goes when the next photo is staged, so its vector
      // is copied to the database. Replacing makes a repeated id harmless.
      auto keep = index->prepare("INSERT OR REPLACE INTO reference_faces(id,vector) VALUES (?1,?2)");
      if (!keep) return rolled_back(keep.error());
      const std::string bytes = vector_bytes(*vector);
      keep->bind(1, id).bind_blob(2, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
      if (auto ok = keep->run(); !ok) return rolled_back(ok.error());
      continue;
    }
    // Last chance: the id may have been kept by an earlier confirmation. An id found nowhere is
    // refused, so the file can't gain a face without a vector.
    auto kept = index->prepare("SELECT 1 FROM reference_faces WHERE id=?1");
    if (!kept) return rolled_back(kept.error());
    kept->bind(1, id);
    auto found = kept->step();
    if (!found) return rolled_back(found.error());
    if (!*found) return rolled_back(error("choose a face from your search results"));
  }
  auto all = people(drive.root());
  if (!all) return rolled_back(all.error());
  auto& list = (*all)[*checked];
  for (const auto& id : face_ids)
    if (std::find(list.begin(), list.end(), id) == list.end()) list.push_back(id);
  // Counted after merging, with ids already listed added only once: 95 stored and 10 given, 3 of
  // them known, make 102 and the call is refused.
  if (list.size() > 100) return rolled_back(error("use at most 100 confirmed faces for one person"));
  // The file is saved before the commit; ids left without a face are pruned later.
  if (auto saved = save_people(drive.root(), *all); !saved) return rolled_back(saved.error());
  if (auto committed = index->run("COMMIT"); !committed) return rolled_back(committed.error());
  return {};
}

// Moves the id list to a new key; the index isn't touched, as it knows faces by id and not by
// name. The current name is matched exactly, without trimming.
Status rename_person(const Drive& drive, std::string_view current, std::string_view new_name) {
  auto writer = locked(writer_lock(), Rank::Writer);
  if (!writer) return fail(writer.error());
  if (!drive.is_open()) return fail(pemrik_core::error::Closed{});
  auto checked = name(new_name);
  if (!checked) return fail(checked.error());
  auto all = people(drive.root());
  if (!all) return fail(all.error());
  // Must come before the test for a used name, which would otherwise find the person's own entry
  // and refuse.
  if (current == *checked) return {};
  if (all->contains(*checked)) return fail(error("that name is already used"));
  const auto found = all->find(std::string(current));
  if (found == all->end()) return fail(error("that person wasn't found"));
  // Moved out first, since erasing the entry destroys its list.
  auto ids = std::move(found->second);
  all->erase(found);
  (*all)[*checked] = std::move(ids);
  return save_people(drive.root(), *all);
}

// A name that isn't listed is no error: the file is saved unchanged and pruning still runs. The
// file is saved first because prune_people reads it again from disk, and only then sees which
// reference faces have lost their last owner.
Status forget_person(const Drive& drive, std::string_view person) {
  auto writer = locked(writer_lock(), Rank::Writer);
  if (!writer) return fail(writer.error());
  if (!drive.is_open()) return fail(pemrik_core::error::Closed{});
  auto all = people(drive.root());
  if (!all) return fail(all.error());
  all->erase(std::string(person));
  if (auto saved = save_people(drive.root(), *all); !saved) return saved;
  // Without an index there are no reference faces to drop, so none is opened just for this.
  if (!file_exists(index_file(drive.root()))) return {};
  auto index = open(drive);
  if (!index) return fail(index.error());
  return prune_people(drive.root(), *index);
}

// Works in two passes: first it thins the people map to ids the index still knows, then it deletes
// reference faces outside that map. The file is written last, so an error on the way leaves it as
// it was, though some deletes may already have run.
Status prune_people(const fs::path& root, const sqlite::Database& index) {
  auto all = people(root);
  if (!all) return fail(all.error());
  // An id counts as alive in either table: photo faces are in all_faces, faces of query photos in
  // reference_faces.
  auto known = index.prepare("SELECT 1 FROM all_faces WHERE id=?1 UNION ALL SELECT 1 FROM reference_faces WHERE id=?1");
  if (!known) return fail(known.error());
  std::set<std::string> listed;
  for (auto it = all->begin(); it != all->end();) {
    std::vector<std::string> kept;
    for (auto& id : it->second) {
      known->reset();
      known->bind(1, id);
      auto row = known->step();
      if (!row) return fail(row.error());
      if (*row) kept.push_back(std::move(id));
    }
    if (kept.empty()) {
      it = all->erase(it);
      continue;
    }
    listed.insert(kept.begin(), kept.end());
    it->second = std::move(kept);
    ++it;
  }
  auto references = index.prepare("SELECT id FROM reference_faces");
  if (!references) return fail(references.error());
  // The ids are gathered before any delete, so the table doesn't change under the running SELECT.
  std::vector<std::string> unlisted;
  for (;;) {
    auto row = references->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    auto id = references->text(0);
    if (!id) return fail(id.error());
    if (!listed.contains(*id)) unlisted.push_back(std::move(*id));
  }
  auto drop = index.prepare("DELETE FROM reference_faces WHERE id=?1");
  if (!drop) return fail(drop.error());
  for (const auto& id : unlisted) {
    drop->reset();
    drop->bind(1, id);
    if (auto done = drop->run(); !done) return done;
  }
  // Without a people file the map is empty and each reference face has been deleted; there is no
  // reason to create a file for that.
  if (!file_exists(people_file(root))) return {};
  return save_people(root, *all);
}

}  // namespace pemrik_core::faces
