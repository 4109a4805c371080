// The Drive folder of a Google Takeout copied into the drive with its folder tree, each file
// given the modification time Google recorded for it in the small "-info.json" files Takeout
// writes beside Drive files. Large files are streamed, never held in memory; a copy left as
// it was made from an unchanged entry is passed over on the next run without reading either.
// The `google-drive` connector and the Takeout import run it.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/filing/archive.hpp"
#include "pemrik_core/filing/report.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace pemrik_core::ingest::google_drive {

// Files larger than this are streamed through a temporary file instead of read whole.
inline constexpr std::uint64_t kStreamAbove = 256ull * 1024 * 1024;

struct Options {
  std::uint64_t stream_above = kStreamAbove;
};

// For a metadata file name ("photo.jpg-info.json", "photo.jpg-info(1).json"), the name of
// the file it describes; absent for any other name.
std::optional<std::string_view> sidecar_of(std::string_view name);

Result<filing::Report> import_with(const Drive& drive, filing::archive::Archive& picked, const filing::Target& target, const Options& options);
Result<filing::Report> import(const Drive& drive, filing::archive::Archive& picked, const filing::Target& target);

}  // namespace pemrik_core::ingest::google_drive
