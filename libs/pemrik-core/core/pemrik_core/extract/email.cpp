/*
 * Parses emails with GMime and turns them into plain text, header fields and attachments.
 * parse_message comes first and release_message last; in between, the other functions work on the
 * GMimeMessage, and the part pointers they hand out are borrowed from it. structure_of sorts the
 * MIME tree into text body, HTML body and attachments, and message_body, email_text and
 * attachments all build on that sorting. Header lookups go through last_header, so the last of
 * several headers with one name counts. Text parts pass through decoded_content and part_text to
 * become UTF-8.
 */
#include "pemrik_core/extract/email.hpp"

#include "pemrik_core/error.hpp"
#include "pemrik_core/extract/encoding.hpp"
#include "pemrik_core/extract/html.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>
#include <gmime/gmime.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace pemrik_core::extract {
namespace {

// The parser's options, made once: header bytes that are neither ASCII nor an encoded word
// are read as UTF-8 when they are valid UTF-8, else as windows-1252.
GMimeParserOptions* parser_options() {
  // A local static is set up once, even when threads race for it. g_mime_init() runs in here, so
  // this function has to be called before other GMime calls; parse_message does so in its first
  // line.
  static GMimeParserOptions* options = [] {
    g_mime_init();
    GMimeParserOptions* made = g_mime_parser_options_new();
    const char* fallback[] = {"utf-8", "windows-1252", nullptr};
    g_mime_parser_options_set_fallback_charsets(made, fallback);
    return made;
  }();
  return options;
}

// Takes over a string that GLib allocated: copies it, then frees it. Null gives an empty string,
// and g_free accepts null.
std::string own(char* text) {
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  // The sizes are compared first because the views need not end in a zero byte; the comparison
  // then stays within both.
  return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The last header of that name at the top of the message, if any.
GMimeHeader* last_header(GMimeMessage* message, std::string_view name) {
  GMimeHeaderList* headers = g_mime_object_get_header_list(GMIME_OBJECT(message));
  if (!headers) return nullptr;
  GMimeHeader* found = nullptr;
  const int count = g_mime_header_list_get_count(headers);
  for (int i = 0; i < count; ++i) {
    GMimeHeader* header = g_mime_header_list_get_header_at(headers, i);
    const char* header_name = g_mime_header_get_name(header);
    if (header_name && ascii_equal_ignoring_case(header_name, name)) found = header;
  }
  return found;
}

void collect(InternetAddressList* list, std::vector<Address>& out, int depth = 0) {
  // Groups can hold groups, so the depth limit bounds the recursion; members nested deeper are
  // left out.
  if (!list || depth > 8) return;
  const int count = internet_address_list_length(list);
  for (int i = 0; i < count; ++i) {
    InternetAddress* address = internet_address_list_get_address(list, i);
    if (INTERNET_ADDRESS_IS_GROUP(address)) {
      // A group is replaced by its members and its own name is dropped, so callers get one flat
      // list.
      collect(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)), out, depth + 1);
      continue;
    }
    Address parts;
    const char* name = internet_address_get_name(address);
    if (name && *name) parts.name = unicode::valid_utf8(name);
    if (INTERNET_ADDRESS_IS_MAILBOX(address)) {
      const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address));
      if (addr && *addr) parts.address = unicode::valid_utf8(addr);
    }
    // An entry with neither a name nor an address is dropped, so format_address has something to
    // print for each one.
    if (parts.name || parts.address) out.push_back(std::move(parts));
  }
}

std::string address_line(GMimeMessage* message, std::string_view header_name) {
  std::string line;
  for (const auto& address : header_addresses(message, header_name)) {
    if (!line.empty()) line += ", ";
    line += format_address(address);
  }
  return line;
}

std::optional<std::string> date_line(GMimeMessage* message) {
  const auto date = header_date(message);
  if (!date) return std::nullopt;
  // The sign is written apart from the absolute offset, so -330 minutes gives "-05:30". An offset
  // of zero is written "+00:00" here, where rfc3339() writes "Z".
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}{:02}:{:02}", date->year, date->month, date->day,
                     date->hour, date->minute, date->second, date->offset_minutes < 0 ? '-' : '+',
                     std::abs(date->offset_minutes) / 60, std::abs(date->offset_minutes) % 60);
}

std::string subject_line(GMimeMessage* message) { return header_text(message, "Subject").value_or(""); }

bool is_type(GMimeObject* part, const char* type, const char* subtype) {
  GMimeContentType* content_type = g_mime_object_get_content_type(part);
  return content_type && g_mime_content_type_is_type(content_type, type, subtype);
}

// The body parts and attachments of a message, found the way mail clients show them: in an
// alternative the plain part serves the text body and the HTML part the HTML body; inline
// parts elsewhere serve both; everything else is an attachment (with the multipart holding it).
struct Structure {
  std::vector<GMimeObject*> text;
  std::vector<GMimeObject*> html;
  std::vector<std::pair<GMimeObject*, GMimeObject*>> attachments;
  bool text_open = true;
  bool html_open = true;
};

void parse_structure(GMimeMultipart* multipart, std::string_view multipart_type, bool in_alternative,
                     Structure& s, int depth) {
  GMimeObject* container = GMIME_OBJECT(multipart);
  // Bounds the recursion: parts nested deeper than this show up neither in a body nor among the
  // attachments.
  if (depth > 64) return;
  // Remembers how long the body lists were on entry, so that the end of the function can tell what
  // this multipart added.
  const std::size_t text_length = s.text_open ? s.text.size() : SIZE_MAX;
  const std::size_t html_length = s.html_open ? s.html.size() : SIZE_MAX;
  const int count = g_mime_multipart_get_count(multipart);
  for (int i = 0; i < count; ++i) {
    GMimeObject* part = g_mime_multipart_get_part(multipart, i);
    if (GMIME_IS_MULTIPART(part)) {
      GMimeContentType* type = g_mime_object_get_content_type(part);
      const char* subtype = type ? g_mime_content_type_get_media_subtype(type) : nullptr;
      std::string sub = subtype ? own(g_ascii_strdown(subtype, -1)) : "mixed";
      // in_alternative stays true for the whole subtree, so HTML inside a related multipart inside
      // an alternative still counts as one of the alternatives.
      parse_structure(GMIME_MULTIPART(part), sub, in_alternative || sub == "alternative", s, depth + 1);
      continue;
    }
    const bool plain = is_type(part, "text", "plain");
    const bool html = is_type(part, "text", "html");
    const bool media = is_type(part, "image", "*") || is_type(part, "audio", "*") || is_type(part, "video", "*");
    GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(part);
    const bool attachment = disposition && g_mime_content_disposition_is_attachment(disposition);
    const bool named = g_mime_object_get_content_disposition_parameter(part, "filename") ||
                       g_mime_object_get_content_type_parameter(part, "name");
    // The first part may be body text even when it has a file name. Later parts of a related
    // multipart, such as the pictures of an HTML page, are attachments; elsewhere a later text
    // part with a name is one too, so notes.txt after a greeting is not taken for body text.
    const bool is_inline = !attachment && GMIME_IS_PART(part) && (plain || html || media) &&
                           (i == 0 || (multipart_type != "related" && (media || !named)));
    if (!is_inline) {
      s.attachments.emplace_back(part, container);
      continue;
    }
    // In an alternative the parts are versions of the same content, so each goes to one list only;
    // adding them to both would show the content twice.
    if (multipart_type == "alternative") {
      if (plain) s.text.push_back(part);
      else if (html) s.html.push_back(part);
      else s.attachments.emplace_back(part, container);
      continue;
    }
    if (in_alternative) {
      if (plain) s.html_open = false;
      if (html) s.text_open = false;
    }
    if (s.text_open) s.text.push_back(part);
    if (s.html_open) s.html.push_back(part);
    // A picture that reached only one of the two bodies is listed as an attachment too, so that it
    // isn't lost to a reader of the other body.
    if ((!s.text_open || !s.html_open) && media) s.attachments.emplace_back(part, container);
  }
  // An alternative that offered only one version lends it to the other body. If it added just
  // HTML, the new HTML parts are copied to the text list, and the other way round.
  if (multipart_type == "alternative" && s.text_open && s.html_open) {
    if (text_length == s.text.size() && html_length != s.html.size())
      for (std::size_t k = html_length; k < s.html.size(); ++k) s.text.push_back(s.html[k]);
    if (html_length == s.html.size() && text_length != s.text.size())
      for (std::size_t k = text_length; k < s.text.size(); ++k) s.html.push_back(s.text[k]);
  }
}

Structure structure_of(GMimeMessage* message) {
  Structure s;
  GMimeObject* body = g_mime_message_get_mime_part(message);
  // A message without any body gives empty lists, not an error.
  if (!body) return s;
  if (GMIME_IS_MULTIPART(body)) {
    GMimeContentType* type = g_mime_object_get_content_type(body);
    const char* subtype = type ? g_mime_content_type_get_media_subtype(type) : nullptr;
    std::string sub = subtype ? own(g_ascii_strdown(subtype, -1)) : "mixed";
    parse_structure(GMIME_MULTIPART(body), sub, sub == "alternative", s, 0);
    return s;
  }
  // A single part: the body when it is text, otherwise an attachment.
  const bool plain = is_type(body, "text", "plain"), html = is_type(body, "text", "html");
  GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(body);
  const bool attachment = disposition && g_mime_content_disposition_is_attachment(disposition);
  if ((plain || html) && !attachment && GMIME_IS_PART(body)) {
    s.text.push_back(body);
    s.html.push_back(body);
  } else {
    // There is no multipart around a single part, so the container is null and attachment_content
    // looks for no boundary.
    s.attachments.emplace_back(body, nullptr);
  }
  return s;
}

// A leaf part's content with its transfer encoding (base64, quoted-printable, ...) undone.
std::string decoded_content(GMimeObject* part) {
  if (!GMIME_IS_PART(part)) return {};
  GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(part));
  if (!content) return {};
  GMimeStream* sink = g_mime_stream_mem_new();
  std::string out;
  if (g_mime_data_wrapper_write_to_stream(content, sink) >= 0) {
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(sink));
    // The bytes belong to the memory stream and go away with it, so they are copied before the
    // unref below.
    if (bytes && bytes->len != 0) out.assign(reinterpret_cast<const char*>(bytes->data), bytes->len);
  }
  g_object_unref(sink);
  return out;
}

// A text part decoded to UTF-8, its line ends made plain line feeds.
std::string text_of(GMimeObject* part) {
  if (!GMIME_IS_PART(part)) return {};
  const std::string text =
      part_text(decoded_content(part), g_mime_object_get_content_type_parameter(part, "charset"));
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only a carriage return right before a line feed is dropped: "a\\r\\nb\\rc" keeps the one
    // between b and c.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

// Plain text as HTML, one line per line, for the HTML route of a plain part.
std::string plain_as_html(std::string_view text) {
  std::string out = "<div>";
  for (char c : text) {
    // The three characters with a meaning in HTML are escaped, so that text such as "a < b" comes
    // through html_to_text as text and not as the start of a tag.
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '\n': out += "<br>"; break;
      default: out += c;
    }
  }
  out += "</div>";
  return out;
}

std::string attachment_name(GMimeObject* part) {
  // The file name of the disposition goes before the older name parameter of the content type. An
  // empty result means that the part has no name.
  if (const char* name = g_mime_object_get_content_disposition_parameter(part, "filename")) return unicode::valid_utf8(name);
  if (const char* name = g_mime_object_get_content_type_parameter(part, "name")) return unicode::valid_utf8(name);
  return {};
}

}  // namespace

std::string format_address(const Address& address) {
  if (address.name && address.address) return *address.name + " <" + *address.address + ">";
  if (address.address) return *address.address;
  if (address.name) return *address.name;
  return {};
}

std::string message_body(GMimeMessage* message) {
  const Structure s = structure_of(message);
  if (!s.text.empty()) {
    // Only the first part of a list is used. If it is neither plain text nor HTML, the HTML list
    // gets its turn.
    GMimeObject* part = s.text.front();
    if (is_type(part, "text", "plain")) return text_of(part);
    if (is_type(part, "text", "html")) return html_to_text(text_of(part), 400);
  }
  if (!s.html.empty()) {
    GMimeObject* part = s.html.front();
    if (is_type(part, "text", "html")) return html_to_text(text_of(part), 400);
    // Plain text on the HTML route is wrapped as HTML first, so that both kinds end in the same
    // html_to_text call.
    if (is_type(part, "text", "plain")) return html_to_text(plain_as_html(text_of(part)), 400);
  }
  return {};
}

std::string email_text(GMimeMessage* message) {
  std::string out = "From: " + address_line(message, "From") + "\n";
  out += "To: " + address_line(message, "To") + "\n";
  // From, To and Subject are written even when empty, but a missing or unreadable date leaves out
  // its line.
  if (const auto date = date_line(message)) out += "Date: " + *date + "\n";
  out += "Subject: " + subject_line(message) + "\n\n";
  out += message_body(message);
  for (const auto& [part, container] : structure_of(message).attachments) {
    const std::string name = attachment_name(part);
    // Attachments without a name are not mentioned in the text.
    if (!name.empty()) out += "\n[attachment: " + name + "]";
  }
  return out;
}

// The caller must keep the bytes alive and unchanged until release_message, because part contents
// are still read from them after parsing. The result is null when GMime can't build a message;
// otherwise the caller owns it.
GMimeMessage* parse_message(std::string_view bytes) {
  GMimeParserOptions* options = parser_options();
  // The stream reads the caller's bytes in place instead of copying them: the array is only
  // read, is not the stream's to free, and its record goes with the message.
  GByteArray* array = g_byte_array_new_take(reinterpret_cast<guint8*>(const_cast<char*>(bytes.data())), bytes.size());
  GMimeStream* stream = g_mime_stream_mem_new_with_byte_array(array);
  // Keeps the stream from freeing the array, and with it the caller's bytes, when its last
  // reference goes.
  g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(stream), FALSE);
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  g_mime_parser_set_format(parser, GMIME_FORMAT_MESSAGE);
  GMimeMessage* message = g_mime_parser_construct_message(parser, options);
  // The message holds its own references to what it needs, so the parser and the stream can be let
  // go here.
  g_object_unref(parser);
  g_object_unref(stream);
  // FALSE frees only the array's record and leaves the bytes to the caller. It runs when the
  // message is finalized, or at once when there is none.
  const auto forget = [](gpointer data) { g_byte_array_free(static_cast<GByteArray*>(data), FALSE); };
  if (message) g_object_set_data_full(G_OBJECT(message), "pemrik-bytes", array, forget);
  else forget(array);
  return message;
}

void release_message(GMimeMessage* message) {
  if (message) g_object_unref(message);
}

std::string part_text(std::string_view bytes, const char* charset) {
  // A missing label and an unknown one are treated alike: decode_text works from the bytes alone.
  const auto encoding = charset ? encoding_for_label(charset) : std::nullopt;
  if (!encoding) return decode_text(bytes);
  if (*encoding == "UTF-8") {
    // Bytes that are valid UTF-8 are returned unchanged; a false UTF-8 label falls back to the
    // unlabelled route.
    if (unicode::is_valid_utf8(bytes)) return std::string(bytes);
    return decode_text(bytes);
  }
  // A replacement character that the bytes do not hold themselves means they are not valid
  // in the label: the part was mislabelled, and its bytes are read as if unlabelled.
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string text = decode_labelled(*encoding, bytes);
  // The second test matters for text that really contains U+FFFD: its bytes already hold the
  // character, so finding it in the result says nothing against the label.
  if (text.find(kReplacement) != std::string::npos && bytes.find(kReplacement) == std::string_view::npos)
    return decode_text(bytes);
  return text;
}

std::optional<std::string> header_text(GMimeMessage* message, std::string_view name) {
  GMimeHeader* header = last_header(message, name);
  if (!header) return std::nullopt;
  const char* value = g_mime_header_get_value(header);
  // A header that is present without a value gives an empty string, which callers can tell from
  // nullopt for a missing header.
  return value ? unicode::valid_utf8(value) : std::string();
}

std::vector<Address> header_addresses(GMimeMessage* message, std::string_view name) {
  std::vector<Address> out;
  GMimeHeader* header = last_header(message, name);
  if (!header) return out;
  // The raw value is parsed, not the decoded one. An encoded name that decodes to "Sales, East"
  // has a comma, which would split one address into two if decoding came first.
  const char* raw = g_mime_header_get_raw_value(header);
  if (InternetAddressList* list = internet_address_list_parse(parser_options(), raw ? raw : "")) {
    collect(list, out);
    g_object_unref(list);
  }
  return out;
}

std::int64_t MailDate::unix_seconds() const {
  using namespace std::chrono;
  const auto days = sys_days(year_month_day(std::chrono::year(year), std::chrono::month(month), std::chrono::day(day)));
  // The fields are local time, so the offset is subtracted to get UTC: 1970-01-01 01:00 at +60
  // minutes is 3600 - 3600 = 0. Dates before 1970 give negative values.
  return days.time_since_epoch().count() * 86400 + hour * 3600 + minute * 60 + second -
         std::int64_t(offset_minutes) * 60;
}

std::string MailDate::rfc3339() const {
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", year, month, day, hour, minute, second);
  // The offset is written as "Z" only when it is exactly zero; +120 minutes gives "+02:00" and
  // -330 gives "-05:30".
  if (offset_minutes == 0) return out + "Z";
  const int minutes = std::abs(offset_minutes);
  return out + fmt::format("{}{:02}:{:02}", offset_minutes < 0 ? '-' : '+', minutes / 60, minutes % 60);
}

std::optional<MailDate> header_date(GMimeMessage* message) {
  GMimeHeader* header = last_header(message, "Date");
  if (!header) return std::nullopt;
  const char* value = g_mime_header_get_value(header);
  if (!value) return std::nullopt;
  GDateTime* parsed = g_mime_utils_header_decode_date(value);
  if (!parsed) return std::nullopt;
  MailDate date;
  date.year = g_date_time_get_year(parsed);
  date.month = static_cast<unsigned>(g_date_time_get_month(parsed));
  date.day = static_cast<unsigned>(g_date_time_get_day_of_month(parsed));
  date.hour = static_cast<unsigned>(g_date_time_get_hour(parsed));
  date.minute = static_cast<unsigned>(g_date_time_get_minute(parsed));
  date.second = static_cast<unsigned>(g_date_time_get_second(parsed));
  // GLib gives the offset in microseconds: +02:00 is 7,200,000,000, and divided by 60,000,000 that
  // makes 120 minutes. The other fields are in this same offset, not in UTC.
  date.offset_minutes = static_cast<int>(g_date_time_get_utc_offset(parsed) / G_TIME_SPAN_MINUTE);
  g_date_time_unref(parsed);
  return date;
}

std::optional<std::string> message_id(GMimeMessage* message) {
  GMimeHeader* header = last_header(message, "Message-ID");
  if (!header) return std::nullopt;
  const char* raw = g_mime_header_get_raw_value(header);
  if (!raw) return std::nullopt;
  std::string id;
  if (GMimeReferences* references = g_mime_references_parse(parser_options(), raw)) {
    // When the header holds several identifiers the last one is taken. It is copied into `id`
    // before the list that owns it is freed.
    if (const int count = g_mime_references_length(references); count > 0)
      id = unicode::valid_utf8(g_mime_references_get_message_id(references, count - 1));
    g_mime_references_free(references);
  }
  // An identifier written without angle brackets.
  if (id.empty()) id = unicode::valid_utf8(own(g_mime_utils_decode_message_id(raw)));
  // A header from which no identifier can be read counts as missing, so callers never get an empty
  // id.
  if (id.empty()) return std::nullopt;
  return id;
}

std::vector<Attachment> attachments(GMimeMessage* message) {
  std::vector<Attachment> out;
  for (const auto& [part, container] : structure_of(message).attachments) {
    Attachment item;
    // Part and container are borrowed pointers, so an Attachment must not be used after its
    // message is released.
    item.part = part;
    item.container = container;
    item.name = attachment_name(part);
    GMimeHeaderList* headers = g_mime_object_get_header_list(part);
    item.has_type = headers && g_mime_header_list_contains(headers, "Content-Type");
    // The subtype is filled in only when the part itself carries a Content-Type header; has_type
    // tells callers which case they have.
    if (item.has_type) {
      GMimeContentType* type = g_mime_object_get_content_type(part);
      const char* subtype = type ? g_mime_content_type_get_media_subtype(type) : nullptr;
      item.subtype = subtype ? subtype : "";
    }
    item.message = GMIME_IS_MESSAGE_PART(part);
    out.push_back(std::move(item));
  }
  return out;
}

// An ordinary part is decoded, but an attached message is cut out of `raw` as it was written,
// since writing it out again could change its bytes. `raw` must therefore be the same bytes that
// parse_message was given, as the offsets count from their start.
std::string attachment_content(const Attachment& attachment, std::string_view raw) {
  if (!attachment.message) return decoded_content(attachment.part);
  GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(attachment.part));
  if (!inner) return {};
  GMimeHeaderList* headers = g_mime_object_get_header_list(GMIME_OBJECT(inner));
  if (!headers || g_mime_header_list_get_count(headers) == 0) return {};
  // The first header of the inner message marks where it begins; a negative offset means that the
  // position is unknown.
  const gint64 start = g_mime_header_get_offset(g_mime_header_list_get_header_at(headers, 0));
  if (start < 0 || static_cast<std::uint64_t>(start) >= raw.size()) return {};
  // Without a container, a boundary or a match, the message runs to the end of the raw bytes.
  std::size_t end = raw.size();
  // The attached message ends at the line break before the next boundary of its multipart.
  if (attachment.container && GMIME_IS_MULTIPART(attachment.container)) {
    const char* boundary = g_mime_multipart_get_boundary(GMIME_MULTIPART(attachment.container));
    if (boundary && *boundary) {
      const std::string marker = std::string("\n--") + boundary;
      const std::size_t found = raw.find(marker, static_cast<std::size_t>(start));
      if (found != std::string_view::npos) {
        end = found;
        // The line break before a boundary belongs to the boundary. The search finds its line
        // feed, and this drops the carriage return before it, so "bye\\r\\n--b1" ends after "bye".
        if (end > static_cast<std::size_t>(start) && raw[end - 1] == '\r') --end;
      }
    }
  }
  if (end < static_cast<std::size_t>(start)) return {};
  return std::string(raw.substr(static_cast<std::size_t>(start), end - static_cast<std::size_t>(start)));
}

Text email_bytes_text(std::string_view bytes) {
  GMimeMessage* message = parse_message(bytes);
  // The local variable hides the function of the same name, hence the extract:: in front.
  if (!message) return extract::message("could not read the email");
  std::string text = email_text(message);
  // email_text has already copied what it needs into its own string, so the message can go before
  // the text is returned.
  release_message(message);
  return text;
}

}  // namespace pemrik_core::extract
