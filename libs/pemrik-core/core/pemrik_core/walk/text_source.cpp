#include "pemrik_core/walk/text_source.hpp"

#include "pemrik_core/disk.hpp"
#include "pemrik_core/extract/kind.hpp"
#include "pemrik_core/in_place/linked_files.hpp"
#include "pemrik_core/unicode.hpp"

#include <array>
#include <sys/stat.h>
#include <utility>

namespace pemrik_core::walk {
namespace fs = std::filesystem;
namespace {

constexpr std::uint8_t kPlainText = static_cast<std::uint8_t>(extract::FileKind::PlainText);
constexpr std::uint8_t kUnknown = static_cast<std::uint8_t>(extract::FileKind::Unknown);
constexpr std::uint8_t kKnownBinary = static_cast<std::uint8_t>(extract::FileKind::KnownBinary);

std::string extension_of(const fs::path& real) {
  const std::string name = real.filename().string();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  return unicode::ascii_lower(name.substr(dot + 1));
}

std::uint8_t kind_of(const fs::path& real) { return static_cast<std::uint8_t>(extract::classify(real)); }

bool looks_like_text(const fs::path& real) { return extract::looks_like_text(real); }

bool under(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

bool earlier(const disk::Metadata& a, const disk::Metadata& b) {
  return a.modified_seconds < b.modified_seconds ||
         (a.modified_seconds == b.modified_seconds && a.modified_nanos < b.modified_nanos);
}

// Whether the kept text is a regular file written after the file last changed: the text of a
// file edited or replaced since was read from its old content and is not its text. Both are
// looked at from the drive's root without following links.
bool kept_text_current(const Drive& drive, const fs::path& cached, const disk::Metadata& file) {
  if (disk::nothing_at(cached)) return false;
  const auto kept = disk::metadata(drive.disk(), cached);
  return kept && kept->is_file() && !earlier(*kept, file);
}

// The start of a drive file read from the drive's root without following links, as text or not.
bool drive_file_looks_like_text(const Drive& drive, const fs::path& real) {
  auto start = disk::read_start(drive.disk(), real, 8192);
  return start && !extract::is_binary(*start);
}

bool exists_following(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

bool is_album_name(std::string_view name) { return unicode::ascii_iends_with(name, ".album"); }

std::optional<TextTarget> text_target_with(const Drive& drive, const VPath& path, const fs::path& real, bool now,
                                           const std::optional<disk::Metadata>& known) {
  if (is_album_name(path.name())) return std::nullopt;
  // A drive file is looked at from the drive's root without following links, so a link
  // swapped in for it or a folder above it is not followed.
  std::optional<disk::Metadata> file;
  if (under(real, drive.root())) file = known ? known : disk::metadata(drive.disk(), real);
  const bool inside = file && file->is_file();
  // Files outside the drive (linked folders, whole-computer reading) are read only in place.
  if (!inside && !in_place::still_in_place(real)) return std::nullopt;
  const std::uint8_t kind = kind_of(real);
  const fs::path cached = drive.text_path(path);
  if (kind == kPlainText || kind == kUnknown) {
    if (inside && kept_text_current(drive, cached, *file)) return TextTarget{cached, true};
    if (kind == kPlainText) return TextTarget{real, false};
    if (inside ? drive_file_looks_like_text(drive, real) : looks_like_text(real)) return TextTarget{real, false};
    return std::nullopt;
  }
  if (kind >= kKnownBinary) return std::nullopt;
  // The extracted text of documents outside the drive is kept by the whole-computer index.
  if (!inside) {
    auto file = in_place::extracted_text(drive, path, real, now);
    if (!file) return std::nullopt;
    return TextTarget{std::move(*file), true};
  }
  if (kept_text_current(drive, cached, *file)) return TextTarget{cached, true};
  return std::nullopt;
}

std::optional<TextSource> text_source(const Drive& drive, const VPath& path, const fs::path& real) {
  // A drive file, or else the file on this computer behind a path read in place.
  fs::path looked = real;
  const bool exists = exists_following(real);
  const bool drive_file = exists && under(real, drive.root());
  if (!exists)
    if (auto local = in_place::local_file(drive, path)) looked = std::move(*local);
  const std::uint8_t kind = kind_of(looked);
  if (drive_file || kind >= kPlainText) {
    auto target = text_target_with(drive, path, looked, false);
    if (!target) return std::nullopt;
    return target->extracted ? TextSource::Extracted : TextSource::Original;
  }
  // A document read in place has its text extracted in the background when none is stored.
  if (is_album_name(path.name())) return std::nullopt;
  if (in_place::still_in_place(looked)) return TextSource::Extracted;
  return std::nullopt;
}

std::optional<TextSource> drive_file_text_source(std::string_view name, const std::string& real, bool kept_text,
                                                 extract::FileKind file_kind) {
  if (is_album_name(name)) return std::nullopt;
  const std::uint8_t kind = static_cast<std::uint8_t>(file_kind);
  if (kind == kPlainText || kind == kUnknown) {
    if (kept_text) return TextSource::Extracted;
    if (kind == kPlainText || looks_like_text(fs::path(real))) return TextSource::Original;
    return std::nullopt;
  }
  if (kind >= kKnownBinary || !kept_text) return std::nullopt;
  return TextSource::Extracted;
}

std::string mime_type(const fs::path& real) {
  static const std::array<std::pair<std::string_view, std::string_view>, 25> kTypes = {{
      {"md", "text/markdown"},
      {"markdown", "text/markdown"},
      {"txt", "text/plain"},
      {"log", "text/plain"},
      {"csv", "text/csv"},
      {"htm", "text/html"},
      {"html", "text/html"},
      {"json", "application/json"},
      {"eml", "message/rfc822"},
      {"pdf", "application/pdf"},
      {"doc", "application/msword"},
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"heic", "image/heic"},
      {"svg", "image/svg+xml"},
      {"mp3", "audio/mpeg"},
      {"m4a", "audio/mp4"},
      {"mp4", "video/mp4"},
      {"mov", "video/quicktime"},
  }};
  const std::string extension = extension_of(real);
  if (extension == "zip") return "application/zip";
  if (!extension.empty() && unicode::valid_utf8(extension) == extension) {
    for (const auto& [e, type] : kTypes)
      if (extension == e) return std::string(type);
  }
  const std::uint8_t kind = kind_of(real);
  if (kind == kPlainText) return "text/plain";
  if (kind == kUnknown) return looks_like_text(real) ? "text/plain" : "application/octet-stream";
  return "application/octet-stream";
}

}  // namespace pemrik_core::walk
