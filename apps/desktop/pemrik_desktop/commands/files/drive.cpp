/*
 * Reports on the drive at `AppState::root` and makes a new one there. The status goes through
 * stages (attach an encrypted drive, open it, measure its vaults), and a stage that finds the
 * drive locked or not made ends early with the same JSON object in reduced form. Creating refuses
 * a root whose encrypted image exists, and can turn on whole-computer reading once the drive is
 * made.
 */
#include "pemrik_desktop/commands/files/drive.hpp"

#include "pemrik_desktop/app_state.hpp"
#include "pemrik_desktop/commands/files/reading.hpp"
#include "pemrik_desktop/desktop.hpp"
#include "pemrik_desktop/errors.hpp"
#include "pemrik_desktop/reply.hpp"

#include "pemrik_core/access.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/unicode.hpp"
#include "pemrik_core/tools/usage.hpp"
#include "pemrik_lock/lock.hpp"

#include <system_error>

namespace pemrik_desktop {
namespace {

using nlohmann::ordered_json;

// Gives every status the same keys: a locked or unmade drive still has an empty `vaults` list and
// zero totals. `locked` is null, "you" or "no-key"; null with `exists` false means not made yet.
// Two vaults of 100 and 50 bytes holding 3 and 1 files give totals of 150 and 4.
ordered_json status(const std::filesystem::path& root, bool exists, const ordered_json& locked,
                    const std::vector<pemrik_core::walk::VaultUsage>& vaults) {
  ordered_json out;
  // nlohmann's `dump` by default throws on a string that isn't UTF-8, and a folder name may be
  // one.
  out["root"] = pemrik_core::unicode::valid_utf8(root.string());
  out["exists"] = exists;
  out["locked"] = locked;
  ordered_json list = ordered_json::array();
  std::uint64_t bytes = 0;
  std::uint64_t files = 0;
  for (const auto& vault : vaults) {
    list.push_back(pemrik_core::walk::to_json(vault));
    bytes += vault.bytes;
    files += vault.files;
  }
  out["vaults"] = std::move(list);
  out["total_bytes"] = bytes;
  out["total_files"] = files;
  return out;
}

Answer drive_status(AppState& state) {
  const auto& root = state.root;
  // Comes before the drive is opened, because a failed open is reported as a drive not made yet,
  // which would be the wrong answer for a locked one.
  if (auto attached = pemrik_lock::ensure_unlocked(root, *state.secrets); !attached) {
    const auto& why = attached.error();
    namespace lock = pemrik_lock::error;
    if (why.is<lock::LockedByYou>()) return json_answer(status(root, false, "you", {}));
    // This computer can't open it with a key of its own: only the recovery key will.
    if (why.is<lock::NoKey>() || why.is<lock::WrongKey>() || why.is<lock::Secrets>())
      return json_answer(status(root, false, "no-key", {}));
    return Answer::error(err(why));
  }
  // A folder that doesn't open as a drive is a drive not made yet, whatever the reason.
  auto drive = pemrik_core::Drive::open(root);
  if (!drive) return json_answer(status(root, false, nullptr, {}));
  // From here a failure is an error, not a status: the drive did open, so it can't be called
  // unmade.
  auto usage = pemrik_core::tools::usage(*drive, pemrik_core::Access::owner());
  if (!usage) return Answer::error(err(usage.error()));
  return json_answer(status(drive->root(), true, nullptr, *usage));
}

// `photos` counts only together with `whole_computer`; without that it is not looked at.
Answer create_drive(Desktop& desktop, bool whole_computer, bool photos) {
  const auto root = desktop.state().root;
  auto real = pemrik_core::drive::real_root(root);
  if (!real) return Answer::error(err(real.error()));
  std::error_code ignored;
  // Tested before `create`, so that nothing is made at a root whose encrypted drive is merely
  // locked.
  if (std::filesystem::exists(pemrik_core::drive::encrypted_image(*real), ignored))
    return Answer::error("An encrypted drive is here \u2014 unlock it instead of creating a new one.");
  auto drive = pemrik_core::Drive::create(root);
  if (!drive) return Answer::error(err(drive.error()));
  // A failure to turn the whole-computer mode on leaves the drive made.
  if (whole_computer)
    if (auto reading = read_whole_computer(desktop, *drive, photos); !reading) return Answer::error(reading.error());
  return Answer::null();
}

}  // namespace

void add_drive_commands(Bodies& bodies) {
  bodies.add("drive_status", {[](Desktop& desktop, const Arguments&) { return drive_status(desktop.state()); }});
  // An argument left out counts as false, so a plain call makes the drive and nothing more.
  bodies.add("create_drive", {[](Desktop& desktop, const Arguments& args) {
               return create_drive(desktop, args.maybe<bool>("wholeComputer").value_or(false),
                                   args.maybe<bool>("photos").value_or(false));
             }});
}

}  // namespace pemrik_desktop
