/*
 * Works out the data and cache paths from the environment on each call, without creating them;
 * only the move from the old name changes the disk.
 */
#include "pemrik_core/user_folders.hpp"

#include <cstdlib>
#include <string_view>
#include <system_error>

namespace pemrik_core::user_folders {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kName = "Pemrik";
constexpr std::string_view kOldName = "pemrik";

std::optional<fs::path> base(const char* variable, std::string_view under_home) {
  // A relative value such as `cache` counts as unset and falls through to the home folder.
  if (const char* set = std::getenv(variable); set && *set == '/') return fs::path(set);
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / under_home;
  return std::nullopt;
}

void move_entries(const fs::path& from, const fs::path& to) {
  std::error_code failed;
  // On a file system that ignores case the two names are one folder.
  if (!fs::is_directory(fs::symlink_status(from, failed)) || fs::equivalent(from, to, failed)) return;
  // Also resets any error `equivalent` left when the new folder did not exist yet.
  fs::create_directories(to, failed);
  if (failed) return;
  for (const auto& entry : fs::directory_iterator(from, failed)) {
    const fs::path target = to / entry.path().filename();
    std::error_code ignored;
    // Looks at the link itself, so even a dangling link in the new folder counts as taken and the
    // rename can't replace it.
    if (fs::exists(fs::symlink_status(target, ignored))) continue;
    fs::rename(entry.path(), target, ignored);
  }
  fs::remove(from, failed);  // only when empty
}

}  // namespace

std::optional<fs::path> data() {
  auto folder = base("XDG_DATA_HOME", ".local/share");
  if (!folder) return std::nullopt;
  return *folder / kName;
}

std::optional<fs::path> cache() {
  auto folder = base("XDG_CACHE_HOME", ".cache");
  if (!folder) return std::nullopt;
  return *folder / kName;
}

void move_from_old_name() {
  for (const auto& folder : {base("XDG_DATA_HOME", ".local/share"), base("XDG_CACHE_HOME", ".cache")})
    if (folder) move_entries(*folder / kOldName, *folder / kName);
}

}  // namespace pemrik_core::user_folders
