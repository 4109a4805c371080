// Text recognition in pictures and PDF pages, on-device transcription of recordings and
// small upright JPEG renderings of pictures. Text extraction, the photo index, the MCP
// server and the desktop call these; each call blocks its caller until it is done.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace pemrik_apple {

// The one error of this library: a short lower-case sentence shown to the user unchanged.
struct Error {
  std::string sentence;
  const std::string& message() const { return sentence; }
};
template <typename T> using Result = std::expected<T, Error>;

// What transcribing a recording gave: its text (possibly empty), a message, or nothing
// because no recogniser is installed.
struct Transcript {
  enum class Kind { Text, Message, NotPossible };
  Kind kind = Kind::NotPossible;
  std::string text;  // the transcript, or the message
};

// Whether recordings can be transcribed here (the recogniser and its model are installed).
bool speech_allowed();

// Whether a sentence of this layer (or one that carries it on) says that a library it needs
// couldn't be loaded: the same file reads once that library is installed again.
bool names_missing_library(std::string_view sentence);

namespace mac {

// There is nothing to ask on this system: true when speech_allowed.
bool ask_speech_permission(std::chrono::milliseconds limit);
// Empty text for silence and for a file without a decodable audio track; "not a file" for
// an empty path; "the recording took too long to transcribe" past the limit.
Transcript transcript(const std::filesystem::path& recording, std::chrono::seconds limit);
// The lines of text in a picture (any format the picture decoder opens), joined by line
// feeds.
Result<std::string> picture_text(std::span<const std::uint8_t> picture);
// Text recognition on the first max_pages pages of a PDF (see pdf::page_text).
Result<std::string> pdf_page_text(std::span<const std::uint8_t> pdf, std::size_t max_pages);
// The picture upright, its longer side at most max_pixel (never enlarged), as JPEG bytes.
Result<std::string> jpeg(const std::filesystem::path& picture, std::uint64_t max_pixel);

}  // namespace mac
}  // namespace pemrik_apple
