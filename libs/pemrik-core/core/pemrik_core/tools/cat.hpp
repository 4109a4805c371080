// Reading a window of lines of one file's text for the MCP tool "cat", the Ask agent's read
// tool, the desktop's text view and the about-me reader: the file itself when it is text,
// the cached extracted text of a document, or what a live source gives for an item.
#pragma once

#include "pemrik_core/access.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/walk/results.hpp"
#include "pemrik_core/vpath.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace pemrik_core::tools {

inline constexpr std::uint64_t kCatReadBytes = 16'777'216;
inline constexpr std::uint64_t kCatDefaultLines = 400;
inline constexpr std::size_t kCatLineCharacters = 2000;
inline constexpr std::uint64_t kCatShownBytes = 120'000;

// Lines from `offset` (1-based, 0 counts as 1), at most `limit` (0: 400) of them.
Result<walk::CatResult> cat(const Drive& drive, const Access& access, const VPath& path, std::uint64_t offset,
                      std::uint64_t limit);

// The drive path as spelled on disk and its real file, when the caller may read that file.
Result<std::pair<VPath, std::filesystem::path>> readable_file(const Drive& drive, const Access& access,
                                                              const VPath& path);

// The text of a file of a linked folder or of the whole-computer mode, extracting a document's
// text at once when it has none stored yet.
Result<std::string> linked_text_now(const Drive& drive, const VPath& path, const std::filesystem::path& real);

// The window of a text's lines that `cat` shows; `path` and `source` are left to the caller.
walk::CatResult window(std::string_view text, std::uint64_t offset, std::uint64_t limit);

}  // namespace pemrik_core::tools
