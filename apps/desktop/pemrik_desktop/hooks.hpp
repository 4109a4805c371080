// Where the parts of the app that are built apart plug into the setup step, the
// background loop and the web-access start: the folder scan, the cloud pass, account pause
// flags and syncs, the WhatsApp refresh, web access and speech. The folder scan's and the
// cloud pass's defaults are the real ones; every other default does nothing or says the part
// is not in this build. The tests put fakes in.
#pragma once

#include "pemrik_core/config/config.hpp"
#include "pemrik_core/drive.hpp"

#include "pemrik_sync/endpoints.hpp"

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace pemrik_desktop {

class Desktop;

// One account's sync in a background cycle: whether it went well, and its result line.
struct AccountOutcome {
  bool ok = false;
  std::string line;
  // False for a run that was refused rather than failed (the LinkedIn window was open): the
  // account's last outcome is left as it was.
  bool remember = true;
  bool operator==(const AccountOutcome&) const = default;
};

// The speech-recognition permission as the setup step and the Ask screen see it.
struct SpeechStatus {
  bool allowed = false;
  bool can_ask = false;
  bool undecided = false;
  bool waiting = false;
};

struct Hooks {
  // Starts the whole-computer and linked-folder scan on the pool and returns at once.
  std::function<void(Desktop&, const pemrik_core::Drive&)> start_folder_scan;
  // One cloud-copy pass: none when it went well or the drive has no cloud copy, else the
  // failure's sentence.
  std::function<std::optional<std::string>(Desktop&, const pemrik_core::Drive&)> sync_cloud;
  // The account's pause flag (absent means not paused), or the sentence of a failed read.
  std::function<std::expected<bool, std::string>(const pemrik_core::Drive&, std::string_view account)> is_paused;
  // Syncs one account ("provider:account"); the LinkedIn connection is given for a LinkedIn
  // account found in the settings. A requested stop means the sync was abandoned: it ends as
  // soon as it can and its outcome is dropped.
  std::function<AccountOutcome(Desktop&, const pemrik_core::Drive&, std::string_view account,
                               const std::optional<pemrik_core::config::Connection>& linkedin, std::stop_token stop)>
      sync_account;
  // Stores an account's last sync outcome in the drive.
  std::function<void(const pemrik_core::Drive&, std::string_view account, bool ok, std::string_view line)> remember;
  // Starts the WhatsApp desktop app hidden: true when it was not running and now is.
  std::function<bool()> start_whatsapp_hidden;
  // A text that stays the same while the WhatsApp app's message stores in the folder don't change.
  std::function<std::string(const std::filesystem::path& container)> whatsapp_stamp;
  // Starts web access and records the running access, or the failure's sentence, in the
  // state's web state; answers that failure too.
  std::function<std::expected<void, std::string>(Desktop&)> open_web;
  std::function<SpeechStatus()> speech_status;
  // The program that desktop-app links and pasted settings start: this executable.
  std::function<std::expected<std::filesystem::path, std::string>()> executable;
  // Opens a web address in the user's browser (`xdg-open`).
  std::function<std::expected<void, std::string>(std::string_view address)> open_link;
  // Puts the text on the clipboard (`wl-copy` or `xclip`, whichever this computer has).
  std::function<std::expected<void, std::string>(std::string_view text)> copy_text;
  // Asks for the speech permission when it has not been decided yet.
  std::function<void(Desktop&)> ask_for_speech;
  // Starts a terminal window running the script (`x-terminal-emulator -e`, found on PATH)
  // and returns at once; the failure's sentence when this computer has none.
  std::function<std::expected<void, std::string>(const std::filesystem::path& script)> open_terminal;
  // LinkedIn through its window: one sync of a LinkedIn connection (the account sync step's
  // LinkedIn run), and signing the window out of LinkedIn once its last connection is gone.
  std::function<AccountOutcome(Desktop&, const pemrik_core::Drive&, const pemrik_core::config::Connection&)>
      linkedin_sync;
  std::function<void(Desktop&)> linkedin_sign_out;
  // The ChatGPT service's identity issuer and API base addresses; both empty: the build's
  // own. Only the test driver sets them, to a fake on this computer.
  std::string chatgpt_issuer;
  std::string chatgpt_api;
  // The service addresses every sync engine of the desktop is built with: the production
  // record, which the programs overlay from PEMRIK_ENDPOINTS.
  pemrik_sync::Endpoints endpoints = pemrik_sync::Endpoints::defaults();

  // Every hook at its default.
  Hooks();
};

// Points `endpoints` at the record PEMRIK_ENDPOINTS names (the production one when it names
// none); a file that can't be read is reported on standard error and changes nothing.
void use_endpoints_from_environment(Hooks& hooks);

}  // namespace pemrik_desktop
