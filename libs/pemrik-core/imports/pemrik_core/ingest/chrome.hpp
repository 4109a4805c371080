// Chrome's browsing history from a Google Takeout ("Browser History" arrays of visits) filed
// as month ledgers, one line per visit, with the bookmarks page of the same export handed to
// the bookmarks importer. The `chrome` connector and the Takeout import run it.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/filing/archive.hpp"
#include "pemrik_core/filing/report.hpp"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pemrik_core::ingest::chrome {

// One visit as it is filed: its moment, its ledger key and its line.
struct Visit {
  std::chrono::sys_seconds at;
  std::string key;
  std::string line;
};
// What an element of "Browser History" gives: a visit, nothing for a browser-internal page
// (not counted), or a skipped visit (no usable address or time).
enum class Outcome { Filed, Internal, Skipped };
Outcome visit_of(const nlohmann::json& element, std::optional<Visit>& out);

// The host of an address shown after a titled visit: no user part, no leading "www.".
std::string host_of(std::string_view address);

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& picked, const filing::Target& target);

}  // namespace pemrik_core::ingest::chrome
