/*
 * Sends a document to the reader for its kind and returns trimmed text or a message. extract_file
 * reads the head of a file and calls extract, which goes through read_document; recordings branch
 * off earlier because they are transcribed from their path. Outlook attachments and PDFs inside
 * iWork files come back into extract, so nested documents get the same cut and trimming.
 * quick_text answers what it can cheaply and returns nothing for the rest. The only mutable state
 * shared between calls here is SPEECH_WANTED.
 */
#include "pemrik_core/extract/extract.hpp"

#include "pemrik_core/extract/budget.hpp"
#include "pemrik_core/extract/email.hpp"
#include "pemrik_core/extract/encoding.hpp"
#include "pemrik_core/extract/epub.hpp"
#include "pemrik_core/extract/html.hpp"
#include "pemrik_core/extract/iwork.hpp"
#include "pemrik_core/extract/legacy_presentation.hpp"
#include "pemrik_core/extract/legacy_spreadsheet.hpp"
#include "pemrik_core/extract/legacy_word.hpp"
#include "pemrik_core/extract/opendocument.hpp"
#include "pemrik_core/extract/outlook.hpp"
#include "pemrik_core/extract/presentation.hpp"
#include "pemrik_core/extract/rtf.hpp"
#include "pemrik_core/extract/spreadsheet.hpp"
#include "pemrik_core/extract/webarchive.hpp"
#include "pemrik_core/extract/word.hpp"
#include "pemrik_core/extract/zipped.hpp"
#include "pemrik_core/files.hpp"

#include "pemrik_apple/pdf.hpp"
#include "pemrik_apple/recognition.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

namespace pemrik_core::extract {

std::atomic<bool> SPEECH_WANTED{false};

namespace {

constexpr std::size_t kPdfPages = 200;
// Twenty minutes, handed to the transcriber for one recording.
constexpr std::chrono::seconds kTranscriptLimit{1200};

std::span<const std::uint8_t> as_span(std::string_view bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// Text without Unicode white space at either end.
std::string trim(std::string text) {
  // Walks by code point, since white space such as U+3000 takes three bytes. A damaged sequence
  // gives a negative c and ends the walk, so it stays in the text.
  std::size_t start = 0;
  while (start < text.size()) {
    int32_t i = static_cast<int32_t>(start);
    UChar32 c;
    U8_NEXT(text.data(), i, static_cast<int32_t>(text.size()), c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    start = static_cast<std::size_t>(i);
  }
  std::size_t end = text.size();
  while (end > start) {
    int32_t i = static_cast<int32_t>(end);
    UChar32 c;
    U8_PREV(text.data(), 0, i, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = static_cast<std::size_t>(i);
  }
  return text.substr(start, end - start);
}

Text layer_text(const pemrik_apple::pdf::TextLayer& layer) {
  switch (layer.kind) {
    case pemrik_apple::pdf::TextLayer::Kind::Text: return layer.text;
    case pemrik_apple::pdf::TextLayer::Kind::Failed: return message("could not read the PDF: " + layer.text);
    case pemrik_apple::pdf::TextLayer::Kind::Aborted: break;
  }
  return message("could not read the PDF (damaged or unsupported)");
}

// The PDF route: the text layer, then text recognition on the pages when that gave nothing.
// Both share the document's one time limit; a text layer stopped at its time or memory limit
// leaves the document without text, its pages untried.
Text pdf_route(std::string_view bytes) {
  using Clock = std::chrono::steady_clock;
  const pemrik_apple::pdf::WorkerLimits limits;
  const auto started = Clock::now();
  const auto read = pemrik_apple::pdf::read_text(as_span(bytes), limits);
  Text layer = layer_text(read);
  if (read.kind == pemrik_apple::pdf::TextLayer::Kind::Aborted) return layer;
  // A failed layer falls through as well as a blank one, because the pages may still be recognised
  // when the layer can't be read.
  if (layer && !trim(*layer).empty()) return layer;
  const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
  // Recognition gets only the time that is left: with a limit of 60 seconds and 12 spent, it has
  // 48. Returning here keeps that remainder above zero.
  if (spent >= limits.document) return layer;
  auto pages_limits = limits;
  pages_limits.document = limits.document - spent;
  auto pages = pemrik_apple::pdf::page_text(as_span(bytes), kPdfPages, pages_limits);
  if (pages && !trim(*pages).empty()) return std::move(*pages);
  // When recognition finds nothing either, the first result stands: the layer's error or its blank
  // text.
  return layer;
}

std::string book_chapter_text(std::string_view bytes) { return html_to_text(decode_text(bytes), 400); }

// What the Outlook message reader uses of this entry for bodies and attachments.
const legacy::MessageReaders& message_readers() {
  // Built once and kept for the life of the program, since a reference is handed out. Kinds cross
  // this interface as std::uint8_t and are cast back to FileKind before extract sees them.
  static const legacy::MessageReaders readers{
      [](std::string_view name) { return static_cast<std::uint8_t>(classify(std::filesystem::path(name))); },
      [](std::string_view bytes) { return is_binary(bytes); },
      [](std::string_view bytes) { return decode_text(bytes); },
      [](std::string_view bytes, std::uint8_t kind) { return extract(bytes, static_cast<FileKind>(kind)); },
      [](std::string_view text) { return html_to_text(text, 400); }};
  return readers;
}

// Every document kind goes through this one table. The Office, OpenDocument, book, legacy
// Office, Outlook and iWork readers plug in here.
Text read_document(std::string_view bytes, FileKind kind) {
  // There is no default case, so a compiler that checks switches can point out a new kind without
  // a route.
  switch (kind) {
    case FileKind::Pdf: return pdf_route(bytes);
    case FileKind::Html: return html_to_text(decode_text(bytes), 400);
    case FileKind::Email: return email_bytes_text(bytes);
    case FileKind::Rtf: return rtf::text(bytes);
    case FileKind::WebArchive: return webarchive::text(bytes);
    case FileKind::Zip: return zipped::text(bytes);
    case FileKind::Picture: {
      auto text = pemrik_apple::mac::picture_text(as_span(bytes));
      if (!text) return message(text.error().sentence);
      return std::move(*text);
    }
    // Transcription needs a path and only bytes are at hand here; extract_file handles recordings
    // before reaching this table.
    case FileKind::Recording: return message("a recording is read from its file");
    case FileKind::Word: return office::word(bytes);
    case FileKind::PowerPoint: return office::slides(bytes);
    case FileKind::Excel: return office::sheets(bytes);
    case FileKind::LegacyWord: return legacy::word(bytes);
    case FileKind::LegacyPowerPoint: return legacy::slides(bytes);
    case FileKind::LegacyExcel: return legacy::sheets(bytes);
    case FileKind::ExcelBinary: return legacy::binary_sheets(bytes);
    case FileKind::OutlookMessage: return legacy::message(bytes, message_readers());
    case FileKind::OpenDocument: return opendoc::text(bytes);
    case FileKind::Epub: return ebook::text(bytes, book_chapter_text);
    // Going back through extract gives an embedded PDF the full route, page recognition included.
    case FileKind::IWork:
      return iwork::text(bytes, [](std::string_view pdf) { return extract(pdf, FileKind::Pdf); });
    case FileKind::PlainText:
    case FileKind::Unknown:
    case FileKind::KnownBinary: break;
  }
  return message("this is not a document");
}

std::unexpected<Message> unreadable(int number) {
  return message(std::string("could not read it: ") + std::strerror(number));
}

// At most the first kMaxDocument bytes of a file.
std::expected<std::string, Message> read_head(const std::filesystem::path& path) {
  auto bytes = files::read_start(path, kMaxDocument);
  if (!bytes) {
    // An error that is not Io has no system code to give, so it is reported as EIO.
    const auto* io = bytes.error().get_if<error::Io>();
    return unreadable(io ? io->code.value() : EIO);
  }
  return std::move(*bytes);
}

}  // namespace

Text extract(std::string_view bytes, FileKind kind) {
  // Input and output are cut separately, because a small compressed file can unpack into far more
  // text than its own size. Trimming comes last so that it also removes white space left at the
  // end by the cut.
  Text text = read_document(bytes.substr(0, kMaxDocument), kind);
  if (!text) return text;
  cut_to(*text, kMaxDocument);
  return trim(std::move(*text));
}

Text extract_file(const std::filesystem::path& path, FileKind kind) {
  if (kind == FileKind::Recording) {
    // This only records the wish; transcription is tried either way.
    if (!pemrik_apple::speech_allowed()) SPEECH_WANTED.store(true);
    const auto transcript = pemrik_apple::mac::transcript(path, kTranscriptLimit);
    switch (transcript.kind) {
      case pemrik_apple::Transcript::Kind::Text: return trim(transcript.text);
      case pemrik_apple::Transcript::Kind::Message: return message(transcript.text);
      // Counts as a recording without words, not as a failure.
      case pemrik_apple::Transcript::Kind::NotPossible: return std::string();
    }
    return std::string();
  }
  auto bytes = read_head(path);
  if (!bytes) return std::unexpected(bytes.error());
  return extract(*bytes, kind);
}

std::optional<Text> quick_text(const std::filesystem::path& path, FileKind kind) {
  switch (kind) {
    case FileKind::OutlookMessage:
    case FileKind::IWork:
    case FileKind::Zip:
    case FileKind::Picture:
    case FileKind::Recording: return std::nullopt;
    case FileKind::Pdf: {
      auto bytes = read_head(path);
      // An unreadable file is a final answer, so its message is returned instead of leaving the
      // file to extract_file.
      if (!bytes) return Text(std::unexpected(bytes.error()));
      auto layer = pdf_text(*bytes);
      // A failed or blank layer gives nothing, which leaves extract_file to try recognition on the
      // pages.
      if (!layer) return std::nullopt;
      std::string text = trim(std::move(*layer));
      if (text.empty()) return std::nullopt;
      cut_to(text, kMaxDocument);
      return Text(std::move(text));
    }
    default: return extract_file(path, kind);
  }
}

// Unlike pdf_route, this tries no recognition and leaves trimming and cutting to the caller.
Text pdf_text(std::string_view bytes) { return layer_text(pemrik_apple::pdf::read_text(as_span(bytes))); }

}  // namespace pemrik_core::extract
