/*
 * Works out what an access may do at each place in a drive and filters the disk's walk by it.
 * `standing_at` asks the access and the modes directly, while `inherited_standing` reuses the
 * folder's answer for entries no rule leads into, and `entry_standing` picks between the two.
 * `Walk` keeps a stack of standings for the folders it is in and judges each disk item against the
 * top one.
 */
#include "pemrik_core/walk/walk.hpp"

#include "pemrik_core/unicode.hpp"

#include <algorithm>

namespace pemrik_core::walk {
namespace {

// `vpath::fold` of a name, without Unicode tables for an ASCII name (whose fold is its lower case).
std::string folded_name(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) >= 0x80) return vpath::fold(name);
    c = unicode::ascii_lower(c);
  }
  return out;
}

}  // namespace

// Seeing needs only `on_way`, reading needs `allowed`: with `a/b` allowed, `a` is seen but not
// read.
bool Standing::can_see() const { return owner || (!denied && on_way && mode && *mode != modes::Mode::Excluded); }

bool Standing::can_read() const {
  return owner || (allowed && !denied && mode && *mode != modes::Mode::Excluded);
}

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
  // When the modes fail to load, `mode` ends up absent and an app can see, read and search
  // nothing.
  const auto settings = modes::load(drive);
  if (settings) out.mode = modes::effective(**settings, path);
  else out.mode.reset();
  // Folded comparison covers the allowed paths' NFC one too.
  const auto note = [&](const VPath& rule) {
    // Only strictly deeper rules count, which keeps the index in range: from `a` at depth 1, the
    // rule `a/b/c` notes `b`.
    if (rule.depth() > path.depth() && vpath::starts_with_folded(rule, path))
      out.below.push_back(folded_name(rule.names()[path.depth()]));
  };
  for (const auto& rule : access.app()->allow) note(rule);
  for (const auto& rule : access.app()->deny) note(rule);
  if (settings)
    for (const auto& [top, mode] : **settings) note(top);
  // `inherited_standing` searches this list by bisection, so it must stay sorted.
  std::sort(out.below.begin(), out.below.end());
  out.below.erase(std::unique(out.below.begin(), out.below.end()), out.below.end());
  return out;
}

std::optional<Standing> inherited_standing(const Standing& folder, std::string_view name) {
  if (folder.owner) return Standing{};
  // `on_way` is taken from `allowed`: with no rule leading into the entry, only lying inside an
  // allowed path keeps it on the way.
  if (folder.below.empty() || !std::binary_search(folder.below.begin(), folder.below.end(), folded_name(name)))
    return Standing{false, folder.denied, folder.allowed, folder.allowed, folder.mode, {}};
  return std::nullopt;
}

Standing entry_standing(const Drive& drive, const Access& access, const Standing& folder, const VPath& path) {
  if (auto inherited = inherited_standing(folder, path.name())) return std::move(*inherited);
  return standing_at(drive, access, path);
}

Walk::Walk(const Drive& drive, Access access, const VPath& folder)
    : drive_(&drive), access_(std::move(access)), disk_(drive.disk(), folder) {
  standings_.push_back(standing_at(drive, access_, folder));
}

std::optional<WalkItem> Walk::next() {
  while (auto item = disk_.next()) {
    // Pruning: places outside the app's rights are not entered.
    standings_.resize(disk_.depth());
    Standing standing = entry_standing(*drive_, access_, standings_.back(), item->path);
    if (!standing.entered()) {
      disk_.skip_folder();
      continue;
    }
    const bool visible = standing.can_see();
    // Entered folders are pushed even when not visible; otherwise the `resize` above could grow
    // the stack with default standings, which are the owner's.
    if (item->metadata.is_folder()) standings_.push_back(std::move(standing));
    if (visible) return item;
  }
  return std::nullopt;
}

Walk walk(const Drive& drive, const Access& access, const VPath& folder) { return Walk(drive, access, folder); }

}  // namespace pemrik_core::walk
