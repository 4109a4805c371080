#include "pemrik_core/cloud_store/originals.hpp"

#include "pemrik_core/cloud_store/links.hpp"
#include "pemrik_core/cloud_store/place.hpp"
#include "pemrik_core/hash.hpp"
#include "pemrik_core/removed.hpp"
#include "pemrik_core/standins.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace pemrik_core::cloud_store {

namespace fs = std::filesystem;

Result<std::optional<SavedFile>> verified_file(const Drive& drive, const VPath& path, ObjectStore& store,
                                               const Key& master) {
  const fs::path real = vpath::to_os(path, drive.root());
  if (auto ok = no_links(drive.root(), real); !ok) return fail(ok.error());
  auto manifest = remote_manifest(store, master);
  if (!manifest) return fail(manifest.error());
  if (!*manifest) return std::optional<SavedFile>{};
  // Manifest paths carry no leading slash, so "/photos/a.jpg" is looked up as "photos/a.jpg".
  const std::string wanted = path.str().substr(1);
  const auto found = std::find_if((*manifest)->files.begin(), (*manifest)->files.end(),
                                  [&](const SavedFile& file) { return file.path == wanted; });
  if (found == (*manifest)->files.end()) return std::optional<SavedFile>{};
  struct stat info {};
  if (::stat(real.c_str(), &info) != 0) return fail(Error::from_errno(errno));
  // A different size already settles the answer and saves hashing the whole file.
  if (static_cast<std::uint64_t>(info.st_size) != found->size) return std::optional<SavedFile>{};
  auto id = hash::file_sha256(real);
  if (!id) return fail(id.error());
  if (*id != found->hash) return std::optional<SavedFile>{};
  // The matching hash speaks only for the local file. Each sealed piece is fetched as well, and
  // one that cannot be fetched or differs is an error, not "none", so the caller can tell a failed
  // check from a file that is simply not this original.
  for (const auto& piece : found->objects) {
    auto bytes = store.get(piece.key);
    if (!bytes) return fail(bytes.error());
    if (object(piece.key, *bytes) != piece) return fail(problem(kNotVerified));
  }
  return std::optional<SavedFile>(*found);
}

Status fetch_saved(const Drive& drive, const VPath& path, const SavedFile& expected, ObjectStore& store,
                   const Key& master, const ProgressSink& progress) {
  const fs::path real = vpath::to_os(path, drive.root());
  if (auto ok = no_links(drive.root(), real); !ok) return ok;
  if (removed::is_removed(drive, path)) return fail(error::NotFound{path.str()});
  auto manifest = remote_manifest(store, master);
  if (!manifest) return fail(manifest.error());
  if (!*manifest) return fail(problem(kCopyMissing));
  // The record is found by content, not by path, so an original that has moved within the cloud
  // copy is still found. The pieces must be equal too: the same content sealed into other pieces
  // does not match.
  const auto record = std::find_if((*manifest)->files.begin(), (*manifest)->files.end(), [&](const SavedFile& file) {
    return file.hash == expected.hash && file.size == expected.size && file.objects == expected.objects;
  });
  if (record == (*manifest)->files.end()) return fail(problem(kOriginalChanged));
  auto key = content_key(master, (*manifest)->version);
  if (!key) return fail(key.error());
  if (!real.has_parent_path()) return fail(problem(kInvalidFolder));
  auto out = TemporaryFile::beside(real.parent_path());
  if (!out) return fail(out.error());

  auto report = [&](Progress p) {
    if (progress) progress(p);
  };
  report(Progress{0, 1, 0, expected.size});
  std::uint64_t total = 0;
  auto fetched = fetch_pieces(store, *key, *record, kOriginalDamaged, kOriginalIncomplete,
                              [&](std::string_view plain) -> Status {
                                if (auto ok = out->write(plain); !ok) return ok;
                                total += plain.size();
                                report(Progress{0, 1, total, expected.size});
                                return {};
                              });
  if (!fetched) return fetched;
  // Flushing the content now leaves little for the flush in `finish`, which keeps the time between
  // the checks below and the rename short.
  while (::fsync(out->fd()) != 0)
    if (errno != EINTR) return fail(Error::from_errno(errno));

  if (!drive.is_open()) return fail(error::Closed{});
  if (auto ok = no_links(drive.root(), real); !ok) return ok;
  auto still = standins::record(drive, path);
  if (!still) return fail(still.error());
  if (removed::is_removed(drive, path) || !*still) return fail(problem(kChangedWhileDownloading));
  struct stat info {};
  if (::lstat(real.c_str(), &info) != 0) return fail(Error::from_errno(errno));
  if (auto ok = out->finish(info.st_mtim.tv_sec, info.st_mtim.tv_nsec); !ok) return ok;
  if (auto ok = out->place(real); !ok) return ok;
  report(Progress{1, 1, expected.size, expected.size});
  return {};
}

Status fetch_pieces(ObjectStore& store, const Key& key, const SavedFile& file, std::string_view damaged,
                    std::string_view incomplete, const std::function<Status(std::string_view)>& take) {
  hash::Sha256 digest;
  std::uint64_t total = 0;
  for (const auto& piece : file.objects) {
    auto bytes = store.get(piece.key);
    // A piece the record names and the store lacks is a damaged copy, not a missing file.
    if (!bytes && bytes.error().is<error::NotFound>()) return fail(problem(damaged));
    if (!bytes) return fail(bytes.error());
    if (object(piece.key, *bytes) != piece) return fail(problem(damaged));
    auto plain = open(key, piece.key, *bytes);
    if (!plain) return fail(plain.error());
    digest.update(*plain);
    total += plain->size();
    // Tested before the bytes are handed on, so `take` never receives more than the recorded size.
    // With a size of 10 and pieces of 6 and 6, the second makes 12 and is refused.
    if (total > file.size) return fail(problem(incomplete));
    if (auto ok = take(*plain); !ok) return ok;
  }
  // Catches pieces that are each intact but together too short or in the wrong order. A file
  // without pieces passes only with size 0 and the hash of no bytes.
  if (total != file.size || digest.hex() != file.hash) return fail(problem(incomplete));
  return {};
}

}  // namespace pemrik_core::cloud_store
