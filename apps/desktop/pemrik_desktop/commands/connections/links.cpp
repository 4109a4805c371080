/*
 * Lists, adds and removes links through the drive. Both ways of adding build a Link without a name
 * and hand it to add_link, which picks a free name, stores the link and logs it. The drive path
 * add_link answers with is the form unlink later takes apart to find the link again: the vault,
 * then "local" or the browser's id, then the name. A change to that form has to be made on both
 * sides.
 */
#include "pemrik_desktop/commands/connections/links.hpp"

#include "pemrik_desktop/app_state.hpp"
#include "pemrik_desktop/commands/connections/connection_records.hpp"
#include "pemrik_desktop/desktop.hpp"
#include "pemrik_desktop/errors.hpp"
#include "pemrik_desktop/reply.hpp"

#include "pemrik_core/activity.hpp"
#include "pemrik_core/links/links.hpp"
#include "pemrik_core/unicode.hpp"
#include "pemrik_core/vpath.hpp"

namespace pemrik_desktop {
namespace {

using pemrik_core::config::Link;
using pemrik_core::config::LinkKind;

// The result is dropped: by now the link has already changed, and a failed log entry must not turn
// that into an error.
void log(const pemrik_core::Drive& drive, std::string tool, std::string detail, const pemrik_core::VPath& path) {
  (void)pemrik_core::activity::record(drive, pemrik_core::activity::Event::owner(std::move(tool), std::move(detail), {path}));
}

Answer links(Desktop& desktop, const Arguments&) {
  auto drive = desktop.state().drive();
  if (!drive) return Answer::error(drive.error());
  auto settings = drive->config();
  if (!settings) return Answer::error(err(settings.error()));
  auto list = nlohmann::ordered_json::array();
  // A link whose mount path can't be formed is left out, so one bad entry doesn't fail the whole
  // list.
  for (const auto& link : settings->link)
    if (link.mount_path()) list.push_back(link_info(link));
  return json_answer(list);
}

Answer installed_browsers(Desktop&, const Arguments&) {
  auto list = nlohmann::ordered_json::array();
  // Goes out as a two-element array, id first; the id is what link_browser takes as `browser`.
  for (const auto& browser : pemrik_core::links::installed_browsers()) list.push_back({browser.id, browser.name});
  return json_answer(list);
}

// Stores the link under the first free name and logs it; the link's drive path.
Answer add_link(const pemrik_core::Drive& drive, Link link, std::string_view place, std::string_view wanted) {
  link.name = pemrik_core::links::free_name(drive, link.vault, place, wanted);
  auto stored = drive.add_link(link);
  if (!stored) return Answer::error(err(stored.error()));
  auto path = stored->mount_path();
  if (!path) return Answer::error(err(path.error()));
  log(drive, "connect", "Connected " + stored->name, *path);
  return Answer::value(json_string(path->str()));
}

Answer link_folder(Desktop& desktop, const Arguments& args) {
  auto drive = desktop.state().drive();
  if (!drive) return Answer::error(drive.error());
  const auto& source = args.get<std::string>("source");
  // The path must be in the picked set as exactly the same string, so the window can't name a
  // folder on its own.
  if (!desktop.state().picked.lock()->contains(source)) return Answer::error("Choose the folder with the Folder… button.");
  Link link{LinkKind::Folder, args.get<std::string>("vault"), {}, source, std::nullopt};
  return add_link(*drive, std::move(link), "local", folder_name(source));
}

Answer link_browser(Desktop& desktop, const Arguments& args) {
  auto drive = desktop.state().drive();
  if (!drive) return Answer::error(drive.error());
  const auto& browser = args.get<std::string>("browser");
  Link link{LinkKind::Browser, args.get<std::string>("vault"), {}, {}, browser};
  return add_link(*drive, std::move(link), browser, pemrik_core::links::browser_link_name(browser, pemrik_core::links::default_profile(browser)));
}

Answer unlink(Desktop& desktop, const Arguments& args) {
  auto drive = desktop.state().drive();
  if (!drive) return Answer::error(drive.error());
  auto path = pemrik_core::vpath::parse(args.get<std::string>("path"));
  if (!path) return Answer::error(err(path.error()));
  if (path->depth() != 3) return Answer::error("that isn't a link");
  const auto& names = path->names();
  const bool folder = names[1] == "local";
  // A folder is removed by its bare name, a browser link by id and name together:
  // "Home/local/Photos" gives ("Home", "Photos", false), "Home/firefox/Work" gives ("Home",
  // "firefox/Work", true).
  auto removed = drive->remove_link(names[0], folder ? names[2] : names[1] + "/" + names[2], !folder);
  if (!removed) return Answer::error(err(removed.error()));
  log(*drive, "disconnect", "Disconnected " + path->str(), *path);
  return Answer::null();
}

}  // namespace

std::string folder_name(const std::filesystem::path& source) {
  auto name = source.filename().string();
  // A trailing slash leaves the filename empty, so "/data/Photos/" takes "Photos" from the parent
  // path. For "/" both are empty and the result is "Folder".
  if (name.empty()) name = source.parent_path().filename().string();
  if (name.empty() || name == "." || name == ".." || !pemrik_core::unicode::is_valid_utf8(name)) return "Folder";
  return name;
}

void add_link_commands(Bodies& bodies) {
  bodies.add("links", {links, true});
  bodies.add("installed_browsers", {installed_browsers});
  bodies.add("link_folder", {link_folder, true});
  bodies.add("link_browser", {link_browser, true});
  bodies.add("unlink", {unlink, true});
}

}  // namespace pemrik_desktop
