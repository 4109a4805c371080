// The whole drive by file: exporting the open drive to a passphrase-protected export file the
// user places with a save dialog, and restoring such a file into an empty folder as a second
// drive beside the open one.
#pragma once

#include "pemrik_desktop/bodies.hpp"

#include <string_view>

namespace pemrik_desktop {

inline constexpr std::string_view kExportDialog = "Export your drive \u2014 keep the passphrase safe";
inline constexpr std::string_view kImportDialog = "Choose a Pemrik export";
inline constexpr std::string_view kExportFilter = "Pemrik drive";
inline constexpr std::string_view kExportExtension = "pemrik";
inline constexpr std::string_view kExportName = "My drive.pemrik";
inline constexpr std::string_view kExportInsideDrive = "Save the export outside your drive folder.";
inline constexpr std::string_view kNotOnThisComputer = "Choose a place on this computer.";

void add_storage_export_commands(Bodies& bodies);

}  // namespace pemrik_desktop
