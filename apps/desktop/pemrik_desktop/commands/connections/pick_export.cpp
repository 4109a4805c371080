/*
 * Shows the file dialog and answers with the picked path, or null when nothing was chosen, after
 * adding that path to the state's picks.
 */
#include "pemrik_desktop/commands/connections/pick_export.hpp"

#include "pemrik_desktop/app_handle.hpp"
#include "pemrik_desktop/app_state.hpp"
#include "pemrik_desktop/desktop.hpp"
#include "pemrik_desktop/reply.hpp"

#include "pemrik_core/unicode.hpp"

#include <string>
#include <vector>

namespace pemrik_desktop {
namespace {

Answer pick_export(Desktop& desktop, const Arguments& args) {
  const auto name = args.get<std::string>("name");
  const auto extensions = args.get<std::vector<std::string>>("extensions");
  auto chosen = desktop.app().choose_file("Choose your " + name + " export", name, extensions);
  if (!chosen) return Answer::error(chosen.error());
  if (!*chosen) return Answer::null();
  // The same converted string is remembered and returned, so a later check that compares the
  // window's path with the picks finds it.
  const std::string path = pemrik_core::unicode::valid_utf8(**chosen);
  remember_pick(desktop.state(), path);
  return Answer::value(json_string(path));
}

}  // namespace

void add_pick_export_commands(Bodies& bodies) { bodies.add("pick_export", {pick_export}); }

}  // namespace pemrik_desktop
