/*
 * Turns vCard files into one document per person. `cards` splits a file into decoded lines and
 * cards, and `contact_from` makes a `Contact` of each card's lines. `import` reads all the files
 * first, merges cards that share a `person_key`, and only then adds the names of group cards to
 * their members. `contact_doc` lays out each person, and the state ties a person's key to the
 * document's path, so whatever feeds the key also decides which document is written. That state is
 * saved last.
 */
#include "pemrik_core/ingest/contacts.hpp"

#include "pemrik_core/calendar.hpp"
#include "pemrik_core/filing/archive.hpp"
#include "pemrik_core/filing/places.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/filing/writers.hpp"
#include "pemrik_core/hash.hpp"
#include "pemrik_core/ingest/keep.hpp"
#include "pemrik_core/ingest/takeout.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <map>

namespace pemrik_core::ingest::contacts {

namespace {

using calendar::Line;

constexpr std::string_view kUuid = "urn:uuid:";

// Empty pieces are dropped together with their separator, so "a", "" and "b" give "a, b" and a
// missing address part leaves no gap.
std::string joined(const std::vector<std::string>& pieces, std::string_view between) {
  std::string out;
  for (const auto& piece : pieces) {
    if (piece.empty()) continue;
    if (!out.empty()) out += between;
    out += piece;
  }
  return out;
}

std::optional<std::string> first_param(std::span<const std::pair<std::string, std::string>> params,
                                       std::string_view name) {
  for (const auto& [key, value] : params)
    if (key == name) return value;
  return std::nullopt;
}

// Both ways of giving several types come out alike: `TYPE=HOME,CELL` and `TYPE=HOME;TYPE=CELL`
// each give two entries. An empty value gives one empty string, which `label_of` drops.
std::vector<std::string> type_values(const Line& line) {
  std::vector<std::string> out;
  for (const auto& [key, value] : line.params) {
    if (key != "TYPE") continue;
    std::size_t start = 0;
    for (;;) {
      const auto comma = value.find(',', start);
      out.push_back(value.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  return out;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A label attached through the line's group wins over the TYPE words. Lines without a group never
// match, because `contact_from` stores labels for named groups only.
std::string label_of(const Line& line, const std::map<std::string, std::string>& labels) {
  if (const auto found = labels.find(line.group); found != labels.end() && !found->second.empty()) return found->second;
  // Words that name an encoding or say little to a reader. They are checked in lower case and
  // before any rewriting, so `TYPE=CELL,VOICE,pref` gives just "mobile".
  static constexpr std::array<std::string_view, 15> kDropped = {
      "", "b", "uri", "msg", "dom", "pref", "x400", "text", "intl", "voice", "base64", "postal", "parcel", "internet",
      "quoted-printable"};
  std::vector<std::string> taken;
  for (const auto& type : type_values(line)) {
    auto word = unicode::lower(type);
    if (std::ranges::find(kDropped, word) != kDropped.end()) continue;
    if (word == "cell") {
      word = "mobile";
    } else if (word == "iphone") {
      word = "iPhone";
    } else if (word.starts_with("x-")) {
      word.erase(0, 2);
      if (word.empty()) continue;
    }
    // Checked after the rewriting, so "cell" and "mobile" on one line give a single word.
    if (std::ranges::find(taken, word) != taken.end()) continue;
    taken.push_back(std::move(word));
  }
  return joined(taken, ", ");
}

// Within one card the first label of a repeated value stays. The comparison is exact here, while
// `merge_into` ignores ASCII case between cards.
void add_labelled(std::vector<Labelled>& list, std::string value, std::string label) {
  if (value.empty()) return;
  if (std::ranges::any_of(list, [&](const Labelled& kept) { return kept.first == value; })) return;
  list.emplace_back(std::move(value), std::move(label));
}

// Applied to both UID and MEMBER values, so that a group's members can be compared with people's
// ids by plain equality; repeated prefixes all go.
std::string without_uuid(std::string text) {
  while (text.starts_with(kUuid)) text.erase(0, kUuid.size());
  return text;
}

std::optional<std::string> text_or_none(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

// Collapses white space inside each piece but leaves the pieces in their places, since N and ADR
// are read by position through `piece`.
std::vector<std::string> parts(std::string_view value, char separator) {
  auto pieces = calendar::split_unescaped(value, separator);
  for (auto& piece : pieces) piece = unicode::collapse_white_space(piece);
  return pieces;
}

// Cards may leave off trailing components: for `Doe;Jane`, positions 2 and up read as empty.
std::string piece(const std::vector<std::string>& pieces, std::size_t at) { return at < pieces.size() ? pieces[at] : ""; }

// The lines of one file, each decoded, with quoted-printable soft breaks joined.
std::vector<Line> file_lines(std::string_view bytes) {
  const auto unfolded = calendar::unfold(bytes);
  std::vector<std::string_view> raw;
  std::size_t start = 0;
  for (;;) {
    const auto end = unfolded.find('\n', start);
    auto line = std::string_view(unfolded).substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (end != std::string::npos && line.ends_with('\r')) line.remove_suffix(1);
    // Blank lines in the middle are kept, so the next element is the line that really follows;
    // only an empty rest after the last line break is left out.
    if (end != std::string::npos || !line.empty()) raw.push_back(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  std::vector<Line> out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    auto line = calendar::decode(raw[i]);
    const auto colon = line.find(':');
    // Only the part before the colon is searched, so a value that mentions the encoding doesn't
    // count. A final `=` then marks a soft break: `caf=` followed by `=C3=A9` becomes `caf=C3=A9`,
    // and `++i` consumes the second line so that it isn't parsed as a property of its own.
    if (unicode::ascii_upper(std::string_view(line).substr(0, colon)).find("QUOTED-PRINTABLE") != std::string::npos)
      while (line.ends_with('=') && i + 1 < raw.size()) {
        line.pop_back();
        line += calendar::decode(raw[++i]);
      }
    if (auto parsed = calendar::parse_line(line)) out.push_back(std::move(*parsed));
  }
  return out;
}

// What makes two cards one person; the item key of the person's document.
std::string person_key(const Contact& contact) {
  // A UID settles identity by itself, whatever the names say. Otherwise the lowered name is joined
  // with the first e-mail address or, failing that, the digits of the first phone number, so "+1
  // (555) 010-0199" and "1 555 010 0199" agree.
  if (contact.uid) return "uid " + *contact.uid;
  const auto name = contact.display_name();
  auto key = "name " + unicode::lower(name);
  if (!contact.emails.empty()) {
    key += "|" + unicode::lower(contact.emails.front().first);
  } else if (!contact.phones.empty()) {
    key += "|";
    for (const char c : contact.phones.front().first)
      if (c >= '0' && c <= '9') key += c;
  }
  // A name alone makes one person only with the same document.
  if (key.find('|') == std::string::npos) key += "|" + hash::fnv1a_hex(contact_doc(contact, name).render());
  return key;
}

void merge_into(Contact& kept, Contact&& newcomer) {
  if (!kept.organization) kept.organization = std::move(newcomer.organization);
  if (!kept.title) kept.title = std::move(newcomer.title);
  for (auto list : {&Contact::emails, &Contact::phones, &Contact::addresses, &Contact::websites, &Contact::profiles,
                    &Contact::dates}) {
    auto& into = kept.*list;
    for (auto& value : newcomer.*list)
      if (std::ranges::none_of(into, [&](const Labelled& k) { return unicode::ascii_iequal(k.first, value.first); }))
        into.push_back(std::move(value));
  }
  // Notes and groups are free text, so here only an exact repeat is left out.
  for (auto list : {&Contact::notes, &Contact::groups}) {
    auto& into = kept.*list;
    for (auto& text : newcomer.*list)
      if (std::ranges::find(into, text) == into.end()) into.push_back(std::move(text));
  }
}

}  // namespace

// The depth tells a card from one nested inside it: lines are gathered at depth 1 only, so a
// nested card's lines go neither to the outer card nor to one of their own. A card without its END
// is never added.
std::vector<Contact> cards(std::string_view bytes) {
  std::vector<Contact> out;
  std::vector<Line> collected;
  int depth = 0;
  for (auto& line : file_lines(bytes)) {
    if (line.name == "BEGIN" && unicode::ascii_iequal(unicode::trim(line.value), "VCARD")) {
      if (depth == 0) collected.clear();
      ++depth;
      continue;
    }
    if (line.name == "END" && unicode::ascii_iequal(unicode::trim(line.value), "VCARD") && depth > 0) {
      if (--depth == 0) out.push_back(contact_from(collected));
      continue;
    }
    if (depth == 1) collected.push_back(std::move(line));
  }
  return out;
}

// The first choice that isn't blank is returned. Without a UID this name is part of `person_key`,
// so another order of choices would change the keys, and with them the documents, of such people.
std::string Contact::display_name() const {
  const auto filled = [](std::string_view text) { return !unicode::trim(text).empty(); };
  if (filled(formatted_name)) return formatted_name;
  if (filled(name)) return name;
  for (const auto& nickname : nicknames)
    if (filled(nickname)) return nickname;
  if (organization && filled(*organization)) return *organization;
  for (const auto& [value, label] : emails)
    if (filled(value)) return value;
  for (const auto& [value, label] : phones)
    if (filled(value)) return value;
  return "Unnamed contact";
}

// Undoes quoted-printable, announced either by ENCODING or among the TYPE words; other values,
// base64 included, come back unchanged.
std::string value_of(const Line& line) {
  const auto encoding = first_param(line.params, "ENCODING");
  const auto types = type_values(line);
  const bool quoted = (encoding && unicode::ascii_iequal(*encoding, "QUOTED-PRINTABLE")) ||
                      std::ranges::any_of(types, [](const std::string& t) { return unicode::ascii_iequal(t, "QUOTED-PRINTABLE"); });
  if (!quoted) return line.value;
  std::string bytes;
  bytes.reserve(line.value.size());
  const auto& v = line.value;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] != '=') {
      bytes += v[i];
      continue;
    }
    // `=C3=A9` becomes the two bytes of "é". An `=` without two hex digits after it is dropped
    // alone and the text goes on, so `a=zb` gives "azb".
    if (i + 2 < v.size() && hex_digit(v[i + 1]) >= 0 && hex_digit(v[i + 2]) >= 0) {
      bytes += static_cast<char>(hex_digit(v[i + 1]) * 16 + hex_digit(v[i + 2]));
      i += 2;
    }
  }
  const auto charset = first_param(line.params, "CHARSET");
  if (!charset || unicode::ascii_lower(*charset) == "utf-8" || unicode::ascii_lower(*charset) == "utf8") return calendar::decode(bytes);
  std::string text;
  // Under another charset each byte becomes the code point of the same number, as in Latin-1: E9
  // gives "é". The cast matters because plain `char` may be signed, which would make E9 negative.
  for (const char c : bytes) unicode::append_utf8(text, static_cast<unsigned char>(c));
  return text;
}

// Keeps only the digits before a `T`, so `1990-04-12` and `19900412T000000Z` both come to 19900412
// and read as day 12, month 4, year 1990. `number` runs only once the count of digits is known to
// be 4 or 8, so `stoi` gets short runs of digits.
std::string date_text(std::string_view value, std::span<const std::pair<std::string, std::string>> params) {
  const auto trimmed = unicode::trim(value);
  std::string digits;
  for (const char c : trimmed.substr(0, trimmed.find('T')))
    if (c >= '0' && c <= '9') digits += c;
  const auto number = [&](std::size_t at, std::size_t count) { return std::stoi(digits.substr(at, count)); };
  using namespace std::chrono;
  // A date without a year, such as `--0412`. It is checked against 2000, a leap year, so that 29
  // February passes.
  if (trimmed.starts_with("--") && digits.size() == 4) {
    const unsigned m = static_cast<unsigned>(number(0, 2));
    const unsigned d = static_cast<unsigned>(number(2, 2));
    if (year_month_day{year{2000}, month{m}, day{d}}.ok()) return fmt::format("{} {}", d, pemrik_core::calendar::month_name(m));
  } else if (digits.size() == 8) {
    const int y = number(0, 4);
    const unsigned m = static_cast<unsigned>(number(4, 2));
    const unsigned d = static_cast<unsigned>(number(6, 2));
    if (year_month_day{year{y}, month{m}, day{d}}.ok()) {
      // The parameter names a placeholder year. With `X-APPLE-OMIT-YEAR=1604` a date in 1604 is
      // given as day and month, while the same parameter on a 1990 date leaves the year in.
      const auto omit = first_param(params, "X-APPLE-OMIT-YEAR");
      if (omit && unicode::trim(*omit) == std::string_view(digits).substr(0, 4))
        return fmt::format("{} {}", d, pemrik_core::calendar::month_name(m));
      return fmt::format("{} {} {}", d, pemrik_core::calendar::month_name(m), y);
    }
  }
  // Whatever isn't a real calendar date in these forms, such as a bare year or a month 13, is kept
  // as written.
  return unicode::collapse_white_space(trimmed);
}

// Unwraps the built-in labels of Apple's address book: `_$!<Home>!$_` has 12 characters, 4 of
// wrapping at each end, which leaves "Home". The length check keeps `size - 8` from wrapping below
// zero.
std::string apple_label(std::string_view label) {
  auto text = unicode::collapse_white_space(label);
  if (text.size() >= 8 && text.starts_with("_$!<") && text.ends_with(">!$_")) return text.substr(4, text.size() - 8);
  return text;
}

std::string strip_scheme(std::string_view value, std::string_view scheme) {
  if (value.size() >= scheme.size() && unicode::ascii_iequal(value.substr(0, scheme.size()), scheme))
    value.remove_prefix(scheme.size());
  return std::string(unicode::trim(value));
}

Contact contact_from(std::span<const Line> lines) {
  // Labels are gathered in a pass of their own because an X-ABLABEL line may stand after the line
  // it names: `item1.TEL` can come before `item1.X-ABLabel`.
  std::map<std::string, std::string> labels;
  for (const auto& line : lines)
    if (line.name == "X-ABLABEL" && !line.group.empty()) labels[line.group] = apple_label(calendar::unescape(value_of(line)));
  Contact out;
  for (const auto& line : lines) {
    const auto& name = line.name;
    // Passed over before `value_of`, so keys, pictures and sounds aren't decoded for nothing.
    if (name == "KEY" || name == "LOGO" || name == "PHOTO" || name == "SOUND") continue;
    const auto v = value_of(line);
    // For single values only. Structured ones go to `parts` still escaped, as unescaping first
    // would turn an escaped `;` or `,` into a separator.
    const auto text = [&] { return unicode::collapse_white_space(calendar::unescape(v)); };
    if (name == "FN") {
      out.formatted_name = text();
    } else if (name == "N") {
      const auto n = parts(v, ';');
      // Puts the components into reading order: `Doe;Jane;Q;Dr;PhD` gives "Dr Jane Q Doe PhD". The
      // collapse closes the gaps that empty components leave.
      out.name = unicode::collapse_white_space(fmt::format("{} {} {} {} {}", piece(n, 3), piece(n, 1), piece(n, 2), piece(n, 0), piece(n, 4)));
    } else if (name == "NICKNAME") {
      for (auto& nickname : parts(v, ','))
        if (!nickname.empty()) out.nicknames.push_back(std::move(nickname));
    } else if (name == "ORG") {
      out.organization = text_or_none(joined(parts(v, ';'), ", "));
    } else if (name == "TITLE") {
      out.title = text_or_none(text());
    } else if (name == "ROLE") {
      // A role only stands in for a missing title; a filled TITLE wins whether it comes before or
      // after.
      if (!out.title) out.title = text_or_none(text());
    } else if (name == "EMAIL") {
      add_labelled(out.emails, strip_scheme(text(), "mailto:"), label_of(line, labels));
    } else if (name == "TEL") {
      add_labelled(out.phones, strip_scheme(text(), "tel:"), label_of(line, labels));
    } else if (name == "ADR") {
      const auto a = parts(v, ';');
      // Region and postal code share one piece, so `;;1 Main St;Springfield;IL;62701;USA` gives "1
      // Main St, Springfield, IL 62701, USA".
      const auto region = unicode::collapse_white_space(piece(a, 4) + " " + piece(a, 5));
      add_labelled(out.addresses, joined({piece(a, 0), piece(a, 1), piece(a, 2), piece(a, 3), region, piece(a, 6)}, ", "),
                   label_of(line, labels));
    } else if (name == "URL") {
      add_labelled(out.websites, text(), label_of(line, labels));
    } else if (name == "X-SOCIALPROFILE" || name == "IMPP") {
      auto profile = text();
      // The user name may be given as a parameter beside an empty value.
      if (profile.empty()) profile = unicode::collapse_white_space(first_param(line.params, "X-USER").value_or(""));
      add_labelled(out.profiles, std::move(profile), label_of(line, labels));
    } else if (name == "BDAY") {
      out.dates.emplace_back(date_text(v, line.params), "Birthday");
    } else if (name == "ANNIVERSARY" || name == "X-ANNIVERSARY") {
      out.dates.emplace_back(date_text(v, line.params), "Anniversary");
    } else if (name == "X-ABDATE") {
      auto label = label_of(line, labels);
      out.dates.emplace_back(date_text(v, line.params), label.empty() ? "Date" : std::move(label));
    } else if (name == "NOTE") {
      auto note = calendar::unescape(v);
      // Notes keep their line breaks, unlike the other texts. After the erase `at` stands on the
      // `\n`, so the search goes on from there.
      for (auto at = note.find("\r\n"); at != std::string::npos; at = note.find("\r\n", at)) note.erase(at, 1);
      auto kept = std::string(unicode::trim(note));
      if (!kept.empty()) out.notes.push_back(std::move(kept));
    } else if (name == "CATEGORIES") {
      for (auto& group : parts(v, ',')) {
        if (group.empty() || group == "myContacts") continue;
        // Renamed before the duplicate check, so "starred" and "Starred" become one group.
        if (group == "starred") group = "Starred";
        if (std::ranges::find(out.groups, group) == out.groups.end()) out.groups.push_back(std::move(group));
      }
    } else if (name == "KIND" || name == "X-ADDRESSBOOKSERVER-KIND") {
      out.is_group = unicode::ascii_iequal(text(), "group");
    } else if (name == "MEMBER" || name == "X-ADDRESSBOOKSERVER-MEMBER") {
      out.members.push_back(without_uuid(text()));
    } else if (name == "UID") {
      out.uid = text_or_none(text());
    }
  }
  if (out.uid) out.uid = without_uuid(std::move(*out.uid));
  return out;
}

// `person_key` hashes this text for people known by name alone, so a change of layout, wording or
// order here gives them new keys as well as new text.
filing::doc::Doc contact_doc(const Contact& contact, std::string_view name) {
  const auto values = [](const std::vector<Labelled>& list) {
    auto array = nlohmann::json::array();
    // The front matter lists bare values; the labels appear only in the body.
    for (const auto& [value, label] : list) array.push_back(value);
    return array;
  };
  filing::doc::Doc out;
  out.front = {{"service", "Contacts"},
               {"name", std::string(name)},
               {"emails", values(contact.emails)},
               {"phones", values(contact.phones)},
               {"organization", contact.organization.value_or("")},
               {"groups", contact.groups}};
  out.title = std::string(name);
  auto& body = out.body;
  // Both give "Engineer at Acme"; one alone stands by itself.
  if (contact.title && contact.organization)
    body += fmt::format("{} at {}\n\n", *contact.title, *contact.organization);
  else if (contact.title || contact.organization)
    body += (contact.title ? *contact.title : *contact.organization) + "\n\n";
  const std::pair<const std::vector<Labelled>*, std::string_view> kinds[] = {
      {&contact.emails, "Email"},     {&contact.phones, "Phone"},     {&contact.addresses, "Address"},
      {&contact.websites, "Website"}, {&contact.profiles, "Profile"}};
  for (const auto& [list, word] : kinds)
    for (const auto& [value, label] : *list)
      body += label.empty() ? fmt::format("- {}: {}\n", word, value) : fmt::format("- {} ({}): {}\n", word, label, value);
  for (const auto& [value, label] : contact.dates) body += fmt::format("- {}: {}\n", label, value);
  if (!contact.nicknames.empty()) body += "- Nickname: " + joined(contact.nicknames, ", ") + "\n";
  if (!contact.groups.empty()) body += "\n- Groups: " + joined(contact.groups, ", ") + "\n";
  if (!contact.notes.empty()) body += "\n## Notes\n\n" + joined(contact.notes, "\n\n") + "\n";
  return out;
}

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& picked, const filing::Target& target) {
  std::vector<std::string> files;
  for (const auto& name : picked.names()) {
    const auto lowered = unicode::ascii_lower(name);
    if (!takeout::hidden(name) && (lowered.ends_with(".vcf") || lowered.ends_with(".vcard"))) files.push_back(name);
  }
  // Used both when no file has a vCard ending and when the files held no card.
  const auto refusal = [] {
    return fail(error::Import{"this doesn't look like a contacts export: pick the .vcf file your contacts app exported"});
  };
  if (files.empty()) return refusal();
  std::vector<Contact> read;
  for (const auto& file : files) {
    auto bytes = picked.read(file);
    // The drive isn't touched until every file has been read, so an unreadable one stops the
    // import with nothing written.
    if (!bytes) return fail(bytes.error());
    for (auto& card : contacts::cards(*bytes)) read.push_back(std::move(card));
  }
  if (read.empty()) return refusal();

  std::vector<std::pair<std::string, Contact>> kept;
  // Maps a key to an index in `kept` rather than to an address, since the vector moves its
  // elements as it grows. People stay in the order of their first card.
  std::map<std::string, std::size_t> place;
  std::vector<const Contact*> group_cards;
  for (auto& card : read) {
    if (card.is_group) {
      // The pointer stays valid because `read` no longer grows and group cards aren't moved from.
      // Groups get no document of their own.
      group_cards.push_back(&card);
      continue;
    }
    // Taken before the group cards are applied, so joining or leaving such a group doesn't change
    // a person's key.
    auto key = person_key(card);
    if (const auto found = place.find(key); found != place.end()) {
      merge_into(kept[found->second].second, std::move(card));
      continue;
    }
    // Comes before the card is appended, so `kept.size()` is the index it is about to get, and
    // before the key is moved away.
    place.emplace(key, kept.size());
    kept.emplace_back(std::move(key), std::move(card));
  }
  // Waits until all cards are merged, so a group finds its members whichever file or order they
  // came in. Only people with a UID can be matched, and a group name already present isn't
  // repeated.
  for (const auto* group : group_cards) {
    const auto name = group->display_name();
    for (auto& [key, person] : kept)
      if (person.uid && std::ranges::find(group->members, *person.uid) != group->members.end() &&
          std::ranges::find(person.groups, name) == person.groups.end())
        person.groups.push_back(name);
  }

  const auto account = filing::account(target);
  auto folder = filing::source_folder(drive, target.vault, "contacts", account);
  if (!folder) return fail(folder.error());
  auto state = keep::ItemFiles::load(drive, fmt::format("contacts {} {}", target.vault, account));
  if (!state) return fail(state.error());
  filing::Report report;
  for (const auto& [key, person] : kept) {
    const auto name = person.display_name();
    auto path = state->path(drive, key, *folder, name);
    if (!path) return fail(path.error());
    if (auto put = filing::doc::put_text(drive, *path, contact_doc(person, name).render(), std::nullopt, report); !put)
      return fail(put.error());
  }
  // Saved once, after all the documents; a failure on the way returns earlier and leaves the paths
  // chosen in this run unsaved.
  if (auto saved = std::move(*state).save(drive); !saved) return fail(saved.error());
  return report;
}

}  // namespace pemrik_core::ingest::contacts
