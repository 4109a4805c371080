// The text of an e-mail message: a short header block (From, To, Date, Subject), the body and
// a line for each attachment. Extraction reads .eml files through here, and the mail
// importers use message_body and format_address for the messages they write into the drive.
#pragma once

#include "pemrik_core/extract/result.hpp"

#include <optional>
#include <string>
#include <string_view>

typedef struct _GMimeMessage GMimeMessage;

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
// release_message.
GMimeMessage* parse_message(std::string_view bytes);
void release_message(GMimeMessage* message);

}  // namespace pemrik_core::extract
