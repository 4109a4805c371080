/*
 * Hands each item key a path that no other key holds, comparing paths in lower case. Two maps
 * carry the state: paths_ is what gets saved, and taken_ says which key holds a lower-cased path.
 * The constructors fill paths_ and then call seed() to derive taken_; path_for() and forget()
 * update both together. A key may sit in paths_ without holding its path, so both check the holder
 * before relying on it.
 */
#include "pemrik_sync/unique_paths.hpp"

#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/unicode.hpp"

#include <filesystem>

#include <fmt/format.h>

namespace pemrik_sync {
namespace {

constexpr std::uint64_t kMaxCandidates = 10'000;

std::string folded(std::string_view path) { return pemrik_core::unicode::lower(path); }

}  // namespace

UniquePaths::UniquePaths(const std::vector<std::pair<std::string, std::string>>& stored) {
  for (const auto& [key, path] : stored) {
    if (!path.empty()) paths_[key] = path;
  }
  seed();
}

UniquePaths::UniquePaths(const std::map<std::string, std::string>& stored) {
  for (const auto& [key, path] : stored) {
    if (!path.empty()) paths_[key] = path;
  }
  seed();
}

void UniquePaths::seed() {
  // paths_ runs in key order and try_emplace keeps the first entry: with a at Mix.md and b at
  // mix.md, a holds mix.md and b gets a new path at its next path_for().
  for (const auto& [key, path] : paths_) taken_.try_emplace(folded(path), key);
}

Result<pemrik_core::VPath> UniquePaths::path_for(std::string_view key, const Candidate& make) {
  const std::string item(key);
  if (const auto stored = paths_.find(item); stored != paths_.end()) {
    const auto holder = taken_.find(folded(stored->second));
    if (holder != taken_.end() && holder->second == item) {
      auto parsed = pemrik_core::vpath::parse(stored->second);
      if (!parsed) return fail(parsed.error());
      return parsed;
    }
  }
  for (std::uint64_t n = 1; n <= kMaxCandidates; ++n) {
    auto candidate = make(n);
    if (!candidate) return candidate;
    const std::string text = candidate->str();
    const auto [holder, fresh] = taken_.try_emplace(folded(text), item);
    // A failed insert leaves the other key's claim untouched, so the next number is tried.
    if (!fresh && holder->second != item) continue;
    paths_[item] = text;
    return candidate;
  }
  auto first = make(1);
  if (!first) return first;
  return fail(error::Service{fmt::format("too many things share the name of {}", first->str())});
}

void UniquePaths::forget(std::string_view key) {
  const auto stored = paths_.find(std::string(key));
  if (stored == paths_.end()) return;
  const auto holder = taken_.find(folded(stored->second));
  // An item that lost its path to another key must not release that key's claim.
  if (holder != taken_.end() && holder->second == stored->first) taken_.erase(holder);
  paths_.erase(stored);
}

std::string numbered_file(std::string_view name, std::uint64_t n) {
  using pemrik_core::filing::doc::numbered;
  if (n <= 1) return std::string(name);
  const auto dot = name.rfind('.');
  // The number goes before the last dot only when a plausible extension follows: .env, a trailing
  // dot and "Vol. 2 mix" are numbered as a whole.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size() ||
      name.substr(dot + 1).find(' ') != std::string_view::npos) {
    return numbered(name, n);
  }
  return fmt::format("{}.{}", numbered(name.substr(0, dot), n), name.substr(dot + 1));
}

bool file_at(const pemrik_core::Drive& drive, const pemrik_core::VPath& path) {
  std::error_code failed;
  // symlink_status does not follow links, so a link to a regular file gives false; with the error
  // code, a missing file gives false instead of throwing.
  return std::filesystem::is_regular_file(std::filesystem::symlink_status(drive.os_path(path), failed));
}

}  // namespace pemrik_sync
