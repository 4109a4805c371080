/*
 * Turns a function that adds a file into the saving step of an upload, which opens the drive
 * afresh on each call, stores the body under the record's client, name and folder, and logs the
 * attempt. The default step plugs in the notes code.
 */
#include "pemrik_mcp/http/upload_save.hpp"

#include "pemrik_mcp/files.hpp"

#include "pemrik_core/activity.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/format.hpp"
#include "pemrik_core/notes.hpp"

#include <fmt/format.h>

#include <cstdio>

namespace pemrik_mcp::http {

SaveUpload saving_step(AddFile add_file) {
  return [add_file = std::move(add_file)](const std::filesystem::path& root, const files::Pending& record,
                                          std::string body) -> pemrik_core::Result<std::string> {
    const std::string size = pemrik_core::format::bytes(body.size());
    auto event = pemrik_core::activity::Event::make(
        record.client, "add_file", fmt::format("add_file {} ({}, uploaded)", pemrik_core::error::quote(record.name), size));
    auto drive = pemrik_core::Drive::open(root);
    // Run on the spot so that its early returns end only the saving: a refused upload still
    // reaches the logging below, with its error text.
    pemrik_core::Result<std::string> outcome = [&]() -> pemrik_core::Result<std::string> {
      if (!drive) return pemrik_core::fail(drive.error());
      auto saved = add_file(*drive, record.client, record.name, body, record.folder);
      if (!saved) return pemrik_core::fail(saved.error());
      event.paths.push_back(saved->str());
      return files::saved_answer(*drive, *saved, size);
    }();
    if (!outcome) event.error = outcome.error().message();
    // The log is written through the opened drive, so a failed open is only returned. A failed log
    // write goes to stderr and leaves the outcome as it was, since the file may already be stored.
    if (drive) {
      if (auto logged = pemrik_core::activity::record(*drive, std::move(event)); !logged)
        std::fprintf(stderr, "pemrik_mcp::http: could not write the activity log: %s\n", logged.error().message().c_str());
    }
    return outcome;
  };
}

SaveUpload add_to_drive() {
  return saving_step([](const pemrik_core::Drive& drive, std::string_view client, std::string_view name, std::string_view bytes,
                        const std::optional<std::string>& folder) {
    return pemrik_core::notes::add_file(drive, client, name, bytes, folder);
  });
}

}  // namespace pemrik_mcp::http
