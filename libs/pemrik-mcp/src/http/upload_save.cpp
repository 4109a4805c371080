/*
 * Wraps an add-file function into the step that saves one upload: it opens the drive at the given
 * root, hands over the body and builds the reply. The attempt goes into the drive's activity log
 * whether or not the save worked, with a readable size from size_text in both the log summary and
 * the reply.
 */
#include "pemrik_mcp/http/upload_save.hpp"

#include "pemrik_core/activity.hpp"
#include "pemrik_core/error.hpp"

#include <fmt/format.h>

#include <cstdio>

namespace pemrik_mcp::http {

// Units step by 1000, not 1024: 999 gives "999 B", 1500 gives "1.5 KB" and 250000 gives "250 KB".
// Past the last unit the number just grows.
std::string size_text(std::uint64_t bytes) {
  if (bytes < 1000) return fmt::format("{} B", bytes);
  static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes) / 1000;
  std::size_t unit = 0;
  while (value >= 1000 && unit + 1 < std::size(kUnits)) {
    value /= 1000;
    ++unit;
  }
  return value >= 100 ? fmt::format("{:.0f} {}", value, kUnits[unit]) : fmt::format("{:.1f} {}", value, kUnits[unit]);
}

SaveUpload saving_step(AddFile add_file) {
  return [add_file = std::move(add_file)](const std::filesystem::path& root, const files::Pending& record,
                                          std::string body) -> pemrik_core::Result<std::string> {
    const std::string size = size_text(body.size());
    auto event = pemrik_core::activity::Event::make(
        record.client, "add_file", fmt::format("add_file {} ({}, uploaded)", pemrik_core::error::quote(record.name), size));
    auto drive = pemrik_core::Drive::open(root);
    // Both ways to fail end up in one outcome, so the logging below is written once.
    pemrik_core::Result<std::string> outcome = [&]() -> pemrik_core::Result<std::string> {
      if (!drive) return pemrik_core::fail(drive.error());
      auto saved = add_file(*drive, record.client, record.name, body, record.folder);
      if (!saved) return pemrik_core::fail(saved.error());
      event.paths.push_back(saved->str());
      return fmt::format("Saved the file as {} ({})", saved->str(), size);
    }();
    if (!outcome) event.error = outcome.error().message();
    // The entry lives on the drive, so without one nothing is logged. A failed log write leaves
    // the outcome as it was.
    if (drive) {
      if (auto logged = pemrik_core::activity::record(*drive, std::move(event)); !logged)
        std::fprintf(stderr, "pemrik_mcp::http: could not write the activity log: %s\n", logged.error().message().c_str());
    }
    return outcome;
  };
}

}  // namespace pemrik_mcp::http
