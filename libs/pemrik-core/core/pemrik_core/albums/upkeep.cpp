// Album upkeep around a move or trash: works out every corrected album first, runs the step,
// and writes the corrections only when the step succeeded.
#include "pemrik_core/albums/edit.hpp"

#include "pemrik_core/disk.hpp"
#include "pemrik_core/walk/walk.hpp"

namespace pemrik_core::albums {
namespace {

using album_file::Album;
using album_file::Item;
using album_file::is_album;
using album_file::load;

// Names compared exactly, `from` itself included.
bool at_or_under(const VPath& path, const VPath& from) {
  // Whole names are compared, so "/a/trip" covers "/a/trip/1.jpg" but not "/a/trip2". The length
  // test must come first, or std::equal would read past the end of a shorter path.
  const auto& names = path.names();
  const auto& prefix = from.names();
  return names.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), names.begin());
}

// Expects a path at or under from. With from "/a/b" and target "/c/d", "/a/b/x/1.jpg" keeps its
// names from index 2 on and becomes "/c/d/x/1.jpg"; from itself becomes the target.
Result<VPath> rerooted(const VPath& path, const VPath& from, const VPath& target) {
  VPath out = target;
  for (std::size_t i = from.depth(); i < path.depth(); ++i) {
    auto next = vpath::join(out, path.names()[i]);
    if (!next) return fail(next.error());
    out = std::move(*next);
  }
  return out;
}

bool refusal(const Error& error) { return error.is<error::NotAllowed>(); }

}  // namespace

Status change(const Drive& drive, const VPath& from, const std::optional<VPath>& to,
              const std::function<Status()>& step) {
  // The album lock is held while the step runs, so the step must not take it again.
  auto guard = lock(drive);
  if (!guard) return fail(guard.error());
  const auto source = disk::resolve(drive.disk(), from);
  if (!source) return fail(disk::not_found(from));
  std::optional<VPath> target;
  if (to) {
    const auto parent = vpath::parent(*to);
    if (!parent) return fail(problem("Choose a folder in a vault."));
    const auto place = disk::resolve(drive.disk(), *parent);
    if (!place) return fail(disk::not_found(*parent));
    // Only the parent has to exist; the target's own name is joined on as given.
    auto joined = vpath::join(*place, to->name());
    if (!joined) return fail(joined.error());
    target = std::move(*joined);
  }

  // All loading and hashing happens before the step, so an error there returns with nothing moved
  // or written.
  std::vector<std::pair<VPath, Album>> queued;
  for (const auto& found : walk::walk(drive, Access::owner(), VPath())) {
    if (!found.metadata.is_file() || !is_album(found.path)) continue;
    const bool inside = at_or_under(found.path, *source);
    // Albums inside a trashed folder go with it and need no correction.
    if (!target && inside) continue;
    auto album = load(drive, Access::owner(), found.path);
    if (!album) {
      // An album refused as NotAllowed is skipped so that it cannot block the move; other load
      // errors stop it.
      if (refusal(album.error())) continue;
      return fail(album.error());
    }
    bool changed = false;
    std::vector<Item> kept;
    for (auto& item : album->items) {
      if (!at_or_under(item.path, *source)) {
        kept.push_back(std::move(item));
        continue;
      }
      changed = true;
      if (!target) continue;
      const auto resolved = disk::resolve(drive.disk(), item.path);
      if (!resolved) continue;
      auto id = content_id(drive, *resolved);
      if (!id) return fail(id.error());
      // An entry follows its file only while the content still matches the recorded hash;
      // otherwise it is dropped.
      if (*id != item.content_id) continue;
      auto moved = rerooted(item.path, *source, *target);
      if (!moved) return fail(moved.error());
      kept.push_back(Item{std::move(*moved), std::move(item.content_id)});
    }
    album->items = std::move(kept);
    // The moved item is itself an album: its title follows the new file name, even when no entry
    // changed.
    if (target && found.path.names() == source->names()) {
      album->title = [&] {
        std::string name(to->name());
        while (name.ends_with(".album")) name.resize(name.size() - 6);
        return name;
      }();
      queued.emplace_back(*target, std::move(*album));
    } else if (changed) {
      auto place = found.path;
      // An album inside the moved folder is queued under its new path, since save needs an
      // existing file and runs after the step.
      if (target && inside) {
        auto moved = rerooted(found.path, *source, *target);
        if (!moved) return fail(moved.error());
        place = std::move(*moved);
      }
      queued.emplace_back(std::move(place), std::move(*album));
    }
  }

  if (auto done = step(); !done) return done;
  for (const auto& [place, album] : queued)
    if (auto wrote = save(drive, place, album); !wrote) return wrote;
  return {};
}

}  // namespace pemrik_core::albums
