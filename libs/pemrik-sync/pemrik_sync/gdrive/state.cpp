/*
 * Turns the state into JSON text and back. from_text first tries a quick simdjson reading, which
 * gives up at the first case it does not take; the nlohmann reader then starts again from the same
 * text, and the reasons for a failure come from it. Both routes must give equal states for a text
 * both accept. A new member therefore has to be added to to_text, to both readers and to the name
 * lists they check.
 */
#include "pemrik_sync/gdrive/state.hpp"

#include "pemrik_sync/ordered_members.hpp"
#include "pemrik_sync/state_reader.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <simdjson.h>

#include <array>
#include <cstring>

namespace pemrik_sync::gdrive {
namespace {

using nlohmann::json;
using Out = nlohmann::ordered_json;
using namespace state_reader;

// Faults leave as an Unreadable exception from the helpers: read_drive_file turns it into an empty
// result, while drive_state lets it pass to its own caller.
DriveFile drive_file(const json& value) {
  check_object(value, "a Drive file", {"id", "name", "mimeType", "parents", "modifiedTime", "size", "trashed"});
  DriveFile out;
  out.id = text_of(member(value, "id"), "id");
  out.name = text_of(member(value, "name"), "name");
  out.mimeType = text_of(member(value, "mimeType"), "mimeType");
  out.parents = texts_of(member(value, "parents"), "parents");
  // Asked for only when present, because text_of is what makes id, name and mimeType required; a
  // missing time stays empty.
  if (const auto* modified = member(value, "modifiedTime")) out.modifiedTime = text_of(modified, "modifiedTime");
  out.size = nullable_text(member(value, "size"), "size");
  out.trashed = flag_of(member(value, "trashed"), "trashed");
  return out;
}

DriveState drive_state(const json& in) {
  check_object(in, "the Drive state", {"page_token", "root_id", "folders", "files", "failed", "folders_learned"});
  DriveState state;
  state.page_token = nullable_text(member(in, "page_token"), "page_token");
  state.root_id = nullable_text(member(in, "root_id"), "root_id");
  each_entry(member(in, "folders"), "folders", [&](const std::string& id, const json& v) {
    check_object(v, "a folder", {"name", "parent"});
    // Assignment rather than insertion, so a later entry with the same id replaces the earlier
    // one.
    state.folders[id] = FolderInfo{text_of(member(v, "name"), "name"), nullable_text(member(v, "parent"), "parent")};
  });
  each_entry(member(in, "files"), "files", [&](const std::string& id, const json& v) {
    check_object(v, "a file", {"path", "modified", "parent", "name", "place", "size"});
    FileInfo info;
    info.path = text_of(member(v, "path"), "path");
    info.modified = text_of(member(v, "modified"), "modified");
    info.parent = nullable_text(member(v, "parent"), "parent");
    if (const auto* name = member(v, "name")) info.name = text_of(name, "name");
    info.place = texts_of(member(v, "place"), "place");
    if (const auto* size = member(v, "size"); size && !size->is_null()) {
      // nlohmann holds 5 as unsigned but -5, -0 and 5.0 as other number types, so those three are
      // refused. A missing or null size leaves the field unset.
      if (!size->is_number_unsigned()) throw Unreadable{"`size` must be an unsigned integer"};
      info.size = size->get<std::uint64_t>();
    }
    state.files[id] = std::move(info);
  });
  each_entry(member(in, "failed"), "failed",
             [&](const std::string& id, const json& v) { state.failed[id] = drive_file(v); });
  state.folders_learned = flag_of(member(in, "folders_learned"), "folders_learned");
  return state;
}

// The quick reading of a state text in the form `to_text` writes, which a state of 100,000
// files needs to load in a fraction of a second. It takes only the plain cases: each map's keys
// in increasing order, no member named twice, every value of its member's type. Anything else
// (and any fault) is left to the reader above, whose rules (the later of two entries, the
// first fault's reason) then hold as they always have.
namespace quick {

using simdjson::dom::element;
using simdjson::dom::element_type;

struct Other {};  // not a plain case: the full reader decides

// Sizes the fixed array for the duplicate check, which compares each name with all before it. The
// largest record known here has seven members, so nine unknown ones still fit; a seventeenth
// member sends the text to the full reader.
constexpr std::size_t kMostMembers = 16;

// A record's members by name, each found at most once; unknown members are passed over.
template <std::size_t N>
std::array<std::optional<element>, N> members(const element& value, const std::array<std::string_view, N>& names) {
  simdjson::dom::object object;
  if (value.get(object) != simdjson::SUCCESS) throw Other{};
  // Values sit at the position of their name in `names`, not in the order of the text. Callers
  // read them by index, so a name list and the indices used on it must change together; a member
  // not found stays empty.
  std::array<std::optional<element>, N> found;
  std::array<std::string_view, kMostMembers> seen;
  std::size_t count = 0;
  for (const auto field : object) {
    if (count == kMostMembers || (!field.key.empty() && field.key.front() == '\0')) throw Other{};
    for (std::size_t i = 0; i < count; ++i) {
      if (seen[i] == field.key) throw Other{};
    }
    seen[count++] = field.key;
    for (std::size_t i = 0; i < N; ++i) {
      if (field.key == names[i]) found[i] = field.value;
    }
  }
  return found;
}

// Refuses a missing member, so required ones are read through this directly. The helpers below
// give optional members their defaults first; of these, nullable also takes null as missing, while
// the others hand a null to the full reader.
std::string text(const std::optional<element>& value) {
  std::string_view out;
  if (!value || value->get(out) != simdjson::SUCCESS) throw Other{};
  // Copied because the view points into the parser's memory, which is gone once `read` returns.
  return std::string(out);
}

std::string text_or_empty(const std::optional<element>& value) { return value ? text(value) : std::string(); }

std::optional<std::string> nullable(const std::optional<element>& value) {
  if (!value || value->is_null()) return std::nullopt;
  return text(value);
}

std::vector<std::string> texts(const std::optional<element>& value) {
  if (!value) return {};
  simdjson::dom::array array;
  if (value->get(array) != simdjson::SUCCESS) throw Other{};
  std::vector<std::string> out;
  // simdjson caps this count for very long arrays; as it only reserves room, a capped count costs
  // some regrowth and loses nothing.
  out.reserve(array.size());
  for (const element item : array) out.push_back(text(item));
  return out;
}

bool flag(const std::optional<element>& value) {
  if (!value) return false;
  bool out = false;
  if (value->get(out) != simdjson::SUCCESS) throw Other{};
  return out;
}

// Whether a minus sign stands outside every text: only then can a number read as 0 have been
// written "-0", which the full reader takes for a signed number.
bool minus_outside_texts(std::string_view text) {
  bool inside = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inside) {
      // Steps over the escaped character, so the quote in "a\"-b" does not end the text and the
      // minus after it still counts as inside.
      if (c == '\\') ++i;
      else if (c == '"') inside = false;
    } else if (c == '"') {
      inside = true;
    } else if (c == '-') {
      // Any such minus counts, even one in 1e-5 or in an unknown member. A needless alarm costs
      // only the full reading.
      return true;
    }
  }
  return false;
}

// Each entry of a map whose keys increase, in that order.
template <typename F>
void entries(const std::optional<element>& value, F&& read) {
  // A missing map reads as an empty one.
  if (!value) return;
  simdjson::dom::object object;
  if (value->get(object) != simdjson::SUCCESS) throw Other{};
  std::string_view last;
  bool first = true;
  for (const auto field : object) {
    // Strict increase rules out duplicates by comparing neighbours alone: a, b, b stops at the
    // second b. It also matches the byte order of the maps filled from here, so end() is the right
    // hint for each insertion and no search is needed.
    if (!first && !(last < field.key)) throw Other{};
    if (!field.key.empty() && field.key.front() == '\0') throw Other{};
    first = false;
    last = field.key;
    read(std::string(field.key), field.value);
  }
}

DriveFile drive_file(const element& value) {
  static constexpr std::array<std::string_view, 7> kNames{"id",           "name", "mimeType", "parents",
                                                          "modifiedTime", "size", "trashed"};
  const auto m = members(value, kNames);
  DriveFile out;
  out.id = text(m[0]);
  out.name = text(m[1]);
  out.mimeType = text(m[2]);
  out.parents = texts(m[3]);
  out.modifiedTime = text_or_empty(m[4]);
  out.size = nullable(m[5]);
  out.trashed = flag(m[6]);
  return out;
}

DriveState drive_state(const element& root, std::string_view source) {
  static constexpr std::array<std::string_view, 6> kNames{"page_token", "root_id", "folders",
                                                          "files",      "failed",  "folders_learned"};
  static constexpr std::array<std::string_view, 2> kFolder{"name", "parent"};
  static constexpr std::array<std::string_view, 6> kFile{"path", "modified", "parent", "name", "place", "size"};
  const auto m = members(root, kNames);
  DriveState state;
  state.page_token = nullable(m[0]);
  state.root_id = nullable(m[1]);
  entries(m[2], [&](std::string id, const element& v) {
    const auto folder = members(v, kFolder);
    state.folders.emplace_hint(state.folders.end(), std::move(id), FolderInfo{text(folder[0]), nullable(folder[1])});
  });
  // Found out at most once per text, and only if some size reads as 0, because the scan runs over
  // the whole source.
  std::optional<bool> minus;
  entries(m[3], [&](std::string id, const element& v) {
    const auto file = members(v, kFile);
    FileInfo info;
    info.path = text(file[0]);
    info.modified = text(file[1]);
    info.parent = nullable(file[2]);
    info.name = text_or_empty(file[3]);
    info.place = texts(file[4]);
    if (file[5] && !file[5]->is_null()) {
      std::uint64_t size = 0;
      // simdjson types a whole number as INT64 while it fits, so sizes up to 9223372036854775807
      // come this way and larger ones through the get below, which fails for fractions and for
      // anything that is not a number.
      if (file[5]->type() == element_type::INT64) {
        // The type was tested just above, so the result is sure to hold a value.
        const std::int64_t signed_size = file[5]->get_int64().value_unsafe();
        if (signed_size < 0) throw Other{};
        if (signed_size == 0) {
          // Here 0 and -0 look the same, so the source is searched. Texts from to_text pass, since
          // a size is the one number it writes and is unsigned; a text with "size":-0 goes to the
          // full reader, which refuses it.
          if (!minus) minus = minus_outside_texts(source);
          if (*minus) throw Other{};
        }
        size = static_cast<std::uint64_t>(signed_size);
      } else if (file[5]->get(size) != simdjson::SUCCESS) {
        throw Other{};
      }
      info.size = size;
    }
    state.files.emplace_hint(state.files.end(), std::move(id), std::move(info));
  });
  entries(m[4], [&](std::string id, const element& v) {
    state.failed.emplace_hint(state.failed.end(), std::move(id), drive_file(v));
  });
  state.folders_learned = flag(m[5]);
  return state;
}

std::optional<DriveState> read(std::string_view text) {
  // Owns the tree behind every element, so it has to live until drive_state is done; the state
  // returned holds copies only.
  simdjson::dom::parser parser;
  element root;
  // No reason is given for a text that does not parse, as the full reader will meet the fault
  // itself and word it.
  if (parser.parse(text.data(), text.size()).get(root) != simdjson::SUCCESS) return std::nullopt;
  try {
    // Other is not derived from std::exception, so it needs its own handler. A state filled
    // halfway is dropped when either is thrown.
    return drive_state(root, text);
  } catch (const Other&) {
    return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;  // no memory for the quick reading: the full one tries
  }
}

}  // namespace quick

// Absent values are written as null instead of being left out, so each record carries the same
// members.
Out nullable(const std::optional<std::string>& value) { return value ? Out(*value) : Out(nullptr); }

// ordered_json keeps the order of these assignments, which fixes the order in the text. The names
// must be ones that both drive_file readers accept.
Out file_json(const DriveFile& file) {
  Out out = Out::object();
  out["id"] = file.id;
  out["name"] = file.name;
  out["mimeType"] = file.mimeType;
  out["parents"] = file.parents;
  out["modifiedTime"] = file.modifiedTime;
  out["size"] = nullable(file.size);
  out["trashed"] = file.trashed;
  return out;
}

}  // namespace

std::string state_key(std::string_view vault, std::string_view account) {
  return fmt::format("sync drive {} {}", vault, account);
}

std::optional<DriveFile> read_drive_file(const json& value) {
  try {
    // Only Unreadable means a bad resource; other exceptions, such as running out of memory, pass
    // on to the caller.
    return drive_file(value);
  } catch (const Unreadable&) {
    return std::nullopt;
  }
}

std::string to_text(const DriveState& state) {
  Out out = Out::object();
  out["page_token"] = nullable(state.page_token);
  out["root_id"] = nullable(state.root_id);
  // std::map runs through its ids in increasing order, which the quick reading insists on. A
  // container without that order would send nearly every load to the slower reader.
  out["folders"] = ordered_members(state.folders, [](const FolderInfo& folder) {
    Out entry = Out::object();
    entry["name"] = folder.name;
    entry["parent"] = nullable(folder.parent);
    return entry;
  });
  out["files"] = ordered_members(state.files, [](const auto& file) {
    Out entry = Out::object();
    entry["path"] = file.path;
    entry["modified"] = file.modified;
    entry["parent"] = nullable(file.parent);
    entry["name"] = file.name;
    entry["place"] = file.place;
    entry["size"] = file.size ? Out(*file.size) : Out(nullptr);
    return entry;
  });
  out["failed"] = ordered_members(state.failed, [](const DriveFile& file) { return file_json(file); });
  out["folders_learned"] = state.folders_learned;
  // Compact, with non-ASCII characters written as they are. Invalid UTF-8 in a name or path
  // becomes U+FFFD; the default handler would throw instead, and one bad name would keep the whole
  // state from being saved.
  return out.dump(-1, ' ', false, Out::error_handler_t::replace);
}

Result<DriveState> from_text(std::string_view text) {
  if (auto quick = quick::read(text)) return std::move(*quick);
  return from_text_full(text);
}

// This `read` is the template from state_reader, as quick::read is not visible here; likewise
// drive_state is the nlohmann one.
Result<DriveState> from_text_full(std::string_view text) { return read<DriveState>(text, drive_state); }

Result<DriveState> load_drive_state(const pemrik_core::Drive& drive, std::string_view key) {
  // Passing from_text gives stored states the quick reading, with the full one behind it.
  return load<DriveState>(drive, key, from_text);
}

Status save_drive_state(const pemrik_core::Drive& drive, std::string_view key, const DriveState& state) {
  // The whole state is written out anew at each save, so the cost grows with the number of
  // recorded files, not with what changed.
  return state::save_text(drive, key, to_text(state));
}

}  // namespace pemrik_sync::gdrive
