/*
 * Turns one mail message into a Markdown document with front matter, and derives the keys by which
 * messages are told apart. `place_of` works out date, subject and display name first, because the
 * front matter is built from them; the parsed message gives the addresses and the body, while the
 * Gmail headers are looked up in the raw bytes. `view_email` runs the whole path for one message,
 * and `Document` keeps the extracted parts so that they can be rendered with different attachment
 * lists. The fingerprint works from front-matter fields alone, so it can also be taken from a
 * message.md already in the drive.
 */
#include "pemrik_core/filing/email_view.hpp"

#include "pemrik_core/activity.hpp"
#include "pemrik_core/calendar.hpp"
#include "pemrik_core/files.hpp"
#include "pemrik_core/frontmatter.hpp"
#include "pemrik_core/hash.hpp"
#include "pemrik_core/naming.hpp"
#include "pemrik_core/unicode.hpp"
#include "pemrik_core/vpath.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace pemrik_core::filing::email {
namespace {

using extract::Address;
using nlohmann::json;
using unicode::ascii_iequal;

bool is_mbox_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Only ASCII white space is removed, the vertical tab included, which `is_mbox_space` leaves out.
std::string_view trim_end(std::string_view text) {
  while (!text.empty() && (is_mbox_space(text.back()) || text.back() == '\v')) text.remove_suffix(1);
  return text;
}

// The first and last bytes of the header block of a raw message.
std::string_view header_block(std::string_view raw) {
  // Both kinds of blank line are looked for, the second within what the first cut left, so
  // whichever comes earlier ends the block. With neither, the whole message counts as headers.
  if (const auto end = raw.find("\r\n\r\n"); end != std::string_view::npos) raw = raw.substr(0, end);
  if (const auto end = raw.find("\n\n"); end != std::string_view::npos) raw = raw.substr(0, end);
  return raw;
}

std::optional<Address> first_from(GMimeMessage* message) {
  auto from = extract::header_addresses(message, "From");
  if (from.empty()) return std::nullopt;
  return from.front();
}

std::string subject_of(GMimeMessage* message) {
  // A subject of only white space is treated like a missing one.
  const auto subject = std::string(unicode::trim(extract::header_text(message, "Subject").value_or("")));
  return subject.empty() ? "(no subject)" : subject;
}

json address_list(GMimeMessage* message, std::string_view header) {
  // Starts as an array, so a header without addresses is written as an empty list and not as null.
  json out = json::array();
  for (const auto& address : extract::header_addresses(message, header)) out.push_back(extract::format_address(address));
  return out;
}

json labels_of(std::string_view raw) {
  json out = json::array();
  const auto value = first_header(raw, "X-Gmail-Labels");
  if (!value) return out;
  std::string_view rest = *value;
  for (;;) {
    const auto comma = rest.find(',');
    // Without a further comma the cut takes all that is left, so the last label is added before
    // the loop ends. "Inbox, ,Work" gives "Inbox" and "Work".
    const auto piece = unicode::trim(rest.substr(0, comma));
    if (!piece.empty()) out.push_back(std::string(piece));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return out;
}

// The nine front-matter entries of a message, in their order.
frontmatter::Pairs message_headers(GMimeMessage* message, std::string_view raw, const Place& place,
                                   const std::vector<std::string>& attachments) {
  const auto from = first_from(message);
  frontmatter::Pairs pairs;
  pairs.emplace_back("from", from ? extract::format_address(*from) : std::string());
  pairs.emplace_back("to", address_list(message, "To"));
  pairs.emplace_back("cc", address_list(message, "Cc"));
  // A date that names no real calendar day, such as 30 February, leaves `place.day` unset and is
  // written as an empty string, like a missing date.
  pairs.emplace_back("date", place.date && place.day ? place.date->rfc3339() : std::string());
  pairs.emplace_back("subject", place.subject);
  pairs.emplace_back("labels", labels_of(raw));
  pairs.emplace_back("attachments", json(attachments));
  pairs.emplace_back("message_id", extract::message_id(message).value_or(""));
  pairs.emplace_back("thread_id", first_header(raw, "X-GM-THRID").value_or(""));
  return pairs;
}

// The body's own trailing white space is replaced by one line break, so blank lines at the end of
// a message don't change the document.
std::string message_text(const frontmatter::Pairs& pairs, std::string_view body) {
  std::string out = frontmatter::render(pairs);
  out += '\n';
  out += trim_end(body);
  out += '\n';
  return out;
}

}  // namespace

// The brackets and the "hash:" prefix keep the two kinds of key apart. Without a message id the
// key covers all raw bytes, so copies that differ anywhere normally count as different messages.
std::string message_key(GMimeMessage* message, std::string_view raw) {
  if (auto id = extract::message_id(message)) return "<" + *id + ">";
  return "hash:" + hash::fnv1a_hex(raw);
}

Place place_of(GMimeMessage* message) {
  Place place;
  place.date = extract::header_date(message);
  if (place.date) {
    const std::chrono::year_month_day day{std::chrono::year(place.date->year), std::chrono::month(place.date->month),
                                          std::chrono::day(place.date->day)};
    // `ok` rejects a day that the month doesn't have; `date` stays set even then, so callers have
    // to look at `day` as well.
    if (day.ok()) place.day = day;
  }
  place.subject = subject_of(message);
  std::string sender = "Unknown sender";
  // Prefers the display name, then the address, then the fixed text.
  if (const auto from = first_from(message)) sender = from->name ? *from->name : from->address.value_or(sender);
  // A message with neither subject nor sender is named "(no subject) – Unknown sender"; a known
  // day is put in front of the name.
  place.name = place.subject + " \u2013 " + sender;
  if (place.day) place.name = calendar::date_parts(*place.day)[2] + " " + place.name;
  return place;
}

// Extracts everything anew on each call; to render one message with several attachment lists, keep
// a `Document` instead.
std::string message_document(GMimeMessage* message, std::string_view raw, const Place& place,
                             const std::vector<std::string>& attachments) {
  return Document(message, raw, place).text(attachments);
}

// Headers and body are taken out here, with an empty attachment list, and `text` works from these
// two members without going back to the message.
Document::Document(GMimeMessage* message, std::string_view raw, const Place& place)
    : pairs_(message_headers(message, raw, place, {})), body_(extract::message_body(message)) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

std::string Document::text(const std::vector<std::string>& attachments) const {
  // The stored pairs already hold an empty attachment list, so they need no copy.
  if (attachments.empty()) return message_text(pairs_, body_);
  // Changes a copy, so the same document can be rendered again with another list.
  auto pairs = pairs_;
  for (auto& [key, value] : pairs)
    if (key == "attachments") value = json(attachments);
  return message_text(pairs, body_);
}

std::optional<std::string> first_header(std::string_view raw, std::string_view name) {
  // Converted before it is split, since the values end up in JSON strings, which have to be UTF-8.
  const std::string block = unicode::valid_utf8(header_block(raw));
  const auto lines = unicode::split_lines(block);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || !ascii_iequal(unicode::ascii_trim(line.substr(0, colon)), name)) continue;
    std::string value(unicode::ascii_trim(line.substr(colon + 1)));
    // Joins a header folded over several lines: "Inbox," followed by a line " Work" gives "Inbox,
    // Work". The first line that is empty or doesn't start with a space or tab ends the value.
    for (std::size_t k = i + 1; k < lines.size(); ++k) {
      const std::string_view next = lines[k];
      if (next.empty() || (next.front() != ' ' && next.front() != '\t')) break;
      // A continuation of only white space adds nothing, so the value stays trimmed.
      const std::string_view more = unicode::ascii_trim(next);
      if (more.empty()) continue;
      if (!value.empty()) value += ' ';
      value += more;
    }
    // The first match decides, even with an empty value; that gives an empty string, while a
    // missing header gives nothing.
    return value;
  }
  return std::nullopt;
}

// Fails only when the bytes don't parse as a message; missing headers are filled with empty values
// or the fixed texts.
Result<EmailView> view_email(std::string_view raw) {
  Parsed parsed(raw);
  if (!parsed.get()) return fail(error::Import{std::string(kUnreadable)});
  GMimeMessage* message = parsed.get();
  const Place place = place_of(message);
  std::vector<std::string> named;
  for (const auto& part : extract::attachments(message))
    if (!part.name.empty()) named.push_back(naming::sanitize(part.name, 150));
  const auto pairs = message_headers(message, raw, place, named);
  EmailView view;
  view.key = message_key(message, raw);
  view.name = naming::sanitize(place.name, 120);
  view.text = message_text(pairs, extract::message_body(message));
  // Filled from the same pairs that were rendered, so the fields agree with the text.
  for (const auto& [key, value] : pairs) view.fields[key] = value;
  view.day = place.day;
  return view;
}

// Made of the minute of the date, the sender and the subject. A date is required; a missing sender
// or subject counts as empty text.
std::optional<std::string> fingerprint(const std::map<std::string, json>& fields) {
  const auto text = [&](const char* key) -> std::string {
    const auto it = fields.find(key);
    return it != fields.end() && it->second.is_string() ? it->second.get<std::string>() : std::string();
  };
  const auto date = fields.find("date");
  if (date == fields.end() || !date->second.is_string()) return std::nullopt;
  const auto nanos = activity::parse_rfc3339(date->second.get_ref<const std::string&>());
  if (!nanos) return std::nullopt;
  __int128 seconds = *nanos / 1'000'000'000;
  // Division drops the fraction toward zero, so times before 1970 need one step down: half a
  // second before it gives 0, corrected to -1.
  if (*nanos < 0 && *nanos % 1'000'000'000 != 0) --seconds;
  // The same rounding down for minutes and days: second -1 gives minute -1 and day -1, and -1 +
  // 1440 leaves 1439, which is 23:59 of the day before. Seconds are dropped, so dates within one
  // minute agree.
  const std::int64_t minutes = static_cast<std::int64_t>(seconds >= 0 ? seconds / 60 : (seconds - 59) / 60);
  const std::int64_t days = minutes >= 0 ? minutes / 1440 : (minutes - 1439) / 1440;
  const std::int64_t in_day = minutes - days * 1440;
  // The separator U+001F keeps the end of the sender from running into the subject.
  return fmt::format("{} {:02}:{:02}\x1f{}\x1f{}", calendar::civil_date(days), in_day / 60, in_day % 60, text("from"),
                     text("subject"));
}

// Takes the path of a message's folder, not of its document. A path that doesn't parse, a document
// that can't be read and front matter that can't be parsed all give nothing, with no error to tell
// them apart.
std::optional<std::string> fingerprint_of(const Drive& drive, std::string_view path) {
  auto folder = vpath::parse(path);
  if (!folder) return std::nullopt;
  auto document = vpath::join(*folder, "message.md");
  if (!document) return std::nullopt;
  auto bytes = files::read_whole(drive.os_path(*document));
  // Tests the read itself, then whether it gave any content, and only then looks at the bytes; the
  // order matters because each test unwraps the one before.
  if (!bytes || !*bytes || !unicode::is_valid_utf8(**bytes)) return std::nullopt;
  auto parsed = frontmatter::parse(**bytes);
  if (!parsed) return std::nullopt;
  return fingerprint(parsed->fields);
}

}  // namespace pemrik_core::filing::email
