// Copying WhatsApp for Mac's chats into the drive and keeping them current: one folder per
// chat in the vault's WhatsApp source with a day log per year, the same folders and day logs
// the export importer fills. A small cursor file remembers the highest message read and the
// app's change stamp, so a run with nothing new opens nothing. The account-sync engine runs
// it for a WhatsApp for Mac connection, from the background loop and on request.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/ingest/whatsapp_mac.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_core::ingest::whatsapp_mac {

// What a complete run leaves for the next one.
struct Cursor {
  std::int64_t last = 0;  // the highest message key seen
  std::string stamp;      // the app's change stamp taken when the run began
  std::string services;   // the services read: "chats", "groups", both joined with ","
  bool operator==(const Cursor&) const = default;
};
// The stored cursor (an object, or an array of the three values); anything else is the
// empty cursor, so everything is read again.
Cursor read_cursor(std::string_view text);
std::string cursor_json(const Cursor& cursor);
// The cursor file of a vault and account, in the drive's state folder.
std::filesystem::path cursor_file(const Drive& drive, std::string_view vault, std::string_view account);

// The connection's services that this sync reads, in their order, joined with ",".
std::string services_text(const std::vector<std::string>& services);
// What tells two chats of one name apart: "+{number}", or the end of the id.
std::string chat_label(std::string_view jid);
// A message as its day-log line shows it; none for a message that shows nothing.
std::optional<std::string> shown(const Row& row);

// Called with the chats begun so far and the chats in all.
using Progress = std::function<void(std::uint64_t begun, std::uint64_t total)>;

struct Synced {
  filing::Report report;
};

Result<Synced> sync(const Drive& drive, std::string_view vault, std::string_view account,
                    const std::vector<std::string>& services, const std::filesystem::path& container,
                    const Progress& progress);

}  // namespace pemrik_core::ingest::whatsapp_mac
