/*
 * Keeps the drive's two small cloud records, the last manifest and this computer's identity, and
 * turns a staged folder into a drive at its final place. Both records are written through one
 * helper that needs an open drive, and read through another that needs only the drive's folder;
 * each refuses links on the way. A record that is not there is reported as none, while one that
 * cannot be read or parsed is an error, and the callers keep that difference. Publishing checks
 * the staged drive completely before it touches the target.
 */
#include "pemrik_core/cloud_store/records.hpp"

#include "pemrik_core/cloud_store/links.hpp"
#include "pemrik_core/cloud_store/place.hpp"
#include "pemrik_core/disk.hpp"
#include "pemrik_core/files.hpp"
#include "pemrik_core/naming.hpp"
#include "pemrik_core/strict_json.hpp"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace pemrik_core::cloud_store {

namespace fs = std::filesystem;

namespace {

Status write_record(const Drive& drive, std::string_view name, std::string_view text) {
  if (!drive.is_open()) return fail(error::Closed{});
  const fs::path target = drive.program_folder() / std::string(name);
  if (auto ok = no_links(drive.root(), target); !ok) return ok;
  return files::write_atomic(target, text, files::Privacy::Private);
}

// The record's text, or none when the file is not there.
Result<std::optional<std::string>> read_record(const fs::path& drive_folder, std::string_view name) {
  const fs::path target = drive_folder / ".pemrik" / std::string(name);
  if (auto ok = no_links(drive_folder, target); !ok) return fail(ok.error());
  return files::read_whole(target);
}

// Exactly 32 hex digits in either case; anything else in the stored record counts as damage.
bool hex_id(std::string_view id) {
  return id.size() == 32 && std::all_of(id.begin(), id.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

}  // namespace

std::string to_json(const Device& device) {
  nlohmann::ordered_json out;
  out["id"] = device.id;
  out["name"] = device.name;
  // A name that is not valid UTF-8 is written with replacement characters; the library's default
  // would throw here.
  return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Status write_private(const Drive& drive, const Manifest& manifest) {
  return write_record(drive, "cloud.json", to_json(manifest));
}

Status write_private(const Drive& drive, const Device& device) {
  return write_record(drive, "device.json", to_json(device));
}

Result<std::optional<Manifest>> read_cloud_record(const fs::path& drive_folder) {
  auto text = read_record(drive_folder, "cloud.json");
  if (!text) return fail(text.error());
  if (!*text) return std::optional<Manifest>{};
  auto manifest = manifest_from_json(**text);
  if (!manifest) return fail(manifest.error());
  return std::optional<Manifest>(std::move(*manifest));
}

Result<std::optional<std::string>> last_synced(const fs::path& drive_folder) {
  auto manifest = read_cloud_record(drive_folder);
  if (!manifest) return fail(manifest.error());
  if (!*manifest) return std::optional<std::string>{};
  return std::optional<std::string>((*manifest)->synced);
}

Result<std::optional<Device>> stored_device(const Drive& drive) {
  auto text = read_record(drive.root(), "device.json");
  if (!text) return fail(text.error());
  if (!*text) return std::optional<Device>{};
  auto value = strict_json::parse(**text);
  if (!value) return fail(json_error(value.error()));
  // Presence and type are tested before the values are taken, because `get` throws on a value of
  // another type.
  if (!value->is_object() || !value->contains("id") || !value->contains("name"))
    return fail(json_error("missing field `id` or `name`"));
  if (!(*value)["id"].is_string() || !(*value)["name"].is_string())
    return fail(json_error("the device has a value of the wrong type"));
  Device device{(*value)["id"].get<std::string>(), (*value)["name"].get<std::string>()};
  if (!hex_id(device.id)) return fail(problem(kDamagedDevice));
  return std::optional<Device>(std::move(device));
}

// The identity is made on first use and stored before it is returned, so later calls read back the
// same id. A damaged record is an error and is not replaced by a fresh id, which would make this
// computer look like a new one. An id beginning with "3fa9c1" gets the name "Computer 3fa9c1".
Result<Device> device(const Drive& drive) {
  auto stored = stored_device(drive);
  if (!stored) return fail(stored.error());
  if (*stored) return std::move(**stored);
  auto id = new_drive_id();
  if (!id) return fail(id.error());
  Device made{*id, "Computer " + id->substr(0, 6)};
  if (auto ok = write_private(drive, made); !ok) return fail(ok.error());
  return made;
}

Status set_device_name(const Drive& drive, std::string_view name) {
  // Goes through `device`, so a computer without a record gets its id first; an existing id stays
  // as it is.
  auto current = device(drive);
  if (!current) return fail(current.error());
  current->name = naming::sanitize(name, 48);
  return write_private(drive, *current);
}

Status empty(const fs::path& folder) {
  // What cannot be examined (in practice: what does not exist) counts as empty.
  if (!disk::Metadata::of(folder, true)) return {};
  auto names = folder_names(folder);
  if (!names) return fail(names.error());
  if (!names->empty()) return fail(problem(kChooseEmptyFolder));
  return {};
}

Result<Drive> publish(TemporaryFolder& staged, const fs::path& target) {
  auto drive = publish(staged.path(), target);
  // Released only on success, so a failed publish lets the owner delete the staged files. If the
  // rename had already happened, nothing is left under the staged path to delete.
  if (drive) staged.release();
  return drive;
}

Result<Drive> publish(const fs::path& staged, const fs::path& given) {
  auto resolved = drive::real_root(given);
  if (!resolved) return fail(resolved.error());
  const fs::path& target = *resolved;
  // Opening the staged folder and reading its settings comes first, so a folder that is not a
  // working drive never takes the target's place.
  auto drive = Drive::open(staged);
  if (!drive) return fail(drive.error());
  if (auto settings = drive->config(); !settings) return fail(settings.error());
  if (auto ok = empty(target); !ok) return fail(ok.error());
  // Every staged file was flushed; their folders' entries are flushed here, once.
  if (const files::Descriptor fd(::open(staged.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); fd) ::syncfs(fd.get());
  struct stat info {};
  // `rmdir` fails on a folder that gained an entry since the check above, so nothing put there
  // meanwhile is lost. A target that does not exist skips this step.
  if (::lstat(target.c_str(), &info) == 0 && ::rmdir(target.c_str()) != 0) return fail(Error::from_errno(errno));
  // Both paths must lie on the same file system, otherwise the rename fails and the target, if it
  // was an empty folder, is already gone.
  if (::rename(staged.c_str(), target.c_str()) != 0) return fail(Error::from_errno(errno));
  // Flushing the parent folder makes the new name itself durable. The result is not checked,
  // because the drive is already in place by then.
  if (const files::Descriptor fd(::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); fd)
    ::fsync(fd.get());
  // The drive opened earlier was opened under the staged path, so it is opened anew where it now
  // lies.
  return Drive::open(target);
}

}  // namespace pemrik_core::cloud_store
