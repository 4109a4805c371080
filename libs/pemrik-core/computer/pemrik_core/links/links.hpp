// Links: outside folders and browsers shown inside a vault. The rules every new link passes
// before it is saved (`checked`), the free name for a new link, the stored link a typed name
// means, and the supported browsers with their profile folders on this computer. The drive's
// `add_link` and `remove_link` reach `checked` and `position` through the link rules that
// `links::install` puts in place; the link mounting uses the path helpers.
#pragma once

#include "pemrik_core/config/config.hpp"
#include "pemrik_core/error.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_core::drive {
class Drive;
}

namespace pemrik_core::links {

// The identity of a file or folder on this computer, read following symbolic links.
struct FileId {
  std::int64_t dev = 0;
  std::uint64_t ino = 0;
  static std::optional<FileId> of(const std::filesystem::path& path);
  bool operator==(const FileId&) const = default;
};

// A typed path with the home-folder sign expanded: "~" alone, or "~/" (or "~\") and more.
std::filesystem::path expand(std::string_view typed);
// Whether the path or a folder above it has that identity.
bool within(const std::filesystem::path& path, const FileId& id);
// Whether some component of the path is the program's own folder ".pemrik" (any case).
bool in_pemrik_folder(const std::filesystem::path& path);

struct Browser {
  std::string id;
  std::string name;
  std::filesystem::path profile;
  bool operator==(const Browser&) const = default;
};

// The supported browser ids, in table order.
const std::vector<std::string_view>& browser_ids();
// "Chrome", "Chromium", "Brave", "Edge", "Firefox"; "Browser" for any other id.
std::string browser_name(std::string_view id);
// The browser's default profile folder on this computer, where this system's builds keep it:
// the Chromium browsers' "Default" in ~/.config, Firefox's as profiles.ini in
// ~/.mozilla/firefox (else ~/.config/mozilla/firefox) names it (not tested for existence).
std::optional<std::filesystem::path> default_profile(std::string_view id);
// The profile that a Firefox profiles.ini names below `base`: the one an installed Firefox
// last used, else the one marked as default, else the first; none when it names none.
std::optional<std::filesystem::path> firefox_default_profile(std::string_view ini, const std::filesystem::path& base);
// The name a link of the browser's profile is given: a Firefox profile by its own name (its
// folder's name after the random part Firefox puts before the first dot), any other browser
// "this computer", as each reads one profile of its own. Made safe as a drive name.
std::string browser_link_name(std::string_view id, const std::optional<std::filesystem::path>& profile);
// The browsers whose default profile folder exists, in table order.
std::vector<Browser> installed_browsers();

// The link as it will be stored, or the refusal. `settings` are the caller's, without the
// new link.
Result<config::Link> checked(const drive::Drive& drive, const config::Config& settings, config::Link link);
// The first free link name under /{vault}/{folder}: the wanted name made safe, then
// "name (2)", "name (3)", ...
std::string free_name(const drive::Drive& drive, std::string_view vault, std::string_view folder,
                      std::string_view wanted);
// The index of the link a typed name means. With `browser`, only browser links count and
// "chrome/Work" names the browser.
Result<std::size_t> position(const config::Config& settings, std::string_view vault, std::string_view name,
                             bool browser);

}  // namespace pemrik_core::links
