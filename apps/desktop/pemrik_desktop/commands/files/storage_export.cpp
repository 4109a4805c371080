#include "pemrik_desktop/commands/files/storage_export.hpp"

#include "pemrik_desktop/app_state.hpp"
#include "pemrik_desktop/cloud.hpp"
#include "pemrik_desktop/commands/files/cloud_devices.hpp"
#include "pemrik_desktop/commands/files/frame.hpp"
#include "pemrik_desktop/commands/files/opening.hpp"
#include "pemrik_desktop/desktop.hpp"
#include "pemrik_desktop/errors.hpp"
#include "pemrik_desktop/reply.hpp"

#include "pemrik_core/cloud/export.hpp"
#include "pemrik_core/unicode.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace pemrik_desktop {
namespace {

namespace fs = std::filesystem;
namespace cloud = pemrik_core::cloud;
using pemrik_core::Drive;

const std::vector<std::string>& export_extensions() {
  static const std::vector<std::string> extensions{std::string(kExportExtension)};
  return extensions;
}

// A dialog's choice as a path of this computer: an address without a local path is refused.
std::expected<fs::path, std::string> local_path(const std::string& chosen) {
  if (!chosen.starts_with('/')) return std::unexpected(std::string(kNotOnThisComputer));
  return fs::path(chosen);
}

// Whether the path lies in the folder, compared name by name once both are made absolute with
// their links resolved as far as they exist.
bool inside(const fs::path& path, const fs::path& folder) {
  std::error_code failed;
  const fs::path file = fs::weakly_canonical(path, failed);
  if (failed) return false;
  const fs::path root = fs::weakly_canonical(folder, failed);
  if (failed) return false;
  const auto [end, at] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
  return end == root.end();
}

std::string shown(const fs::path& path) { return json_string(pemrik_core::unicode::valid_utf8(path.string())); }

// What to do with a file at the chosen path: the save dialog gives the path of a file that
// exists only once the person agreed to replace it, so one there now is replaced; one that
// appears later, during the export, was never agreed to and is refused.
cloud::Existing existing_at(const fs::path& file) {
  std::error_code failed;
  return fs::exists(fs::symlink_status(file, failed)) ? cloud::Existing::Replace : cloud::Existing::Refuse;
}

// An empty passphrase is refused before the dialog and before any original is downloaded;
// the dialog is shown before the configuration-edit lock is taken, so it holds nothing up.
Answer export_drive(Desktop& desktop, const Arguments& args) {
  const auto passphrase = args.get<std::string>("passphrase");
  if (passphrase.empty()) return Answer::error(std::string(cloud::kNoPassphrase));
  auto chosen = desktop.app().choose_save(kExportDialog, kExportFilter, export_extensions(), kExportName);
  if (!chosen) return Answer::error(chosen.error());
  if (!*chosen) return Answer::null();
  auto file = local_path(**chosen);
  if (!file) return Answer::error(file.error());
  const auto existing = existing_at(*file);

  auto work = desktop.state().work.lock();
  return with_drive(desktop, [&](const Drive& drive) {
    if (inside(*file, drive.root())) return Answer::error(std::string(kExportInsideDrive));
    if (auto here = download_originals(desktop.app(), drive, pemrik_core::VPath()); !here)
      return Answer::error(here.error());
    if (auto written = cloud::export_drive(drive, *file, passphrase, storage_progress(desktop.app()), existing);
        !written)
      return Answer::error(err(written.error()));
    return Answer::value(shown(*file));
  });
}

// Restores an export into an empty folder; the open drive is neither opened nor changed, so
// this works while it is locked.
Answer import_drive(Desktop& desktop, const Arguments& args) {
  const auto passphrase = args.get<std::string>("passphrase");
  auto picked = desktop.app().choose_file(kImportDialog, kExportFilter, export_extensions());
  if (!picked) return Answer::error(picked.error());
  if (!*picked) return Answer::null();
  auto folder = desktop.app().choose_folder(kRestoreFolderDialog);
  if (!folder) return Answer::error(folder.error());
  if (!*folder) return Answer::null();
  auto file = local_path(**picked);
  if (!file) return Answer::error(file.error());
  auto target = local_path(**folder);
  if (!target) return Answer::error(target.error());

  auto work = desktop.state().work.lock();
  auto drive = cloud::import_drive(*file, *target, passphrase, storage_progress(desktop.app()));
  if (!drive) return Answer::error(err(drive.error()));
  if (auto finished = finish_restore(*drive); !finished) return Answer::error(finished.error());
  return Answer::value(shown(*target));
}

}  // namespace

void add_storage_export_commands(Bodies& bodies) {
  bodies.add("export_drive", {export_drive, true});
  bodies.add("import_drive", {import_drive});
}

}  // namespace pemrik_desktop
