/*
 * Walks drive folders lazily, depth first, and maps requested paths to their spelling on disk.
 * Walk keeps a stack of folder frames, each with its sorted names and the Standing that says what
 * the access allows there. standing_at works that out from the access rules and storage modes, and
 * entry_standing hands it down, so the full checks are repeated just where a rule leads. resolve
 * goes down from the drive root one name at a time through listed_name.
 */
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

// `vpath::fold` of a name, without Unicode tables for an ASCII name (whose fold is its lower case).
std::string folded_name(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    // The result must agree with vpath::fold: entry_standing looks names up by their folded form,
    // and a mismatch would miss a rule.
    if (static_cast<unsigned char>(c) >= 0x80) return vpath::fold(name);
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool ascii(std::string_view name) {
  for (char c : name)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace

// An app sees the folders that lead to an allowed path, yet may search only in allowed places.
// Modes that could not be read hide everything from it.
bool Standing::can_see() const { return owner || (!denied && on_way && mode && *mode != modes::Mode::Excluded); }

bool Standing::can_search(bool include_archive) const {
  if (owner) return true;
  if (!allowed || denied || !mode || *mode == modes::Mode::Excluded) return false;
  return include_archive || *mode == modes::Mode::Active;
}

Standing standing_at(const Drive& drive, const Access& access, const VPath& path) {
  Standing out;
  if (access.is_owner()) return out;
  out.owner = false;
  out.denied = access.denied_at(path);
  out.allowed = access.allowed_at(path);
  out.on_way = access.on_way_to_allowed(path);
  const auto settings = modes::load(drive);
  if (settings) out.mode = modes::effective(**settings, path);
  else out.mode.reset();
  // Folded comparison covers the allowed paths' NFC one too.
  const auto note = [&](const VPath& rule) {
    if (rule.depth() > path.depth() && vpath::starts_with_folded(rule, path))
      out.below.push_back(folded_name(rule.names()[path.depth()]));
  };
  for (const auto& rule : access.app()->allow) note(rule);
  for (const auto& rule : access.app()->deny) note(rule);
  if (settings)
    for (const auto& [top, mode] : **settings) note(top);
  // entry_standing runs a binary search on this list, so it has to be sorted.
  std::sort(out.below.begin(), out.below.end());
  out.below.erase(std::unique(out.below.begin(), out.below.end()), out.below.end());
  return out;
}

Standing entry_standing(const Drive& drive, const Access& access, const Standing& folder, const VPath& path) {
  if (folder.owner) return Standing{};
  // An entry no rule names takes its on_way from the folder's allowed, not from the folder's
  // on_way. With "Work/Plans" allowed, "Work" is on the way but not allowed, so "Work/Notes" is
  // neither and the walk skips it.
  if (folder.below.empty() || !std::binary_search(folder.below.begin(), folder.below.end(), folded_name(path.name())))
    return Standing{false, folder.denied, folder.allowed, folder.allowed, folder.mode, {}};
  return standing_at(drive, access, path);
}

std::optional<VPath> entry_path(const VPath& folder, std::string_view name) {
  if (!ascii(name) && error::valid_utf8(name) != name) return std::nullopt;
  auto joined = vpath::join(folder, name);
  if (!joined) return std::nullopt;
  return std::move(*joined);
}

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
    VPath path;
    Standing standing;
    std::vector<std::string> names;
    std::size_t next = 0;
  };
  // The drive is held by pointer and must outlive the walk; the access is held by value.
  const Drive* drive;
  Access access;
  std::vector<Frame> frames;
};

Walk::Walk(const Drive& drive, Access access, const VPath& folder)
    : state_(std::make_unique<State>(State{&drive, std::move(access), {}})) {
  const fs::path start = drive.os_path(folder);
  state_->frames.push_back({start, folder, standing_at(drive, state_->access, folder), sorted_names(start), 0});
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
    // Pruning: names that cannot be drive paths, and places outside the app's rights.
    auto path = entry_path(frame.path, name);
    if (!path) continue;
    Standing standing = entry_standing(drive, access, frame.standing, *path);
    if (!standing.entered()) continue;
    fs::path real = frame.folder / name;
    auto metadata = Metadata::of(real);
    // Links are not followed, so they cannot lead the walk in a circle, and an entry gone since
    // the listing is passed over.
    if (!metadata || (!metadata->is_folder() && !metadata->is_file())) continue;
    // Worked out now because the standing is moved into the new frame below.
    const bool visible = standing.can_see();
    // A folder that is entered but not visible is still walked, since a rule deeper down may show
    // something in it. push_back may move the frames in memory, so frame and name must not be used
    // after it.
    if (metadata->is_folder()) {
      auto names = sorted_names(real);
      frames.push_back({real, *path, std::move(standing), std::move(names), 0});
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
    // The loop goes on after a similar name is found, because an exact match later in the listing
    // wins.
    if (first_similar || error::valid_utf8(listed) != listed) continue;
    if (vpath::fold(listed) == wanted) first_similar = std::string(listed);
  }
  ::closedir(dir);
  return first_similar;
}

std::optional<VPath> resolve(const Drive& drive, const VPath& path) {
  // The drive root has no names, so it comes back as an empty path without a look at the disk.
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
    // A link or special file ends the lookup, at the last step too.
    auto reached = Metadata::of(real);
    if (!reached || (!reached->is_folder() && !reached->is_file())) return std::nullopt;
  }
  return out;
}

Error not_found(const VPath& path) { return error::NotFound{path.str()}; }

}  // namespace pemrik_core::tools
