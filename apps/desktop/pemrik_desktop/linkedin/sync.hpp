// LinkedIn brought into the drive through the LinkedIn window: page jobs (start a call of the
// page script, collect its events until it is done), who is signed in, turning events into
// conversations to file, one sync of a connection (the data archive, then new messages), the
// LinkedIn run of the account sync step, and signing the window out of LinkedIn.
#pragma once

#include "pemrik_desktop/hooks.hpp"
#include "pemrik_desktop/linkedin/bridge.hpp"

#include "pemrik_core/config/config.hpp"
#include "pemrik_core/ingest/linkedin.hpp"
#include "pemrik_core/ingest/linkedin_voyager.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_desktop::linkedin {

inline constexpr std::string_view kSignedOut =
    "LinkedIn signed you out — open LinkedIn from Connections in Pemrik and sign in again";
inline constexpr std::string_view kWindowOpen = "its window is open — Pemrik syncs LinkedIn once you close it";
inline constexpr std::chrono::seconds kMeLimit{30};
inline constexpr std::chrono::seconds kMessagesLimit{1200};

// Starts the call ("me()", "messages({...})") and collects every event until "done"; the
// messages job counts its "messages" events as progress of the account.
std::expected<std::vector<std::string>, std::string> job(Desktop& desktop, std::string_view call,
                                                         std::chrono::seconds limit,
                                                         std::optional<std::string_view> progress_account = std::nullopt);
// Who is signed in, by the "me()" job.
std::expected<pemrik_core::ingest::linkedin::voyager::Me, std::string> me(Desktop& desktop);

struct Gathered {
  std::vector<pemrik_core::ingest::linkedin::LiveConversation> conversations;
  std::int64_t newest = 0;
};
// The conversations to file from the events (JSON texts), and the newest activity among them.
Gathered gather(const std::vector<std::string>& events);
// The sentence of the first error event, if any.
std::optional<std::string> job_error(const std::vector<std::string>& events);

// One sync of the connection in the window: its result lines (archive line first), or the
// sentence that ended it.
std::expected<std::vector<std::string>, std::string> sync_in(Desktop& desktop, const pemrik_core::Drive& drive,
                                                             const pemrik_core::config::Connection& connection,
                                                             bool archive_only);
// The LinkedIn run of the account sync step: the window hidden, `sync_in`, the window closed,
// the connection's last sync stamped; the account's line. A run refused because the member
// has the window open is not to be remembered.
AccountOutcome sync(Desktop& desktop, const pemrik_core::Drive& drive, const pemrik_core::config::Connection& connection);
// Loads LinkedIn's sign-out page in the window (built hidden when needed), then closes it.
void sign_out(Desktop& desktop);

// The body of `connect_linkedin`: the connection's key "linkedin:{account}".
std::expected<std::string, std::string> connect(Desktop& desktop, std::string_view vault, bool live);
// The bodies of `linkedin_signed_in` (none while nobody is signed in) and `linkedin_show_archive`.
std::expected<std::optional<SignedIn>, std::string> signed_in(Desktop& desktop);
std::expected<void, std::string> show_archive(Desktop& desktop);

}  // namespace pemrik_desktop::linkedin
