// Netflix's two records of what a member watched brought into the drive: the viewing-activity
// table of the account-data archive (one ledger per profile, with times and durations) and
// the viewing-history download (one ledger of whole days). The import dispatch runs `import`
// for the connector "netflix".
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/filing/report.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace pemrik_core::filing::archive {
class Archive;
}

namespace pemrik_core::ingest::netflix {

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& archive, const filing::Target& target);

// The cell of the column, trimmed; absent when missing or blank.
std::optional<std::string> field(const std::map<std::string, std::string>& record, std::string_view column);

// "H:MM:SS" as it reads in a ledger line ("1 h 6 min", "42 min", "20 s"), a half minute or
// more rounded up; absent for another shape or no time at all.
std::optional<std::string> duration_text(std::string_view duration);

}  // namespace pemrik_core::ingest::netflix
