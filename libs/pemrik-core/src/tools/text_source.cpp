/*
 * Finds where the readable text of a drive file lies, in the original or in the cached copy at
 * drive.text_path, and names MIME types. Both lean on kind_of, which goes by extension alone;
 * files it cannot place are judged by their first bytes in looks_like_text. text_source reports
 * the choice of text_target_with without the path. Nothing is remembered between calls, so a
 * cached copy counts as soon as it exists.
 */
#include "pemrik_core/tools/text_source.hpp"

#include <array>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace pemrik_core::tools {
namespace fs = std::filesystem;
namespace {

// File kinds by number, as text extraction numbers them.
constexpr std::uint8_t kPlainText = 19;
constexpr std::uint8_t kUnknown = 21;
// text_target_with gives no text for kinds from this number up, so kinds that may have text must
// stay below it.
constexpr std::uint8_t kKnownBinary = 22;
constexpr std::uint8_t kDocument = 0;

// Changes A to Z alone, so the bytes of other UTF-8 characters pass unchanged whatever the locale.
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string extension_of(const fs::path& real) {
  const std::string name = real.filename().string();
  const auto dot = name.rfind('.');
  // "Report.PDF" gives "pdf" and "a.tar.gz" gives "gz"; ".profile", whose one dot comes first, has
  // no extension.
  if (dot == std::string::npos || dot == 0) return {};
  return lower_ascii(name.substr(dot + 1));
}

// Stand-in for text extraction's classification until it is part of the build: plain text
// and binary files by extension, documents by extension, everything else unknown.
std::uint8_t kind_of(const fs::path& real) {
  static const std::array<std::string_view, 12> kText = {"txt", "md", "markdown", "csv", "json", "log",
                                                         "tsv", "xml", "yaml",     "yml", "toml", "ics"};
  // Documents, pictures, recordings and zips: their text is what extraction cached.
  static const std::array<std::string_view, 24> kDocuments = {
      "pdf", "docx", "doc", "xlsx", "xls", "pptx", "ppt", "odt", "ods", "odp", "epub", "rtf",
      "html", "htm", "eml", "png", "jpg", "jpeg", "gif", "heic", "mp3", "m4a", "mov", "zip"};
  static const std::array<std::string_view, 6> kBinary = {"exe", "dmg", "iso", "bin", "so", "o"};
  const std::string extension = extension_of(real);
  for (auto e : kText)
    if (extension == e) return kPlainText;
  for (auto e : kDocuments)
    if (extension == e) return kDocument;
  for (auto e : kBinary)
    if (extension == e) return kKnownBinary;
  return kUnknown;
}

// A NUL byte within the first 8192 bytes marks a file as binary. An empty file counts as text; one
// that cannot be opened or read does not.
bool looks_like_text(const fs::path& real) {
  const int fd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[8192];
  const ssize_t got = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  if (got < 0) return false;
  return std::string_view(buffer, static_cast<std::size_t>(got)).find('\0') == std::string_view::npos;
}

// Compares whole components, so "/drive2/a" is not under "/drive", while the root itself is. Links
// and ".." are not resolved, and the root has to come without a trailing slash, whose empty last
// component would match no file below it.
bool under(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

bool regular_following(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool exists_following(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

bool is_album_name(std::string_view name) {
  return name.size() >= 6 && lower_ascii(name.substr(name.size() - 6)) == ".album";
}

std::optional<TextTarget> text_target_with(const Drive& drive, const VPath& path, const fs::path& real, bool) {
  if (is_album_name(path.name())) return std::nullopt;
  const bool inside = under(real, drive.root()) && exists_following(real);
  // Files outside the drive (linked folders, whole-Mac reading) are read by their own
  // subsystem; until it is part of the build they have no text here.
  if (!inside) return std::nullopt;
  const std::uint8_t kind = kind_of(real);
  const fs::path cached = drive.text_path(path);
  if (kind == kPlainText || kind == kUnknown) {
    // The cached copy wins over the original, even for plain text. Without one, "notes.md" is read
    // directly and "README" only if its bytes look like text.
    if (regular_following(cached)) return TextTarget{cached, true};
    if (kind == kPlainText || looks_like_text(real)) return TextTarget{real, false};
    return std::nullopt;
  }
  if (kind >= kKnownBinary) return std::nullopt;
  // A document such as "scan.pdf" has text just when its cached copy exists; the original is not
  // offered in its place.
  if (regular_following(cached)) return TextTarget{cached, true};
  return std::nullopt;
}

std::optional<TextSource> text_source(const Drive& drive, const VPath& path, const fs::path& real) {
  auto target = text_target_with(drive, path, real, false);
  if (!target) return std::nullopt;
  return target->extracted ? TextSource::Extracted : TextSource::Original;
}

std::string mime_type(const fs::path& real) {
  // The array size is written out, so a new row needs a higher number to compile.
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
  if (!extension.empty() && error::valid_utf8(extension) == extension) {
    for (const auto& [e, type] : kTypes)
      if (extension == e) return std::string(type);
  }
  // Extensions outside the table end up here: "a.yaml" gives text/plain, "a.xls" the generic type,
  // and "README" depends on its bytes.
  const std::uint8_t kind = kind_of(real);
  if (kind == kPlainText) return "text/plain";
  if (kind == kUnknown) return looks_like_text(real) ? "text/plain" : "application/octet-stream";
  return "application/octet-stream";
}

}  // namespace pemrik_core::tools
