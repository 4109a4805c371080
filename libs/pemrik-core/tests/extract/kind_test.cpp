/*
 * Checks how a file gets its kind and how unnamed bytes get an extension. Kinds are compared as
 * plain integers, so the tables fix the numbers themselves as well as the rules. Names are tested
 * first, then the zero-byte check on a sample of content, then is_text, where a known name settles
 * the answer and content is read for an unknown one. The last test feeds first bytes to
 * guess_extension, using real zip archives that zip_with builds through a temporary file.
 */
#include "pemrik_core/extract/kind.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <zip.h>

namespace pemrik_core::extract {
namespace {

using namespace std::string_literals;

// Turns a kind into its number, so that a table row can state it and a failure prints it.
// Renumbering the enum breaks the tables below.
int number(FileKind kind) { return static_cast<int>(kind); }

TEST(FileKind, ClassifiesByNameOnly) {
  // The last extension decides, so a.tar.gz is judged by gz. A leading dot starts no extension
  // (.bashrc gives 21), and neither does a dot in a folder name (dir.v2/file). Dockerfile without
  // a dot gives 21, while x.dockerfile gives 19.
  const std::pair<const char*, int> cases[] = {
      {"Report.PDF", 0},     {"slides.PPSX", 2},    {"a.tar.gz", 22},   {"photo.JPEG", 17},
      {"clip.mov", 18},      {"notes.md", 19},      {"x.dockerfile", 19}, {".bashrc", 21},
      {"Dockerfile", 21},    {"Makefile", 21},      {"README", 21},     {"name.", 21},
      {"some/dir/..", 21},   {"data.xyz", 21},      {"lib.so", 22},     {"page.XHTML", 4},
      {"mail.eml", 5},       {"book.epub", 13},     {"deck.key", 14},   {"saved.webarchive", 15},
      {"dir.v2/file", 21},   {"word.docm", 1},      {"sheet.xlsb", 10}, {"x.ico", 22},
  };
  for (const auto& [name, kind] : cases) {
    EXPECT_EQ(number(classify(name)), kind) << name;
    // A listing classifies the last name alone.
    EXPECT_EQ(number(classify_name(std::filesystem::path(name).filename().native())), kind) << name;
  }
  EXPECT_EQ(number(classify("bad\xFF.\xFFtxt")), 21) << "an extension that is not UTF-8 counts as none";
  // Every extension of every list, in any letter case, and the first list naming one wins.
  const std::pair<const char*, int> names[] = {
      {"a.JPG", 17},  {"a.Svg", 19},      {"a.WEBARCHIVE", 15}, {"a.properties", 19}, {"a.propertiess", 21},
      {"a.ico", 22},  {"a.\xC3\xA9", 21}, {"a.", 21},           {".", 21},            {"", 21},
      {"...", 21},    {"a.b.Zip", 16},    {"x.MP4", 18},        {"x.woff2", 22},      {"x.ipynb", 19}};
  for (const auto& [name, kind] : names) {
    EXPECT_EQ(number(classify_name(name)), kind) << name;
    // For the empty name the joined path ends in a slash and has no last name, so 21 is expected
    // there too.
    EXPECT_EQ(number(classify(std::filesystem::path("/some/folder") / name)), name[0] ? kind : 21) << name;
  }
  // Only a whole extension matches: not its start, nor it with a byte more (a zero one too).
  for (const auto& name : {"a.m"s, "a.webarchiv"s, "a.proper"s, "a.md\0"s, "a.mp4\0\0"s, "a.jpgx"s})
    EXPECT_EQ(number(classify_name(name)), 21) << name.size();
}

TEST(FileKind, NeverGivesTwenty) {
  for (const char* name : {"a.pdf", "b.txt", "c.jpg", "d.unknown", "e", "f.exe"})
    EXPECT_NE(number(classify(name)), 20);
}

TEST(FileKind, BinaryDetection) {
  // A zero byte within the first 8192 bytes means binary: at index 8191 it counts, at index 8192
  // it doesn't. A UTF-16 byte order mark of either order lifts the rule, since such text is full
  // of zero bytes, but a UTF-8 mark doesn't.
  const std::pair<std::string, bool> cases[] = {
      {"", false},
      {"plain text", false},
      {"\0"s, true},
      {"\xFF\xFEh\0i\0"s, false},
      {"\xFE\xFF\0h\0i"s, false},
      {"\xEF\xBB\xBFhi\0"s, true},
      {std::string(8192, 'a') + '\0', false},  // the zero byte lies past the sample
      {std::string(8191, 'a') + '\0', true},
  };
  for (const auto& [bytes, binary] : cases) EXPECT_EQ(is_binary(bytes), binary) << bytes.size();
}

TEST(FileKind, TextFilesBySniffingUnknownNames) {
  // The process id keeps test processes running at the same time out of each other's folder.
  const auto folder = std::filesystem::temp_directory_path() / ("kind-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto write = [&](const char* name, const std::string& bytes) {
    // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
    // before the path is handed to is_text.
    std::ofstream(folder / name, std::ios::binary) << bytes;
    return folder / name;
  };
  // The zero byte at index 9000 lies past the sample, so the unknown name still counts as text.
  EXPECT_TRUE(is_text(write("notes.unknownext", std::string(9000, 'x') + '\0')));
  EXPECT_FALSE(is_text(write("zeros.unknownext", "ab\0cd"s)));
  EXPECT_FALSE(is_text(write("picture.png", "plain letters")));  // decided by name
  // Content made of zero bytes would be binary, but the csv name decides before any content
  // matters.
  EXPECT_TRUE(is_text(write("data.csv", "\0\0"s)));
  EXPECT_FALSE(looks_like_text(folder / "missing"));
  std::filesystem::remove_all(folder);
}

// Returns the bytes of a zip archive with the given member names, each holding the same four
// bytes. Guesses made from it can therefore rest on names alone.
std::string zip_with(const std::vector<std::string>& names) {
  const auto path = std::filesystem::temp_directory_path() / ("guess-" + std::to_string(::getpid()) + ".zip");
  // ZIP_EXCL makes zip_open fail on an existing file, so a leftover must go first.
  std::filesystem::remove(path);
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_EXCL, &error);
  for (const auto& name : names) {
    // The last argument 0 tells libzip not to free the buffer. It must stay valid until zip_close,
    // which a string literal does.
    zip_source_t* source = zip_source_buffer(archive, "<x/>", 4, 0);
    zip_file_add(archive, name.c_str(), source, 0);
  }
  // libzip writes the archive on closing, so the file can't be read back before this.
  zip_close(archive);
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  std::filesystem::remove(path);
  return bytes;
}

TEST(FileKind, GuessesExtensionsFromFirstBytes) {
  // RIFF and ftyp files are told apart by the tag that follows: RIFF with AVI gives bin, and ftyp
  // with an unlisted or absent brand gives mp4. The literals are split after \x18 because the f of
  // ftyp is a hex digit and would join the escape. The s suffix keeps zero bytes that would
  // otherwise end the string.
  const std::pair<std::string, std::string_view> cases[] = {
      {"\x89PNG\r\n\x1A\n...."s, "png"},
      {"\xFF\xD8\xFF\xE0"s, "jpg"},
      {"GIF89a..", "gif"},
      {"RIFF\0\0\0\0WAVEfmt "s, "wav"},
      {"RIFF\0\0\0\0WEBPVP8 "s, "webp"},
      {"RIFF\0\0\0\0AVI "s, "bin"},
      {"%PDF-1.7", "pdf"},
      {"{\\rtf1\\ansi", "rtf"},
      {"\0\0\0\x18" "ftypM4A \0\0\0\0"s, "m4a"},
      {"\0\0\0\x18" "ftypavif"s, "avif"},
      {"\0\0\0\x18" "ftypmif1"s, "heic"},
      {"\0\0\0\x14" "ftypqt  "s, "mov"},
      {"\0\0\0\x18" "ftypisom"s, "mp4"},
      {"\0\0\0\x18" "ftyp"s, "mp4"},
      {"ID3\x04", "mp3"},
      {"\xFF\xFB"s, "mp3"},
      {"\xFF\xF3\x90"s, "mp3"},
      {"PK\x03\x04 damaged"s, "zip"},
      {"hello", "txt"},
      {"", "txt"},
      {"\0"s, "bin"},
      {"ab\0\x91\x22"s, "bin"},
  };
  for (const auto& [bytes, extension] : cases) EXPECT_EQ(guess_extension(bytes), extension) << bytes;
  EXPECT_EQ(guess_extension(zip_with({"[Content_Types].xml", "word/document.xml"})), "docx");
  EXPECT_EQ(guess_extension(zip_with({"xl/workbook.xml"})), "xlsx");
  EXPECT_EQ(guess_extension(zip_with({"ppt/presentation.xml"})), "pptx");
  // The mimetype member holds "<x/>" here, so it is the member names that make this an epub.
  EXPECT_EQ(guess_extension(zip_with({"mimetype", "META-INF/container.xml"})), "epub");
  // Member names are matched with their letter case, so this stays a plain zip.
  EXPECT_EQ(guess_extension(zip_with({"Word/Document.xml"})), "zip");
}

}  // namespace
}  // namespace pemrik_core::extract
