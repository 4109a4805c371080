#include "pemrik_desktop/commands/files/lock.hpp"

#include "pemrik_desktop/app_state.hpp"
#include "pemrik_desktop/desktop.hpp"
#include "pemrik_desktop/errors.hpp"
#include "pemrik_desktop/pool.hpp"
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

// The store a recovery unlock is given: the key it would keep is held here instead, so that
// the unlock ends, and the window goes on to the drive, as soon as the drive is open. Storing
// can wait on the keyring's own prompt (to unlock it, or to make one) for as long as the user
// leaves it open, and the drive is open to every process meanwhile.
class KeyToKeep final : public pemrik_secrets::SecretStore {
public:
  explicit KeyToKeep(const pemrik_secrets::SecretStore& store) : store_(store) {}
  pemrik_secrets::Result<std::optional<std::string>> get(std::string_view name) const override { return store_.get(name); }
  pemrik_secrets::Status set(std::string_view name, std::string_view value) const override {
    held_.emplace(std::string(name), std::string(value));
    return {};
  }
  pemrik_secrets::Status remove(std::string_view name) const override { return store_.remove(name); }
  std::optional<std::pair<std::string, std::string>> held() const { return held_; }

private:
  const pemrik_secrets::SecretStore& store_;
  mutable std::optional<std::pair<std::string, std::string>> held_;
};

// Keeps the key of a drive opened with its recovery key, once the keyring answers; a refusal
// reaches the window as the notice "drive-key-not-kept". The drive stays open, unless it was
// locked while the keyring's prompt was up: then the notice doesn't say it is.
void keep_key(Desktop& desktop, const std::string& item, const std::string& key) {
  const Waiting waiting;
  auto kept = desktop.state().secrets->set(item, key);
  if (kept) return;
  const std::string why = err(pemrik_lock::Error(pemrik_lock::error::Secrets{kept.error()}));
  const bool open = pemrik_lock::state(desktop.state().root) == pemrik_lock::State::Unlocked;
  const std::string notice =
      open ? fmt::format("Your drive is open, but its key couldn't be kept in this computer's keyring ({}), so the "
                         "next unlock asks for the recovery key again.",
                         why)
           : fmt::format("Your drive's key couldn't be kept in this computer's keyring ({}), so the next unlock asks "
                         "for the recovery key again.",
                         why);
  (void)desktop.app().emit("drive-key-not-kept", json_string(notice));
}

// Null once the drive is open. With a typed recovery key the drive opens first and its key is
// kept afterwards, on the pool.
Answer unlock_drive(Desktop& desktop, const std::optional<std::string>& recovery_key) {
  AppState& state = desktop.state();
  const bool typed = recovery_key && recovery_key->find_first_not_of(" \t\r\n\f\v") != std::string::npos;
  if (!typed) {
    if (auto unlocked = pemrik_lock::unlock(state.root, *state.secrets); !unlocked) return Answer::error(err(unlocked.error()));
    return Answer::null();
  }
  const KeyToKeep keep(*state.secrets);
  auto unlocked = pemrik_lock::unlock_with_recovery_key(state.root, *recovery_key, keep);
  if (!unlocked) return Answer::error(err(unlocked.error()));
  if (auto held = keep.held())
    desktop.pool().submit([&desktop, item = std::move(held->first), key = std::move(held->second)] { keep_key(desktop, item, key); });
  return Answer::null();
}

}  // namespace

void add_lock_commands(Bodies& bodies) {
  bodies.add("encryption_status", {[](Desktop& desktop, const Arguments&) { return encryption_status(desktop.state()); }});
  bodies.add("encrypt_drive", {[](Desktop& desktop, const Arguments&) { return encrypt_drive(desktop.state()); }, true});
  bodies.add("lock_drive", {[](Desktop& desktop, const Arguments&) { return lock_drive(desktop.state()); }});
  bodies.add("unlock_drive", {[](Desktop& desktop, const Arguments& args) {
               return unlock_drive(desktop, args.maybe<std::string>("recoveryKey"));
             }});
}

}  // namespace pemrik_desktop
