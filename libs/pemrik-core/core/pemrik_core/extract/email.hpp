// The text of an e-mail message: a short header block (From, To, Date, Subject), the body and
// a line for each attachment. Extraction reads .eml files through here, and the mail filer
// reads the messages it writes into the drive through the same parse: headers, addresses,
// the date, the body and the attachments. Text parts are decoded by the WHATWG label table.
#pragma once

#include "pemrik_core/extract/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _GMimeMessage GMimeMessage;
typedef struct _GMimeObject GMimeObject;

namespace pemrik_core::extract {

// One address of a header: an optional display name and an optional address.
struct Address {
  std::optional<std::string> name;
  std::optional<std::string> address;
};

// "{name} <{address}>", the address alone, the name alone, or empty text.
std::string format_address(const Address& address);

// The message laid out as text; never fails.
std::string email_text(GMimeMessage* message);

// The text of the message's body: its plain text, or its HTML as text; empty when it has none.
std::string message_body(GMimeMessage* message);

// A message's bytes parsed and laid out, or "could not read the email".
Text email_bytes_text(std::string_view bytes);

// Parses a message from its bytes; null when it can't be read. The caller releases it with
// release_message. The message reads its parts from the bytes in place, so they must outlive
// it. Raw 8-bit header text is read as UTF-8, else windows-1252.
GMimeMessage* parse_message(std::string_view bytes);
void release_message(GMimeMessage* message);

// A text part's bytes as text: by the charset it names (a WHATWG label), and as `decode_text`
// reads bytes when it names none, an unknown one, or one its bytes are not valid in.
std::string part_text(std::string_view bytes, const char* charset);

// The last header of that name in the message's own header block, decoded; absent when the
// message has none.
std::optional<std::string> header_text(GMimeMessage* message, std::string_view name);

// The addresses of the last header of that name, in order, the members of a group in its place.
std::vector<Address> header_addresses(GMimeMessage* message, std::string_view name);

// A date and time as the Date header wrote it, in the writer's own zone.
struct MailDate {
  int year = 1970;
  unsigned month = 1, day = 1, hour = 0, minute = 0, second = 0;
  int offset_minutes = 0;  // east of UTC
  // The same moment in seconds since 1970-01-01 UTC.
  std::int64_t unix_seconds() const;
  // "2024-05-07T10:00:00+02:00", with "Z" for a zero offset.
  std::string rfc3339() const;
};
// The last Date header's date; absent when there is none or it names no real date and time.
std::optional<MailDate> header_date(GMimeMessage* message);

// The identifier of the last Message-ID header without its angle brackets (the last of several
// in it); absent when the header is missing or holds none.
std::optional<std::string> message_id(GMimeMessage* message);

// A part the message carries as an attachment, in the order a mail client lists them.
struct Attachment {
  GMimeObject* part = nullptr;
  GMimeObject* container = nullptr;  // the multipart holding it; null for the message's own body
  std::string name;                  // its own file name (Content-Disposition, else Content-Type); may be empty
  bool has_type = false;             // whether the part has a Content-Type header
  std::string subtype;               // the Content-Type subtype as written
  bool message = false;              // an attached message (message/rfc822)
};
std::vector<Attachment> attachments(GMimeMessage* message);

// What an attachment holds: an ordinary part's content with its transfer encoding undone, or an
// attached message's bytes exactly as they stand in `raw` (the bytes the message was parsed
// from; empty when its place lies outside them).
std::string attachment_content(const Attachment& attachment, std::string_view raw);

}  // namespace pemrik_core::extract
