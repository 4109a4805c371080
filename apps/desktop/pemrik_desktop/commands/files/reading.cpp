/*
 * Switches whole-computer reading on and off and runs the scans and photo indexing that follow
 * from it. Commands save their settings before they answer, while the long work goes to the pool,
 * so a null answer means started, not finished. Switching on goes through `read_whole_computer`,
 * which starts either a plain scan or a scan chained to `catch_up_photos`. Pool jobs copy the
 * `Drive` but refer to the `Desktop`, which must therefore outlive them.
 */
#include "pemrik_desktop/commands/files/reading.hpp"

#include "pemrik_desktop/desktop.hpp"
#include "pemrik_desktop/errors.hpp"
#include "pemrik_desktop/reply.hpp"

#include "pemrik_core/computer/scan.hpp"
#include "pemrik_core/computer/status.hpp"
#include "pemrik_core/computer/switching.hpp"
#include "pemrik_core/features.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/photos/indexing.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <exception>

namespace pemrik_desktop {
namespace {

namespace computer = pemrik_core::computer;
using pemrik_core::Drive;

// A scan is long work, not a wait, but it must not hold one of the workers that answer
// commands: marked as waiting, the pool starts another worker while it runs.
void scan_on_this_thread(const Drive& drive) {
  Waiting long_work;
  // Catching here keeps a failed scan from ending the pool job, so in `scan_then_catch_up_photos`
  // the photo step still follows. An error that is returned rather than thrown is dropped without
  // a line on stderr.
  try {
    (void)computer::scan(drive);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pemrik: a folder scan failed: %s\n", e.what());
  }
}

// "Photo search: couldn't ..." as it follows "Couldn't get photo search ready: ".
std::string without_prefix(std::string_view warning) {
  constexpr std::string_view kPrefix = "Photo search: ";
  // Only a leading match is cut: "Photo search: no model" becomes "no model", and a warning
  // without the prefix comes back unchanged.
  if (warning.starts_with(kPrefix)) warning.remove_prefix(kPrefix.size());
  return std::string(warning);
}

Answer reading_status(AppState& state) {
  auto drive = state.drive();
  if (!drive) return Answer::error(drive.error());
  auto status = computer::status(*drive);
  if (!status) return Answer::error(err(status.error()));
  return json_answer(computer::to_json(*status));
}

Answer reading_mode(Desktop& desktop, const Arguments& args) {
  auto drive = desktop.state().drive();
  if (!drive) return Answer::error(drive.error());
  // Switching off only saves the setting. "photos" is read just when switching on, and counts as
  // false when it is absent.
  if (!args.get<bool>("enabled")) {
    if (auto off = computer::set_enabled(*drive, false); !off) return Answer::error(err(off.error()));
    return Answer::null();
  }
  if (auto on = read_whole_computer(desktop, *drive, args.maybe<bool>("photos").value_or(false)); !on)
    return Answer::error(on.error());
  return Answer::null();
}

Answer reading_exclusions(Desktop& desktop, const Arguments& args) {
  auto drive = desktop.state().drive();
  if (!drive) return Answer::error(drive.error());
  // The patterns are saved before the scan is asked for, so that scan can follow them; when saving
  // fails, no scan starts.
  if (auto saved = computer::set_exclusions(*drive, args.get<std::vector<std::string>>("exclusions")); !saved)
    return Answer::error(err(saved.error()));
  desktop.hooks().start_folder_scan(desktop, *drive);
  return Answer::null();
}

Answer reading_scan(Desktop& desktop) {
  auto drive = desktop.state().drive();
  if (!drive) return Answer::error(drive.error());
  desktop.hooks().start_folder_scan(desktop, *drive);
  return Answer::null();
}

}  // namespace

void start_folder_scan(Desktop& desktop, const Drive& drive) {
  desktop.pool().submit([drive] { scan_on_this_thread(drive); });
}

std::expected<void, std::string> read_whole_computer(Desktop& desktop, const Drive& drive, bool photos) {
  if (auto on = computer::set_enabled(drive, true); !on) return std::unexpected(err(on.error()));
  // Without photos the scan goes through the hook. With photos it can't, since the hook gives no
  // sign of when its scan ends and the catch-up has to wait for that.
  if (!photos) {
    desktop.hooks().start_folder_scan(desktop, drive);
    return {};
  }
  auto switched = drive.edit_config(
      [](pemrik_core::config::Config& settings) { return pemrik_core::features::set(settings, "photo_search", "on"); });
  if (!switched) return std::unexpected(err(switched.error()));
  scan_then_catch_up_photos(desktop, drive);
  return {};
}

// Every branch below fills "message" and "ok" before the single emit at the end, so an error, a
// warning, a success and a standard exception each send one event. `ordered_json` keeps keys in
// the order they were set, which is why "message" comes first throughout.
void catch_up_photos(Desktop& desktop, const Drive& drive) {
  desktop.pool().submit([&desktop, drive] {
    Waiting long_work;
    pemrik_core::filing::Report report;
    nlohmann::ordered_json done;
    try {
      // `report` is filled through the reference, so its warnings and count are read only after
      // the call has succeeded.
      auto caught_up = pemrik_core::photos::catch_up(drive, report);
      if (!caught_up) {
        done["message"] = "Couldn't get photo search ready: " + err(caught_up.error());
        done["ok"] = false;
      } else if (!report.warnings.empty()) {
        // A model that could not be downloaded ends the catch-up with a warning, not a
        // failure; photo search is not ready all the same.
        done["message"] = "Couldn't get photo search ready: " + without_prefix(report.warnings.front());
        done["ok"] = false;
      } else {
        // With 12 photos indexed the text is "Photo search is ready: indexed 12 photos."; with 0,
        // when there was nothing new, the count is left out.
        done["message"] = report.photos_indexed > 0
                              ? fmt::format("Photo search is ready: indexed {} photos.", report.photos_indexed)
                              : std::string("Photo search is ready.");
        done["ok"] = true;
      }
    } catch (const std::exception& e) {
      // Overwrites whatever a branch had already set, so a half-built success can't be sent.
      done["message"] = "Couldn't get photo search ready: " + err(e);
      done["ok"] = false;
    }
    (void)desktop.app().emit("photos-done", json_text(done));
  });
}

void scan_then_catch_up_photos(Desktop& desktop, const Drive& drive) {
  desktop.pool().submit([&desktop, drive] {
    scan_on_this_thread(drive);
    // Called after the scan has returned, which fixes the order. It submits a second job instead
    // of indexing within this one.
    catch_up_photos(desktop, drive);
  });
}

void add_reading_commands(Bodies& bodies) {
  bodies.add("reading_status", {[](Desktop& desktop, const Arguments&) { return reading_status(desktop.state()); }});
  bodies.add("reading_mode", {[](Desktop& desktop, const Arguments& args) { return reading_mode(desktop, args); }});
  bodies.add("reading_exclusions",
             {[](Desktop& desktop, const Arguments& args) { return reading_exclusions(desktop, args); }});
  bodies.add("reading_scan", {[](Desktop& desktop, const Arguments&) { return reading_scan(desktop); }, true});
}

}  // namespace pemrik_desktop
