// What each computer keeps of the cloud copy in the drive's private folder: `cloud.json`,
// the manifest of its last push or sync (the base of the next), and `device.json`, its own
// identity in every version vector. Also putting a restored drive in place whole, which pull,
// the restore with originals left in the cloud and the import end with.
#pragma once

#include "pemrik_core/cloud_store/manifest.hpp"
#include "pemrik_core/cloud_store/place.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pemrik_core::cloud_store {

inline constexpr std::string_view kDamagedDevice = "This computer's device identity is damaged.";
inline constexpr std::string_view kChooseEmptyFolder = "Choose an empty folder. Existing files will never be replaced.";

// This computer's identity: 32 hex digits and the name shown in conflict copies.
struct Device {
  std::string id;
  std::string name;
  bool operator==(const Device&) const = default;
};

std::string to_json(const Device& device);

// Writes `.pemrik/cloud.json` or `.pemrik/device.json` whole, private to the user.
Status write_private(const Drive& drive, const Manifest& manifest);
Status write_private(const Drive& drive, const Device& device);

// `cloud.json` of a drive folder; none when it does not exist.
Result<std::optional<Manifest>> read_cloud_record(const std::filesystem::path& drive_folder);
// Its `synced` time.
Result<std::optional<std::string>> last_synced(const std::filesystem::path& drive_folder);

// This computer's identity, made and stored on first use.
Result<Device> device(const Drive& drive);
// The stored identity; none when there is none yet.
Result<std::optional<Device>> stored_device(const Drive& drive);
// Renames this computer; the id never changes.
Status set_device_name(const Drive& drive, std::string_view name);

// Succeeds when the folder does not exist or holds nothing, hidden files included.
Status empty(const std::filesystem::path& folder);
// Moves a completely staged drive into place by one rename and opens it there.
Result<Drive> publish(const std::filesystem::path& staged, const std::filesystem::path& target);
// The same for a staging folder, which is left in place once it is the drive.
Result<Drive> publish(TemporaryFolder& staged, const std::filesystem::path& target);

}  // namespace pemrik_core::cloud_store
