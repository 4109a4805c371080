/*
 * Pulls the text out of an old binary PowerPoint file by walking its tree of records. The compound
 * file is opened first and yields the presentation stream; the walk then goes through its records
 * depth first and gathers trimmed texts in file order. The gathered list is finally joined into
 * one string. A byte total passed by reference through all levels limits how much is collected.
 */
#include "pemrik_core/extract/legacy_presentation.hpp"

#include "pemrik_core/extract/budget.hpp"
#include "pemrik_core/extract/compound_file.hpp"
#include "pemrik_core/extract/layout.hpp"
#include "pemrik_core/extract/little_endian.hpp"

namespace pemrik_core::extract::legacy {
namespace {

using little_endian::u16;

// Bytes from 0x80 up become two UTF-8 bytes: 0xE9 gives 0xC3 0xA9.
std::string latin1(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace

namespace {

// The walk with the running byte count of all texts collected, kept across levels.
void walk_records(std::string_view range, std::vector<std::string>& texts, unsigned depth, std::size_t& total) {
  std::size_t p = 0;
  // The size is tested first because range.size() - 8 would wrap on a shorter range.
  while (range.size() >= 8 && p <= range.size() - 8) {
    const std::uint16_t version = u16(range, p);
    const std::uint16_t type = u16(range, p + 2);
    const std::uint32_t length = static_cast<std::uint32_t>(u16(range, p + 4)) | (static_cast<std::uint32_t>(u16(range, p + 6)) << 16);
    const std::size_t body_start = p + 8;
    // A length running past the range is cut to its end, so a truncated last record still gives
    // its text and p never leaves the range.
    const std::size_t body_end = length > range.size() - body_start ? range.size() : body_start + length;
    const std::string_view body = range.substr(body_start, body_end - body_start);
    p = body_end;
    // Low four bits all set mark a container, whose body is again a run of records. One that isn't
    // entered is skipped with everything inside it.
    if ((version & 0x0F) == 0x0F) {
      if (depth < 32 && type != 0x03F8 && type != 0x0FC9) {
        walk_records(body, texts, depth + 1, total);
      }
      continue;
    }
    if (type != 0x0FA0 && type != 0x0FA8) continue;
    std::string text = type == 0x0FA0 ? compound::utf16(body) : latin1(body);
    for (char& c : text)
      if (c == '\r' || c == '\v') c = '\n';
    std::string_view trimmed = office::trim(text);
    if (!trimmed.empty()) {
      texts.emplace_back(trimmed);
      total += trimmed.size();
    }
    if (total > kMaxDocument) break;
  }
}

}  // namespace

// Texts already in the list count towards the size limit too.
void text_records(std::string_view range, std::vector<std::string>& texts, unsigned depth) {
  std::size_t total = 0;
  for (const auto& text : texts) total += text.size();
  walk_records(range, texts, depth, total);
}

Text slides(std::string_view bytes) {
  auto file = compound::Compound::open(bytes);
  if (!file) return std::unexpected(std::string("not a valid Office 97\u20132003 file"));
  if (file->find("/EncryptedSummary")) return std::unexpected(std::string("it's protected with a password"));
  auto stream = file->stream("/PowerPoint Document");
  if (!stream) return std::unexpected(std::string("not a PowerPoint presentation"));
  std::vector<std::string> texts;
  text_records(*stream, texts, 0);
  std::string out;
  const std::string* previous = nullptr;
  for (const auto& text : texts) {
    // Only neighbours are compared, so A, A, B, A gives A, B, A. The pointer stays valid because
    // texts isn't changed during the loop.
    if (previous && *previous == text) continue;
    if (!out.empty()) out += "\n\n";
    out += text;
    previous = &text;
  }
  return out;
}

}  // namespace pemrik_core::extract::legacy
