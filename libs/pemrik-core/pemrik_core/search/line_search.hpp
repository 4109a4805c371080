// The line-oriented reader under the drive's text search: streams one file (or a text held
// in memory) through a line matcher and hands each matching line, and the context lines
// around it, to the caller. It knows nothing of drives, access or results.
#pragma once

#include "pemrik_core/disk.hpp"
#include "pemrik_core/search/pattern.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

namespace pemrik_core::search {

// One line handed to the caller: its number (from 1), its bytes without the line feed (a
// carriage return stays), and whether it is shown only as context.
struct FoundLine {
  std::uint64_t number = 0;
  std::string_view bytes;
  bool context = false;
};

// Answers true to go on reading, false to stop this text.
using LineReceiver = std::function<bool(const FoundLine&)>;

enum class LineSearchEnd { Done, Unreadable, TooCostly };

// Lines end at "\n"; reading stops at the first NUL byte (the text is binary from there on;
// the lines before it are searched); a UTF-16 byte-order mark turns the text into UTF-8 and
// a UTF-8 mark is dropped; no match spans two lines. `context` lines before and after each
// matching line are handed over as context (a matching line is never context).
// A file below `root` (when given) is opened from the root's descriptor following no link.
LineSearchEnd search_file(const LineMatcher& matcher, const std::filesystem::path& file,
                          unsigned context, const LineReceiver& receive, const disk::Root* root = nullptr);
LineSearchEnd search_text(const LineMatcher& matcher, std::string_view text, unsigned context,
                          const LineReceiver& receive);
// The same for the file `name` right inside the open `folder`, opened following no link;
// `short_is_end`: the folder's file system ends a read short only at a file's end.
LineSearchEnd search_file_at(const LineMatcher& matcher, int folder, std::string_view name, bool short_is_end,
                             unsigned context, const LineReceiver& receive);

}  // namespace pemrik_core::search
