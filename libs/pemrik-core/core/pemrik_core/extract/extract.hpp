// The front door of text extraction: a whole document, in memory or on disk, turned into
// plain text or one short sentence saying why not. The drive tools, imports, linked folders,
// whole-computer reading and syncs call these; nothing is cached or logged here.
#pragma once

#include "pemrik_core/extract/kind.hpp"
#include "pemrik_core/extract/result.hpp"

#include <atomic>
#include <filesystem>
#include <optional>
#include <string_view>

namespace pemrik_core::extract {

// Set once a recording was to be transcribed while speech recognition is not allowed; the
// desktop reads it to decide whether to offer the speech permission. Never cleared.
extern std::atomic<bool> SPEECH_WANTED;

// The text of a document's bytes; `kind` is a document kind (0 to 18).
Text extract(std::string_view bytes, FileKind kind);

// The text of a document file (at most its first 64 MiB); recordings are transcribed.
Text extract_file(const std::filesystem::path& path, FileKind kind);

// The cheap first pass of whole-computer reading: the text, a message, or absent when the file is
// left to extract_file (archives, pictures, recordings, and PDFs without a text layer).
std::optional<Text> quick_text(const std::filesystem::path& path, FileKind kind);

// The text of a PDF's text layer, or why it could not be read.
Text pdf_text(std::string_view bytes);

}  // namespace pemrik_core::extract
