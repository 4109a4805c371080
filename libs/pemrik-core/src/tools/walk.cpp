#include "pemrik_core/tools/walk.hpp"

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>
#include <vector>

namespace pemrik_core::tools {
namespace fs = std::filesystem;
namespace {

// The names in a folder, sorted by their bytes; empty when it cannot be read.
std::vector<std::string> sorted_names(const fs::path& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

std::optional<Metadata> Metadata::of(const fs::path& path, bool follow_links) {
  struct stat info {};
  const int result = follow_links ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
  if (result != 0) return std::nullopt;
  Metadata out;
  if (S_ISDIR(info.st_mode)) out.type = Type::Folder;
  else if (S_ISREG(info.st_mode)) out.type = Type::File;
  else if (S_ISLNK(info.st_mode)) out.type = Type::Link;
  out.size = static_cast<std::uint64_t>(info.st_size);
  out.modified_seconds = info.st_mtim.tv_sec;
  out.modified_nanos = static_cast<std::int32_t>(info.st_mtim.tv_nsec);
  return out;
}

struct Walk::State {
  struct Frame {
    fs::path folder;
    std::vector<std::string> names;
    std::size_t next = 0;
  };
  const Drive* drive;
  Access access;
  std::vector<Frame> frames;
};

Walk::Walk(const Drive& drive, Access access, const VPath& folder)
    : state_(std::make_unique<State>(State{&drive, std::move(access), {}})) {
  const fs::path start = drive.os_path(folder);
  state_->frames.push_back({start, sorted_names(start), 0});
}

Walk::Walk(Walk&&) noexcept = default;
Walk& Walk::operator=(Walk&&) noexcept = default;
Walk::~Walk() = default;

std::optional<WalkItem> Walk::next() {
  auto& frames = state_->frames;
  const Drive& drive = *state_->drive;
  const Access& access = state_->access;
  while (!frames.empty()) {
    auto& frame = frames.back();
    if (frame.next >= frame.names.size()) {
      frames.pop_back();
      continue;
    }
    const std::string& name = frame.names[frame.next++];
    if (name.front() == '.') continue;
    fs::path real = frame.folder / name;
    // Pruning: names that cannot be drive paths, and places outside the app's rights.
    auto path = vpath::from_os(drive.root(), real);
    if (!path) continue;
    if (!access.is_owner() && (access.denied_at(*path) || !access.on_way_to_allowed(*path))) continue;
    auto metadata = Metadata::of(real);
    if (!metadata || (!metadata->is_folder() && !metadata->is_file())) continue;
    const bool visible = access.can_see_in(drive, *path);
    if (metadata->is_folder()) {
      auto names = sorted_names(real);
      frames.push_back({real, std::move(names), 0});
    }
    if (visible) return WalkItem{std::move(*path), std::move(real), *metadata};
  }
  return std::nullopt;
}

Walk walk(const Drive& drive, const Access& access, const VPath& folder) { return Walk(drive, access, folder); }

std::optional<std::string> listed_name(const fs::path& folder, std::string_view name) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return std::nullopt;
  const std::string wanted = vpath::fold(name);
  std::optional<std::string> first_similar;
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view listed = entry->d_name;
    if (listed == "." || listed == "..") continue;
    if (listed == name) {
      std::string exact(listed);  // the entry's memory goes with the folder handle
      ::closedir(dir);
      return exact;
    }
    if (first_similar || error::valid_utf8(listed) != listed) continue;
    if (vpath::fold(listed) == wanted) first_similar = std::string(listed);
  }
  ::closedir(dir);
  return first_similar;
}

std::optional<VPath> resolve(const Drive& drive, const VPath& path) {
  fs::path real = drive.root();
  VPath out;
  for (const auto& name : path.names()) {
    auto here = Metadata::of(real);
    if (!here || !here->is_folder()) return std::nullopt;
    auto listed = listed_name(real, name);
    if (!listed) return std::nullopt;
    auto joined = vpath::join(out, *listed);
    if (!joined) return std::nullopt;
    out = std::move(*joined);
    real /= *listed;
    auto reached = Metadata::of(real);
    if (!reached || (!reached->is_folder() && !reached->is_file())) return std::nullopt;
  }
  return out;
}

Error not_found(const VPath& path) { return error::NotFound{path.str()}; }

}  // namespace pemrik_core::tools
