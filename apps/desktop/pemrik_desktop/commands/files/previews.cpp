#include "pemrik_desktop/commands/files/previews.hpp"

#include "pemrik_desktop/app_state.hpp"
#include "pemrik_desktop/commands/files/frame.hpp"
#include "pemrik_desktop/desktop.hpp"
#include "pemrik_desktop/errors.hpp"
#include "pemrik_desktop/reply.hpp"

#include "pemrik_core/access.hpp"
#include "pemrik_core/photos/previews.hpp"
#include "pemrik_core/tools/original.hpp"
#include "pemrik_core/tools/storage.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <expected>
#include <fstream>
#include <system_error>

namespace pemrik_desktop {
namespace {

using pemrik_core::Access;
using pemrik_core::Drive;
using pemrik_core::VPath;

constexpr std::string_view kTooLarge = "This file is too large to preview. Open the original to see it.";

Answer photo_preview(Desktop& desktop, const Arguments& args) {
  // A folder's thumbnails are asked one after another: its look and read reuse the drive's folder.
  return with_held_path(desktop, args, [](const Drive& drive, const VPath& path) {
    auto preview = pemrik_core::photos::preview(drive, Access::owner(), path);
    if (!preview) return Answer::error(err(preview.error()));
    if (!*preview) return Answer::null();
    // raw, as the window hands bytes to the page: a JSON list of numbers cost 13 times a read
    return Answer::bytes(std::move(**preview));
  });
}

// The original's bytes, at most kPreviewBytes of them; the answer to give instead when they
// can't be had.
std::expected<std::string, Answer> original_bytes(const Drive& drive, const VPath& path) {
  auto original = pemrik_core::tools::get_original_with_progress(drive, Access::owner(), path, [](const auto&) {});
  if (!original) return std::unexpected(Answer::error(err(original.error())));
  if (original->size > kPreviewBytes) return std::unexpected(Answer::error(std::string(kTooLarge)));
  std::ifstream in(original->file, std::ios::binary);
  if (!in) return std::unexpected(Answer::error(err(std::error_code(errno, std::generic_category()))));
  // Read up to one byte past the limit, which tells a file that grew since its size was read.
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(original->size) + 1);
  char chunk[1 << 16];
  while (bytes.size() <= kPreviewBytes && in) {
    const auto wanted = std::min<std::uint64_t>(sizeof chunk, kPreviewBytes + 1 - bytes.size());
    in.read(chunk, static_cast<std::streamsize>(wanted));
    bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) return std::unexpected(Answer::error(err(std::error_code(errno, std::generic_category()))));
  if (bytes.size() > kPreviewBytes) return std::unexpected(Answer::error(std::string(kTooLarge)));
  return bytes;
}

Answer preview_bytes(Desktop& desktop, const Arguments& args) {
  return with_path(desktop, args, [](const Drive& drive, const VPath& path) {
    auto bytes = original_bytes(drive, path);
    if (!bytes) return bytes.error();
    return Answer::bytes(std::move(*bytes));
  });
}

Answer file_access(Desktop& desktop, const Arguments& args) {
  return with_path(desktop, args, [](const Drive& drive, const VPath& path) {
    auto rows = pemrik_core::tools::file_access(drive, path);
    if (!rows) return Answer::error(err(rows.error()));
    return Answer::value(pemrik_core::tools::to_json(*rows));
  });
}

}  // namespace

void add_preview_commands(Bodies& bodies) {
  bodies.add("photo_preview", {photo_preview, true});
  bodies.add("preview_bytes", {preview_bytes, true});
  bodies.add("file_access", {file_access, true});
}

}  // namespace pemrik_desktop
