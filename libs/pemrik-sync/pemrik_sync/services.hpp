// The seams where the services synced by other parts of this library plug in: the five
// Google parts and the removal of copies now read live, the GitHub, Spotify and Telegram
// sessions, the WhatsApp desktop reader and the hosted MCP sign-ins. Each installs its table
// at start; until one does, its steps fail with "{name} isn't available in this build yet".
#pragma once

#include "pemrik_sync/browser.hpp"
#include "pemrik_sync/error.hpp"
#include "pemrik_sync/report.hpp"
#include "pemrik_sync/sync_options.hpp"

#include "pemrik_core/config/config.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/filing/report.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pemrik_sync {
class Syncer;
}
namespace pemrik_sync::google {
struct Google;
}

namespace pemrik_sync::services {

using pemrik_core::filing::Report;

// "{name} isn't available in this build yet".
Error not_built(std::string_view name);

// Opens an address in the system browser; the failure's sentence goes into "couldn't open the
// browser: {}".
using pemrik_sync::OpenBrowser;

// What one part of a Google account's sync is given. The client carries the run's stop.
struct GooglePart {
  const google::Google& client;
  const pemrik_core::Drive& drive;
  std::string vault;
  std::string account;
  SyncOptions& options;
  const ProgressSink& progress;
  bool gmail_live = false;     // Gmail is read live; only recent mail stays copied
  std::uint32_t recent_days = 0;
};

struct GoogleParts {
  std::function<Result<Report>(const GooglePart&)> gmail, drive, calendar, contacts, youtube;
  // Removes the local Gmail copies because Gmail is read live.
  std::function<Status(const GooglePart&)> clear_copies;
  // The two halves of removing copies once a part is read live: the Gmail copies filed
  // before the day that Gmail still holds, and the Drive copies whose files Drive still has.
  std::function<Status(const google::Google&, const pemrik_core::Drive&, std::string_view vault,
                       std::string_view account, std::chrono::year_month_day before)>
      remove_gmail_copies;
  std::function<Status(const google::Google&, const pemrik_core::Drive&, std::string_view vault,
                       std::string_view account)>
      remove_drive_copies;
};

// An open GitHub or Spotify session: one part at a time, then `finish` saves its state. A
// session dropped without `finish` saves nothing.
class Session {
public:
  virtual ~Session() = default;
  virtual Result<Report> sync(std::string_view part) = 0;
  virtual Status finish() = 0;
};

struct SessionStart {
  const Syncer& syncer;
  std::string vault;
  std::string account;
  std::string token;      // GitHub's token, Spotify's refresh token
  std::string client_id;  // Spotify's app
  const ProgressSink& progress;
  std::stop_token stop;
};

struct GitHub {
  std::function<Result<std::unique_ptr<Session>>(const SessionStart&)> open;
};

struct Spotify {
  std::function<Result<std::unique_ptr<Session>>(const SessionStart&)> open;
  // How a newly signed-in Spotify user is named in a vault and remembered (see the connect).
  std::function<Result<std::optional<std::string>>(const pemrik_core::Drive&, const pemrik_core::config::Config&,
                                                   std::string_view vault, std::string_view user_id)>
      known_account, export_folder;
  std::function<Result<std::string>(const pemrik_core::Drive&, const pemrik_core::config::Config&,
                                    std::string_view vault, std::string_view label, std::string_view user_id)>
      unused_account;
  std::function<Status(const pemrik_core::Drive&, std::string_view vault, std::string_view account,
                       std::string_view user_id)>
      remember_user;
};

// One part's outcome of a Telegram sync, in the order synced.
using PartResult = std::pair<std::string, Result<Report>>;

struct TelegramSync {
  std::optional<std::size_t> max_messages;
  const pemrik_core::Drive& drive;
  std::string vault;
  std::string account;
  std::vector<std::string> parts;
  std::optional<std::chrono::year_month_day> start;
  const ProgressSink& progress;
};

// A Telegram client connected with a restored session.
class TelegramClient {
public:
  virtual ~TelegramClient() = default;
  // Asks for the update state in the session's home data centre: a refused session is
  // `Expired` for "Telegram", other failures as the client maps them.
  virtual Status check() = 0;
  virtual Result<std::vector<PartResult>> sync(const TelegramSync& run) = 0;
};

// What a Telegram sign-in wants after a code or password step: the password (with its
// hint, when the account set one), or nothing more.
struct TelegramStep {
  bool password_wanted = false;
  std::optional<std::string> hint;
};

// A Telegram sign-in past its phone step, kept by the desktop between its steps.
class TelegramSignIn {
public:
  virtual ~TelegramSignIn() = default;
  virtual Result<TelegramStep> code(std::string_view code, std::stop_token stop) = 0;
  virtual Result<TelegramStep> password(std::string_view password, std::stop_token stop) = 0;
  // The signed-in account's name and the session as text.
  virtual Result<std::pair<std::string, std::string>> finish() = 0;
};

struct Telegram {
  // Restores the saved session and connects with the app.
  std::function<Result<std::unique_ptr<TelegramClient>>(const pemrik_core::config::TelegramApp&,
                                                        std::string_view session, std::stop_token)>
      open;
  // Logs the stored session out at Telegram.
  std::function<Status(const pemrik_core::config::TelegramApp&, std::string_view session, std::stop_token)>
      sign_out;
  // Sends the login code to the phone number: the sign-in then waits for the code.
  std::function<Result<std::unique_ptr<TelegramSignIn>>(const pemrik_core::config::TelegramApp&,
                                                        std::string_view phone, std::stop_token)>
      start;
  // Removes what the stored session keeps on this computer.
  std::function<void(std::string_view session)> forget;
};

struct WhatsApp {
  // Whether the desktop app's data folder holds a message database.
  std::function<Result<bool>(const std::filesystem::path& folder)> look;
  std::function<Result<Report>(const pemrik_core::Drive&, std::string_view vault, std::string_view account,
                               const std::vector<std::string>& parts, const std::filesystem::path& folder,
                               const std::function<void(std::uint64_t done, std::uint64_t total)>& counter)>
      sync;
};

struct Mcp {
  // Signs in to Slack's (slack true) or Notion's hosted MCP server, stores its own tokens and
  // gives the account name.
  std::function<Result<std::string>(const Syncer&, const pemrik_core::config::Config&, bool slack,
                                    const OpenBrowser&, std::stop_token)>
      connect;
};

// The first day of Gmail's recent window: today (local date) less the days; 0 days give the
// latest representable day, after every filed day.
std::chrono::year_month_day window_start(std::uint32_t days);

void install(GoogleParts parts);
void install(GitHub github);
void install(Spotify spotify);
void install(Telegram telegram);
void install(WhatsApp whatsapp);
void install(Mcp mcp);

// What is installed now (empty functions where nothing is).
GoogleParts google_parts();
GitHub github();
Spotify spotify();
Telegram telegram();
WhatsApp whatsapp();
Mcp mcp();

}  // namespace pemrik_sync::services
