// What the importers of downloaded exports share with each other: the shape of an importer
// that the connectors' table names, the largest file one copies out of an export, the date
// folders they file by. They write into the drive through filing/.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/calendar.hpp"
#include "pemrik_core/filing/report.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace pemrik_core::filing::archive {
class Archive;
}

namespace pemrik_core::ingest {

// The shape of every importer: the opened drive, what the user picked, where it goes.
using Importer = Result<filing::Report> (*)(const Drive& drive, filing::archive::Archive& picked,
                                            const filing::Target& target);

// The largest file copied out of an export into the drive (an attachment, a media file).
inline constexpr std::uint64_t kMaxCopiedFile = 100ull * 1024 * 1024;

using ::pemrik_core::calendar::date_parts;

}  // namespace pemrik_core::ingest
