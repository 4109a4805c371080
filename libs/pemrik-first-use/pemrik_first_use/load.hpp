// Opening a library reached through first-use stubs before calling it, where a library that
// cannot be loaded must fail one call rather than end the program: the recognition layer,
// the photo index and the MCP server's pictures check here before they call libvips,
// Tesseract, the ffmpeg libraries or the speech recogniser.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace pemrik_first_use {

// How every sentence of a library that couldn't be loaded begins.
inline constexpr std::string_view kCannotLoad = "couldn't load a library: ";

// The one error of this library: "couldn't load a library: " and the loader's own words.
struct Error {
  std::string sentence;
  const std::string& message() const { return sentence; }
};

// Opens the library the build named `name` (as in pemrik_load_on_first_use: "vips",
// "tesseract", "avformat"), so that its stubs find it open. A library that is linked as
// usual, or not at all, is already there. Once open it stays open; a failure is tried again
// on the next call.
std::expected<void, Error> load(std::string_view name);

// The file name a stubbed library is opened by ("libvips.so.42"); nothing when the library is
// linked as usual or not at all.
std::optional<std::string> file_name(std::string_view name);

}  // namespace pemrik_first_use
