/*
 * Reads and changes the feature switches of a drive, and answers either command with the full list
 * of switches. A change is written to the drive's config first; the config is then read again, and
 * that fresh copy decides whether web access is reopened and feeds the reply. Face search leaves
 * this path early, because its switch is set through the faces module and not by a config edit.
 */
#include "pemrik_desktop/commands/ai/features.hpp"

#include "pemrik_desktop/commands/files/faces.hpp"
#include "pemrik_desktop/commands/files/reading.hpp"
#include "pemrik_desktop/desktop.hpp"
#include "pemrik_desktop/errors.hpp"
#include "pemrik_desktop/reply.hpp"

#include "pemrik_core/faces/switch.hpp"
#include "pemrik_core/features.hpp"
#include "pemrik_core/photos/model.hpp"
#include "pemrik_core/unicode.hpp"

#include <algorithm>

namespace pemrik_desktop {
namespace {

namespace features = pemrik_core::features;
using pemrik_core::Drive;

std::string trimmed(std::string_view text) {
  auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(" \t\r\n\f\v");
  return std::string(text.substr(first, last - first + 1));
}

// A table entry for which these settings yield nothing is left out, so the list can be shorter
// than the table.
Answer settings_list(const pemrik_core::config::Config& settings) {
  auto list = nlohmann::ordered_json::array();
  for (const auto& feature : features::table())
    if (auto setting = features::setting(settings, feature.name)) list.push_back(features::to_json(*setting));
  return json_answer(list);
}

Answer list_features(AppState& state) {
  auto drive = state.drive();
  if (!drive) return Answer::error(drive.error());
  auto settings = drive->config();
  if (!settings) return Answer::error(err(settings.error()));
  return settings_list(*settings);
}

// Blank counts as off here: " ON " turns the switch on, "" turns it off, and "yes" is refused
// before anything is changed.
Answer set_face_search(Desktop& desktop, const Drive& drive, std::string_view value) {
  auto choice = pemrik_core::unicode::ascii_lower(trimmed(value));
  if (choice != "on" && choice != "off" && !choice.empty()) return Answer::error("face search is on or off");
  const bool on = choice == "on";
  if (auto changed = pemrik_core::faces::set_enabled(drive, on); !changed) return Answer::error(err(changed.error()));
  // Runs only once the switch is stored, so a failed change starts no work on faces.
  if (on) catch_up_faces(desktop, drive);
  auto settings = drive.config();
  if (!settings) return Answer::error(err(settings.error()));
  return settings_list(*settings);
}

Answer set_feature(Desktop& desktop, const Arguments& args) {
  auto drive = desktop.state().drive();
  if (!drive) return Answer::error(drive.error());
  std::string name = trimmed(args.get<std::string>("name"));
  // Dashes become underscores, so "photo-search" and "photo_search" name the same switch and the
  // comparisons below need one spelling.
  std::ranges::replace(name, '-', '_');
  const auto& value = args.get<std::string>("value");
  if (pemrik_core::unicode::ascii_lower(name) == "face_search") return set_face_search(desktop, *drive, value);
  // A value of nothing but white space resets the switch; anything else is passed on as typed,
  // untrimmed.
  auto changed = drive->edit_config([&](pemrik_core::config::Config& settings) {
    return trimmed(value).empty() ? features::reset(settings, name) : features::set(settings, name, value);
  });
  if (!changed) return Answer::error(err(changed.error()));
  auto settings = drive->config();
  if (!settings) return Answer::error(err(settings.error()));
  const auto lowered = pemrik_core::unicode::ascii_lower(name);
  if (settings->web && settings->web->enabled && (lowered == "web_access" || lowered == "relay_url"))
    (void)desktop.hooks().open_web(desktop);  // its outcome is web access's own status
  // Asked after the edit, so the answer reflects the new value, also when a reset brought it
  // about.
  if (lowered == "photo_search" && pemrik_core::photos::enabled(*drive)) {
    if (settings->reading.whole_computer) scan_then_catch_up_photos(desktop, *drive);
    else catch_up_photos(desktop, *drive);
  }
  return settings_list(*settings);
}

}  // namespace

void add_feature_commands(Bodies& bodies) {
  bodies.add("list_features", {[](Desktop& desktop, const Arguments&) { return list_features(desktop.state()); }, true});
  bodies.add("set_feature", {[](Desktop& desktop, const Arguments& args) { return set_feature(desktop, args); }});
}

}  // namespace pemrik_desktop
