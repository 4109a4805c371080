// Address books (vCard 2.1 to 4.0, with the Apple and Google extensions) become one Markdown
// document per person. The `contacts` connector and the Takeout import run `import`; a card's
// lines come from the calendar module's content-line reader and become a `Contact` here.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/ingest/read/calendar.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pemrik_core::filing::archive {
class Archive;
}

namespace pemrik_core::ingest::contacts {

// A value and its label ("mobile", "Work"); the label may be empty.
using Labelled = std::pair<std::string, std::string>;

struct Contact {
  std::string formatted_name;
  std::string name;
  std::vector<std::string> nicknames;
  std::vector<Labelled> emails;
  std::vector<Labelled> phones;
  std::vector<Labelled> addresses;
  std::vector<Labelled> websites;
  std::vector<Labelled> profiles;
  std::vector<Labelled> dates;  // the date as text, what it is
  std::vector<std::string> notes;
  std::vector<std::string> groups;
  std::vector<std::string> members;  // ids of a group card's members
  std::optional<std::string> uid;
  std::optional<std::string> organization;
  std::optional<std::string> title;
  bool is_group = false;

  // The name shown and filed under: the formatted name, the name, a nickname, the
  // organization, an e-mail, a phone, else "Unnamed contact".
  std::string display_name() const;
};

// The complete top-level cards of a file, in order; nested and unfinished cards are left out.
std::vector<Contact> cards(std::string_view bytes);
// One card from the lines between its BEGIN and END.
Contact contact_from(std::span<const calendar::Line> lines);
// The value with quoted-printable and its character set applied.
std::string value_of(const calendar::Line& line);
// "15 April 1985", "15 April"; text that is no date as written.
std::string date_text(std::string_view value, std::span<const std::pair<std::string, std::string>> params);
// An Apple built-in label ("_$!<Mobile>!$_") as its word; other labels as typed.
std::string apple_label(std::string_view label);
// The value without that scheme prefix (any letter case), trimmed.
std::string strip_scheme(std::string_view value, std::string_view scheme);

// The person's document, shown under `name`.
filing::doc::Doc contact_doc(const Contact& contact, std::string_view name);

// Every person of the picked vCard files, one document each.
Result<filing::Report> import(const Drive& drive, filing::archive::Archive& picked, const filing::Target& target);

}  // namespace pemrik_core::ingest::contacts
