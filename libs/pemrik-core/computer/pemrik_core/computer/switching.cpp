/*
 * Switches the whole-computer mode on or off and replaces its exclusions. Both changes follow the
 * same path: take the writer lock that scans also use, edit the settings, then prune the index
 * while the lock is still held. Turning on creates the mode's own vault if needed and links the
 * home folders and browsers; turning off removes the links but keeps the vault.
 */
#include "pemrik_core/computer/switching.hpp"

#include "pemrik_core/computer/index.hpp"
#include "pemrik_core/computer/scan.hpp"
#include "pemrik_core/computer/user_dirs.hpp"
#include "pemrik_core/files.hpp"
#include "pemrik_core/glob.hpp"
#include "pemrik_core/naming.hpp"
#include "pemrik_core/unicode.hpp"
#include "pemrik_core/vpath.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace pemrik_core::computer {
namespace fs = std::filesystem;
namespace {

// The user-dirs keys and the folder names used without them, in the order linked.
constexpr std::pair<std::string_view, std::string_view> kHomeFolders[] = {
    {"XDG_DESKTOP_DIR", "Desktop"},     {"XDG_DOCUMENTS_DIR", "Documents"}, {"XDG_DOWNLOAD_DIR", "Downloads"},
    {"XDG_PICTURES_DIR", "Pictures"}, {"XDG_VIDEOS_DIR", "Videos"},       {"XDG_MUSIC_DIR", "Music"},
};

// Normalised and lowercased first, so an id that differs from `kVault` only in case counts as the
// same name.
bool means_computer(std::string_view name) { return unicode::lower(vpath::nfc(name)) == kVault; }

// A file that can't be opened gives an empty string, not an error.
std::string read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return std::move(out).str();
}

Error broken_lock() { return sql("a scan or a settings change stopped while holding the writer lock"); }

config::Link folder_link_of(const fs::path& folder) {
  config::Link link;
  link.kind = config::LinkKind::Folder;
  link.vault = std::string(kVault);
  // A path without a last part, such as "/", gets an empty name.
  link.name = folder.has_filename() ? naming::sanitize(unicode::valid_utf8(folder.filename().native()), 100) : "";
  link.path = unicode::valid_utf8(folder.native());
  return link;
}

config::Link browser_link_of(const links::Browser& browser) {
  config::Link link;
  link.kind = config::LinkKind::Browser;
  link.vault = std::string(kVault);
  link.name = links::browser_link_name(browser.id, browser.profile);
  link.path = unicode::valid_utf8(browser.profile.native());
  link.browser = browser.id;
  return link;
}

// The change of turning on, made to the settings read under the settings lock.
Status turn_on(const Drive& drive, config::Config& settings, const std::vector<fs::path>& folders,
               const std::vector<links::Browser>& browsers) {
  // Both name checks come before the first change to the settings or the disk.
  for (const auto& retired : settings.retired_vaults)
    if (means_computer(retired)) return fail(error::Config{std::string(kNameClash)});
  // The one vault let through is the mode's own from an earlier turn-on: `owns_vault` is set and
  // the id matches exactly.
  for (const auto& vault : settings.vault)
    if (means_computer(vault.id) && (!settings.reading.owns_vault || vault.id != kVault))
      return fail(error::Config{std::string(kNameClash)});
  // Skipped when the vault is still there from an earlier turn-on, so the apps' access is not
  // rewritten again.
  if (!settings.vault_for(kVault)) {
    std::vector<std::string> vaults;
    // Collected before the new vault is added, so the list leaves it out. With vaults "work" and
    // "home", an app allowed only "/" ends up with "/work" and "/home".
    for (const auto& vault : settings.vault) vaults.push_back("/" + vault.id);
    // An AI app that could see the whole drive keeps the vaults it saw, not the new one.
    for (auto& client : settings.client) {
      const auto is_root = [](const std::string& entry) {
        auto parsed = vpath::parse(entry);
        return parsed && parsed->is_root();
      };
      if (std::none_of(client.allow.begin(), client.allow.end(), is_root)) continue;
      std::erase_if(client.allow, is_root);
      client.allow.insert(client.allow.end(), vaults.begin(), vaults.end());
    }
    config::VaultDef vault;
    vault.id = std::string(kVault);
    vault.name = "This computer";
    vault.icon = "laptop";
    vault.description = "Folders read where they are; nothing copied or moved";
    settings.vault.push_back(std::move(vault));
    if (auto made = files::create_folders(drive.root() / kVault); !made) return made;
  }
  settings.reading.whole_computer = true;
  settings.reading.owns_vault = true;
  // Each accepted link joins `settings` at once, so the next one is checked against those already
  // added.
  const auto add = [&](config::Link link) {
    // A folder or browser the link rules refuse is left out; the others are still linked.
    if (auto kept = links::checked(drive, settings, std::move(link))) settings.link.push_back(std::move(*kept));
  };
  for (const auto& folder : folders) add(folder_link_of(folder));
  for (const auto& browser : browsers) add(browser_link_of(browser));
  return {};
}

}  // namespace

std::vector<fs::path> default_folders(const fs::path& home) {
  fs::path config_home;
  // Only an absolute path counts; an unset, empty or relative value falls back to ".config" in the
  // home folder.
  if (const char* given = std::getenv("XDG_CONFIG_HOME"); given && *given == '/') config_home = given;
  else config_home = home / ".config";
  const auto named = user_dirs(read_all(config_home / "user-dirs.dirs"), home);
  std::vector<fs::path> out;
  for (const auto& [key, name] : kHomeFolders) {
    fs::path folder = home / name;
    // A key missing from the user-dirs file keeps the default name, a key without a value drops
    // the folder, and a key with a path replaces it.
    if (const auto found = named.find(std::string(key)); found != named.end()) {
      if (!found->second) continue;  // turned off: the entry is the home folder itself
      folder = *found->second;
    }
    struct stat info {};
    // `stat` follows symbolic links, so a link to a folder qualifies, while a missing folder is
    // left out.
    if (::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) out.push_back(std::move(folder));
  }
  return out;
}

Status set_enabled(const Drive& drive, bool on) {
  const auto home = home_folder();
  if (!home) return fail(error::Config{std::string(kNoHome)});
  return configure(drive, on, default_folders(*home), links::installed_browsers());
}

Status configure(const Drive& drive, bool on, const std::vector<fs::path>& folders,
                 const std::vector<links::Browser>& browsers) {
  const auto lock = writer(drive);
  auto held = lock->lock();
  if (!held) return fail(broken_lock());
  auto current = drive.config();
  if (!current) return fail(current.error());
  // Already in the asked state: nothing is edited or pruned, so other `folders` passed while the
  // mode is on are not linked.
  if (current->reading.whole_computer == on) return {};
  auto changed = drive.edit_config([&](config::Config& settings) -> Status {
    if (on) return turn_on(drive, settings, folders, browsers);
    settings.reading.whole_computer = false;
    // Browser links carry the same vault id, so they go too. The vault and `owns_vault` stay,
    // which lets the next turn-on recognise the vault as its own.
    std::erase_if(settings.link, [](const config::Link& link) { return link.vault == kVault; });
    return {};
  });
  if (!changed) return changed;
  // Must follow the edit, because the prune keeps what the links show under the saved settings.
  return prune(drive);
}

Status set_exclusions(const Drive& drive, const std::vector<std::string>& patterns) {
  // All patterns are compiled before the lock is taken, so one bad pattern leaves the old list in
  // place.
  for (const auto& pattern : patterns)
    if (auto compiled = glob::compile(pattern); !compiled) return fail(compiled.error());
  const auto lock = writer(drive);
  auto held = lock->lock();
  if (!held) return fail(broken_lock());
  auto changed = drive.edit_config([&](config::Config& settings) -> Status {
    // Replaces the whole list; an empty one removes every exclusion.
    settings.reading.exclusions = patterns;
    return {};
  });
  if (!changed) return changed;
  // Drops what is kept about newly excluded files. Files no longer excluded get their rows from a
  // later scan, since a prune only deletes.
  return prune(drive);
}

}  // namespace pemrik_core::computer
