/*
 * Turns the bytes of an email into plain text: a few header lines, the body, then a line for each
 * named attachment. parse_message builds a GMime message that the caller owns, structure_of sorts
 * its parts into text, HTML and attachment lists, message_body picks one part from them, and
 * email_text puts the pieces together. The lists hold pointers borrowed from the message, so it
 * may be released only once the text is built, as email_bytes_text does.
 */
#include "pemrik_core/extract/email.hpp"

#include "pemrik_core/error.hpp"
#include "pemrik_core/extract/html.hpp"
#include "pemrik_core/unicode.hpp"

#include <gmime/gmime.h>

#include <mutex>
#include <vector>

namespace pemrik_core::extract {
namespace {

void start_gmime() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

// Copies a string that GLib or GMime allocated for the caller and frees it; null becomes empty.
// Strings that the header and parameter getters lend out must not come here, since their owner
// still frees them.
std::string own(char* text) {
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

// The views need not end in a zero byte, so the comparison is bounded by length, and the lengths
// must agree first or a mere prefix would match.
bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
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

// A group is replaced by its members, at whatever depth, and its own name is dropped. An empty
// name or address counts as absent.
void collect(InternetAddressList* list, std::vector<std::string>& out) {
  if (!list) return;
  const int count = internet_address_list_length(list);
  for (int i = 0; i < count; ++i) {
    InternetAddress* address = internet_address_list_get_address(list, i);
    if (INTERNET_ADDRESS_IS_GROUP(address)) {
      collect(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)), out);
      continue;
    }
    Address parts;
    const char* name = internet_address_get_name(address);
    if (name && *name) parts.name = unicode::valid_utf8(name);
    if (INTERNET_ADDRESS_IS_MAILBOX(address)) {
      const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address));
      if (addr && *addr) parts.address = unicode::valid_utf8(addr);
    }
    out.push_back(format_address(parts));
  }
}

std::string address_line(GMimeMessage* message, std::string_view header_name) {
  std::vector<std::string> addresses;
  if (GMimeHeader* header = last_header(message, header_name)) {
    // The raw value is parsed because decoding it first could turn an encoded comma inside a name
    // into a separator between addresses.
    const char* raw = g_mime_header_get_raw_value(header);
    if (InternetAddressList* list = internet_address_list_parse(nullptr, raw ? raw : "")) {
      collect(list, addresses);
      g_object_unref(list);
    }
  }
  std::string line;
  for (const auto& address : addresses) {
    if (!line.empty()) line += ", ";
    line += address;
  }
  return line;
}

// Gives the time in the offset that the header states, so +0100 ends the text as +01:00. Without a
// header or a readable date there is no value, and email_text leaves the line out.
std::optional<std::string> date_line(GMimeMessage* message) {
  GMimeHeader* header = last_header(message, "Date");
  if (!header) return std::nullopt;
  const char* value = g_mime_header_get_value(header);
  if (!value) return std::nullopt;
  GDateTime* date = g_mime_utils_header_decode_date(value);
  if (!date) return std::nullopt;
  std::string text = own(g_date_time_format(date, "%Y-%m-%dT%H:%M:%S%:z"));
  g_date_time_unref(date);
  return text;
}

std::string subject_line(GMimeMessage* message) {
  GMimeHeader* header = last_header(message, "Subject");
  if (!header) return {};
  const char* value = g_mime_header_get_value(header);
  return value ? unicode::valid_utf8(value) : std::string();
}

bool is_type(GMimeObject* part, const char* type, const char* subtype) {
  GMimeContentType* content_type = g_mime_object_get_content_type(part);
  return content_type && g_mime_content_type_is_type(content_type, type, subtype);
}

// The body parts and attachments of a message, found the way mail clients show them: in an
// alternative the plain part serves the text body and the HTML part the HTML body; inline
// parts elsewhere serve both; everything else is an attachment.
struct Structure {
  // Borrowed from the message and never released here. One part may stand in several lists.
  std::vector<GMimeObject*> text;
  std::vector<GMimeObject*> html;
  std::vector<GMimeObject*> attachments;
  bool text_open = true;
  bool html_open = true;
};

void parse_structure(GMimeMultipart* multipart, std::string_view multipart_type, bool in_alternative,
                     Structure& s, int depth) {
  // The outermost multipart has depth 0, so 65 levels are read, and a deeper one adds neither body
  // parts nor attachments.
  if (depth > 64) return;
  // The lengths at entry let the end of this call see what the multipart added. SIZE_MAX marks a
  // list already closed; it is never compared, since the flags are only ever cleared and the check
  // at the end needs both open.
  const std::size_t text_length = s.text_open ? s.text.size() : SIZE_MAX;
  const std::size_t html_length = s.html_open ? s.html.size() : SIZE_MAX;
  const int count = g_mime_multipart_get_count(multipart);
  for (int i = 0; i < count; ++i) {
    GMimeObject* part = g_mime_multipart_get_part(multipart, i);
    if (GMIME_IS_MULTIPART(part)) {
      GMimeContentType* type = g_mime_object_get_content_type(part);
      const char* subtype = type ? g_mime_content_type_get_media_subtype(type) : nullptr;
      // MIME types ignore case, so the subtype is lowered for the exact comparisons with
      // "alternative" and "related". Without a type the multipart counts as mixed.
      std::string sub = subtype ? own(g_ascii_strdown(subtype, -1)) : "mixed";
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
    // The first part can be inline even when it has a file name. Later ones cannot be inside a
    // related multipart, and elsewhere a name rules out text but not media: as second part of a
    // mixed message, a text part named notes.txt is an attachment, while the same part without a
    // name, or a named image, is inline.
    const bool is_inline = !attachment && GMIME_IS_PART(part) && (plain || html || media) &&
                           (i == 0 || (multipart_type != "related" && (media || !named)));
    if (!is_inline) {
      s.attachments.push_back(part);
      continue;
    }
    if (multipart_type == "alternative") {
      if (plain) s.text.push_back(part);
      else if (html) s.html.push_back(part);
      else s.attachments.push_back(part);
      continue;
    }
    // Deeper inside an alternative, a plain part closes the HTML list and an HTML part closes the
    // text list. For a mixed multipart there holding HTML and then an image, the HTML goes to html
    // alone; the image follows it and is also listed as an attachment, because the text body will
    // not show it.
    if (in_alternative) {
      if (plain) s.html_open = false;
      if (html) s.text_open = false;
    }
    if (s.text_open) s.text.push_back(part);
    if (s.html_open) s.html.push_back(part);
    if ((!s.text_open || !s.html_open) && media) s.attachments.push_back(part);
  }
  // When the alternative added to one list only, the other borrows those parts. With both empty at
  // the start and a single HTML part found, text gets that part too, so message_body can meet HTML
  // there.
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
    s.attachments.push_back(body);
  }
  return s;
}

// A text part decoded to UTF-8, its line ends made plain line feeds.
std::string part_text(GMimeObject* part) {
  if (!GMIME_IS_TEXT_PART(part)) return {};
  const std::string text = unicode::valid_utf8(own(g_mime_text_part_get_text(GMIME_TEXT_PART(part))));
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only the carriage return of a CR LF pair is dropped; one standing alone stays.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

// Plain text as HTML, one line per line, for the HTML route of a plain part.
std::string plain_as_html(std::string_view text) {
  std::string out = "<div>";
  for (char c : text) {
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

// The disposition's file name wins over the content type's name. An empty result makes email_text
// leave the attachment out.
std::string attachment_name(GMimeObject* part) {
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

// Uses just the first part of a list. The text list can start with HTML, as it does for a message
// that is one HTML part, so the type is checked each time. When it starts with something else,
// such as an image, the HTML list gets its turn.
std::string message_body(GMimeMessage* message) {
  const Structure s = structure_of(message);
  if (!s.text.empty()) {
    GMimeObject* part = s.text.front();
    if (is_type(part, "text", "plain")) return part_text(part);
    if (is_type(part, "text", "html")) return html_to_text(part_text(part), 400);
  }
  if (!s.html.empty()) {
    GMimeObject* part = s.html.front();
    if (is_type(part, "text", "html")) return html_to_text(part_text(part), 400);
    if (is_type(part, "text", "plain")) return html_to_text(plain_as_html(part_text(part)), 400);
  }
  return {};
}

std::string email_text(GMimeMessage* message) {
  std::string out = "From: " + address_line(message, "From") + "\n";
  out += "To: " + address_line(message, "To") + "\n";
  if (const auto date = date_line(message)) out += "Date: " + *date + "\n";
  out += "Subject: " + subject_line(message) + "\n\n";
  out += message_body(message);
  // The temporary Structure lives until the loop ends because the range binds to its member, and
  // its pointers stay valid while the caller holds the message.
  for (GMimeObject* part : structure_of(message).attachments) {
    const std::string name = attachment_name(part);
    if (!name.empty()) out += "\n[attachment: " + name + "]";
  }
  return out;
}

// Null when GMime could not build a message; otherwise the caller holds a reference and gives it
// back through release_message.
GMimeMessage* parse_message(std::string_view bytes) {
  start_gmime();
  GMimeStream* stream = g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size());
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  g_object_unref(stream);
  GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
  g_object_unref(parser);
  return message;
}

void release_message(GMimeMessage* message) {
  if (message) g_object_unref(message);
}

Text email_bytes_text(std::string_view bytes) {
  GMimeMessage* message = parse_message(bytes);
  if (!message) return extract::message("could not read the email");
  std::string text = email_text(message);
  release_message(message);
  return text;
}

}  // namespace pemrik_core::extract
