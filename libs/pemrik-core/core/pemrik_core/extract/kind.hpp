// What kind of file a drive file is, told from its name or its first bytes, and whether its
// bytes are text at all. The drive tools, imports, linked folders and syncs branch on these
// kinds by number, so the numbers below never change.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace pemrik_core::extract {

enum class FileKind : std::uint8_t {
  Pdf = 0,
  Word = 1,
  PowerPoint = 2,
  Excel = 3,
  Html = 4,
  Email = 5,
  Rtf = 6,
  LegacyWord = 7,
  LegacyPowerPoint = 8,
  LegacyExcel = 9,
  ExcelBinary = 10,
  OutlookMessage = 11,
  OpenDocument = 12,
  Epub = 13,
  IWork = 14,
  WebArchive = 15,
  Zip = 16,
  Picture = 17,
  Recording = 18,
  PlainText = 19,
  // 20 is never given.
  Unknown = 21,
  KnownBinary = 22,
};

// Whether a kind is one of the document kinds that extraction reads. Kind numbers are kept in
// stored files, so a new document kind takes a new number and its place in this list.
constexpr bool is_document(FileKind kind) {
  switch (kind) {
    case FileKind::Pdf:
    case FileKind::Word:
    case FileKind::PowerPoint:
    case FileKind::Excel:
    case FileKind::Html:
    case FileKind::Email:
    case FileKind::Rtf:
    case FileKind::LegacyWord:
    case FileKind::LegacyPowerPoint:
    case FileKind::LegacyExcel:
    case FileKind::ExcelBinary:
    case FileKind::OutlookMessage:
    case FileKind::OpenDocument:
    case FileKind::Epub:
    case FileKind::IWork:
    case FileKind::WebArchive:
    case FileKind::Zip:
    case FileKind::Picture:
    case FileKind::Recording: return true;
    case FileKind::PlainText:
    case FileKind::Unknown:
    case FileKind::KnownBinary: return false;
  }
  return false;
}

// A path's kind by its name alone; never touches the file.
FileKind classify(const std::filesystem::path& path);
// The same for a file's last name, as a listing has it.
FileKind classify_name(std::string_view name);

// Plain text by name, or an unknown extension whose first bytes look like text.
bool is_text(const std::filesystem::path& path);
// The same for a file already open: the name by `path`, the first bytes read from `fd` at its
// start (where it stands is left as it was).
bool is_text(const std::filesystem::path& path, int fd);

// Whether the first 8192 bytes of the file are not binary; false when it can't be read.
bool looks_like_text(const std::filesystem::path& path);

// Whether bytes are binary: a zero byte among the first 8192, unless the whole input begins
// with a UTF-16 byte-order mark.
bool is_binary(std::string_view bytes);

// A lower-case extension without the dot for bytes that came without a usable name, such as
// a saved mail attachment: "png", "pdf", "docx", ... or "bin" and "txt" when nothing matches.
std::string_view guess_extension(std::string_view bytes);

}  // namespace pemrik_core::extract
