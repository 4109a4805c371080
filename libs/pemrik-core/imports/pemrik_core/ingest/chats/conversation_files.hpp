// The loop over an AI-chat export's conversations files that the ChatGPT and Claude importers
// share: every file read element by element into the importer's reader (each conversation's
// long pastes parked in one spool as it is made, see `read_conversations`), a file that can't be
// read warned about (its failure kept when it was the first), a file without the array passed
// over, and a file of another service remembered by that service's name, so an export picked
// for the wrong importer is named for what it is.
#pragma once

#include "pemrik_core/error.hpp"
#include "pemrik_core/filing/archive.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/filing/spool.hpp"
#include "pemrik_core/ingest/chats.hpp"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pemrik_core::ingest::chats {

// What one conversations file held, as the importer's reader tells once the file is read.
struct FileKind {
  bool ours = false;                 // the importer's own service's file
  std::optional<std::string> other;  // else the service whose export it looks like, if any
};

// What reading all the conversations files found.
struct FilesRead {
  bool seen = false;                 // some file was the importer's own
  std::optional<std::string> other;  // the first service another file looked like
  std::optional<Error> first_error;  // the first file that couldn't be read
};

// Reads the files in order, each into a fresh `FileRead` (with `kind()` and `add(element)`,
// which answers the conversation it made, if any), and hands every file of the importer's own
// to `keep(file, read)`.
template <typename FileRead, typename Keep>
FilesRead read_conversation_files(filing::archive::Archive& archive, const std::vector<std::string>& files,
                                  filing::Report& report, Keep&& keep) {
  FilesRead out;
  std::shared_ptr<filing::spool::Spool> spool;
  for (const auto& file : files) {
    FileRead read;
    auto found = read_conversations(archive, file, spool,
                                    [&](const nlohmann::json& element) { return read.add(element); });
    if (!found) {
      report.warnings.push_back(found.error().message());
      if (!out.first_error) out.first_error = found.error();
      continue;
    }
    if (!*found) continue;
    FileKind kind = read.kind();
    if (!kind.ours) {
      if (!out.other) out.other = std::move(kind.other);
      continue;
    }
    out.seen = true;
    keep(file, read);
  }
  return out;
}

}  // namespace pemrik_core::ingest::chats
