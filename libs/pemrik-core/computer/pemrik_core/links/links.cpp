#include "pemrik_core/links/links.hpp"

#include "pemrik_core/disk.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/files.hpp"
#include "pemrik_core/naming.hpp"
#include "pemrik_core/unicode.hpp"
#include "pemrik_core/vpath.hpp"

#include <fmt/format.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>

namespace pemrik_core::links {
namespace fs = std::filesystem;
namespace {

std::optional<fs::path> home_folder() {
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home);
  if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir && *user->pw_dir)
    return fs::path(user->pw_dir);
  return std::nullopt;
}

// Where the browsers of this system keep their settings: $XDG_CONFIG_HOME, else ~/.config.
std::optional<fs::path> config_home() {
  if (const char* set = std::getenv("XDG_CONFIG_HOME"); set && *set && fs::path(set).is_absolute())
    return fs::path(set);
  auto home = home_folder();
  if (!home) return std::nullopt;
  return *home / ".config";
}

bool is_folder(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string text_of(const fs::path& path) { return unicode::valid_utf8(path.native()); }

using unicode::ascii_lower;

Error refused(std::string sentence) { return error::Config{std::move(sentence)}; }

Result<config::Link> checked_browser(config::Link link) {
  const std::string id = ascii_lower(unicode::trim(link.browser.value_or("")));
  const auto& ids = browser_ids();
  if (!link.browser || std::find(ids.begin(), ids.end(), id) == ids.end()) {
    std::string list;
    for (auto known : ids) list += (list.empty() ? "" : ", ") + std::string(known);
    return fail(refused(fmt::format("the browser is one of {}", list)));
  }
  const std::string_view typed = unicode::trim(link.path);
  const std::optional<fs::path> profile = typed.empty() ? default_profile(id) : std::optional(expand(typed));
  if (!profile || !is_folder(*profile)) {
    if (!typed.empty()) return fail(refused(fmt::format("there's no {} profile at {}", browser_name(id), typed)));
    return fail(refused(fmt::format("{} isn't installed on this computer", browser_name(id))));
  }
  link.browser = id;
  return link;
}

Result<config::Link> checked_folder(const drive::Drive& drive, const config::Config& settings, config::Link link) {
  link.browser.reset();
  const fs::path wanted = expand(link.path);
  struct stat info {};
  if (unicode::trim(link.path).empty() || ::stat(wanted.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    return fail(refused(fmt::format("{} isn't a folder on this computer", text_of(wanted))));
  std::error_code code;
  const fs::path real = fs::canonical(wanted, code);
  if (code) return fail(Error::io(code));
  const fs::path drive_real = fs::canonical(drive.root(), code);
  if (code) return fail(Error::io(code));
  const auto real_id = FileId::of(real);
  const auto drive_id = FileId::of(drive_real);
  if (!real_id || !drive_id) return fail(refused(fmt::format("{} can't be read", text_of(real))));
  if (within(real, *drive_id)) return fail(refused("that folder is inside your Pemrik drive"));
  if (in_pemrik_folder(real))
    return fail(refused("that's a Pemrik drive's own folder, with its settings and sign-ins"));
  if (within(drive_real, *real_id) && !settings.reading.whole_computer)
    return fail(refused("your Pemrik drive is inside that folder: link a folder within it"));
  for (const auto& other : settings.link) {
    if (other.kind != config::LinkKind::Folder) continue;
    const fs::path theirs = expand(other.path);
    const auto their_id = FileId::of(theirs);
    if (!their_id) continue;
    auto at = other.mount_path();
    if (!at) return fail(at.error());
    if (*their_id == *real_id) return fail(refused(fmt::format("that folder is linked already, at {}", at->str())));
    if (within(real, *their_id))
      return fail(refused(fmt::format("that folder is inside one linked already, at {}", at->str())));
    const fs::path their_real = fs::canonical(theirs, code);
    if (within(code ? theirs : their_real, *real_id))
      return fail(refused(fmt::format("that folder holds one linked already, at {}", at->str())));
  }
  link.path = text_of(real);
  return link;
}

}  // namespace

std::optional<FileId> FileId::of(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileId{static_cast<std::int64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

fs::path expand(std::string_view typed) {
  const std::string_view text = unicode::trim(typed);
  if (text.starts_with('~')) {
    if (const auto home = home_folder()) {
      if (text.size() == 1) return *home;
      if ((text[1] == '/' || text[1] == '\\') && text.size() > 2) return *home / std::string(text.substr(2));
    }
  }
  return fs::path(std::string(text));
}

bool within(const fs::path& path, const FileId& id) {
  fs::path at = path;
  while (true) {
    if (const auto seen = FileId::of(at); seen && *seen == id) return true;
    if (!at.has_relative_path()) return false;
    fs::path up = at.parent_path();
    if (up == at) return false;
    at = std::move(up);
  }
}

bool in_pemrik_folder(const fs::path& path) {
  for (const auto& part : path)
    if (vpath::fold(unicode::valid_utf8(part.native())) == ".pemrik") return true;
  return false;
}

const std::vector<std::string_view>& browser_ids() {
  static const std::vector<std::string_view> ids = {"chrome", "chromium", "brave", "edge", "firefox"};
  return ids;
}

std::string browser_name(std::string_view id) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kNames = {{{"chrome", "Chrome"},
                                                                                          {"chromium", "Chromium"},
                                                                                          {"brave", "Brave"},
                                                                                          {"edge", "Edge"},
                                                                                          {"firefox", "Firefox"}}};
  for (const auto& [known, name] : kNames)
    if (known == id) return std::string(name);
  return "Browser";
}

std::optional<fs::path> firefox_default_profile(std::string_view ini, const fs::path& base) {
  // The sections in file order, each a map of its keys.
  std::vector<std::pair<std::string, std::map<std::string, std::string, std::less<>>>> sections;
  std::size_t start = 0;
  while (start < ini.size()) {
    auto end = ini.find('\n', start);
    if (end == std::string_view::npos) end = ini.size();
    const std::string_view line = unicode::trim(ini.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      sections.emplace_back(std::string(line.substr(1, line.size() - 2)), std::map<std::string, std::string, std::less<>>{});
    } else if (const auto equals = line.find('='); equals != std::string_view::npos && !sections.empty()) {
      sections.back().second.emplace(std::string(unicode::trim(line.substr(0, equals))),
                                     std::string(unicode::trim(line.substr(equals + 1))));
    }
  }
  const auto value = [](const auto& keys, std::string_view key) -> std::string_view {
    const auto found = keys.find(key);
    return found == keys.end() ? std::string_view() : std::string_view(found->second);
  };
  // A profile's folder: relative to the profiles' folder unless it says otherwise.
  const auto folder_of = [&](const auto& keys, std::string_view path) -> std::optional<fs::path> {
    if (path.empty()) return std::nullopt;
    if (value(keys, "IsRelative") == "0") return fs::path(std::string(path));
    return base / std::string(path);
  };
  // What an installed Firefox last used, else the profile marked as default, else the first.
  for (const auto& [name, keys] : sections)
    if (name.starts_with("Install"))
      if (auto path = value(keys, "Default"); !path.empty()) {
        for (const auto& [profile, profile_keys] : sections)
          if (profile.starts_with("Profile") && value(profile_keys, "Path") == path) return folder_of(profile_keys, path);
        return base / std::string(path);
      }
  for (const auto& [name, keys] : sections)
    if (name.starts_with("Profile") && value(keys, "Default") == "1") return folder_of(keys, value(keys, "Path"));
  for (const auto& [name, keys] : sections)
    if (name.starts_with("Profile")) return folder_of(keys, value(keys, "Path"));
  return std::nullopt;
}

std::optional<fs::path> default_profile(std::string_view id) {
  const auto base = config_home();
  if (id == "firefox") {
    // Firefox keeps its profiles in ~/.mozilla/firefox while that folder exists, else (newer
    // builds, a new user) in mozilla/firefox of the settings folder.
    std::vector<fs::path> folders;
    if (const auto home = home_folder()) folders.push_back(*home / ".mozilla" / "firefox");
    if (base) folders.push_back(*base / "mozilla" / "firefox");
    for (const auto& folder : folders) {
      auto ini = files::read_start(folder / "profiles.ini", 1 << 20);
      if (ini) return firefox_default_profile(*ini, folder);
    }
    return std::nullopt;
  }
  if (!base) return std::nullopt;
  if (id == "chrome") return *base / "google-chrome" / "Default";
  if (id == "chromium") return *base / "chromium" / "Default";
  if (id == "brave") return *base / "BraveSoftware" / "Brave-Browser" / "Default";
  if (id == "edge") return *base / "microsoft-edge" / "Default";
  return std::nullopt;
}

std::string browser_link_name(std::string_view id, const std::optional<fs::path>& profile) {
  if (id != "firefox" || !profile) return "this computer";
  std::string name = unicode::valid_utf8(profile->filename().native());
  if (const auto dot = name.find('.'); dot != std::string::npos && dot + 1 < name.size()) name.erase(0, dot + 1);
  name = naming::sanitize(unicode::trim(name), 100);
  return name.empty() ? "this computer" : name;
}

std::vector<Browser> installed_browsers() {
  std::vector<Browser> out;
  for (auto id : browser_ids()) {
    const auto profile = default_profile(id);
    if (profile && is_folder(*profile)) out.push_back(Browser{std::string(id), browser_name(id), *profile});
  }
  return out;
}

Result<config::Link> checked(const drive::Drive& drive, const config::Config& settings, config::Link link) {
  if (!settings.vault_for(link.vault)) return fail(error::UnknownVault{link.vault});
  link.name = std::string(unicode::trim(link.name));
  if (link.name.empty()) return fail(refused("give the link a name"));
  auto normalised = link.kind == config::LinkKind::Browser ? checked_browser(std::move(link))
                                                           : checked_folder(drive, settings, std::move(link));
  if (!normalised) return normalised;
  auto at = normalised->mount_path();
  if (!at) return fail(at.error());
  const std::string folded = vpath::fold(at->str());
  for (const auto& other : settings.link) {
    const auto theirs = other.mount_path();
    if (theirs && vpath::fold(theirs->str()) == folded) return fail(refused(fmt::format("{} is linked already", at->str())));
  }
  return normalised;
}

std::string free_name(const drive::Drive& drive, std::string_view vault, std::string_view folder,
                      std::string_view wanted) {
  const std::string base = naming::sanitize(unicode::trim(wanted), 100);
  for (int n = 1; n <= 999; ++n) {
    const std::string candidate = n == 1 ? base : fmt::format("{} ({})", base, n);
    auto path = vpath::join(VPath{}, vault);
    if (path) path = vpath::join(*path, folder);
    if (path) path = vpath::join(*path, candidate);
    if (!path) continue;
    if (disk::resolve(drive.disk(), *path)) continue;
    const auto settings = drive.config();
    if (!settings) return candidate;
    const std::string folded = vpath::fold(path->str());
    bool taken = false;
    for (const auto& link : settings->link) {
      const auto at = link.mount_path();
      if (at && vpath::fold(at->str()) == folded) taken = true;
    }
    if (!taken) return candidate;
  }
  return base;
}

Result<std::size_t> position(const config::Config& settings, std::string_view vault, std::string_view name,
                             bool browser) {
  const std::string_view given = unicode::trim(name);
  std::optional<std::string> prefix;
  std::string_view wanted = given;
  if (browser) {
    if (const auto slash = given.find('/'); slash != std::string_view::npos) {
      prefix = ascii_lower(unicode::trim(given.substr(0, slash)));
      wanted = given.substr(slash + 1);
    }
  }
  const std::string folded = vpath::fold(wanted);
  std::vector<std::size_t> found;
  for (std::size_t i = 0; i < settings.link.size(); ++i) {
    const auto& link = settings.link[i];
    if (link.vault != vault || (link.kind == config::LinkKind::Browser) != browser) continue;
    if (prefix && (!link.browser || ascii_lower(*link.browser) != *prefix)) continue;
    if (vpath::fold(link.name) != folded) continue;
    found.push_back(i);
  }
  if (found.empty()) return fail(error::NotFound{fmt::format("no link called {} in {}", error::quote(given), vault)});
  if (found.size() > 1)
    return fail(refused(fmt::format("more than one browser has a link called {}: say which, as chrome/{}",
                                    error::quote(given), given)));
  return found.front();
}

}  // namespace pemrik_core::links
