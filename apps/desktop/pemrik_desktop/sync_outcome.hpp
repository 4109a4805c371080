// The last outcome of each account's sync, kept in one small file per account in the drive's
// state folder: the account sync step writes it after every finished run, and the Connections
// screen's details show the line of a failed one as the account's problem.
#pragma once

#include "pemrik_core/drive.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pemrik_desktop {

struct SyncOutcome {
  std::string at;  // local time, RFC 3339, whole seconds, numeric offset
  bool ok = false;
  std::string line;

  // "state/last sync {key in lower case, made a safe name}.json": keys that differ only in
  // letter case share one file.
  static std::filesystem::path path(const pemrik_core::Drive& drive, std::string_view key);
  // Writes the record with the current time through a temporary file, making the state
  // folder when there is none yet; a failure leaves the earlier record as it was.
  static void remember(const pemrik_core::Drive& drive, std::string_view key, bool ok, std::string_view line);
  // The remembered line when the last remembered sync failed; nothing for a good sync, no
  // record, or a record that can't be read.
  static std::optional<std::string> problem(const pemrik_core::Drive& drive, std::string_view key);
};

}  // namespace pemrik_desktop
