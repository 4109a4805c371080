// The text the drive's text search reads for one candidate file: a drive file's extracted
// text or the file itself, and for a file of a linked folder or the whole-computer mode its
// extracted text, or its decoded text when it is in an older encoding. Files are chosen on
// the search's reading threads, so what is noted on the way is gathered here.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/search/search.hpp"
#include "pemrik_core/vpath.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace pemrik_core::search {

// What choosing texts noted, from any thread.
struct ReadInPlace {
  // Documents read in place whose text was not extracted yet.
  std::atomic<std::uint64_t> not_read_yet{0};
  // A file in an older encoding was longer than the 64 MiB that are decoded.
  std::atomic<bool> cut{false};
};

// The text to search for a candidate, or nothing for a file that is skipped and not counted.
std::optional<GrepText> search_text(const Drive& drive, const VPath& path, const std::filesystem::path& real,
                                    ReadInPlace& noted);

}  // namespace pemrik_core::search
