/*
 * Turns names from outside into drive paths. Both the source folder and the child name pass
 * through `naming::sanitize` before they are joined, and every failed step comes back as an error
 * rather than a partial path. Nothing is created here, so a name found free is not reserved.
 */
#include "pemrik_core/filing/places.hpp"

#include "pemrik_core/naming.hpp"
#include "pemrik_core/state.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <sys/stat.h>

namespace pemrik_core::filing {

Result<VPath> source_folder(const Drive& drive, std::string_view vault, std::string_view service,
                            std::string_view account) {
  auto settings = drive.config();
  if (!settings) return fail(settings.error());
  // The vault id must match one in the settings exactly; it is checked before any path is built.
  bool known = false;
  for (const auto& def : settings->vault) known = known || def.id == vault;
  if (!known) return fail(error::UnknownVault{std::string(vault)});
  auto folder = vpath::join(VPath(), vault);
  if (!folder) return folder;
  folder = vpath::join(*folder, service);
  if (!folder) return folder;
  return vpath::join(*folder, naming::sanitize(account, 120));
}

Result<VPath> unique_child(const Drive& drive, const VPath& folder, std::string_view wanted,
                           const state::SourceState* kept,
                           const std::function<bool(std::string_view path)>& claimed) {
  const auto name = naming::sanitize(wanted, 150);
  const auto real = vpath::to_os(folder, drive.root());
  // The root's own text is "/", so it is emptied here: a child "a" gives "/a" and not "//a", which
  // would never equal a recorded path.
  const std::string shown = folder.str() == "/" ? std::string() : folder.str();
  const auto taken = [&](std::string_view candidate) {
    // `lstat` doesn't follow links, so a link whose target is gone still counts as taken.
    struct stat info {};
    if (::lstat((real / std::string(candidate)).c_str(), &info) == 0) return true;
    const std::string path = shown + "/" + std::string(candidate);
    if (claimed && claimed(path)) return true;
    if (!kept) return false;
    return std::any_of(kept->items.begin(), kept->items.end(), [&](const auto& item) { return item.second.path == path; });
  };
  auto free = naming::free_name(name, taken);
  if (!free)
    return fail(Error::io(fmt::format("no free name for {} in {} after {} tries", error::quote(name),
                                      unicode::valid_utf8(real.native()), naming::kMaxTries)));
  const auto& last = *free;
  // The name is checked again in its final form, since `free_name` may give another than the
  // sanitized one.
  if (last.empty() || last == "." || last == ".." || last != unicode::valid_utf8(last))
    return fail(error::Import{"bad file name"});
  return vpath::join(folder, last);
}

Result<VPath> md_path(const VPath& folder, std::string_view stem) {
  return vpath::join(folder, naming::sanitize(stem, 120) + ".md");
}

}  // namespace pemrik_core::filing
