/*
 * Judges whether opening a file could run something, by its content and then by its name. Content
 * counts only for a regular file with an execute bit: a known program header, a "#!" start or a
 * missing extension settles it. Everything else, including folders and files that can't be read,
 * is decided by looking up the extension in a fixed list.
 */
#include "pemrik_desktop/commands/files/runnable.hpp"

#include "pemrik_core/unicode.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

namespace pemrik_desktop {
namespace {

// Extensions of files that run something when opened: programs, installers, scripts, disk
// images and the shortcut kinds of this and other systems, lower case.
constexpr std::array<std::string_view, 81> kRunnable = {
    "app",      "command",     "sh",       "zsh",          "bash",       "csh",        "pkg",
    "mpkg",     "dmg",         "jar",      "scpt",         "applescript", "workflow",  "terminal",
    "tool",     "action",      "osx",      "url",          "webloc",     "fileloc",    "inetloc",
    "mobileconfig", "prefpane", "kext",    "plugin",       "bundle",     "shortcut",   "py",
    "pyw",      "rb",          "pl",       "js",           "run",        "exe",        "com",
    "scr",      "pif",         "msi",      "msp",          "msix",       "msixbundle", "appx",
    "appxbundle", "appref-ms", "application", "bat",       "cmd",        "ps1",        "psm1",
    "vbs",      "vbe",         "jse",      "wsf",          "wsh",        "ws",         "hta",
    "lnk",      "reg",         "msc",      "cpl",          "inf",        "scf",        "chm",
    "gadget",   "jnlp",        "library-ms", "settingcontent-ms", "search-ms", "diagcab", "rdp",
    "xll",      "iso",         "img",      "vhd",          "vhdx",
    // The launchers and packages of Linux desktops.
    "desktop",  "appimage",    "deb",      "rpm",          "snap",       "flatpakref",
};

// Gives the part after the last dot in lower case: "Setup.EXE" gives "exe" and "a.tar.gz" gives
// "gz". "README", ".profile" and "name." have none, nor does a name whose extension isn't valid
// UTF-8.
std::optional<std::string> extension(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  if (name == "..") return std::nullopt;
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  std::string part = name.substr(dot + 1);
  if (part.empty() || !pemrik_core::unicode::is_valid_utf8(part)) return std::nullopt;
  // Lowers ASCII letters only and leaves other bytes alone, so the result doesn't depend on the
  // locale.
  std::transform(part.begin(), part.end(), part.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); });
  return part;
}

// `head` must point to at least four readable bytes.
bool program_header(const unsigned char* head) {
  static constexpr unsigned char kHeaders[][4] = {
      {0xFE, 0xED, 0xFA, 0xCE}, {0xFE, 0xED, 0xFA, 0xCF}, {0xCE, 0xFA, 0xED, 0xFE}, {0xCF, 0xFA, 0xED, 0xFE},
      {0xCA, 0xFE, 0xBA, 0xBE}, {0xCA, 0xFE, 0xBA, 0xBF}, {0x7F, 0x45, 0x4C, 0x46},
  };
  for (const auto& header : kHeaders)
    if (std::memcmp(head, header, 4) == 0) return true;
  return false;
}

}  // namespace

bool can_run(const std::filesystem::path& path) {
  const auto ext = extension(path);
  struct stat status {};
  // `stat` follows symbolic links, so the target's type and mode are tested, while the extension
  // comes from the name given. Any one of the three execute bits is enough.
  if (::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && (status.st_mode & 0111) != 0) {
    // Zeroed because a short file fills only part of it; no header in the table contains a zero
    // byte, so the unfilled rest can't complete a match.
    unsigned char head[4] = {0, 0, 0, 0};
    std::streamsize got = 0;
    if (std::ifstream in(path, std::ios::binary); in) {
      in.read(reinterpret_cast<char*>(head), 4);
      got = in.gcount();
    }
    if (program_header(head)) return true;
    // A script named "notes.txt" that starts with "#!" is runnable with mode 0755, but not with
    // 0644, where only "txt" is looked up.
    if (got >= 2 && head[0] == '#' && head[1] == '!') return true;
    if (!ext) return true;
  }
  return ext && std::find(kRunnable.begin(), kRunnable.end(), *ext) != kRunnable.end();
}

}  // namespace pemrik_desktop
