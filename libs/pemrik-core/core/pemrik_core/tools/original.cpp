/*
 * Finds the real file behind a drive path and describes it for handing over. A path readable on
 * disk is first made local; one not found there is looked up among the live mounts, where only a
 * local file of the source can be handed over. Other live items end in an error that says how to
 * read them.
 */
#include "pemrik_core/tools/original.hpp"

#include "pemrik_core/live/cache.hpp"
#include "pemrik_core/live/mounts.hpp"
#include "pemrik_core/live/source.hpp"
#include "pemrik_core/modes.hpp"
#include "pemrik_core/standins.hpp"
#include "pemrik_core/tools/cat.hpp"
#include "pemrik_core/tools/stat.hpp"
#include "pemrik_core/walk/text_source.hpp"
#include "pemrik_core/walk/walk.hpp"

#include <sys/stat.h>

#include <cerrno>

namespace pemrik_core::tools {
namespace {

// A drive file is looked at from the drive's root without following links.
Result<Original> handed_over(const Drive& drive, const VPath& path, const std::filesystem::path& file) {
  const auto metadata = disk::metadata(drive.disk(), file, true);
  // A failure that left errno at zero is reported as a missing file, not as error code 0.
  if (!metadata) return fail(Error::from_errno(errno == 0 ? ENOENT : errno));
  if (!metadata->is_file()) return fail(disk::not_found(path));
  return Original{path, file, file_uri(file), walk::mime_type(file), metadata->size};
}

// Anyone but the owner needs a path that is allowed, not denied, and whose mode is known and not
// Excluded.
bool app_may_read(const Drive& drive, const Access& access, const VPath& path) {
  if (access.is_owner()) return true;
  if (!access.allowed_at(path) || access.denied_at(path)) return false;
  const auto mode = modes::mode_of(drive, path);
  return mode && *mode != modes::Mode::Excluded;
}

}  // namespace

Result<Original> get_original_with_progress(const Drive& drive, const Access& access, const VPath& path,
                                            const cloud_store::ProgressSink& progress) {
  auto found = readable_file(drive, access, path);
  if (found) {
    const auto& [drive_path, real] = *found;
    if (auto local = standins::ensure_local(drive, drive_path, progress); !local) return std::unexpected(local.error());
    // The result is dropped, so a failed trim does not stop the hand-over.
    if (const auto trim = standins::trimmer()) (void)trim(drive, drive_path);
    return handed_over(drive, drive_path, real);
  }
  if (!found.error().is<error::NotFound>()) return std::unexpected(found.error());

  const auto inside = live::live_path(drive, path);
  if (!inside || !inside->mount.source) return std::unexpected(disk::not_found(path));
  // A refusal gives the same error as a missing item, so it does not reveal that the item exists.
  if (!app_may_read(drive, access, inside->path)) return std::unexpected(disk::not_found(path));
  const auto& source = *inside->mount.source;
  if (const auto local = source.local_file(inside->names)) {
    const auto metadata = disk::Metadata::of(*local);
    if (metadata && metadata->is_file()) return handed_over(drive, inside->path, *local);
  }
  // The document cannot be handed over, but it is read because the message needs its link.
  auto doc = live::read_cached(source, inside->names);
  if (!doc) return std::unexpected(doc.error());
  const std::string where = inside->path.str();
  if (doc->link)
    return fail(error::Live{where + " is read live from the service, not kept in the drive: open it at " + *doc->link +
                            ", or read its text with cat"});
  return fail(error::Live{where + " is read live from the service, not kept in the drive: read its text with cat"});
}

Result<Original> get_original(const Drive& drive, const Access& access, const VPath& path) {
  return get_original_with_progress(drive, access, path, [](const cloud_store::Progress&) {});
}

}  // namespace pemrik_core::tools
