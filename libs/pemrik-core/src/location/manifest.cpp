/*
 * Reads the sealed table of contents of a drive's cloud copy and uses it to check a saved file or
 * to bring one back. The manifest is fetched, opened with a key derived from the master key or
 * with the master key itself, and checked field by field before use. verified_file compares the
 * local file and its stored objects with their record and changes neither. fetch_saved writes the
 * pieces to a temporary file and renames it over the target only after the contents and the state
 * of the drive have been checked, so a failure before that leaves the target's contents as they
 * were.
 */
#include "pemrik_core/location/manifest.hpp"

#include "pemrik_core/location/links.hpp"
#include "pemrik_core/removed.hpp"
#include "pemrik_core/standins.hpp"
#include "pemrik_core/strict_json.hpp"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace pemrik_core::location {

namespace fs = std::filesystem;

namespace {

// Leaves out the path, so a file renamed since it was saved still finds its record.
bool same_objects(const SavedFile& a, const SavedFile& b) {
  return a.hash == b.hash && a.size == b.size && a.objects == b.objects;
}

// A new file in the folder named ".tmp" and six random characters; its descriptor and path.
Result<std::pair<files::Descriptor, fs::path>> temporary_beside(const fs::path& folder) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int tries = 0; tries < 100; ++tries) {
    auto bytes = random(6);
    if (!bytes) return fail(bytes.error());
    std::string name = ".tmp";
    // The array's size includes the closing zero, hence the minus one: 62 letters, and byte 200
    // gives index 14, "o".
    for (unsigned char c : *bytes) name += kLetters[c % (sizeof kLetters - 1)];
    fs::path file = folder / name;
    auto fd = files::create_new(file, files::Privacy::Shared);
    if (fd) return std::pair<files::Descriptor, fs::path>{std::move(*fd), file};
    // Only a name already taken is worth another try; any other error would come back with the
    // next name too.
    if (!files::taken(fd.error())) return fail(fd.error());
  }
  return fail(Error::from_errno(EEXIST));
}

}  // namespace

std::string to_json(const Manifest& manifest) {
  nlohmann::ordered_json out;
  out["version"] = manifest.version;
  out["synced"] = manifest.synced;
  out["files"] = nlohmann::ordered_json::array();
  for (const auto& file : manifest.files) out["files"].push_back(to_json(file));
  // Invalid UTF-8 is written as the replacement character; the library's default is to throw.
  return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<Manifest> manifest_from_json(std::string_view text) {
  auto value = strict_json::parse(text);
  if (!value) return fail(json_error(value.error()));
  if (!value->is_object()) return fail(json_error("the manifest is not an object"));
  for (const char* key : {"version", "synced", "files"})
    if (!value->contains(key)) return fail(json_error(std::string("missing field `") + key + "`"));
  const auto& version = (*value)["version"];
  // Refuses negative numbers and fractions as well. The upper bound keeps the narrowing below
  // exact: 4294967296 would become 0.
  if (!version.is_number_unsigned() || version.get<std::uint64_t>() > 0xFFFFFFFFu || !(*value)["synced"].is_string() ||
      !(*value)["files"].is_array())
    return fail(json_error("the manifest has a value of the wrong type"));
  Manifest manifest;
  manifest.version = version.get<std::uint32_t>();
  manifest.synced = (*value)["synced"].get<std::string>();
  for (const auto& item : (*value)["files"]) {
    auto file = saved_file_from_json(item);
    // One unreadable file entry fails the whole manifest, so no caller works from a partial list.
    if (!file) return fail(file.error());
    manifest.files.push_back(std::move(*file));
  }
  return manifest;
}

Result<Manifest> decode_manifest(const Key& master, std::string_view sealed) {
  auto sealing = derive_key(master, kSealingLabel);
  if (!sealing) return fail(sealing.error());
  auto plain = open(*sealing, kManifestName, sealed);
  // A manifest not sealed with the derived key may be sealed with the master key itself. When both
  // fail, the caller sees the error of this second attempt.
  if (!plain) plain = open(master, kManifestName, sealed);
  if (!plain) return fail(plain.error());
  auto manifest = manifest_from_json(*plain);
  if (!manifest) return fail(manifest.error());
  if (manifest->version < 1 || manifest->version > 3) return fail(problem(kNewerNeeded));
  return manifest;
}

// Has three outcomes: a manifest, an empty optional when the store holds none, or an error. An
// unreachable store must not look like an empty one, so only NotFound counts as none.
Result<std::optional<Manifest>> remote_manifest(ObjectStore& store, const Key& master) {
  std::optional<Manifest> result;
  auto sealed = store.get(kManifestName);
  if (sealed) {
    auto manifest = decode_manifest(master, *sealed);
    if (!manifest) return fail(manifest.error());
    result = std::move(*manifest);
  } else if (!sealed.error().is<error::NotFound>()) {
    return fail(sealed.error());
  }
  // Device manifests of several computers need the change-log merge, which is not built in;
  // refusing keeps an older table of contents from being trusted.
  auto devices = store.inventory(kDeviceManifestPrefix);
  // Asked even when there is no main manifest, so device manifests alone are refused too.
  if (!devices) return fail(devices.error());
  if (!devices->empty()) return fail(problem(kSeveralComputers));
  return result;
}

// The name depends on both key and content: the same piece under the same key gets the same name,
// while without the key the name cannot be worked out from the content.
std::string content_name(const Key& naming_key, std::string_view piece) {
  unsigned char out[32];
  unsigned int length = 0;
  HMAC(EVP_sha256(), naming_key.bytes.data(), static_cast<int>(naming_key.bytes.size()),
       reinterpret_cast<const unsigned char*>(piece.data()), piece.size(), out, &length);
  return hex({reinterpret_cast<const char*>(out), length});
}

// Gives the record when everything matches. It is empty when there is no manifest or record, or
// when the local size or content differs; a stored object that is missing or differs from the
// record is an error instead.
Result<std::optional<SavedFile>> verified_file(const Drive& drive, const VPath& path, ObjectStore& store,
                                               const Key& master) {
  const fs::path real = vpath::to_os(path, drive.root());
  if (auto ok = no_links(drive.root(), real); !ok) return fail(ok.error());
  auto manifest = remote_manifest(store, master);
  if (!manifest) return fail(manifest.error());
  if (!*manifest) return std::optional<SavedFile>{};
  // The manifest's paths have no leading slash: /a/b.txt is looked up as a/b.txt.
  const std::string wanted = path.str().substr(1);
  // Points into the manifest, which must stay alive and unchanged while the record is used.
  const SavedFile* record = nullptr;
  for (const auto& file : (*manifest)->files)
    if (file.path == wanted) {
      record = &file;
      break;
    }
  if (record == nullptr) return std::optional<SavedFile>{};
  struct stat info {};
  if (::stat(real.c_str(), &info) != 0) return fail(Error::from_errno(errno));
  // The size is compared first because it is cheap; the content is read only when it agrees.
  if (static_cast<std::uint64_t>(info.st_size) != record->size) return std::optional<SavedFile>{};
  auto id = content_id(real);
  if (!id) return fail(id.error());
  if (*id != record->hash) return std::optional<SavedFile>{};
  for (const auto& piece : record->objects) {
    auto bytes = store.get(piece.key);
    if (!bytes) return fail(bytes.error());
    // The downloaded bytes are compared as stored, still sealed; the pieces are not opened here.
    if (object(piece.key, *bytes) != piece) return fail(problem(kNotVerified));
  }
  return std::optional<SavedFile>(*record);
}

Status fetch_saved(const Drive& drive, const VPath& path, const SavedFile& expected, ObjectStore& store,
                   const Key& master, const ProgressSink& progress) {
  const fs::path real = vpath::to_os(path, drive.root());
  if (auto ok = no_links(drive.root(), real); !ok) return fail(ok.error());
  if (removed::is_removed(drive, path)) return fail(error::NotFound{path.str()});
  auto manifest = remote_manifest(store, master);
  if (!manifest) return fail(manifest.error());
  if (!*manifest) return fail(problem(kCopyMissing));
  const SavedFile* record = nullptr;
  for (const auto& file : (*manifest)->files)
    if (same_objects(file, expected)) {
      record = &file;
      break;
    }
  if (record == nullptr) return fail(problem(kOriginalChanged));
  // Version 1 pieces are sealed with the master key itself, later ones with the derived key.
  Result<Key> key = (*manifest)->version == 1 ? Result<Key>(master) : derive_key(master, kSealingLabel);
  if (!key) return fail(key.error());
  if (!real.has_parent_path()) return fail(problem(kInvalidFolder));

  // Placed in the target's own folder because rename cannot move a file across file systems.
  auto temporary = temporary_beside(real.parent_path());
  if (!temporary) return fail(temporary.error());
  files::Descriptor fd = std::move(temporary->first);
  const fs::path temp = temporary->second;
  // The error is passed in ready made, so closing and unlinking cannot overwrite the errno it was
  // built from.
  auto discard = [&](Error error) -> Status {
    (void)fd.close();  // the temporary goes anyway
    ::unlink(temp.c_str());
    return fail(std::move(error));
  };
  auto report = [&](Progress p) {
    if (progress) progress(p);
  };
  report(Progress{0, 1, 0, expected.size});
  EVP_MD_CTX* digest = EVP_MD_CTX_new();
  EVP_DigestInit_ex(digest, EVP_sha256(), nullptr);
  std::uint64_t total = 0;
  for (const auto& piece : record->objects) {
    auto bytes = store.get(piece.key);
    // Checks the sealed bytes against the record before opening them. The digest has no owner that
    // frees it, so each early exit from this loop must.
    if (!bytes || object(piece.key, *bytes) != piece) {
      EVP_MD_CTX_free(digest);
      return discard(bytes ? problem(kOriginalDamaged) : bytes.error());
    }
    auto plain = open(*key, piece.key, *bytes);
    if (!plain) {
      EVP_MD_CTX_free(digest);
      return discard(plain.error());
    }
    EVP_DigestUpdate(digest, plain->data(), plain->size());
    if (auto wrote = files::write_all(fd.get(), *plain); !wrote) {
      EVP_MD_CTX_free(digest);
      return discard(wrote.error());
    }
    total += plain->size();
    report(Progress{0, 1, total, expected.size});
  }
  unsigned char out[32];
  EVP_DigestFinal_ex(digest, out, nullptr);
  EVP_MD_CTX_free(digest);
  // Each piece can be right and the whole still wrong, for instance with a piece absent from the
  // list, so total size and hash are compared too.
  if (total != expected.size || hex({reinterpret_cast<const char*>(out), 32}) != expected.hash)
    return discard(problem(kOriginalIncomplete));
  // Puts the contents on disk before the rename, so that a crash cannot leave the final name on
  // data never written.
  if (::fsync(fd.get()) != 0) return discard(Error::from_errno(errno));

  if (!drive.is_open()) return discard(error::Closed{});
  if (auto ok = no_links(drive.root(), real); !ok) return discard(ok.error());
  auto still = standins::record(drive, path);
  if (!still) return discard(still.error());
  if (removed::is_removed(drive, path) || !*still) return discard(problem(kChangedWhileDownloading));
  struct stat info {};
  if (::stat(real.c_str(), &info) != 0) return discard(Error::from_errno(errno));
  // Both access and modification time are set to the modification time of the file being replaced.
  // This follows the last write, which would have changed it again.
  const struct timespec times[2] = {info.st_mtim, info.st_mtim};
  if (::futimens(fd.get(), times) != 0) return discard(Error::from_errno(errno));
  // Closed before the rename because close can still report a failed write.
  if (!fd.close()) return discard(Error::from_errno(errno));
  if (::rename(temp.c_str(), real.c_str()) != 0) return discard(Error::from_errno(errno));
  // Completion is reported only once the file is in place; until then the count of finished files
  // stays 0.
  report(Progress{1, 1, expected.size, expected.size});
  return {};
}

}  // namespace pemrik_core::location
