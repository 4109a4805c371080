// The window tests' own data and cache folders: GLib reads the XDG folders once per process,
// so every suite of the process shares one private home, made before the first suite starts
// GTK and removed when the process ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace pemrik_desktop::window_testing {

inline const std::filesystem::path& private_home() {
  static const std::filesystem::path home = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "pemrik-window-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    const std::filesystem::path made = pattern;
    ::setenv("XDG_DATA_HOME", (made / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (made / "cache").c_str(), 1);
    return made;
  }();
  static const bool removed_at_exit = [] {
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(private_home(), ignored);
    });
    return true;
  }();
  (void)removed_at_exit;
  return home;
}

}  // namespace pemrik_desktop::window_testing
