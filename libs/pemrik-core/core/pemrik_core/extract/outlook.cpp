/*
 * Renders an Outlook message, a compound file whose properties are separate streams, as header
 * lines, a body and its attachments. message() fetches strings through property(), which picks the
 * stream by id and encoding, and takes the date from the fixed-size entries of the properties
 * stream through date_of and filetime_text. Attachments are classified by file name, and decoding,
 * HTML and other document kinds are left to the callbacks in MessageReaders.
 */
#include "pemrik_core/extract/outlook.hpp"

#include "pemrik_core/calendar.hpp"
#include "pemrik_core/extract/budget.hpp"
#include "pemrik_core/extract/layout.hpp"
#include "pemrik_core/extract/little_endian.hpp"

#include <fmt/format.h>

namespace pemrik_core::extract::legacy {
namespace {

using little_endian::u32;

// These must equal the kinds that readers.classify returns, since message() compares them
// directly.
constexpr std::uint8_t kOutlookMessage = 11;
constexpr std::uint8_t kPlainText = 19;
constexpr std::uint8_t kUnknown = 21;
constexpr std::uint8_t kKnownBinary = 22;

// Skips the 32-byte header, then steps through 16-byte entries with the tag at offset 0 and the
// value at 8. The first tag is looked for in all entries before the second is tried.
std::optional<std::string> date_of(std::string_view properties) {
  if (properties.size() < 32) return std::nullopt;
  for (std::uint32_t tag : {0x00390040u, 0x0E060040u}) {
    for (std::size_t at = 32; at + 16 <= properties.size(); at += 16) {
      if (u32(properties, at) != tag) continue;
      std::uint64_t ticks = static_cast<std::uint64_t>(u32(properties, at + 8)) |
                            (static_cast<std::uint64_t>(u32(properties, at + 12)) << 32);
      if (auto text = filetime_text(ticks)) return text;
      // The tag was found but its time can't be shown, so the next tag gets its turn.
      break;
    }
  }
  return std::nullopt;
}

bool blank(std::string_view text) { return office::trim(text).empty(); }

}  // namespace

std::optional<std::string> filetime_text(std::uint64_t ticks) {
  // FILETIME counts 100-nanosecond ticks from 1601; the subtraction moves the origin to 1970.
  const std::int64_t seconds = static_cast<std::int64_t>(ticks / 10'000'000) - 11'644'473'600LL;
  std::int64_t days = seconds / 86400;
  std::int64_t rest = seconds % 86400;
  // Division rounds toward zero, so times before 1970 need a correction: -1 second gives day 0 and
  // rest -1, which become day -1 and 86399, or 23:59:59.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  std::string date = calendar::civil_date(days);
  if (date.size() != 10) return std::nullopt;  // years beyond four digits cannot be shown
  return fmt::format("{}T{:02}:{:02}:{:02}+00:00", date, rest / 3600, (rest / 60) % 60, rest % 60);
}

// The UTF-16 stream (001F) is preferred, and decode is used for the 8-bit one (001E) alone. Id
// "0037" of the message itself is read from "/__substg1.0_0037001F". Trailing NULs are removed;
// with neither stream the result is empty.
std::optional<std::string> property(const compound::Compound& file, std::string_view storage, std::string_view id,
                                    const std::function<std::string(std::string_view)>& decode) {
  std::string prefix = storage.empty() ? std::string() : fmt::format("/{}", storage);
  std::optional<std::string> value;
  if (auto unicode = file.stream(fmt::format("{}/__substg1.0_{}001F", prefix, id))) {
    value = compound::utf16(*unicode);
  } else if (auto eight_bit = file.stream(fmt::format("{}/__substg1.0_{}001E", prefix, id))) {
    value = decode(*eight_bit);
  }
  if (value)
    while (!value->empty() && value->back() == '\0') value->pop_back();
  return value;
}

Text message(std::string_view bytes, const MessageReaders& readers) {
  auto file = compound::Compound::open(bytes);
  if (!file) return std::unexpected(std::string("not a valid Office 97\u20132003 file"));
  // Other Office files are compound files too; this stream tells a message from them.
  if (!file->find("/__properties_version1.0")) return std::unexpected(std::string("not an Outlook message"));
  auto own = [&](std::string_view id) -> std::optional<std::string> {
    auto value = property(*file, "", id, readers.decode_text);
    // Blank values count as missing, which lets the fallbacks for the address and the body take
    // over.
    if (value && blank(*value)) return std::nullopt;
    return value;
  };
  auto subject = own("0037");
  auto name = own("0C1A");
  auto address = own("5D01");
  if (!address) address = own("0C1F");
  auto to = own("0E04");
  auto cc = own("0E03");
  auto body = own("1000");
  auto html = file->stream("/__substg1.0_10130102");
  auto properties = file->stream("/__properties_version1.0");
  auto date = properties ? date_of(*properties) : std::nullopt;

  std::string from;
  // Equal name and address are printed once.
  if (name && address) from = *name == *address ? *name : fmt::format("{} <{}>", *name, *address);
  else if (name) from = *name;
  else if (address) from = *address;

  std::string out = fmt::format("From: {}\nTo: {}\n", from, to.value_or(""));
  if (cc) out += fmt::format("Cc: {}\n", *cc);
  if (date) out += fmt::format("Date: {}\n", *date);
  out += fmt::format("Subject: {}\n\n", subject.value_or(""));
  if (body) out += *body;
  else if (html) out += readers.html_to_text(readers.decode_text(*html));

  for (const auto& storage : file->top_storages()) {
    if (storage.size() < 20 || !storage.starts_with("__attach_version1.0_")) continue;
    auto file_name = property(*file, storage, "3707", readers.decode_text);
    if (!file_name) file_name = property(*file, storage, "3704", readers.decode_text);
    // An attachment without a name is left out entirely, content included.
    if (!file_name) continue;
    std::string shown = office::one_line(*file_name);
    out += fmt::format("\n\n[attachment: {}]", shown);
    const std::uint8_t kind = readers.classify(shown);
    std::string content;
    // An attached message is listed by name but not opened, so this function does not descend into
    // messages within messages.
    if (kind != kOutlookMessage && kind != kKnownBinary) {
      if (auto data = file->stream(fmt::format("/{}/__substg1.0_37010102", storage))) {
        if (kind == kPlainText || kind == kUnknown) {
          if (!readers.is_binary(*data)) content = readers.decode_text(*data);
        } else if (auto text = readers.extract(*data, kind)) {
          content = std::move(*text);
        }
      }
    }
    std::string_view trimmed = office::trim(content);
    if (!trimmed.empty()) {
      out += '\n';
      out += trimmed;
    }
    if (out.size() >= kMaxDocument) break;
  }
  return out;
}

}  // namespace pemrik_core::extract::legacy
