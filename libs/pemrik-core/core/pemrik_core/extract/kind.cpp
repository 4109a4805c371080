/*
 * Tells what a file is, by its name or by its bytes. classify_name looks the lower-cased extension
 * up in a hash table built once from three lists; is_text relies on that answer and reads the
 * start of the file only when the extension is unknown. guess_extension ignores names: it tests
 * leading signatures, opens zips and compound files to see which members they have, and falls back
 * to "txt" or "bin" through is_binary.
 */
#include "pemrik_core/extract/kind.hpp"

#include "pemrik_core/extract/compound_file.hpp"
#include "pemrik_core/extract/encoding.hpp"
#include "pemrik_core/unicode.hpp"

#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace pemrik_core::extract {
namespace {

struct Named {
  std::string_view extension;
  FileKind kind;
};
// Extensions must be in lower case in all three lists, since a name is lowered before the lookup
// and compared byte for byte.
constexpr Named kDocuments[] = {
    {"pdf", FileKind::Pdf},
    {"docx", FileKind::Word}, {"docm", FileKind::Word}, {"dotx", FileKind::Word}, {"dotm", FileKind::Word},
    {"pptx", FileKind::PowerPoint}, {"pptm", FileKind::PowerPoint}, {"ppsx", FileKind::PowerPoint},
    {"ppsm", FileKind::PowerPoint}, {"potx", FileKind::PowerPoint}, {"potm", FileKind::PowerPoint},
    {"xlsx", FileKind::Excel}, {"xlsm", FileKind::Excel}, {"xltx", FileKind::Excel}, {"xltm", FileKind::Excel},
    {"htm", FileKind::Html}, {"html", FileKind::Html}, {"xhtml", FileKind::Html},
    {"eml", FileKind::Email},
    {"rtf", FileKind::Rtf},
    {"doc", FileKind::LegacyWord},
    {"ppt", FileKind::LegacyPowerPoint}, {"pps", FileKind::LegacyPowerPoint},
    {"xls", FileKind::LegacyExcel}, {"xlt", FileKind::LegacyExcel},
    {"xlsb", FileKind::ExcelBinary},
    {"msg", FileKind::OutlookMessage},
    {"odt", FileKind::OpenDocument}, {"ott", FileKind::OpenDocument}, {"ods", FileKind::OpenDocument},
    {"ots", FileKind::OpenDocument}, {"odp", FileKind::OpenDocument}, {"otp", FileKind::OpenDocument},
    {"epub", FileKind::Epub},
    {"pages", FileKind::IWork}, {"numbers", FileKind::IWork}, {"key", FileKind::IWork},
    {"webarchive", FileKind::WebArchive},
    {"zip", FileKind::Zip},
    {"jpg", FileKind::Picture}, {"jpeg", FileKind::Picture}, {"png", FileKind::Picture},
    {"gif", FileKind::Picture}, {"tif", FileKind::Picture}, {"tiff", FileKind::Picture},
    {"bmp", FileKind::Picture}, {"heic", FileKind::Picture}, {"heif", FileKind::Picture},
    {"avif", FileKind::Picture}, {"webp", FileKind::Picture},
    {"mp3", FileKind::Recording}, {"m4a", FileKind::Recording}, {"wav", FileKind::Recording},
    {"aif", FileKind::Recording}, {"aiff", FileKind::Recording}, {"aac", FileKind::Recording},
    {"caf", FileKind::Recording}, {"mp4", FileKind::Recording}, {"m4v", FileKind::Recording},
    {"mov", FileKind::Recording},
};

constexpr std::string_view kTextExtensions[] = {
    "txt", "md", "markdown", "csv", "tsv", "json", "jsonl", "ndjson", "yaml", "yml", "toml", "xml",
    "log", "ini", "cfg", "conf", "env", "tex", "srt", "vtt", "ics", "vcf", "org", "rst", "adoc",
    "rs", "ts", "tsx", "js", "jsx", "mjs", "cjs", "py", "rb", "go", "java", "kt", "swift", "c", "h",
    "cc", "cpp", "hpp", "cs", "php", "sh", "zsh", "bash", "ps1", "sql", "css", "scss", "less", "vue",
    "svelte", "graphql", "proto", "lua", "r", "dart", "scala", "ex", "exs", "erl", "hs", "ml", "clj",
    "pl", "gradle", "properties", "dockerfile", "makefile", "svg", "ipynb"};

// Names listed here are answered as not text without opening the file. Several, such as jpg and
// mp3, are also in kDocuments and get their kind from there; others, such as gz, become
// KnownBinary.
constexpr std::string_view kBinaryExtensions[] = {
    "jpg", "jpeg", "png", "gif", "heic", "heif", "avif", "webp", "bmp", "tif", "tiff", "ico", "icns",
    "raw", "cr2", "nef", "dng", "psd", "ai", "sketch", "fig", "mov", "mp4", "m4v", "avi", "mkv",
    "webm", "mpg", "mpeg", "mp3", "m4a", "aac", "wav", "flac", "ogg", "opus", "aiff", "gz", "tgz",
    "bz2", "xz", "7z", "rar", "dmg", "iso", "pkg", "exe", "dll", "so", "dylib", "o", "a", "class",
    "jar", "pyc", "wasm", "sqlite", "db", "woff", "woff2", "ttf", "otf"};

// Bytes looked at to tell text from binary. The readers below fetch this much and is_binary
// examines no more, so a zero byte further on goes unnoticed.
constexpr std::size_t kSniff = 8192;

// Computed at compile time, so a longer extension added to a list raises the limit in
// classify_name by itself, until the assertion below stops the build at more than 16 bytes.
constexpr std::size_t longest_listed() {
  std::size_t out = 0;
  for (const auto& entry : kDocuments) out = std::max(out, entry.extension.size());
  for (auto extension : kTextExtensions) out = std::max(out, extension.size());
  for (auto extension : kBinaryExtensions) out = std::max(out, extension.size());
  return out;
}
constexpr std::size_t kLongest = longest_listed();
static_assert(kLongest <= 16, "an extension is looked up as two 8-byte numbers");

// An extension of up to 16 bytes as two numbers, its bytes in order and zeros after them.
struct Packed {
  // A size of 0 marks an empty slot in the table, so an empty extension must never be stored or
  // looked up.
  std::uint64_t low = 0, high = 0;
  std::uint8_t size = 0;
};
// The extension must have at most 16 bytes, as the copy does not check. The assertion on kLongest
// covers the listed ones and classify_name turns longer ones away.
Packed packed(std::string_view extension) {
  char bytes[16] = {};
  std::memcpy(bytes, extension.data(), extension.size());
  Packed out;
  std::memcpy(&out.low, bytes, 8);
  std::memcpy(&out.high, bytes + 8, 8);
  out.size = static_cast<std::uint8_t>(extension.size());
  return out;
}

// Every extension with a kind; where an extension is in more than one list, the first list
// that names it (documents, text, known binary) decides.
struct KnownExtensions {
  // The lists are appended in order of precedence and the sort is stable, so among equal
  // extensions the earliest stays in front and unique keeps it: jpg comes in as Picture and as
  // KnownBinary, and Picture remains. Each survivor then takes the first free slot from its hash
  // onward, wrapping at the end.
  KnownExtensions() {
    std::vector<Named> sorted;
    for (const auto& entry : kDocuments) sorted.push_back(entry);
    for (auto extension : kTextExtensions) sorted.push_back({extension, FileKind::PlainText});
    for (auto extension : kBinaryExtensions) sorted.push_back({extension, FileKind::KnownBinary});
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Named& a, const Named& b) { return a.extension < b.extension; });
    sorted.erase(std::unique(sorted.begin(), sorted.end(),
                             [](const Named& a, const Named& b) { return a.extension == b.extension; }),
                 sorted.end());
    for (const auto& entry : sorted) {
      const Packed key = packed(entry.extension);
      std::size_t at = slot_of(key);
      while (slots[at].key.size != 0) at = (at + 1) % kSlots;
      slots[at] = {key, entry.kind};
    }
  }

  // The kind of a lower-cased extension of at most `kLongest` bytes. A listing asks for the
  // kind of every file it shows: this costs one hash of two numbers, not one of the bytes.
  FileKind find(std::string_view extension) const {
    const Packed key = packed(extension);
    // Follows the same path as the insertion. An empty slot proves the extension absent, because
    // insertion would have used it; the table is never full, so the loop ends.
    for (std::size_t at = slot_of(key);; at = (at + 1) % kSlots) {
      const Slot& slot = slots[at];
      if (slot.key.size == 0) return FileKind::Unknown;
      // The size is compared too, because padding hides trailing zero bytes: "pdf" and "pdf"
      // followed by a zero byte have the same two numbers but sizes 3 and 4.
      if (slot.key.low == key.low && slot.key.high == key.high && slot.key.size == key.size) return slot.kind;
    }
  }

private:
  // Open addressing in a table at most half full, so a search ends at an empty slot soon.
  static constexpr std::size_t kSlots = 512;
  // Counts duplicates between the lists as well, so the real load is lower still.
  static_assert(std::size(kDocuments) + std::size(kTextExtensions) + std::size(kBinaryExtensions) <= kSlots / 2);
  struct Slot {
    Packed key;
    FileKind kind = FileKind::Unknown;
  };
  static std::size_t slot_of(const Packed& key) {
    const std::uint64_t mixed =
        (key.low * 0x9E3779B97F4A7C15ull) ^ (key.high * 0xC2B2AE3D27D4EB4Full) ^ (key.size * 0x165667B19E3779F9ull);
    // The shift is tied to kSlots: 64 - 55 = 9 bits cover exactly 512 slots, so one cannot change
    // without the other.
    return static_cast<std::size_t>(mixed >> 55);  // the top 9 bits: 0..511
  }
  std::array<Slot, kSlots> slots{};
};

const KnownExtensions& known_extensions() {
  // Built on the first call, which the language makes safe across threads, and only read
  // afterwards.
  static const KnownExtensions known;
  return known;
}

bool starts(std::string_view bytes, std::string_view prefix) { return bytes.starts_with(prefix); }

// Which Office or book package a zip is, by the names of its members.
std::string_view zip_package(std::string_view bytes) {
  zip_error_t error;
  zip_error_init(&error);
  // The 0 leaves the buffer with the caller: libzip reads `bytes` in place, so they must stay
  // alive until the archive is discarded.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (!source) return "zip";
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  zip_error_fini(&error);
  if (!archive) {
    // A failed open leaves the source with the caller; after a successful one the archive owns it
    // and zip_discard releases both.
    zip_source_free(source);
    return "zip";
  }
  std::string_view answer = "zip";
  constexpr std::pair<const char*, std::string_view> kPackages[] = {
      {"word/document.xml", "docx"},
      {"xl/workbook.xml", "xlsx"},
      {"ppt/presentation.xml", "pptx"},
      {"META-INF/container.xml", "epub"}};
  // The first member found decides, so a zip with several of them gets the earliest answer in the
  // table; one with none stays "zip".
  for (const auto& [member, extension] : kPackages) {
    if (zip_name_locate(archive, member, ZIP_FL_ENC_RAW) >= 0) {
      answer = extension;
      break;
    }
  }
  zip_discard(archive);
  return answer;
}

// The compound-file (OLE2) answer, told by the names of its streams.
std::string_view compound_kind(std::string_view bytes) {
  auto file = compound::Compound::open(bytes);
  if (!file) return is_binary(bytes) ? "bin" : "txt";
  if (file->find("/WordDocument")) return "doc";
  if (file->find("/Workbook") || file->find("/Book")) return "xls";
  if (file->find("/PowerPoint Document")) return "ppt";
  if (file->find("/__properties_version1.0")) return "msg";
  return "bin";
}

}  // namespace

FileKind classify(const std::filesystem::path& path) { return classify_name(path.filename().native()); }

// Only the part after the last dot counts: "a.tar.gz" is looked up as gz. Names without a dot,
// with their only dot in front such as ".env", or ending in a dot are Unknown, which makes is_text
// look at the contents.
FileKind classify_name(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return FileKind::Unknown;
  const std::string_view extension = name.substr(dot + 1);
  // Every known extension is short ASCII: a longer one, or one with other bytes (valid
  // UTF-8 or not), has no kind.
  const auto& known = known_extensions();
  if (extension.empty() || extension.size() > kLongest) return FileKind::Unknown;
  char lowered[32];
  for (std::size_t i = 0; i < extension.size(); ++i) lowered[i] = unicode::ascii_lower(extension[i]);
  const std::string_view wanted(lowered, extension.size());
  return known.find(wanted);
}

bool is_text(const std::filesystem::path& path) {
  switch (classify(path)) {
    case FileKind::PlainText: return true;
    case FileKind::Unknown: return looks_like_text(path);
    default: return false;
  }
}

// The same decision for a file that is already open; `path` serves only for its extension.
bool is_text(const std::filesystem::path& path, int fd) {
  switch (classify(path)) {
    case FileKind::PlainText: return true;
    case FileKind::Unknown: break;
    default: return false;
  }
  std::array<char, kSniff> buffer;
  std::size_t got = 0;
  while (got < buffer.size()) {
    // pread takes its own offset, so the descriptor's position stays where the caller left it. The
    // loop goes on after short reads and interrupted calls, until the buffer is full or the file
    // ends.
    const ssize_t n = ::pread(fd, buffer.data() + got, buffer.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return !is_binary(std::string_view(buffer.data(), got));
}

bool looks_like_text(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::array<char, kSniff> buffer;
  file.read(buffer.data(), buffer.size());
  // A file shorter than the buffer sets the fail bit at its end, which is no error here, so only
  // bad() is tested and gcount() gives the real length.
  if (file.bad()) return false;
  return !is_binary(std::string_view(buffer.data(), static_cast<std::size_t>(file.gcount())));
}

// A zero byte in the sample means binary, unless the bytes start with a UTF-16 byte order mark,
// since UTF-16 writes "A" as 0x41 and 0x00. An empty file has no zero byte and so counts as text.
bool is_binary(std::string_view bytes) {
  const auto sample = bytes.substr(0, kSniff);
  if (std::memchr(sample.data(), 0, sample.size()) == nullptr) return false;
  return !(starts(bytes, "\xFF\xFE") || starts(bytes, "\xFE\xFF"));
}

// Tests run from the fixed signatures to the costlier look inside containers. The answers are
// string literals, so the view stays valid after `bytes` is gone.
std::string_view guess_extension(std::string_view bytes) {
  const std::size_t n = bytes.size();
  if (n >= 8 && starts(bytes, std::string_view("\x89PNG\r\n\x1A\n", 8))) return "png";
  if (n >= 3 && starts(bytes, "\xFF\xD8\xFF")) return "jpg";
  if (n >= 6 && (starts(bytes, "GIF87a") || starts(bytes, "GIF89a"))) return "gif";
  // RIFF is a shared container whose form name stands in bytes 8 to 11. Forms other than these two
  // fall through to the tests below.
  if (n >= 12 && starts(bytes, "RIFF")) {
    const auto form = bytes.substr(8, 4);
    if (form == "WAVE") return "wav";
    if (form == "WEBP") return "webp";
  }
  if (n >= 4 && starts(bytes, "%PDF")) return "pdf";
  if (n >= 5 && starts(bytes, "{\\rtf")) return "rtf";
  // Files of this family carry "ftyp" after a 4-byte box size, then the brand. A missing or
  // unlisted brand is answered as mp4.
  if (n >= 8 && bytes.substr(4, 4) == "ftyp") {
    if (n < 12) return "mp4";
    const auto brand = bytes.substr(8, 4);
    if (brand == "M4A ") return "m4a";
    if (brand == "avif") return "avif";
    if (brand == "heic" || brand == "heix" || brand == "hevc" || brand == "mif1" || brand == "msf1") return "heic";
    if (brand == "qt  ") return "mov";
    return "mp4";
  }
  if (n >= 3 && starts(bytes, "ID3")) return "mp3";
  if (n >= 2 && (starts(bytes, "\xFF\xFB") || starts(bytes, "\xFF\xF3"))) return "mp3";
  if (n >= 4 && starts(bytes, std::string_view("PK\x03\x04", 4))) return zip_package(bytes);
  return compound_kind(bytes);
}

}  // namespace pemrik_core::extract
