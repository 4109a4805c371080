#include "pemrik_desktop/commands/connections/connection_data.hpp"

#include "pemrik_desktop/errors.hpp"

#include "pemrik_core/activity.hpp"
#include "pemrik_core/disk.hpp"
#include "pemrik_core/manage.hpp"
#include "pemrik_core/removed.hpp"
#include "pemrik_core/vpath.hpp"

#include "pemrik_sync/syncer.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

namespace pemrik_desktop {
namespace {

namespace fs = std::filesystem;
using pemrik_core::VPath;
using Failed = std::unexpected<std::string>;

struct Planned {
  VPath source;
  VPath target_parent;
  VPath target;
};

// Whether anything, a dangling link included, is at the path on disk.
bool on_disk(const pemrik_core::Drive& drive, const VPath& path) {
  std::error_code failed;
  return fs::symlink_status(drive.os_path(path), failed).type() != fs::file_type::not_found && !failed;
}

bool found(const pemrik_core::Drive& drive, const VPath& path) {
  return pemrik_core::disk::resolve(drive.disk(), path).has_value();
}

// A folder reached through plain folders only.
bool plain_folder(const pemrik_core::Drive& drive, const VPath& path) {
  auto real = pemrik_core::manage::plain_path(drive.root(), path);
  std::error_code failed;
  return real && fs::is_directory(fs::symlink_status(*real, failed));
}

// The drive's list of removed paths as the file holds it; a missing file is an empty list.
std::expected<std::vector<std::string>, std::string> removed_list(const pemrik_core::Drive& drive) {
  const fs::path file = drive.program_folder() / "removed.json";
  std::error_code failed;
  if (!fs::exists(file, failed)) {
    if (failed) return Failed(err(failed));
    return std::vector<std::string>{};
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) return Failed(file.string() + " can't be read");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  try {
    auto listed = nlohmann::json::parse(text);
    return listed.get<std::vector<std::string>>();
  } catch (const std::exception& e) {
    return Failed(err(json_error(e)));
  }
}

// Marks as removed, below the target, every listed path that lay at or below the source.
std::expected<void, std::string> carry_removals(const pemrik_core::Drive& drive, const std::vector<std::string>& removed,
                                                const Planned& entry) {
  const std::string source = entry.source.str();
  for (const auto& listed : removed) {
    if (listed != source && !listed.starts_with(source + "/")) continue;
    auto moved = pemrik_core::vpath::parse(entry.target.str() + listed.substr(source.size()));
    if (!moved) return Failed(err(moved.error()));
    if (auto marked = pemrik_core::removed::mark(drive, *moved); !marked) return Failed(err(marked.error()));
  }
  return {};
}

std::expected<std::vector<Planned>, std::string> plan_move(const pemrik_core::Drive& drive,
                                                           const std::vector<VPath>& folders, const VPath& new_root) {
  std::vector<Planned> plan;
  for (const auto& source : folders) {
    if (source.depth() != 3) return Failed(source.str() + " is not an available folder.");
    auto target_parent = pemrik_core::vpath::join(new_root, source.names()[1]);
    if (!target_parent) return Failed(err(target_parent.error()));
    auto target = pemrik_core::vpath::join(*target_parent, source.names()[2]);
    if (!target) return Failed(err(target.error()));
    if (found(drive, *target) || on_disk(drive, *target)) return Failed(target->str() + " already has data. Choose another vault.");
    if (on_disk(drive, source) && !plain_folder(drive, source)) return Failed(source.str() + " is a link; it cannot be moved.");
    if (!found(drive, *target_parent)) {
      if (on_disk(drive, *target_parent)) return Failed(target_parent->str() + " is not an available folder.");
      auto made = pemrik_core::manage::new_folder(drive, new_root, source.names()[1]);
      if (!made) return Failed(err(made.error()));
      if (*made != *target_parent) return Failed(target_parent->str() + " is not an available folder.");
    } else if (!plain_folder(drive, *target_parent)) {
      return Failed(target_parent->str() + " is not an available folder.");
    }
    plan.push_back({source, *target_parent, *target});
  }
  return plan;
}

// Moves the planned folders, noting each one moved; the first failure is the sentence.
std::expected<void, std::string> move_folders(const pemrik_core::Drive& drive, const std::vector<Planned>& plan,
                                              const std::vector<std::string>& removed,
                                              std::vector<std::pair<VPath, VPath>>& moved) {
  for (const auto& entry : plan) {
    if (found(drive, entry.source)) {
      auto now = pemrik_core::manage::move_into(drive, entry.source, entry.target_parent);
      if (!now) {
        if (!on_disk(drive, entry.source) && on_disk(drive, entry.target)) moved.emplace_back(entry.source, entry.target);
        return Failed(err(now.error()));
      }
      moved.emplace_back(entry.source, *now);
      if (*now != entry.target) return Failed("The destination changed while moving " + entry.source.str() + ".");
    }
    if (auto carried = carry_removals(drive, removed, entry); !carried) return carried;
  }
  return {};
}

}  // namespace

std::expected<void, std::string> move_connection_data(const pemrik_core::Drive& drive,
                                                      const pemrik_secrets::SecretStore& secrets,
                                                      const pemrik_sync::Endpoints& endpoints, std::string_view key,
                                                      std::string_view vault) {
  const auto syncer = pemrik_sync::Syncer::with_endpoints(drive, secrets, endpoints);
  auto connection = syncer.connection(key);
  if (!connection) return Failed(err(connection.error()));
  auto earlier = drive.config();
  if (!earlier) return Failed(err(earlier.error()));
  if (std::ranges::none_of(earlier->vault, [&](const auto& known) { return known.id == vault; }))
    return Failed("Choose an existing vault.");
  if (connection->vault == vault) return {};
  auto new_root = pemrik_core::vpath::join(VPath(), vault);
  if (!new_root) return Failed(err(new_root.error()));

  auto folders = syncer.account_folders(key);
  if (!folders) return Failed(err(folders.error()));
  auto plan = plan_move(drive, *folders, *new_root);
  if (!plan) return Failed(plan.error());
  auto removed = removed_list(drive);
  if (!removed) return Failed(removed.error());

  auto was_paused = syncer.is_paused(key);
  if (!was_paused) return Failed(err(was_paused.error()));
  if (auto paused = syncer.set_paused(key, true); !paused) return Failed(err(paused.error()));
  if (auto states = syncer.move_vault(key, vault); !states) return Failed(err(states.error()) + ". Sync stays paused.");

  std::vector<std::pair<VPath, VPath>> moved;
  auto done = move_folders(drive, *plan, *removed, moved);
  if (done) {
    if (auto restored = syncer.set_paused(key, *was_paused); !restored) return Failed(err(restored.error()));
    return {};
  }

  // Back as it was: the sync records first, while the connection still names the new vault,
  // then the settings, the folders and the removals.
  const std::string cause = done.error();
  (void)syncer.move_vault(connection->key(), connection->vault);
  if (auto saved = drive.save_config(*earlier); !saved) return Failed(err(saved.error()));
  for (auto item = moved.rbegin(); item != moved.rend(); ++item) {
    auto old_parent = pemrik_core::vpath::parent(item->first);
    if (!old_parent) continue;
    if (auto back = pemrik_core::manage::move_into(drive, item->second, *old_parent); !back) {
      if (auto saved = drive.save_config(*earlier); !saved) return Failed(err(saved.error()));
      return Failed(cause + ". Sync stays paused; could not move " + item->second.str() + " back: " + err(back.error()));
    }
  }
  for (const auto& listed : *removed) {
    auto path = pemrik_core::vpath::parse(listed);
    if (!path) return Failed(err(path.error()));
    if (auto marked = pemrik_core::removed::mark(drive, *path); !marked) return Failed(err(marked.error()));
  }
  if (auto saved = drive.save_config(*earlier); !saved) return Failed(err(saved.error()));
  return Failed(cause + ". Sync stays paused.");
}

std::expected<void, std::string> disconnect_connection_data(const pemrik_core::Drive& drive,
                                                            const pemrik_secrets::SecretStore& secrets,
                                                            const pemrik_sync::Endpoints& endpoints,
                                                            std::string_view key, bool delete_data) {
  const auto syncer = pemrik_sync::Syncer::with_endpoints(drive, secrets, endpoints);
  auto folders = syncer.account_folders(key);
  if (!folders) return Failed(err(folders.error()));
  auto connection = syncer.connection(key);
  if (!connection) return Failed(err(connection.error()));
  // Read live: the folders are the live source's mount, nothing of the drive's own.
  const bool live_only = connection->provider == "notion" || connection->provider == "slack";
  if (delete_data && !live_only) {
    if (auto paused = syncer.set_paused(key, true); !paused) return Failed(err(paused.error()));
    for (const auto& folder : *folders) {
      auto gone = on_disk(drive, folder) ? pemrik_core::manage::trash(drive, folder) : pemrik_core::removed::mark(drive, folder);
      if (!gone) return Failed(err(gone.error()));
    }
  }
  if (auto removed = syncer.disconnect(key); !removed) return Failed(err(removed.error()));
  (void)pemrik_core::activity::record(drive, pemrik_core::activity::Event::owner("disconnect", "Disconnected " + std::string(key), {}));
  return {};
}

}  // namespace pemrik_desktop
