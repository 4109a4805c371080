// The index of what the whole-computer mode and every linked folder show in place:
// `whole-computer.sqlite` in `.pemrik`, one row per file or folder seen (its change stamp, size
// and whether its text is in the text store) and one per linked folder with the time its
// last scan finished; the per-drive writer lock that a scan and the mode's settings changes
// share; and the scan's published progress, which the status reads. The scan, the on-demand
// text, the folder source and the status open it here.
#pragma once

#include "pemrik_core/breakable_lock.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/sqlite.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_core::computer {

// The vault the whole-computer mode shows this computer's folders in ("This computer").
inline constexpr std::string_view kVault = "computer";
inline constexpr std::string_view kIndexFile = "whole-computer.sqlite";
// The photo model's download size, shown while a scan waits for it.
inline constexpr std::uint64_t kPhotoModelBytes = 541'781'770;

// `.pemrik/whole-computer.sqlite` of the drive.
std::filesystem::path index_file(const Drive& drive);

// The settings error "Couldn't read the folder index: {}".
Error sql(std::string_view message);

// The index, made with its tables when missing: WAL journal, normal syncing, a 10-second
// busy timeout. `Closed` for a drive locked or unplugged meanwhile (nothing is created);
// the link refusals when the index path leaves the drive or passes through a link.
Result<sqlite::Database> open(const Drive& drive);

struct Writing {};
using WriterLock = BreakableLock<Writing>;
// The drive's writer lock, made on first use and kept for the process.
std::shared_ptr<WriterLock> writer(const Drive& drive);

struct Download {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  bool operator==(const Download&) const = default;
};

// What a scan has done so far.
struct Progress {
  bool running = false;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::uint64_t photos = 0;
  std::uint64_t photos_total = 0;
  std::uint64_t photos_done = 0;
  std::optional<Download> model;
  std::vector<std::string> errors;
  bool operator==(const Progress&) const = default;
};
// {"running","done","total","photos","photos_total","photos_done","model","errors"}.
nlohmann::ordered_json to_json(const Progress& progress);

// Publishes a copy of the record as the drive's progress; kept after the scan ends.
void progress(const Drive& drive, const Progress& record);
// The drive's last published progress, or none since the program started.
std::optional<Progress> published(const Drive& drive);

}  // namespace pemrik_core::computer
