#include "pemrik_core/links/mounts.hpp"

#include "pemrik_core/computer/folder.hpp"
#include "pemrik_core/links/browser_source.hpp"
#include "pemrik_core/links/folder.hpp"
#include "pemrik_core/links/links.hpp"
#include "pemrik_core/unicode.hpp"

#include <sys/stat.h>

#include <algorithm>

namespace pemrik_core::links {
namespace fs = std::filesystem;
namespace {

bool through_link(const fs::path& path) {
  fs::path at = path;
  while (true) {
    struct stat info {};
    if (::lstat(at.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) return true;
    if (!at.has_relative_path()) return false;
    fs::path up = at.parent_path();
    if (up == at) return false;
    at = std::move(up);
  }
}

std::shared_ptr<const live::LiveSource> folder_source(const Drive& drive, const config::Config& settings,
                                                      const config::Link& link, const VPath& at,
                                                      const std::optional<FileId>& drive_id) {
  fs::path local = expand(link.path);
  if (local.empty() || through_link(local)) return nullptr;
  std::error_code code;
  if (fs::path real = fs::canonical(local, code); !code) local = std::move(real);
  if (drive_id && within(local, *drive_id)) return nullptr;
  if (in_pemrik_folder(local)) return nullptr;
  auto inner = std::make_shared<const folder::FolderSource>(local, drive_id);
  // Every folder link is shown through the whole-computer rules: exclusions, stored texts,
  // searches from the folder index.
  auto source = computer::source(drive, link, at, settings, local, std::move(inner));
  if (!source->real_names({})) return nullptr;
  return source;
}

std::shared_ptr<const live::LiveSource> browser_source(const config::Link& link) {
  if (!link.browser) return nullptr;
  const auto& ids = browser_ids();
  if (std::find(ids.begin(), ids.end(), *link.browser) == ids.end()) return nullptr;
  std::optional<fs::path> profile =
      unicode::trim(link.path).empty() ? default_profile(*link.browser) : std::optional(expand(link.path));
  if (!profile) return nullptr;
  return std::make_shared<const browser::BrowserSource>(*link.browser, *profile);
}

}  // namespace

std::vector<live::Mount> mounts(const Drive& drive, const config::Config& settings) {
  const auto drive_id = FileId::of(drive.root());
  std::vector<live::Mount> out;
  for (const auto& link : settings.link) {
    auto at = link.mount_path();
    if (!at) continue;
    auto source = link.kind == config::LinkKind::Browser ? browser_source(link)
                                                         : folder_source(drive, settings, link, *at, drive_id);
    if (source) out.push_back(live::Mount{std::move(*at), std::move(source)});
  }
  return out;
}

}  // namespace pemrik_core::links
