/*
 * Walks every configured vault the caller can see and sums its files, both as a whole and by the
 * folder directly under the vault. The walk runs with the caller's access, and each file must also
 * pass a check of paths and mode before it counts. Unreadable settings or an id that can't be
 * joined to a path fail the whole call, while a vault that can't be resolved, seen or read as a
 * folder is left out.
 */
#include "pemrik_core/tools/usage.hpp"

#include "pemrik_core/config/config.hpp"
#include "pemrik_core/modes.hpp"
#include "pemrik_core/walk/walk.hpp"

#include <algorithm>
#include <map>
#include <set>

namespace pemrik_core::tools {
namespace {

struct ServiceTally {
  // A set, so an account folder holding many files counts once.
  std::set<std::string> accounts;
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
};

// An app counts only files under its allowed paths, outside its denied ones and not excluded.
bool counted(const Drive& drive, const Access& access, const VPath& path) {
  // The owner's count includes excluded files.
  if (access.is_owner()) return true;
  if (!access.allowed_at(path) || access.denied_at(path)) return false;
  const auto mode = modes::mode_of(drive, path);
  // A file whose mode can't be read is not counted.
  return mode && *mode != modes::Mode::Excluded;
}

}  // namespace

Result<std::vector<walk::VaultUsage>> usage(const Drive& drive, const Access& access) {
  auto settings = drive.config();
  if (!settings) return std::unexpected(settings.error());
  std::vector<walk::VaultUsage> out;
  for (const auto& vault : settings->vault) {
    auto folder = vpath::join(VPath(), vault.id);
    if (!folder) return std::unexpected(folder.error());
    const auto resolved = disk::resolve(drive.disk(), *folder);
    if (!resolved || !access.can_see_in(drive, *resolved)) continue;
    const auto metadata = disk::metadata(drive.disk(), vpath::to_os(*resolved, drive.root()), true);
    if (!metadata || !metadata->is_folder()) continue;

    walk::VaultUsage total{vault.id, vault.name, vault.isolated, 0, 0, {}};
    std::map<std::string, ServiceTally> services;  // byte order of names
    for (const auto& item : walk::walk(drive, access, *resolved)) {
      if (!item.metadata.is_file() || !counted(drive, access, item.path)) continue;
      ++total.files;
      total.bytes += item.metadata.size;
      const auto& names = item.path.names();
      // The names run vault, service, account, file. With two names (v/a.txt) a file counts only
      // for the vault, with three (v/mail/a.txt) also for the service, and from four on
      // (v/mail/bob/a.txt) its third name is an account.
      if (names.size() > 2) {
        auto& service = services[names[1]];
        ++service.files;
        service.bytes += item.metadata.size;
        if (names.size() > 3) service.accounts.insert(names[2]);
      }
    }
    for (auto& [name, tally] : services)
      total.services.push_back({name, tally.accounts.size(), tally.files, tally.bytes});
    // Largest first; the stable sort keeps services of equal size in the map's name order.
    std::stable_sort(total.services.begin(), total.services.end(),
                     [](const walk::ServiceUsage& a, const walk::ServiceUsage& b) { return a.bytes > b.bytes; });
    out.push_back(std::move(total));
  }
  return out;
}

}  // namespace pemrik_core::tools
