#include "pemrik_desktop/commands/files/lock.hpp"

#include "pemrik_desktop/app_state.hpp"
#include "pemrik_desktop/desktop.hpp"
#include "pemrik_desktop/errors.hpp"
#include "pemrik_desktop/reply.hpp"

#include "pemrik_core/computer/index.hpp"
#include "pemrik_core/unicode.hpp"
#include "pemrik_lock/lock.hpp"

#include <fmt/format.h>

#include <filesystem>

namespace pemrik_desktop {
namespace {

using nlohmann::ordered_json;
using FolderIndexWriter = pemrik_core::computer::WriterLock::Guard;

// A folder scan keeps files of the drive open while it runs; waiting for it (its writer lock,
// held broken or not) lets the drive be moved or detached, and no scan starts meanwhile. None
// when the drive can't be opened: then no scan runs on it either.
std::optional<FolderIndexWriter> wait_for_folder_scan(const AppState& state) {
  auto drive = state.drive();
  if (!drive) return std::nullopt;
  return pemrik_core::computer::writer(*drive)->lock_anyway();
}

Answer encryption_status(const AppState& state) {
  ordered_json out;
  out["state"] = std::string(pemrik_lock::state_name(pemrik_lock::state(state.root)));
  out["supported"] = pemrik_lock::supported();
  return json_answer(out);
}

Answer encrypt_drive(AppState& state) {
  std::filesystem::path root;
  {
    // Opening attaches an encrypted drive first; the drive is closed again before its folder
    // is copied and moved aside.
    auto drive = state.drive();
    if (!drive) return Answer::error(std::move(drive.error()));
    root = drive->root();
  }
  auto work = state.work.lock();
  const auto scan_done = wait_for_folder_scan(state);
  auto done = pemrik_lock::encrypt(root, *state.secrets);
  if (!done) return Answer::error(err(done.error()));
  ordered_json out;
  out["recovery_key"] = done->recovery_key;
  out["backup"] = pemrik_core::unicode::valid_utf8(done->plain_copy.string());
  return json_answer(out);
}

Answer lock_drive(AppState& state) {
  auto work = state.work.lock();
  const auto scan_done = wait_for_folder_scan(state);
  if (auto locked = pemrik_lock::lock(state.root); !locked) return Answer::error(err(locked.error()));
  return Answer::null();
}

// Null once the drive is open; with a typed recovery key that this computer's keyring
// wouldn't keep, the drive is open too and the answer says so: {"notice": sentence}.
Answer unlock_drive(AppState& state, const std::optional<std::string>& recovery_key) {
  const bool typed = recovery_key && recovery_key->find_first_not_of(" \t\r\n\f\v") != std::string::npos;
  if (!typed) {
    if (auto unlocked = pemrik_lock::unlock(state.root, *state.secrets); !unlocked) return Answer::error(err(unlocked.error()));
    return Answer::null();
  }
  auto unlocked = pemrik_lock::unlock_with_recovery_key(state.root, *recovery_key, *state.secrets);
  if (!unlocked) return Answer::error(err(unlocked.error()));
  if (!unlocked->key_not_kept) return Answer::null();
  ordered_json out;
  out["notice"] = fmt::format(
      "Your drive is open, but its key couldn't be kept in this computer's keyring ({}), so the next unlock asks for "
      "the recovery key again.",
      err(*unlocked->key_not_kept));
  return json_answer(out);
}

}  // namespace

void add_lock_commands(Bodies& bodies) {
  bodies.add("encryption_status", {[](Desktop& desktop, const Arguments&) { return encryption_status(desktop.state()); }});
  bodies.add("encrypt_drive", {[](Desktop& desktop, const Arguments&) { return encrypt_drive(desktop.state()); }, true});
  bodies.add("lock_drive", {[](Desktop& desktop, const Arguments&) { return lock_drive(desktop.state()); }});
  bodies.add("unlock_drive", {[](Desktop& desktop, const Arguments& args) {
               return unlock_drive(desktop.state(), args.maybe<std::string>("recoveryKey"));
             }});
}

}  // namespace pemrik_desktop
