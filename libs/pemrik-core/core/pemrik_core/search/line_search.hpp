// The line-oriented reader under the drive's text search: streams one file (or a text held
// in memory) through a line matcher and hands each matching line, and the context lines
// around it, to the caller. It knows nothing of drives, access or results.
#pragma once

#include "pemrik_core/disk.hpp"
#include "pemrik_core/search/pattern.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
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

// Finds a plain ASCII word in text, the case of its letters ignored where asked (the word is
// then given in small letters): two of its rarest bytes are looked for together many places
// at a time, and the word compared where both are in place. The line search's own scan;
// recall looks for its roots with it.
class WordFinder {
public:
  WordFinder(std::string word, bool fold);
  // The first place at or after `from` where the word is, or npos.
  std::size_t find(std::string_view text, std::size_t from) const;

private:
  std::string word_;
  struct Key {
    std::size_t rare = 0, second = 0;
    char fold_rare = 0, fold_second = 0;
    bool fold = false;
  } key_;
};

}  // namespace pemrik_core::search
