// The records the desktop exchanges with the LinkedIn window's page script, decoded from the
// JSON text an evaluation answers, and the saved window state of each LinkedIn account
// (`.pemrik/state/linkedin window {account}.json`), read and written by the LinkedIn sync.
#pragma once

#include "pemrik_core/drive.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_desktop::linkedin {

// What `state()` answers.
struct Page {
  std::string url;
  bool loaded = false;
  bool signed_in = false;
  bool operator==(const Page&) const = default;
};

// What `take()` answers: the queued events as JSON texts, unchanged, and whether a job runs.
struct Taken {
  std::vector<std::string> events;
  bool running = false;
  bool operator==(const Taken&) const = default;
};

// What `archive(true)` answers: "ready", "preparing", "can_request" or "unknown".
struct ArchivePage {
  std::string state;
};

// Who is signed in, as `linkedin_signed_in` answers it.
struct SignedIn {
  std::string name;
  std::optional<std::string> public_id;
};
std::string to_json(const SignedIn& signed_in);

// Decoders of an evaluation's JSON text; the failure is the JSON reader's message, naming the
// record ("struct Page", "struct Taken", "struct ArchivePage"). A text of null decodes as none
// where a record may be absent.
std::expected<std::optional<Page>, std::string> decode_page(std::string_view json_text);
std::expected<std::optional<Taken>, std::string> decode_taken(std::string_view json_text);
std::expected<ArchivePage, std::string> decode_archive_page(std::string_view json_text);
std::expected<bool, std::string> decode_bool(std::string_view json_text);

// The saved window state of one LinkedIn account.
struct State {
  // LinkedIn's last-activity time (ms since 1970) of the newest conversation brought in.
  std::int64_t last_activity = 0;
  // When the data archive was last imported, in seconds since 1970.
  std::optional<std::int64_t> archive_at;
  // The member asked LinkedIn for a new archive: the next sync looks at the download page.
  bool look_for_archive = false;

  // The defaults when the file is missing, unreadable or damaged.
  static State load(const pemrik_core::Drive& drive, std::string_view account);
  // Written whole through a sibling temporary file.
  std::expected<void, std::string> save(const pemrik_core::Drive& drive, std::string_view account) const;

  bool operator==(const State&) const = default;
};
std::expected<State, std::string> decode_state(std::string_view json_text);
std::string to_json(const State& state);
std::filesystem::path state_file(const pemrik_core::Drive& drive, std::string_view account);

}  // namespace pemrik_desktop::linkedin
