// Apple Health exports (the export.zip of "Export All Health Data", or the folder it unzips
// to): export.xml streamed through expat, whatever its size, cut into parts parsed on a few
// threads and folded in document order, into day totals and workouts for the health ledgers.
// The `apple-health` connector runs `import`.
#pragma once

#include "pemrik_core/error.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/ingest/read/health.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_core::filing::archive {
class Archive;
class Reader;
}  // namespace pemrik_core::filing::archive

namespace pemrik_core::ingest::apple_health {

// What one export holds once read: the days (source totals folded, sleep as the union of
// each day's asleep samples), the workouts in document order, and how many records counted.
struct Totals {
  health::Days days;
  std::vector<health::Workout> workouts;
  std::uint64_t records = 0;
  bool operator==(const Totals&) const = default;
};

// Reads export.xml as it comes, piece by piece; nothing of the file is kept beyond the tag
// being read. Entities are never expanded and no outside entity or DTD is read.
class Reading {
public:
  Reading();
  Reading(const Reading&) = delete;
  Reading& operator=(const Reading&) = delete;
  ~Reading();

  // The next piece; `last` with the final one. Fails with "export.xml can't be read: ..."
  // on the first syntax error, or when 64 MiB pass without a tag.
  Status feed(std::string_view piece, bool last);
  // What was read, once the last piece went in.
  Totals finish() &&;

  struct State;

private:
  std::unique_ptr<State> state_;
};

// The whole file's bytes read at once (tests and fuzzing).
Result<Totals> read(std::string_view bytes);
// The stream read through to its end.
Result<Totals> read(filing::archive::Reader& reader);

// How a file is read in parts: `workers` threads (0: up to three, as the machine has cores),
// each parsing one part at a time; a part ends before the first top-level element line past
// `part` bytes, and `most` bytes without such a line send the file back to one thread.
struct Split {
  unsigned workers = 0;
  std::size_t part = 4 * 1024 * 1024;
  std::size_t most = 32 * 1024 * 1024;
};

// The file cut into parts parsed side by side and folded in document order, so the totals are
// exactly those of the one-thread read; nothing when the file has to be read on one thread
// (any error in any part, a cut that fell inside an element, a comment or a CDATA section, an
// encoding other than UTF-8, a declared entity, a root other than HealthData).
std::optional<Totals> read_in_parts(filing::archive::Reader& reader, const Split& split = {});
std::optional<Totals> read_in_parts(std::string_view bytes, const Split& split);

// An entry of the archive read in parts, or again on one thread when that gives nothing, so
// results and errors are the one-thread read's. `workers` 1 reads on one thread only.
Result<Totals> read(filing::archive::Archive& archive, std::string_view name, const Split& split = {});

// The export's main XML entry: the first .xml other than export_cda.xml whose first 4 KiB
// hold the HealthData root.
std::optional<std::string> main_file(filing::archive::Archive& archive);

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& picked, const filing::Target& target);

}  // namespace pemrik_core::ingest::apple_health
