/*
 * Reads and changes the storage modes of drive items, and reports how the drive's storage is set
 * up. The mode commands parse the paths they are sent and ask the core about each one. `set_mode`
 * records a failure for its path and carries on, whereas the reading commands give up at the first
 * error from the core. `storage_status` instead combines the settings, the secrets store and the
 * time of the last sync.
 */
#include "pemrik_desktop/commands/files/storage.hpp"

#include "pemrik_desktop/app_state.hpp"
#include "pemrik_desktop/cloud.hpp"
#include "pemrik_desktop/commands/files/changes.hpp"
#include "pemrik_desktop/desktop.hpp"
#include "pemrik_desktop/errors.hpp"
#include "pemrik_desktop/reply.hpp"

#include "pemrik_core/access.hpp"
#include "pemrik_core/cloud_store/records.hpp"
#include "pemrik_core/config/config.hpp"
#include "pemrik_core/modes.hpp"
#include "pemrik_core/tools/ls.hpp"
#include "pemrik_core/tools/stat.hpp"
#include "pemrik_core/tools/storage.hpp"
#include "pemrik_core/unicode.hpp"
#include "pemrik_core/walk/results.hpp"

#include <map>

namespace pemrik_desktop {
namespace {

namespace modes = pemrik_core::modes;
using nlohmann::ordered_json;
using pemrik_core::Access;
using pemrik_core::VPath;

Answer set_mode(Desktop& desktop, const Arguments& args) {
  auto drive = desktop.state().drive();
  if (!drive) return Answer::error(drive.error());
  const auto mode = args.get<modes::Mode>("mode");
  Changed changed;
  for (const auto& text : args.get<std::vector<std::string>>("paths")) {
    // `outcome` starts as the result of parsing and is replaced if setting the mode fails, so
    // `record` gets either the parsed path or the reason, whichever step failed. Paths changed
    // earlier in the list stay changed.
    pemrik_core::Result<VPath> outcome = pemrik_core::vpath::parse(text);
    if (outcome)
      if (auto set = pemrik_core::tools::set_mode(*drive, outcome->str(), mode); !set) outcome = pemrik_core::fail(set.error());
    changed.record(text, outcome);
  }
  return Answer::value(changed.json());
}

// Answers the modes of the entries listed directly in the scope, with drive totals on request.
Answer storage_modes(Desktop& desktop, const Arguments& args) {
  auto drive = desktop.state().drive();
  if (!drive) return Answer::error(drive.error());
  auto scope = pemrik_core::vpath::parse(args.get<std::string>("scope"));
  if (!scope) return Answer::error(err(scope.error()));
  // Unless "totals" is true these stay as a default `Totals` holds them. The answer has the three
  // keys either way, so a caller that didn't ask must not read them as counts.
  pemrik_core::tools::Totals totals;
  if (args.maybe<bool>("totals").value_or(false)) {
    auto counted = pemrik_core::tools::totals(*drive, scope->str());
    if (!counted) return Answer::error(err(counted.error()));
    totals = *counted;
  }
  auto stat = pemrik_core::tools::stat(*drive, Access::owner(), *scope);
  if (!stat) return Answer::error(err(stat.error()));
  std::map<std::string, std::string> inside;
  // A scope that isn't a folder has nothing to list and answers with empty "modes", not an error.
  if (stat->kind == pemrik_core::walk::Kind::Folder) {
    auto entries = pemrik_core::tools::ls(*drive, Access::owner(), *scope);
    if (!entries) return Answer::error(err(entries.error()));
    for (const auto& entry : *entries) {
      auto mode = modes::mode_of(*drive, entry.path);
      if (!mode) return Answer::error(err(mode.error()));
      inside[entry.path.str()] = modes::to_string(*mode);
    }
  }
  ordered_json out;
  out["active"] = totals.active;
  out["archive"] = totals.archive;
  out["excluded"] = totals.excluded;
  // Set to an object first, because a scope without entries would otherwise leave the key out.
  out["modes"] = ordered_json::object();
  for (const auto& [path, mode] : inside) out["modes"][path] = mode;
  return json_answer(out);
}

// Looks up single paths wherever they lie, unlike `storage_modes`, which lists one scope.
Answer modes_of(Desktop& desktop, const Arguments& args) {
  auto drive = desktop.state().drive();
  if (!drive) return Answer::error(drive.error());
  std::map<std::string, std::string> found;
  for (const auto& text : args.get<std::vector<std::string>>("paths")) {
    auto path = pemrik_core::vpath::parse(text);
    // Text that doesn't parse is left out of the answer, so the caller must expect fewer keys than
    // it sent paths.
    if (!path) continue;
    auto mode = modes::mode_of(*drive, *path);
    if (!mode) return Answer::error(err(mode.error()));
    // Keyed by the text as it was sent, not by the parsed path, so the caller finds its own
    // strings again. A path sent twice gives one key.
    found[text] = modes::to_string(*mode);
  }
  ordered_json out = ordered_json::object();
  for (const auto& [path, mode] : found) out[path] = mode;
  return json_answer(out);
}

Answer storage_status(Desktop& desktop) {
  auto& state = desktop.state();
  auto drive = state.drive();
  if (!drive) return Answer::error(drive.error());
  auto settings = drive->config();
  if (!settings) return Answer::error(err(settings.error()));
  const auto& storage = settings->storage;
  // Becomes true only when the drive has an id, its cloud key is stored on this computer and there
  // is no record that the recovery key was shown. Once that record exists it is false again.
  bool recovery = false;
  if (storage.drive_id) {
    auto key = state.secrets->get(cloud_key_item(*storage.drive_id));
    // Two layers: the outer one fails when the store can't be read, which ends the command, and
    // the inner one is empty when nothing is stored, which just leaves `recovery` false.
    if (!key) return Answer::error(err(key.error()));
    if (*key) {
      auto shown = state.secrets->get(recovery_shown_item(*storage.drive_id));
      if (!shown) return Answer::error(err(shown.error()));
      recovery = !*shown;
    }
  }
  auto synced = pemrik_core::cloud_store::last_synced(drive->root());
  if (!synced) return Answer::error(err(synced.error()));
  const ordered_json table = pemrik_core::config::to_json(storage);
  ordered_json out;
  out["location"] = table["location"];
  out["provider"] = table["provider"];
  // The whole table, its drive id null when it has none.
  ordered_json whole;
  // A fixed list gives the page the same seven keys in the same order for any provider; a key the
  // table lacks, such as "bucket", becomes null.
  for (const char* key : {"location", "provider", "drive_id", "endpoint", "region", "bucket", "addressing"})
    whole[key] = table.contains(key) ? table[key] : ordered_json(nullptr);
  out["settings"] = std::move(whole);
  out["drive_id"] = storage.drive_id ? ordered_json(*storage.drive_id) : ordered_json(nullptr);
  // Null when no sync has been recorded, which is told apart from the read error answered above.
  out["last_synced"] = *synced ? ordered_json(**synced) : ordered_json(nullptr);
  out["recovery_available"] = recovery;
  // Where the preview keeps its copy on this computer: the drive's own folder once it has a
  // cloud drive id, else the folder the copies go into; null without a data folder.
  auto stand_in = storage.drive_id ? cloud_folder(*storage.drive_id) : stand_in_root();
  out["stand_in_folder"] = stand_in ? ordered_json(pemrik_core::unicode::valid_utf8(stand_in->native())) : ordered_json(nullptr);
  return json_answer(out);
}

}  // namespace

void add_storage_commands(Bodies& bodies) {
  bodies.add("set_mode", {set_mode, true});
  bodies.add("storage_modes", {storage_modes, true});
  bodies.add("modes_of", {modes_of, true});
  bodies.add("storage_status", {[](Desktop& desktop, const Arguments&) { return storage_status(desktop); }, true});
}

}  // namespace pemrik_desktop
