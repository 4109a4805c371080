// The watch over what one step of an import reads and files: while one lives, the export
// entries read and the drive files written or found up to date on this thread are noted in
// it. The drive writers, the importers' thread and ledger writers and the media copier note
// theirs; the importers' remembered steps (`ingest/read/steps`) read it back.
#pragma once

#include "pemrik_core/filing/report.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace pemrik_core::filing {

// The innermost watch on this thread, when they nest, is the one noted in.
class Watch {
public:
  // `report` as the step starts, to tell what the step adds to it.
  explicit Watch(const Report& report);
  ~Watch();
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  static void read(std::string_view entry);
  static void wrote(const std::filesystem::path& file);
  // A file whose new content still waits in `stand_in` for its name (its stamp then is the
  // file's once renamed).
  static void wrote(const std::filesystem::path& file, const std::filesystem::path& stand_in);

  const std::set<std::string>& entries() const { return entries_; }
  const std::set<std::filesystem::path>& files() const { return files_; }
  const std::map<std::filesystem::path, std::filesystem::path>& stand_ins() const { return stand_ins_; }
  // The report's file count, warnings and info lines as the watch began.
  std::uint64_t files_before() const { return files_before_; }
  std::size_t warnings_before() const { return warnings_before_; }
  std::size_t info_before() const { return info_before_; }

  // The files the report counts: added, updated and unchanged.
  static std::uint64_t count(const Report& report) { return report.added + report.updated + report.unchanged; }

private:
  Watch* outer_;
  std::uint64_t files_before_;
  std::size_t warnings_before_;
  std::size_t info_before_;
  std::set<std::string> entries_;
  std::set<std::filesystem::path> files_;
  std::map<std::filesystem::path, std::filesystem::path> stand_ins_;
};

}  // namespace pemrik_core::filing
