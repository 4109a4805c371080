/*
 * Builds the drive paths that items are filed under: a source's folder, a free name in a folder
 * and a Markdown file. Account, file name and stem go through naming::sanitize before joining,
 * while the vault must match a configured id and the service is joined as given.
 */
#include "pemrik_core/filing/places.hpp"

#include "pemrik_core/naming.hpp"
#include "pemrik_core/unicode.hpp"

namespace pemrik_core::filing {

Result<VPath> source_folder(const Drive& drive, std::string_view vault, std::string_view service,
                            std::string_view account) {
  auto settings = drive.config();
  if (!settings) return fail(settings.error());
  bool known = false;
  for (const auto& def : settings->vault) known = known || def.id == vault;
  if (!known) return fail(error::UnknownVault{std::string(vault)});
  auto folder = vpath::join(VPath(), vault);
  if (!folder) return folder;
  folder = vpath::join(*folder, service);
  if (!folder) return folder;
  return vpath::join(*folder, naming::sanitize(account, 120));
}

Result<VPath> unique_child(const Drive& drive, const VPath& folder, std::string_view wanted) {
  const auto name = naming::sanitize(wanted, 150);
  auto free = naming::unique_path(vpath::to_os(folder, drive.root()), name);
  if (!free) return fail(free.error());
  const auto last = free->filename().string();
  // Refused rather than repaired: a name altered here would no longer be the one found free.
  if (last.empty() || last == "." || last == ".." || last != unicode::valid_utf8(last))
    return fail(error::Import{"bad file name"});
  return vpath::join(folder, last);
}

Result<VPath> md_path(const VPath& folder, std::string_view stem) {
  // Added after sanitizing, so the suffix is outside the 120 limit.
  return vpath::join(folder, naming::sanitize(stem, 120) + ".md");
}

}  // namespace pemrik_core::filing
