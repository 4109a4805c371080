// Reading the text of a file recall cuts into passages: its own text or its kept extracted
// text, decoded, and for a plain text file left by its name below an open folder, its bytes
// read into a buffer of the thread's and kept as they are where they are their own text.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/files.hpp"
#include "pemrik_core/walk/walk.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace pemrik_core::recall {

// The file's text (its own or its cached extracted text), or nothing when it has none that
// can be read now. `text_in_place`: the walk found the file is plain text with no extracted
// text kept for it, so it is read at once, through one descriptor opened beneath the root.
std::optional<std::string> passage_text(const Drive& drive, const disk::WalkItem& candidate, bool text_in_place);
// The text of a plain text file left by its name right inside an open folder, opened there
// following no link, and what fstat said of the file it read; nothing when it is no regular
// file or has no text that can be read now. `past_latin1` is false only when the text is
// known to hold no character from U+0100 on (the UTF-8 check tells as it goes).
struct NamedText {
  std::string text;
  disk::Metadata metadata;
  bool past_latin1 = true;
};
std::optional<NamedText> passage_text_at(int folder, std::string_view name);
// The same text read into a buffer of the calling thread's (good while the text lives and no
// other is read on the thread), through a descriptor kept open: fstat is asked only by
// `metadata`, for the files whose passages need the file's time. The file is opened without
// blocking, so a pipe or folder put in the name's place gives nothing or fails; with
// `short_is_end` (the folder's file system ends a read short only at a file's end) the first
// short read ends it.
struct OpenedText {
  files::Descriptor opened;
  std::string_view text;
  bool past_latin1 = true;
  // What fstat says of the file read; nothing when it is no regular file.
  std::optional<disk::Metadata> metadata() const;
  // Gives the thread's buffers back once the text is let go, where a big file grew them.
  struct Release {
    bool armed = true;
    Release() = default;
    Release(Release&& other) noexcept : armed(std::exchange(other.armed, false)) {}
    Release& operator=(Release&& other) noexcept {
      armed = std::exchange(other.armed, false);
      return *this;
    }
    ~Release();
  } release{};
};
// It is read in two steps: the bytes as read (nothing for a binary file; `past_latin1` not
// known yet), then made the file's text: kept as they are when they are their own text
// (well-formed UTF-8 without a byte-order mark), which `check_opened` then tells, else
// decoded into the thread's buffer.
std::optional<OpenedText> passage_bytes_opened(int folder, std::string_view name, bool short_is_end);
bool check_opened(OpenedText& opened);

}  // namespace pemrik_core::recall
