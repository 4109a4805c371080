// The window mode's one shared state, handed to every command, the setup step and the
// background loop: the drive folder, and the locks and registries that commands and
// background work share. It never keeps an opened drive: `drive()` opens it afresh each time.
#pragma once

#include "pemrik_desktop/locks.hpp"

#include "pemrik_ask/actions.hpp"
#include "pemrik_ask/answer.hpp"

#include "pemrik_core/drive.hpp"

#include "pemrik_secrets/secret_store.hpp"

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_core::files {
class HeldRoot;
}

namespace pemrik_mcp::web {
class WebAccess;
}
namespace pemrik_sync::services {
class TelegramSignIn;
}

namespace pemrik_desktop {

// Web access: the running MCP web server with its tunnel, or the last failure to start it.
struct WebState {
  WebState();
  ~WebState();
  WebState(WebState&&) noexcept;
  WebState& operator=(WebState&&) noexcept;

  std::unique_ptr<pemrik_mcp::web::WebAccess> running;
  std::optional<std::string> last_error;
  // Counts the starts and stops, so a watcher knows when its web access was replaced.
  std::uint64_t generation = 0;
};

// A Telegram sign-in in progress (the number asked for, waiting for its code or password):
// its open connection to Telegram, which closes when the last holder lets it go.
struct TelegramSignIn {
  std::string phone;
  std::shared_ptr<pemrik_sync::services::TelegramSignIn> session;
};

struct AppState {
  // Over the desktop's cached keychain (`secrets::Secrets`) unless another store is given.
  explicit AppState(std::filesystem::path root,
                    std::shared_ptr<const pemrik_secrets::SecretStore> secrets = nullptr);

  // The drive folder; fixed for the run.
  const std::filesystem::path root;
  // The secret store commands hand the drive lock and the sync engine.
  const std::shared_ptr<const pemrik_secrets::SecretStore> secrets;
  // Drive-wide work, one job at a time: the background cycle, imports, connecting and
  // disconnecting accounts, cloud moves, export and import, encryption and locking.
  FirstComeLock work;
  FirstCome<WebState> web_state;
  FirstCome<std::optional<TelegramSignIn>> telegram;
  // Waking it cancels the browser sign-in that waits.
  WakeSignal sign_in_cancel;
  // The change requests answers wait on; answer tasks hold copies of it.
  pemrik_ask::actions::Approvals approvals;
  // Per chat, the stop flag of its running answer.
  Locked<std::map<std::string, std::shared_ptr<std::atomic<bool>>>> stops;
  // The paths the user picked in the file dialogs.
  Locked<std::set<std::string>> picked;
  // Per chat, the photos attached to its questions.
  Locked<std::map<std::string, std::vector<pemrik_ask::Attachment>>> attachments;
  // Per chat, the mutex held around every load, change and save of its file, so overlapping
  // commands and answers never lose each other's messages.
  Locked<std::map<std::string, std::shared_ptr<std::mutex>>> chat_files;

  // Makes sure an encrypted drive is attached, then opens the drive afresh; the failure is
  // the sentence a command answers. Nothing is kept: the next call looks again.
  std::expected<pemrik_core::Drive, std::string> drive() const;
  // The same, and the drive's folder held in `held` for the rest of the caller's call once it
  // is attached (so opening the drive and the call's files find it from one descriptor).
  std::expected<pemrik_core::Drive, std::string> drive(std::optional<pemrik_core::files::HeldRoot>& held) const;
};

// Adds a path the user chose in a file dialog or dropped on the window to the picked paths,
// from which the commands that take files of this computer accept their sources.
void remember_pick(AppState& state, std::string_view path);

}  // namespace pemrik_desktop
