/*
 * Opens, creates and edits a drive: a folder counts as one when its settings file can be reached
 * as a regular file. The ways in first pass the folder through `real_root`, and a drive's own
 * paths come from a small per-thread cache. Reads of the settings come from the file, or from the
 * one reading a drive was opened with. Edits of vaults and links go through `edit_config`, which
 * locks, reads afresh, applies a callback, validates and writes. The link rules are process-wide
 * and are copied out before use.
 */
#include "pemrik_core/drive.hpp"

#include "pemrik_core/config/cache.hpp"
#include "pemrik_core/files.hpp"
#include "pemrik_core/persona.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <sys/stat.h>

namespace pemrik_core::drive {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kProgramFolder = ".pemrik";
constexpr std::string_view kConfigName = "config.toml";
// The settings file below the drive's root.
constexpr const char* kConfigInside = ".pemrik/config.toml";

// Uses `stat`, so a settings file that is a symbolic link to a regular file counts, while a
// dangling link or a folder does not.
bool is_regular_file_following(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The identity of a regular file, following links, looked up from `folder` (`AT_FDCWD` for a
// whole path); absent for anything else.
std::optional<files::Stamp> regular_file_stamp(int folder, const char* path) {
  struct stat info {};
  if (::fstatat(folder, path, &info, 0) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return files::stamp_of(info);
}

// `folder / name` for a plain name, joined as text (the drive's own paths are made often).
fs::path joined(const fs::path& folder, std::string_view name) {
  std::string text = folder.native();
  // A root of "/" already ends in a slash, so none is added there: "/" and ".pemrik" give
  // "/.pemrik".
  if (!text.empty() && text.back() != '/') text += '/';
  text += name;
  return fs::path(std::move(text));
}

// Uses `lstat`, so a dangling symbolic link still counts as something being there.
bool exists_not_following(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// Works on the text alone and never asks the disk: "/a/./b/../c/" collects a and b, drops b at
// "..", adds c and gives "/a/c".
fs::path normalise_lexically(const fs::path& path) {
  std::vector<fs::path> parts;
  fs::path out = path.root_path();
  for (const auto& part : path.relative_path()) {
    if (part == ".") continue;
    if (part == "..") {
      // A ".." with nothing left to drop is ignored, so "/../x" becomes "/x".
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    // A trailing slash shows up as an empty last part when a path is iterated.
    if (part.empty()) continue;
    parts.push_back(part);
  }
  for (const auto& part : parts) out /= part;
  return out;
}

// Whether an absolute path is already in the form that normalise_lexically gives: no empty,
// "." or ".." names and no final "/" (the drive is opened on every MCP call).
bool lexically_normal(const std::string& text) {
  if (text.size() < 2 || text.front() != '/') return text == "/";
  if (text.back() == '/') return false;
  // For "/a//b" the first name is "a" (1 to 2), then start and end are both 3, so the name is
  // empty and the answer false. The last name ends at the text's size, which puts `start` past it
  // and ends the loop.
  for (std::size_t start = 1; start <= text.size();) {
    std::size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view name(text.data() + start, end - start);
    if (name.empty() || name == "." || name == "..") return false;
    start = end + 1;
  }
  return true;
}

// Gives an index into `settings.link`, which holds only for this very `settings` object while its
// links are unchanged. Names are compared in folded form, the vault exactly; no match and several
// matches are separate errors.
Result<std::size_t> default_position(const config::Config& settings, std::string_view vault,
                                     std::string_view name, bool browser_prefix) {
  auto trim = [](std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
  };
  const std::string_view given = trim(name);
  std::string_view prefix;
  std::string_view wanted = given;
  if (browser_prefix) {
    // Only the first slash splits: "a/b/c" gives the prefix "a" and the name "b/c". A leading
    // slash leaves the prefix empty, which then filters nothing. Without `browser_prefix` the
    // slash stays part of the name.
    if (auto slash = given.find('/'); slash != std::string_view::npos) {
      prefix = given.substr(0, slash);
      wanted = given.substr(slash + 1);
    }
  }
  const std::string folded = vpath::fold(wanted);
  std::vector<std::size_t> hits;
  for (std::size_t i = 0; i < settings.link.size(); ++i) {
    const auto& link = settings.link[i];
    if (link.vault != vault || vpath::fold(link.name) != folded) continue;
    // Once a prefix is given, links of other kinds drop out even when their name matches.
    if (!prefix.empty() && (link.kind != config::LinkKind::Browser ||
                            vpath::fold(link.browser.value_or("")) != vpath::fold(prefix)))
      continue;
    hits.push_back(i);
  }
  if (hits.empty())
    return fail(error::NotFound{fmt::format("no link called {} in {}", error::quote(given), vault)});
  if (hits.size() > 1)
    return fail(error::Config{fmt::format(
        "more than one browser has a link called {}: say which, as chrome/{}", error::quote(given), given)});
  return hits.front();
}

// Guards the installed rules: `set_link_rules` takes it alone, `current_link_rules` shares it.
std::shared_mutex link_rules_lock;
LinkRules& installed_link_rules() {
  static LinkRules rules;
  return rules;
}

// Returns a copy, so the rules are called after the lock is released and a later installation
// doesn't disturb an edit under way. Each missing function is filled in separately, and only in
// the copy.
LinkRules current_link_rules() {
  std::shared_lock guard(link_rules_lock);
  LinkRules rules = installed_link_rules();
  if (!rules.checked) {
    rules.checked = [](const Drive&, const config::Config&, const config::Link&) -> Result<config::Link> {
      return fail(error::Config{"linking outside folders isn't available in this build yet"});
    };
  }
  if (!rules.position) rules.position = default_position;
  return rules;
}

// A folder that isn't there counts as removed. `remove_all` doesn't follow symbolic links: a link
// inside the tree is deleted, its target left alone.
Status remove_tree(const fs::path& folder) {
  std::error_code code;
  fs::remove_all(folder, code);
  if (code && code != std::errc::no_such_file_or_directory) return fail(Error::io(code));
  return {};
}

}  // namespace

// Replaces both functions at once; one left empty falls back to its default at the next use.
void set_link_rules(LinkRules rules) {
  std::unique_lock guard(link_rules_lock);
  installed_link_rules() = std::move(rules);
}

Result<fs::path> real_root(const fs::path& folder) {
  if (folder.empty()) return fail(Error::io("cannot make an empty path absolute"));
  std::error_code code;
  fs::path normalised;
  if (folder.is_absolute() && lexically_normal(folder.native())) {
    normalised = folder;
  } else {
    const fs::path absolute = fs::absolute(folder, code);
    if (code) return fail(Error::io(code));
    normalised = normalise_lexically(absolute);
  }
  // A root held for this call was a folder, not a link, when it was opened.
  if (files::HeldRoot::descriptor_of(normalised) >= 0) return normalised;
  struct stat info {};
  // A folder that can't be looked up is no error here, so `init` and `create` can be given one
  // that doesn't exist yet.
  if (::lstat(normalised.c_str(), &info) != 0) return normalised;
  // Only the last name is tested. A link higher up stays as spelled, unless the last name is a
  // link too, since `canonical` then resolves the whole path. A dangling link fails.
  if (S_ISLNK(info.st_mode)) {
    fs::path resolved = fs::canonical(normalised, code);
    if (code) return fail(Error::io(code));
    return resolved;
  }
  return normalised;
}

// For "/data/Work" this is "/data/Work.encrypted". A path comes back even when neither image
// exists, so callers must test for it themselves. The root "/" has no file name and takes the
// fixed one.
fs::path encrypted_image(const fs::path& root) {
  const fs::path name = root.filename();
  const std::string base = name.empty() ? std::string("Pemrik") : unicode::valid_utf8(name.native());
  fs::path image = root.parent_path() / (base + ".encrypted");
  // A drive encrypted by an earlier build keeps its image under the name that build gave it.
  struct stat info {};
  if (::lstat(image.c_str(), &info) != 0) {
    fs::path earlier = root.parent_path() / (base + ".sparsebundle");
    if (::lstat(earlier.c_str(), &info) == 0) return earlier;
  }
  return image;
}

std::shared_ptr<const Drive::Paths> Drive::paths_of(const fs::path& root) {
  // The paths of the root this thread opened last: an MCP session's threads open the same
  // drive for every call.
  thread_local std::shared_ptr<const Paths> last;
  // One entry per thread needs no lock. Drives made earlier share ownership of their paths, so
  // replacing `last` leaves theirs intact.
  if (last && last->root == root.native()) return last;
  fs::path program_folder = joined(root, kProgramFolder);
  fs::path config_file = joined(program_folder, kConfigName);
  fs::path modes_file = joined(program_folder, "modes.json");
  last = std::make_shared<const Paths>(
      Paths{root.native(), std::move(program_folder), std::move(config_file), std::move(modes_file)});
  return last;
}

// `disk_` is declared before `paths_` and so initialised first; `paths_of` depends on that order.
Drive::Drive(fs::path root) : disk_(std::move(root)), paths_(paths_of(disk_.path())) {}

fs::path Drive::state_dir() const { return joined(program_folder(), "state"); }
fs::path Drive::os_path(const VPath& path) const { return disk_.os_path(path); }

// The suffix is added to the full name, not swapped for its extension: "work/a.pdf" maps to
// ".pemrik/text/work/a.pdf.txt", apart from the text of "work/a.txt".
fs::path Drive::text_path(const VPath& path) const {
  if (path.is_root()) return joined(program_folder(), "text.txt");
  const std::string& folder = program_folder().native();
  std::size_t size = folder.size() + 9;  // "/text", ".txt"
  for (const auto& name : path.names()) size += name.size() + 1;
  std::string out;
  out.reserve(size);
  out += folder;
  out += "/text";
  for (const auto& name : path.names()) {
    out += '/';
    out += name;
  }
  out += ".txt";
  return fs::path(std::move(out));
}

Result<files::FileLock> Drive::lock(std::string_view name) const {
  // The program's folder is not made here: a drive whose disk is gone gets no new folder.
  std::string file(name);
  file += ".lock";
  return files::FileLock::exclusive(disk_.path(), joined(program_folder(), file));
}

Result<Drive> Drive::open(const fs::path& folder) {
  auto root = real_root(folder);
  if (!root) return fail(root.error());
  Drive drive(std::move(*root));
  // Only the file's presence is checked, so a drive whose settings don't parse still opens and
  // fails when they are read.
  if (!is_regular_file_following(drive.config_file())) return fail(error::NotADrive{drive.root().string()});
  return drive;
}

Result<Drive> Drive::open_reading_settings(const fs::path& folder) {
  auto root = real_root(folder);
  if (!root) return fail(root.error());
  Drive drive(std::move(*root));
  // The look that finds the drive there also gives the settings file's identity, which the
  // reading compares with the one it kept.
  const int held = files::HeldRoot::descriptor_of(drive.root());
  // During a call it is looked up from the drive's folder the call holds: the same links are
  // followed as by its whole path, in fewer steps.
  const auto seen = held >= 0 ? regular_file_stamp(held, kConfigInside)
                              : regular_file_stamp(AT_FDCWD, drive.config_file().c_str());
  if (!seen) return fail(error::NotADrive{drive.root().string()});
  // A failed reading is kept, not returned: the drive opens, and each later read through it gives
  // that same error.
  drive.held_ = std::make_shared<const HeldReading>(HeldReading{*seen, config::read_settings(drive.config_file(), &*seen)});
  return drive;
}

// Neither normalises `root` nor looks at the disk, so the caller must pass a root that an earlier
// opening gave.
Drive Drive::with_reading(const fs::path& root, config::SettingsReading reading) {
  Drive drive(root);
  // Copied out first, because `reading` is moved from in the next statement.
  const files::Stamp stamp = reading.stamp;
  drive.held_ = std::make_shared<const HeldReading>(HeldReading{stamp, std::move(reading)});
  return drive;
}

// Can be run again on an existing drive: its settings are kept and its vaults' folders are
// ensured.
Result<Drive> Drive::init(const fs::path& folder) {
  auto root = real_root(folder);
  if (!root) return fail(root.error());
  Drive drive(std::move(*root));
  // An image beside a folder that has its settings file doesn't stop this; only an image without
  // settings does. The test comes before any folder is made.
  if (exists_not_following(encrypted_image(drive.root())) && !is_regular_file_following(drive.config_file()))
    return fail(error::Config{std::string(kEncryptedDriveHere)});
  // Must come before `lock`, whose file lies in this folder and which doesn't make it.
  if (auto ok = files::create_folders(drive.program_folder(), files::Privacy::Private); !ok) return fail(ok.error());
  ::chmod(drive.program_folder().c_str(), 0700);
  {
    auto guard = drive.lock("config");
    if (!guard) return fail(guard.error());
    // Tested under the lock, so of two processes starting together the second finds the first
    // one's settings and leaves them.
    if (!is_regular_file_following(drive.config_file())) {
      if (auto ok = drive.write_config(config::Config::defaults()); !ok) return fail(ok.error());
    }
  }
  auto settings = drive.config();
  if (!settings) return fail(settings.error());
  for (const auto& vault : settings->vault) {
    if (auto ok = files::create_folders(drive.root() / vault.id); !ok) return fail(ok.error());
  }
  return drive;
}

// Writes the first settings before calling `init`, which then finds a settings file and doesn't
// write its defaults. With an encrypted image and no settings this step is skipped, and `init`
// gives the refusal.
Result<Drive> Drive::create(const fs::path& folder) {
  auto root = real_root(folder);
  if (!root) return fail(root.error());
  Drive fresh(*root);
  if (!is_regular_file_following(fresh.config_file()) && !exists_not_following(encrypted_image(*root))) {
    if (auto ok = files::create_folders(fresh.program_folder(), files::Privacy::Private); !ok) return fail(ok.error());
    auto guard = fresh.lock("config");
    if (!guard) return fail(guard.error());
    // Another process may have made the drive while this one waited for the lock.
    if (!is_regular_file_following(fresh.config_file())) {
      if (auto ok = fresh.write_config(persona::first_config()); !ok) return fail(ok.error());
    }
  }
  // The guard above has gone out of scope by now, which matters because `init` takes the same
  // exclusive lock.
  auto drive = init(*root);
  if (!drive) return fail(drive.error());
  // Runs for a drive that already existed too, not just a new one.
  if (auto ok = persona::ensure(*drive); !ok) return fail(ok.error());
  return drive;
}

Result<config::SettingsReading> Drive::settings_reading() const {
  if (held_) return held_->reading;
  return config::read_settings(config_file());
}

Result<std::shared_ptr<const config::Config>> Drive::settings() const {
  if (held_) {
    if (!held_->reading) return fail(held_->reading.error());
    return held_->reading->settings;
  }
  auto reading = config::read_settings(config_file());
  if (!reading) return fail(reading.error());
  return std::move(reading->settings);
}

std::optional<files::Stamp> Drive::settings_stamp() const {
  if (held_) return held_->stamp;
  auto found = files::stamp(config_file());
  // A failed look and a missing file both come out as absent.
  return found ? *found : std::nullopt;
}

Result<config::Config> Drive::config() const {
  auto settings = this->settings();
  if (!settings) return fail(settings.error());
  // A copy the caller may change; the shared settings stay as they were.
  return **settings;
}

Result<config::Config> Drive::config_afresh() const {
  auto reading = config::read_settings(config_file());
  if (!reading) return fail(reading.error());
  return *reading->settings;
}

// Takes no lock, so callers must hold "config" already. Validation and conversion to text come
// first, so settings that fail either leave the file untouched.
Status Drive::write_config(const config::Config& settings) const {
  if (auto ok = settings.validate(); !ok) return ok;
  auto text = settings.to_toml();
  if (!text) return fail(text.error());
  return files::write_atomic(config_file(), *text, files::Privacy::Private);
}

Status Drive::save_config(const config::Config& settings) const {
  auto guard = lock("config");
  if (!guard) return fail(guard.error());
  return write_config(settings);
}

// The callback's error ends the edit with nothing written. A drive that holds a reading goes on
// showing that reading afterwards, not the edit.
Status Drive::edit_config(const std::function<Status(config::Config&)>& change) const {
  auto guard = lock("config");
  if (!guard) return fail(guard.error());
  // Read under the lock, never from a reading taken before it: a change made meanwhile by
  // another process is kept.
  auto settings = config_afresh();
  if (!settings) return fail(settings.error());
  if (auto ok = change(*settings); !ok) return ok;
  return write_config(*settings);
}

void Drive::watch_filing(FilingWatch watch) {
  // Copies made before this call keep the watch they had, since only this drive's pointer changes.
  watch_ = watch ? std::make_shared<const FilingWatch>(std::move(watch)) : nullptr;
}

bool Drive::is_open() const { return is_regular_file_following(config_file()); }

void Drive::clear_leftovers() const {
  static std::mutex lock;
  static std::set<std::filesystem::path> cleared;
  {
    std::lock_guard guard(lock);
    // The root is marked before the clearing starts and the lock covers only the marking, so a
    // second caller returns at once, perhaps while the first is still at work.
    if (!cleared.insert(root()).second) return;
  }
  // The program's own records are also written beside their names (`write_atomic`).
  files::remove_abandoned_temporaries(root(), [](const std::filesystem::path& folder) {
    // Compares the first name only, so it holds for ".pemrik" and for folders below it, such as
    // ".pemrik/state".
    return !folder.empty() && *folder.begin() == ".pemrik";
  });
}

Result<config::VaultDef> Drive::add_vault(std::string_view name) const {
  if (!is_open()) return fail(error::Closed{});
  config::VaultDef added;
  auto ok = edit_config([&](config::Config& settings) -> Status {
    auto vault = settings.add_vault(name);
    if (!vault) return fail(vault.error());
    // Made before the settings are saved: if the folder can't be made, the edit fails and no vault
    // is recorded without one.
    if (auto made = files::create_folders(root() / vault->id); !made) return made;
    added = *vault;
    return {};
  });
  if (!ok) return fail(ok.error());
  return added;
}

Result<config::VaultDef> Drive::delete_vault(std::string_view id) const {
  if (!is_open()) return fail(error::Closed{});
  if (id == "persona")
    return fail(error::Config{fmt::format("{} always stays: it's who you are, for Ask and your AI apps", "Persona")});
  config::VaultDef removed;
  VPath folder;
  // The settings are saved without the vault before anything is deleted, so a failed save
  // leaves the vault's files where they were.
  auto ok = edit_config([&](config::Config& settings) -> Status {
    auto vault = settings.remove_vault(id);
    if (!vault) return fail(vault.error());
    // Done inside the edit so that an id which makes no drive path fails before the settings are
    // saved.
    auto path = vpath::join(VPath{}, id);
    if (!path) return fail(path.error());
    removed = *vault;
    folder = *path;
    return {};
  });
  if (!ok) return fail(ok.error());
  if (auto gone = remove_tree(os_path(folder)); !gone) return fail(gone.error());
  if (auto gone = remove_tree(program_folder() / "text" / folder.names().front()); !gone) return fail(gone.error());
  return removed;
}

Result<config::Link> Drive::add_link(const config::Link& link) const {
  if (!is_open()) return fail(error::Closed{});
  const LinkRules rules = current_link_rules();
  config::Link stored;
  auto ok = edit_config([&](config::Config& settings) -> Status {
    auto checked = rules.checked(*this, settings, link);
    if (!checked) return fail(checked.error());
    // What is stored and returned is the link as the rule gave it back, which may differ from the
    // one asked for.
    stored = *checked;
    settings.link.push_back(*checked);
    return {};
  });
  if (!ok) return fail(ok.error());
  return stored;
}

Status Drive::remove_link(std::string_view vault, std::string_view name, bool browser_prefix) const {
  if (!is_open()) return fail(error::Closed{});
  const LinkRules rules = current_link_rules();
  return edit_config([&](config::Config& settings) -> Status {
    // The position is found in the same freshly read settings that are edited below, so the index
    // can't be stale when the link is erased.
    auto index = rules.position(settings, vault, name, browser_prefix);
    if (!index) return fail(index.error());
    settings.link.erase(settings.link.begin() + static_cast<std::ptrdiff_t>(*index));
    return {};
  });
}

}  // namespace pemrik_core::drive
