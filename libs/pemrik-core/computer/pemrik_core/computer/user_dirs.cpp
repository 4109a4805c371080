#include "pemrik_core/computer/user_dirs.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace pemrik_core::computer {
namespace fs = std::filesystem;
namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// The value between double quotes, backslash escapes undone; none when it is not quoted.
std::optional<std::string> unquoted(std::string_view value) {
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::nullopt;
  value = value.substr(1, value.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) ++i;
    else if (value[i] == '"') return std::nullopt;
    out += value[i];
  }
  return out;
}

}  // namespace

std::map<std::string, std::optional<fs::path>> user_dirs(std::string_view text, const fs::path& home) {
  std::map<std::string, std::optional<fs::path>> out;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = trimmed(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = trimmed(line.substr(0, equals));
    if (key.empty() || key.find_first_of(" \t\"") != std::string_view::npos) continue;
    auto value = unquoted(trimmed(line.substr(equals + 1)));
    if (!value) continue;
    fs::path path;
    if (*value == "$HOME") path = home;
    else if (value->starts_with("$HOME/")) path = home / value->substr(6);
    else if (value->starts_with('/')) path = *value;
    else continue;  // relative paths mean nothing here
    path = path.lexically_normal();
    if (!path.empty() && path.native().size() > 1 && path.native().back() == '/') path = path.parent_path();
    fs::path normal_home = home.lexically_normal();
    if (normal_home.native().size() > 1 && normal_home.native().back() == '/') normal_home = normal_home.parent_path();
    if (path == normal_home) out.insert_or_assign(std::string(key), std::nullopt);
    else out.insert_or_assign(std::string(key), std::move(path));
  }
  return out;
}

std::optional<fs::path> home_folder() {
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home);
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      *found->pw_dir)
    return fs::path(found->pw_dir);
  return std::nullopt;
}

}  // namespace pemrik_core::computer
