// Steps of an import that a repeated run passes over: a step (one conversation, one ledger)
// remembers the fingerprints of the export entries it read and the stamps of the drive files
// it wrote or found up to date. While both stay as they were, the next run skips the step and
// counts those files as unchanged, so an unchanged export is not parsed again. The Facebook
// importer uses it for its conversations, posts and comments; the Google Drive copy for each
// file, Chrome for its history and the calendar import for its calendars.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/filing/watch.hpp"
#include "pemrik_core/state.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_core::filing::archive {
class Archive;
}

namespace pemrik_core::ingest::steps {

// The steps of one source, kept in `.pemrik/state` beside its other state.
class Steps {
public:
  static Result<Steps> load(const Drive& drive, std::string source);

  // Whether the step ran before over these entries, every entry it read is unchanged and
  // every file it left stands as it left it; then the report counts those files as
  // unchanged and has the warnings the step's entries gave. `also` is whatever else decides
  // what the step writes (a date from another entry, the settings it consults); it must be
  // the same as when the step was remembered.
  bool skip(filing::archive::Archive& archive, const std::string& step, const std::vector<std::string>& entries,
            filing::Report& report, std::string_view also = {});
  // Remembers the step that just ran while `watch` lived. A step that told something, or
  // warned of anything but `content_warnings`, is not remembered, so it runs again and tells
  // it again; nor is one that filed nothing. `content_warnings` are warnings that the
  // entries' content alone gives (an attachment too large, say), in the order given: they
  // are kept with the step and given again each time it is passed over.
  Status done(filing::archive::Archive& archive, const std::string& step, const std::vector<std::string>& entries,
              const filing::Watch& watch, const filing::Report& report, std::string_view also = {},
              const std::vector<std::string>& content_warnings = {});
  // Writes the state when a step was remembered.
  Status save();

private:
  Steps(const Drive& drive, std::string source, state::SourceState state)
      : drive_(&drive), source_(std::move(source)), state_(std::move(state)) {}
  std::optional<std::string> inputs_digest(filing::archive::Archive& archive, const std::vector<std::string>& names,
                                           std::string_view also);
  // The stamps of the drive files; a file named in `stand_ins` is stamped from its stand-in.
  std::string outputs_digest(const std::vector<std::string>& files,
                             const std::map<std::string, std::filesystem::path>& stand_ins = {}) const;

  const Drive* drive_;
  std::string source_;
  state::SourceState state_;
  bool changed_ = false;
};

}  // namespace pemrik_core::ingest::steps
