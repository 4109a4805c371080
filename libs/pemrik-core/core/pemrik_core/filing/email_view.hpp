// One e-mail message rendered as the mail filer files it: its key, its folder's name and day,
// and its message.md, without writing anything. The filer (ingest/mbox) writes what this
// renders; the Gmail sync and the live Gmail folder render messages through it to match them
// with filed copies and to show them as their copies would read, which is why it sits below
// the imports: a program that serves AI apps may render mail but holds no importer.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/extract/email.hpp"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pemrik_core::filing::email {

inline constexpr std::string_view kUnreadable = "not a readable email";

// A parsed message, released when dropped.
class Parsed {
public:
  explicit Parsed(std::string_view raw) : message_(extract::parse_message(raw)) {}
  ~Parsed() { extract::release_message(message_); }
  Parsed(const Parsed&) = delete;
  Parsed& operator=(const Parsed&) = delete;
  GMimeMessage* get() const { return message_; }

private:
  GMimeMessage* message_;
};

// "<{Message-ID}>", else "hash:" and the FNV-1a of the raw bytes.
std::string message_key(GMimeMessage* message, std::string_view raw);

// The day, subject and sender a message is filed by, and the folder name they make.
struct Place {
  std::optional<extract::MailDate> date;
  std::optional<std::chrono::year_month_day> day;
  std::string subject;
  std::string name;
};
Place place_of(GMimeMessage* message);

// message.md of a message whose attachments were filed under `attachments`.
std::string message_document(GMimeMessage* message, std::string_view raw, const Place& place,
                             const std::vector<std::string>& attachments);

// message.md laid out from the message alone, all but the names its attachments are filed
// under, which only the filer learns: the costly part can be done apart from the filing.
class Document {
public:
  Document(GMimeMessage* message, std::string_view raw, const Place& place);
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();
  std::string text(const std::vector<std::string>& attachments) const;

private:
  std::vector<std::pair<std::string, nlohmann::json>> pairs_;  // the attachments' entry left empty
  std::string body_;
};

// The first header of that name in the raw message's header block, unfolded and trimmed.
std::optional<std::string> first_header(std::string_view raw, std::string_view name);

// A message rendered as the filer would file it, without writing anything.
struct EmailView {
  std::string key;   // the message key
  std::string name;  // the folder name, without a " (n)"
  std::string text;  // message.md, listing only the attachments that carry their own names
  // All nine front-matter entries, empty ones too. Using them needs <nlohmann/json.hpp>.
  std::map<std::string, nlohmann::json> fields;
  std::optional<std::chrono::year_month_day> day;
};
Result<EmailView> view_email(std::string_view raw);

// "{date in UTC, %Y-%m-%d %H:%M}\x1f{from}\x1f{subject}" of front-matter entries, which
// matches a message read from a service with its filed copy; absent without an RFC 3339 date.
std::optional<std::string> fingerprint(const std::map<std::string, nlohmann::json>& fields);
// The fingerprint of a filed message from its folder's drive path.
std::optional<std::string> fingerprint_of(const Drive& drive, std::string_view path);

}  // namespace pemrik_core::filing::email
