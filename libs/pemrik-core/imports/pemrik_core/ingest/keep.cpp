/*
 * Turns Google Keep notes from an export into one Markdown document per note, with the attachments
 * copied into a folder beside them. The import finds the note files, parses them into Note values,
 * keeps the latest copy for a note's key, and writes attachments before the document that links to
 * them. ItemFiles gives a note its file path and remembers it by key, so a later import writes to
 * the same file even if the title has changed. It must be loaded before paths are asked for and
 * saved at the end.
 */
#include "pemrik_core/ingest/keep.hpp"

#include "pemrik_core/calendar.hpp"
#include "pemrik_core/filing/archive.hpp"
#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/filing/places.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/filing/writers.hpp"
#include "pemrik_core/ingest/ingest.hpp"
#include "pemrik_core/ingest/read/hosts.hpp"
#include "pemrik_core/ingest/read/json_fields.hpp"
#include "pemrik_core/ingest/takeout.hpp"
#include "pemrik_core/naming.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <charconv>
#include <filesystem>
#include <limits>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace pemrik_core::ingest::keep {
namespace {

// Numbering starts at the second candidate: "Shopping.md" for 1, "Shopping (2).md" for 2.
std::string candidate(const std::string& base, std::uint64_t n) {
  return n < 2 ? base + ".md" : fmt::format("{} ({}).md", base, n);
}

}  // namespace

// The recorded paths go into taken_ in folded form, so a new item can't be given a path that
// belongs to another id, even when that file is currently gone from the disk.
Result<ItemFiles> ItemFiles::load(const Drive& drive, std::string key) {
  auto loaded = state::SourceState::load(drive, key);
  if (!loaded) return fail(loaded.error());
  ItemFiles files(std::move(key), std::move(*loaded));
  for (const auto& [id, item] : files.state_.items) files.taken_.insert(vpath::fold(item.path));
  return files;
}

// A recorded path that no longer parses counts as not recorded, so path() picks a new one and
// records it over the old.
std::optional<VPath> ItemFiles::recorded(std::string_view id) const {
  auto it = state_.items.find(std::string(id));
  if (it == state_.items.end()) return std::nullopt;
  auto parsed = vpath::parse(it->second.path);
  if (!parsed) return std::nullopt;
  return *parsed;
}

// A folder is read from disk once and its folded names are cached; record() adds later names to
// the cached set. Without that, two new notes of one title would rely on taken_ alone.
const std::set<std::string>& ItemFiles::on_disk(const Drive& drive, const VPath& folder) {
  const auto key = folder.str();
  if (auto hit = listings_.find(key); hit != listings_.end()) return hit->second;
  std::set<std::string> names;
  std::error_code ec;
  // The error_code forms don't throw. A folder that doesn't exist yet simply gives an empty set,
  // and an error midway ends the listing with the names read so far.
  for (fs::directory_iterator it(vpath::to_os(folder, drive.root()), ec), end; !ec && it != end; it.increment(ec))
    names.insert(vpath::fold(unicode::valid_utf8(it->path().filename().string())));
  return listings_.emplace(key, std::move(names)).first->second;
}

// A known id gets its recorded path back, whatever the title or folder passed now. For a new id
// the first free number wins: if "Groceries.md" belongs to another id and "Groceries (2).md" lies
// on disk, the result is "Groceries (3).md".
Result<VPath> ItemFiles::path(const Drive& drive, std::string_view id, const VPath& folder, std::string_view title) {
  if (auto known = recorded(id)) return *known;
  const auto base = naming::sanitize(title, 120);
  for (std::uint64_t n = 1;; ++n) {
    const auto name = candidate(base, n);
    auto at = vpath::join(folder, name);
    if (!at) return fail(at.error());
    // Two separate tests: taken_ covers paths promised to other ids, the listing covers files the
    // state knows nothing of, such as one the user made. Both compare folded names, so a
    // difference in case alone doesn't count as free.
    if (taken_.contains(vpath::fold(at->str()))) continue;
    if (on_disk(drive, folder).contains(vpath::fold(name))) continue;
    // Recorded before it is returned; if recording fails, the caller gets the error and no path to
    // write to.
    if (auto kept = record(drive, id, *at); !kept) return fail(kept.error());
    return *at;
  }
}

// Differs from path() for a new id in one case: a regular file that already has the plain,
// unnumbered name and belongs to no id is taken over instead of avoided. Otherwise path() decides.
Result<VPath> ItemFiles::path_adopting(const Drive& drive, std::string_view id, const VPath& folder,
                                       std::string_view title) {
  if (auto known = recorded(id)) return *known;
  auto plain = vpath::join(folder, candidate(naming::sanitize(title, 120), 1));
  if (!plain) return fail(plain.error());
  if (!taken_.contains(vpath::fold(plain->str()))) {
    std::error_code ec;
    if (fs::is_regular_file(vpath::to_os(*plain, drive.root()), ec)) {
      if (auto kept = record(drive, id, *plain); !kept) return fail(kept.error());
      return *plain;
    }
  }
  return path(drive, id, folder, title);
}

// Keeps the three views of used names in step: taken_, the cached listing and the stored state. A
// folder not listed yet needs no entry, as on_disk will read it when first asked.
Status ItemFiles::record(const Drive& drive, std::string_view id, const VPath& path) {
  taken_.insert(vpath::fold(path.str()));
  if (auto parent = vpath::parent(path)) {
    if (auto it = listings_.find(parent->str()); it != listings_.end()) it->second.insert(vpath::fold(path.name()));
  }
  recorded_any_ = true;
  return state_.record(drive, key_, std::string(id), state::ItemState{path.str(), std::nullopt});
}

// Callable on an rvalue only, which marks it as the last use of the object.
Status ItemFiles::save(const Drive& drive) && {
  // A run that recorded nothing leaves the state file as it is (and its modification time).
  std::error_code ec;
  // A journal file already on disk leads to a save even if this run recorded nothing.
  if (!recorded_any_ && !fs::exists(state::journal_file(drive.root(), key_), ec)) return {};
  return state_.save(drive, key_);
}


namespace {

using json = nlohmann::json;
using json_fields::member;
using json_fields::text_at;

// A missing member and one that is no string both read as empty, so callers need a single test for
// blank.
std::string text_or_empty(const json& object, std::string_view key) {
  const auto* text = text_at(object, key);
  return text ? *text : std::string();
}

// True for a JSON true alone; a missing member, the number 1 or the text "true" count as false.
bool flag(const json& object, std::string_view key) {
  const auto* value = member(object, key);
  return value && value->is_boolean() && value->get<bool>();
}

bool blank(std::string_view text) { return unicode::trim(text).empty(); }

// A whole number stored as a JSON integer or as a decimal text, fitting 64 signed bits.
std::optional<std::int64_t> whole_number(const json& object, std::string_view key) {
  const auto* value = member(object, key);
  if (value == nullptr) return std::nullopt;
  if (!value->is_string()) return json_fields::fitting_integer(value);
  auto text = unicode::trim(value->get_ref<const std::string&>());
  // std::from_chars accepts a minus sign but no plus sign, so a leading plus is removed first.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text == "-") return std::nullopt;
  std::int64_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // The whole text must be used up: "12a" would otherwise pass as 12. A number too large for 64
  // bits sets ec and gives none.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

// Microseconds since 1970 as whole Unix seconds, when positive and on the local calendar.
std::optional<std::int64_t> seconds_of_usec(std::optional<std::int64_t> usec) {
  // The division drops the fraction: 1700000000123456 becomes 1700000000. Times that local_time
  // can't place are refused here, before document_of formats them.
  if (!usec || *usec <= 0) return std::nullopt;
  const std::int64_t seconds = *usec / 1'000'000;
  if (!calendar::local_time(seconds)) return std::nullopt;
  return seconds;
}

// A missing member or one that is no array means no calls, so note_from_json can treat its lists
// as optional.
template <typename Each>
void each_element(const json& object, std::string_view key, Each&& each) {
  const auto* array = member(object, key);
  if (array == nullptr || !array->is_array()) return;
  for (const auto& element : *array) each(element);
}

std::string lower_name(std::string_view entry) { return unicode::lower(filing::archive::file_name(entry)); }

// Cuts at the last dot only: "trip.day1.jpg" gives "trip.day1", and a name without a dot stays
// whole.
std::string_view before_last_dot(std::string_view name) {
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(0, dot);
}

// The attachments of the export by their lower-cased file name (the later entry wins) and by
// that name without its extension (the first entry wins).
struct AttachmentFiles {
  // The stem index is for a note that names its attachment with another extension than the file in
  // the archive has, for example photo.jpeg for photo.jpg.
  std::map<std::string, std::string, std::less<>> by_name, by_stem;

  explicit AttachmentFiles(const std::vector<std::string>& entries) {
    for (const auto& entry : entries) {
      const auto lowered = unicode::lower(entry);
      // Notes and their HTML copies are no attachments; left in, photo.json could claim the stem
      // "photo" ahead of photo.jpg.
      if (lowered.ends_with(".json") || lowered.ends_with(".html")) continue;
      auto name = lower_name(entry);
      // The stem must be taken first, since the next statement moves name away.
      by_stem.try_emplace(std::string(before_last_dot(name)), entry);
      by_name.insert_or_assign(std::move(name), entry);
    }
  }

  // Folders in the given path are ignored, and an exact name beats a matching stem. The result
  // points into the maps, so it is valid as long as this object; null means not found.
  const std::string* find(std::string_view file_path) const {
    const auto name = lower_name(unicode::trim(file_path));
    if (const auto it = by_name.find(name); it != by_name.end()) return &it->second;
    if (const auto it = by_stem.find(before_last_dot(name)); it != by_stem.end()) return &it->second;
    return nullptr;
  }
};

// A MIME type starting with "image/" settles it. With any other type, or none, the extension
// decides, so "a.png" given as application/octet-stream is still a picture.
bool is_picture(std::string_view mime, std::string_view file_name) {
  if (mime.starts_with("image/")) return true;
  const auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos) return false;
  static const std::set<std::string, std::less<>> kPictures = {"jpg", "png", "gif", "jpeg", "webp", "heic"};
  return kPictures.contains(unicode::lower(file_name.substr(dot + 1)));
}

// Takes the attachments that were really put into the drive, not those the note names, so left-out
// files get no link.
std::string body_of(const Note& note, const std::vector<std::pair<std::string, bool>>& written) {
  std::string body;
  if (note.archived) body += "*Archived in Keep.*\n\n";
  // The trimmed view points into note.text, so the pointer difference is the length of the leading
  // white space. For two spaces, "milk" and a line break that is 2 + 4 = 6 characters kept.
  if (const auto kept = unicode::trim(note.text); !kept.empty()) {
    // Trailing white space goes, leading white space stays.
    body.append(note.text, 0, static_cast<std::size_t>(kept.data() - note.text.data()) + kept.size());
    body += "\n\n";
  }
  if (!note.items.empty()) {
    for (const auto& [ticked, text] : note.items) body += fmt::format("- [{}] {}\n", ticked ? "x" : " ", filing::doc::one_line(text));
    body += '\n';
  }
  // A leading exclamation mark makes Markdown embed the picture instead of linking to it.
  for (const auto& [name, picture] : written)
    body += fmt::format("{}{}\n\n", picture ? "!" : "", filing::doc::link(name, "attachments/" + name));
  if (!note.links.empty()) {
    body += "## Links\n\n";
    for (const auto& [title, address] : note.links) body += "- " + filing::doc::link(title.empty() ? address : title, address) + "\n";
  }
  return body;
}

// Times that are missing become empty strings, and pinned or archived is null unless true, so a
// plain note never states false.
filing::doc::Doc document_of(const Note& note, std::string body) {
  filing::doc::Doc out;
  const auto when = [](const std::optional<std::int64_t>& at) { return at ? calendar::rfc3339_local(*at) : std::string(); };
  out.front = {{"service", "Google Keep"},
               {"title", note.title},
               {"created", when(note.created)},
               {"edited", when(note.edited)},
               {"labels", note.labels},
               {"pinned", note.pinned ? json(true) : json()},
               {"archived", note.archived ? json(true) : json()},
               {"shared_with", note.shared_with}};
  out.title = note.title;
  out.body = std::move(body);
  return out;
}

}  // namespace

// Joins two searches: the folders takeout::folders finds, then entries that lie in a folder named
// for Keep. The listed set stops an entry found by the first from being added again by the second.
// Its views don't own their text, so the archive must stay unchanged meanwhile.
std::vector<std::string> keep_files(filing::archive::Archive& archive) {
  std::vector<std::string> out;
  std::set<std::string_view> listed;
  const auto list = takeout::folders(archive);
  for (const auto name : takeout::entries_in(archive, list, takeout::Holds::Keep))
    if (!takeout::hidden(name) && listed.insert(name).second) out.emplace_back(name);
  for (const auto& entry : archive.entries())
    if (!takeout::hidden(entry.name) && !listed.contains(entry.name) &&
        takeout::in_folder_named(entry.name, takeout::Holds::Keep))
      out.push_back(entry.name);
  return out;
}

std::vector<std::string> note_files(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const auto& name : names)
    if (unicode::lower(name).ends_with(".json")) out.push_back(name);
  return out;
}

// Builds a title from the first line that isn't blank; a text with no such line gives none.
std::optional<std::string> first_words(std::string_view text) {
  std::optional<std::string_view> line;
  for (const auto piece : unicode::split_lines(text))
    if (!blank(piece)) {
      line = piece;
      break;
    }
  if (!line) return std::nullopt;
  const auto words = unicode::split_white_space(*line);
  // Starts at eight words and drops words from the end while the joined text exceeds 60 code
  // points. Eight words of nine letters make 79, seven make 69, six make 59, so six stay.
  std::size_t k = std::min<std::size_t>(words.size(), 8);
  const auto joined = [&](std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += (i ? " " : "") + words[i];
    return out;
  };
  while (k >= 2 && unicode::code_points(joined(k)).size() > 60) --k;
  // Only a single word can still be too long here; it is cut at 60 code points. Counting code
  // points rather than bytes avoids splitting a UTF-8 sequence.
  const auto kept = unicode::code_points(joined(k));
  std::string out;
  for (std::size_t i = 0; i < kept.size() && i < 60; ++i) unicode::append_utf8(out, kept[i]);
  return out;
}

std::optional<Note> note_from_json(const json& value, std::string_view file_name) {
  const auto created = whole_number(value, "createdTimestampUsec");
  const auto edited = whole_number(value, "userEditedTimestampUsec");
  if (!value.is_object()) return std::nullopt;
  // One of the content members and one of the two times are required, which keeps other JSON files
  // from becoming notes, notably when import falls back to reading any JSON file.
  if (!value.contains("textContent") && !value.contains("listContent") && !value.contains("title")) return std::nullopt;
  if (!created && !edited) return std::nullopt;
  Note note;
  each_element(value, "listContent", [&](const json& item) {
    const auto* ticked = member(item, "isChecked");
    auto text = text_or_empty(item, "text");
    if (blank(text)) return;
    note.items.emplace_back(ticked && ticked->is_boolean() && ticked->get<bool>(), std::move(text));
  });
  note.text = text_or_empty(value, "textContent");
  note.title = filing::doc::one_line(text_or_empty(value, "title"));
  // An untitled note is named after its text, then its first checklist item, so both must have
  // been read by now.
  if (note.title.empty()) {
    auto made = first_words(note.text);
    if (!made && !note.items.empty()) made = first_words(note.items.front().second);
    note.title = made.value_or("Untitled note");
  }
  // The raw creation time in microseconds identifies a note across exports, because edits and new
  // titles don't change it. Without one the file name serves, so a renamed file then counts as
  // another note.
  note.key = created ? fmt::format("created {}", *created) : fmt::format("file {}", file_name);
  each_element(value, "labels", [&](const json& label) {
    if (auto name = filing::doc::one_line(text_or_empty(label, "name")); !name.empty()) note.labels.push_back(std::move(name));
  });
  note.pinned = flag(value, "isPinned");
  note.archived = flag(value, "isArchived");
  // A trashed note is still returned, so that import can let it compete with other copies under
  // its key before it is left out.
  note.trashed = flag(value, "isTrashed");
  note.created = seconds_of_usec(created);
  note.edited = seconds_of_usec(edited);
  // With this fallback a note never edited can still be compared by time in import.
  if (!note.edited) note.edited = note.created;
  each_element(value, "attachments", [&](const json& attachment) {
    auto path = text_or_empty(attachment, "filePath");
    if (blank(path)) return;
    note.attachments.emplace_back(std::move(path), text_or_empty(attachment, "mimetype"));
  });
  each_element(value, "annotations", [&](const json& link) {
    auto address = text_or_empty(link, "url");
    if (blank(address)) return;
    note.links.emplace_back(filing::doc::one_line(text_or_empty(link, "title")), std::move(address));
  });
  // The owner is passed over, so shared_with lists the other people.
  each_element(value, "sharees", [&](const json& sharee) {
    if (flag(sharee, "isOwner")) return;
    if (auto email = text_or_empty(sharee, "email"); !blank(email)) note.shared_with.push_back(std::move(email));
  });
  return note;
}

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& picked, const filing::Target& target) {
  const auto keep = keep_files(picked);
  auto notes_in = note_files(keep);
  // Only a pick that is no Takeout falls back to its other JSON files, for notes zipped or picked
  // without their folder.
  if (notes_in.empty() && !takeout::looks_like_takeout(picked))
    for (const auto& entry : picked.entries())
      if (!takeout::hidden(entry.name) && unicode::lower(entry.name).ends_with(".json")) notes_in.push_back(entry.name);

  filing::Report report;
  std::vector<Note> notes;
  for (const auto& name : notes_in) {
    auto value = picked.read_json(name);
    // One unreadable file costs a warning, not the import. JSON that parses but is no note is
    // passed over without one.
    if (!value) {
      report.warnings.push_back(value.error().message());
      continue;
    }
    if (auto note = note_from_json(*value, filing::archive::file_name(name))) notes.push_back(std::move(*note));
  }
  // Tested before the source folder and the state are touched, so a wrong archive fails early.
  if (notes.empty())
    return fail(error::Import{fmt::format(
        "this doesn't look like a Google Keep export: choose Keep on {} and import the .zip", hosts::kTakeoutSite)});

  const auto account = filing::account(target);
  auto folder = filing::source_folder(drive, target.vault, "keep", account);
  if (!folder) return fail(folder.error());
  const AttachmentFiles attachments(keep);
  auto files = ItemFiles::load(drive, fmt::format("keep {} {}", target.vault, account));
  if (!files) return fail(files.error());

  // The note edited last stands for its key; a note without an edited time never replaces.
  std::map<std::string_view, std::size_t> chosen;
  // The map's keys are views into the notes' own key strings, so the vector must not change from
  // here on. For copies edited at 100, 300 and 200 the second stays chosen; on a tie the earlier
  // one does.
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const auto [it, first] = chosen.try_emplace(notes[i].key, i);
    if (first || !notes[i].edited) continue;
    const auto& kept = notes[it->second];
    if (!kept.edited || *notes[i].edited > *kept.edited) it->second = i;
  }
  auto attachments_folder = vpath::join(*folder, "attachments");
  if (!attachments_folder) return fail(attachments_folder.error());
  // Goes through the notes in reading order rather than by key, so that order decides which of
  // several equal titles gets the unnumbered file name.
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const auto& note = notes[i];
    // The trash test follows the choice: if the chosen copy is in the trash, an older copy that
    // wasn't is not written in its place.
    if (chosen.at(note.key) != i || note.trashed) continue;
    auto path = files->path(drive, note.key, *folder, note.title);
    if (!path) return fail(path.error());
    std::vector<std::pair<std::string, bool>> written;
    for (const auto& [file_path, mime] : note.attachments) {
      const auto* entry = attachments.find(file_path);
      if (entry == nullptr) {
        report.warnings.push_back(fmt::format("{}: {} isn't in the export", error::quote(note.title), file_path));
        continue;
      }
      // The stated size is checked first to avoid reading a huge entry into memory. Exactly 100
      // MiB (104857600 bytes) is still accepted.
      const auto size = picked.size(*entry);
      if (size && *size > kMaxCopiedFile) {
        report.warnings.push_back(fmt::format("{}: {} is over 100 MB, left out", error::quote(note.title), file_path));
        continue;
      }
      auto bytes = picked.read(*entry);
      if (!bytes) return fail(bytes.error());
      // Checked again on the real bytes, because the size may have been unknown or different from
      // what was read.
      if (bytes->size() > kMaxCopiedFile) {
        report.warnings.push_back(fmt::format("{}: {} is over 100 MB, left out", error::quote(note.title), file_path));
        continue;
      }
      // Named after the archive entry rather than the path in the note, so a file found by its
      // stem keeps its real extension.
      auto name = naming::sanitize(filing::archive::file_name(*entry), 150);
      auto at = vpath::join(*attachments_folder, name);
      if (!at) return fail(at.error());
      if (auto put = filing::doc::put_file(drive, *at, *bytes, note.edited, report); !put) return fail(put.error());
      // Added after put_file succeeds, since body_of links to whatever stands in this list.
      written.emplace_back(name, is_picture(mime, name));
    }
    if (auto put = filing::doc::put_doc(drive, *path, document_of(note, body_of(note, written)), note.edited, report); !put)
      return fail(put.error());
  }
  if (auto saved = std::move(*files).save(drive); !saved) return fail(saved.error());
  return report;
}

}  // namespace pemrik_core::ingest::keep
