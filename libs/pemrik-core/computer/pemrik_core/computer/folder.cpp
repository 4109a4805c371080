/*
 * Wraps a plain folder source so that requests by name are first tested against the link, the
 * hidden-name rule and the exclusions, then passed on with the names as the disk spells them.
 * `checked` is the gate for listing, reading and lookups; the walks test the root once and then
 * filter entries through `wanted`. Reads try the stored text first and fall back to the inner
 * source when `cached` gives nothing. Searches go over the index rows of the mount and test stored
 * texts, unless neither a folder link nor an exclusion calls for the index, when the inner source
 * answers.
 */
#include "pemrik_core/computer/folder.hpp"

#include "pemrik_core/computer/index.hpp"
#include "pemrik_core/computer/text.hpp"
#include "pemrik_core/frontmatter.hpp"
#include "pemrik_core/in_place/linked_files.hpp"
#include "pemrik_core/in_place/stamp.hpp"
#include "pemrik_core/live/mounts.hpp"
#include "pemrik_core/modes.hpp"
#include "pemrik_core/search/pattern.hpp"
#include "pemrik_core/search/search.hpp"
#include "pemrik_core/unicode.hpp"
#include "pemrik_core/walk/text_source.hpp"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

namespace pemrik_core::computer {
namespace fs = std::filesystem;
using live::Names;
namespace {

// `lstat` doesn't follow a link in the last component, so a symbolic link to a folder is no folder
// here.
bool is_folder_nofollow(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool regular_file(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The same path, by its text or component by component.
bool same_path(const fs::path& a, const fs::path& b) { return a.native() == b.native() || a == b; }

std::string lowered(std::string_view text) { return unicode::lower(text); }

bool ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The size test must come first, as `std::equal` would otherwise read past the end of a shorter
// `names`. An empty prefix matches everything: {a, b} begins with {} and {a}, but not with {a, b,
// c}.
bool begins_with(const Names& names, const Names& prefix) {
  return names.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), names.begin());
}

// Gives none for a file that can't be opened or isn't valid UTF-8. An empty file still gives an
// empty text: copying nothing marks `out` as failed, which isn't tested.
std::optional<std::string> read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  if (!in.good() && !in.eof()) return std::nullopt;
  std::string text = std::move(out).str();
  if (!unicode::is_valid_utf8(text)) return std::nullopt;
  return text;
}

}  // namespace

Exclusions::Exclusions(const std::vector<std::string>& patterns) {
  for (const auto& pattern : patterns) {
    auto compiled = glob::compile(pattern);
    if (!compiled) continue;
    Pattern kept{std::move(*compiled), true, {}, Pattern::Plain::No, {}};
    // A backslash also makes a path pattern, so a name pattern holds neither separator and can be
    // tested against single components.
    kept.by_name = pattern.find('/') == std::string::npos && pattern.find('\\') == std::string::npos;
    if (!kept.by_name) kept.expanded = links::expand(pattern);
    const std::string_view word = pattern.starts_with('*') ? std::string_view(pattern).substr(1) : std::string_view(pattern);
    // Only words free of glob signs get the quick test. "*.dmg" leaves ".dmg" and becomes a
    // suffix, "node_modules" is exact, while "*cache*" leaves "cache*" and stays with the glob
    // engine. A lone "*" leaves an empty word and stays there too.
    if (kept.by_name && !word.empty() && ascii(word) && word.find_first_of("*?[]{}!^") == std::string_view::npos) {
      kept.plain = pattern.starts_with('*') ? Pattern::Plain::Suffix : Pattern::Plain::Exact;
      kept.word = unicode::ascii_lower(word);
    }
    patterns_.push_back(std::move(kept));
  }
}

// Names with non-ASCII bytes go to the glob engine even for a plain word, since the quick
// comparisons fold ASCII letters only. On ASCII names, "Node_Modules" matches "node_modules" and
// "Disk.DMG" matches "*.dmg".
bool Exclusions::name_matches(const Pattern& pattern, std::string_view name, bool ascii) {
  if (pattern.plain == Pattern::Plain::No || !ascii) return pattern.glob.matches(name);
  if (pattern.plain == Pattern::Plain::Exact) return unicode::ascii_iequal(name, pattern.word);
  return unicode::ascii_iends_with(name, pattern.word);
}

bool Exclusions::refuses_path(const fs::path& full) const {
  for (const auto& pattern : patterns_) {
    if (pattern.by_name) {
      for (const auto& part : full)
        if (name_matches(pattern, part.native(), ascii(part.native()))) return true;
      continue;
    }
    // Climbs from the path to its root, so a pattern naming a folder refuses what lies below it:
    // for "/data/work/x" it tests that path, "/data/work", "/data" and "/". The root is tested
    // before the loop ends, because it has no relative part left.
    for (fs::path at = full;; at = at.parent_path()) {
      if (same_path(at, pattern.expanded) || pattern.glob.matches(at.native())) return true;
      if (!at.has_relative_path()) break;
    }
  }
  return false;
}

// Doesn't climb like `refuses_path`: it is right only if the caller never descends into a refused
// folder. Used on a lone path, it would let through a file below an excluded folder.
bool Exclusions::refuses_entry(std::string_view name, const fs::path& full) const {
  const bool plain = ascii(name);
  for (const auto& pattern : patterns_) {
    if (pattern.by_name ? name_matches(pattern, name, plain)
                        : same_path(full, pattern.expanded) || pattern.glob.matches(full.native()))
      return true;
  }
  return false;
}

Folder::Folder(const Drive& drive, const config::Link& link, VPath mount, const config::Config& settings,
               fs::path local, std::shared_ptr<const links::folder::FolderSource> inner)
    : root_id_(links::FileId::of(local)),
      drive_(drive),
      mount_(std::move(mount)),
      local_(std::move(local)),
      inner_(std::move(inner)),
      whole_computer_(settings.reading.whole_computer || link.vault == kVault) {
  // Outside the whole-computer mode the exclusions stay empty, which lets `allowed` return early
  // and `wanted` refuse only by name.
  if (whole_computer_) exclusions_ = Exclusions(settings.reading.exclusions);
}

// Tests the root again on every call, since the folder can be replaced while this object lives: a
// link put in its place fails the first test, another folder the identity test. With empty `names`
// it answers for the root alone, which the walks rely on.
bool Folder::allowed(const Names& names) const {
  if (!is_folder_nofollow(local_)) return false;
  const auto now = links::FileId::of(local_);
  if (now != root_id_) return false;
  VPath at = mount_;
  for (const auto& name : names) {
    if (name.starts_with('.')) return false;
    // The joined path is built only for its check: a name that can't be part of a drive path makes
    // `join` fail, and the request is refused.
    auto next = vpath::join(at, name);
    if (!next) return false;
    at = std::move(*next);
  }
  // In whole-computer mode the linked folder's own path counts too: a folder at
  // "/data/.store/docs" shows nothing, because ".store" is hidden. A user's own link to the same
  // place passes this step when the mode is off.
  if (whole_computer_)
    for (const auto& part : local_)
      if (unicode::valid_utf8(part.native()).starts_with('.')) return false;
  if (exclusions_.empty()) return true;
  // Exclusions are matched against the full path on disk, so a pattern naming a folder above the
  // linked one refuses everything in it.
  fs::path full = local_;
  for (const auto& name : names) full /= name;
  return !exclusions_.refuses_path(full);
}

// The test runs twice because the spelling on disk may differ from the one asked for, and an
// exclusion may match only one of them. Refused and missing names give the same `NotFound` with
// the names as asked, so the answer doesn't reveal that a hidden file exists.
Result<Names> Folder::checked(const Names& names) const {
  const auto missing = [&] { return fail(error::NotFound{live::joined(names)}); };
  if (!allowed(names)) return missing();
  auto real = inner_->real_names(names);
  if (!real || !allowed(*real)) return missing();
  return std::move(*real);
}

// Makes no access check of its own; `read` and `index_search` call `checked` first. Every failure
// gives none instead of an error: `read` then turns to the inner source, and `index_search` passes
// the row over.
std::optional<live::LiveDoc> Folder::cached(const Names& names) const {
  // Tested before `open`, which would create a missing index; a mere read shouldn't leave a new
  // database behind.
  if (!regular_file(index_file(drive_))) return std::nullopt;
  const auto file = inner_->local_file(names);
  if (!file) return std::nullopt;
  const auto path = live::drive_path(mount_, names);
  if (!path) return std::nullopt;
  auto db = open(drive_);
  if (!db) return std::nullopt;
  auto row = db->prepare("SELECT stamp FROM files WHERE path=?1");
  if (!row) return std::nullopt;
  row->bind(1, path->str());
  auto found = row->step();
  if (!found || !*found) return std::nullopt;
  auto stored = row->text(0);
  if (!stored) return std::nullopt;
  // The stamp is taken from the file now and compared with the one in the index. Any difference
  // means the stored text may be out of date, so it isn't used.
  const auto now = in_place::stamp(*file);
  if (!now || *now != *stored) return std::nullopt;
  auto text = read_text(text_path(drive_, *path));
  if (!text) return std::nullopt;
  auto entry = inner_->stat(names);
  if (!entry) return std::nullopt;
  live::LiveDoc doc;
  doc.size = entry->size;
  doc.modified = entry->modified;
  doc.media_type = walk::mime_type(*file);
  // Values are kept as JSON text, so a string keeps its quotes. The `replace` handler puts a
  // substitute for invalid UTF-8, where the default one would throw.
  if (auto header = frontmatter::parse(*text))
    for (const auto& [key, value] : header->fields)
      doc.fields.emplace(key, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  doc.text = std::move(*text);
  return doc;
}

std::string Folder::name() const { return inner_->name(); }

Result<std::vector<live::LiveEntry>> Folder::list(const Names& folder) const {
  auto names = checked(folder);
  if (!names) return fail(names.error());
  auto entries = inner_->list(*names);
  if (!entries) return entries;
  std::vector<live::LiveEntry> kept;
  // One list serves all entries: each name is pushed, tested and popped again. The name is copied
  // in before the entry is moved to `kept`.
  Names inner = *names;
  for (auto& entry : *entries) {
    inner.push_back(entry.name);
    if (allowed(inner)) kept.push_back(std::move(entry));
    inner.pop_back();
  }
  return kept;
}

Result<live::LiveDoc> Folder::read(const Names& path) const {
  auto names = checked(path);
  if (!names) return fail(names.error());
  if (auto doc = cached(*names)) return std::move(*doc);
  return inner_->read(*names);
}

// Returns the hits alone; a caller that must know whether the limit cut them short needs
// `search_found`.
Result<std::vector<live::LiveHit>> Folder::search(const live::LiveQuery& query) const {
  auto found = search_found(query);
  if (!found) return fail(found.error());
  return std::move(found->hits);
}

// Exclusions force the index, since the inner source is handed only the query and not the
// patterns. The settings are read on each call; if that fails, the exclusions alone decide.
bool Folder::searches_index() const {
  auto settings = drive_.config();
  return (settings && in_place::folder_link(*settings, mount_)) || !exclusions_.empty();
}

Result<live::LiveFound> Folder::index_search(const Names& within, std::uint64_t limit,
                                             const std::function<bool(const std::string&)>& test) const {
  auto inside = checked(within);
  if (!inside) return fail(inside.error());
  live::LiveFound found;
  struct stat info {};
  // Without an index there is nothing to search, so the empty result is marked `at_limit` to tell
  // it from a complete search that found nothing. The test comes before `open`, which would create
  // the file.
  if (::stat(index_file(drive_).c_str(), &info) != 0) {
    found.at_limit = true;
    return found;
  }
  auto db = open(drive_);
  if (!db) return fail(db.error());
  auto rows = db->prepare("SELECT path FROM files WHERE mount=?1 ORDER BY path");
  if (!rows) return fail(rows.error());
  rows->bind(1, mount_.str());
  const std::size_t depth = mount_.names().size();
  for (;;) {
    auto more = rows->step();
    if (!more) return fail(more.error());
    if (!*more) break;
    auto text = rows->text(0);
    if (!text) return fail(text.error());
    auto path = vpath::parse(*text);
    if (!path) return fail(path.error());
    // A row outside its mount is never written; one that is met is passed over.
    if (!vpath::starts_with(*path, mount_)) continue;
    // Rows hold full drive paths, while the source works with names below its mount. With a mount
    // of two names, a/b/c/d.txt becomes {c, d.txt}.
    const Names relative(path->names().begin() + static_cast<std::ptrdiff_t>(depth), path->names().end());
    if (!begins_with(relative, *inside)) continue;
    // A row can outlive its file or the rules it was indexed under, so each one passes the gate
    // again before its text is read.
    if (!checked(relative)) continue;
    auto doc = cached(relative);
    if (!doc || !test(doc->text)) continue;
    // Tested only once a further match is in hand, so `at_limit` means that a hit was left out:
    // with a limit of 2, two matches leave it false and a third sets it.
    if (found.hits.size() >= limit) {
      found.at_limit = true;
      break;
    }
    found.hits.push_back(live::LiveHit{relative, std::move(doc->text)});
  }
  return found;
}

// Words match anywhere in the lowered text, so "art" is found in "Party". With no words, the `All`
// form matches every text and the other form none.
Result<live::LiveFound> Folder::search_found(const live::LiveQuery& query) const {
  if (!searches_index()) return inner_->search_found(query);
  std::vector<std::string> words;
  for (const auto& word : query.terms.words) words.push_back(lowered(word));
  const bool all = query.terms.form == live::Terms::Form::All;
  return index_search(query.within, query.limit, [&](const std::string& text) {
    const std::string low = lowered(text);
    const auto has = [&](const std::string& word) { return low.find(word) != std::string::npos; };
    return all ? std::all_of(words.begin(), words.end(), has) : std::any_of(words.begin(), words.end(), has);
  });
}

std::optional<Result<live::LiveFound>> Folder::search_pattern(const live::PatternQuery& query) const {
  if (!searches_index()) return inner_->search_pattern(query);
  auto matcher = search::line_matcher(query.pattern, query.regex, query.case_sensitive);
  // A pattern that doesn't compile is an error inside the optional, not an empty optional, so the
  // caller can tell it from a source without pattern search.
  if (!matcher) return Result<live::LiveFound>(fail(matcher.error()));
  return index_search(query.within, query.limit,
                      [&](const std::string& text) { return search::has_matching_line(*matcher, text); });
}

std::optional<Names> Folder::real_names(const Names& path) const {
  auto names = checked(path);
  if (!names) return std::nullopt;
  return std::move(*names);
}

std::optional<fs::path> Folder::local_file(const Names& path) const {
  auto names = checked(path);
  if (!names) return std::nullopt;
  return inner_->local_file(*names);
}

// The returned test holds `this`, so it must not outlive the folder; here it is passed straight
// into a walk. It looks at the last name only, which is enough while refused folders aren't
// entered.
links::folder::FolderSource::Wanted Folder::wanted() const {
  return [this](const Names& names, const fs::path& real, bool) {
    if (!names.empty()) {
      const std::string& last = names.back();
      if (last.starts_with('.') || !vpath::valid_name(last)) return false;
    }
    return !exclusions_.refuses_entry(names.empty() ? std::string_view() : std::string_view(names.back()), real);
  };
}

std::optional<std::vector<std::string>> Folder::walk_all(const live::WalkVisitor& visit, bool with_folders) const {
  // A refused root gives an empty list, not none: the walk counts as done with nothing to show.
  if (!allowed({})) return std::vector<std::string>{};
  return inner_->walk_where(visit, with_folders, wanted());
}

std::vector<std::string> Folder::walk_stat(const links::folder::FolderSource::StatVisitor& visit) const {
  if (!allowed({})) return {};
  return inner_->walk_stat(visit, true, wanted());
}

std::vector<disk::WalkItem> Folder::walk_items(const links::folder::FolderSource::Make& make) const {
  if (!allowed({})) return {};
  std::vector<std::string> problems;
  return inner_->walk_items(make, true, wanted(), problems);
}

// Gives none for a file as well as for a refused or missing path. The result is built from the
// checked names, so it has the spelling found on disk.
std::optional<fs::path> Folder::local_folder(const Names& path) const {
  auto names = checked(path);
  if (!names) return std::nullopt;
  auto entry = inner_->stat(*names);
  if (!entry || entry->is_file) return std::nullopt;
  fs::path out = local_;
  for (const auto& name : *names) out /= name;
  return out;
}

Result<live::LiveEntry> Folder::stat(const Names& path) const {
  auto names = checked(path);
  if (!names) return fail(names.error());
  return inner_->stat(*names);
}

std::shared_ptr<const live::LiveSource> source(const Drive& drive, const config::Link& link, VPath mount,
                                               const config::Config& settings, fs::path local,
                                               std::shared_ptr<const links::folder::FolderSource> inner) {
  return std::make_shared<const Folder>(drive, link, std::move(mount), settings, std::move(local), std::move(inner));
}

}  // namespace pemrik_core::computer
