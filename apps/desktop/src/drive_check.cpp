#include "pemrik_desktop/drive_check.hpp"

#include "pemrik_core/drive.hpp"

namespace pemrik_desktop {
namespace {

// ".{name}.locked" beside the drive folder, left there by "Lock now".
std::filesystem::path lock_marker(const std::filesystem::path& root) {
  const auto image = pemrik_core::drive::encrypted_image(root);
  return image.parent_path() / ("." + image.stem().string() + ".locked");
}

}  // namespace

DriveLock drive_lock(const std::filesystem::path& root) {
  std::error_code ignored;
  return std::filesystem::exists(pemrik_core::drive::encrypted_image(root), ignored) ? DriveLock::Locked : DriveLock::Plain;
}

std::expected<void, Unattached> ensure_unlocked(const std::filesystem::path& root) {
  if (drive_lock(root) != DriveLock::Locked) return {};
  std::error_code ignored;
  if (std::filesystem::exists(lock_marker(root), ignored))
    return std::unexpected(Unattached{Unattached::Why::LockedByYou, std::string(kLockedByYou)});
  return std::unexpected(Unattached{Unattached::Why::Other, std::string(kCannotUnlock)});
}

}  // namespace pemrik_desktop
