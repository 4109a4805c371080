/*
 * Files an export's CSV tables, and conversations handed over live, as Markdown documents, two
 * ledgers and one state file per conversation. `import` reads the profile and address tables
 * first, because the member's name settles the account, and with it the folder and the names state
 * is kept under. `import_messages` and `file_live` both build `Conversations` and meet in
 * `write_conversations`, which merges them into the stored thread, saves that, and rebuilds the
 * document from the merged whole. Messages are matched by `message_key`, so its form is part of
 * the stored data. Unlike the reading, which ends at the first table that fails, rows lacking a
 * needed cell are skipped.
 */
#include "pemrik_core/ingest/linkedin.hpp"

#include "pemrik_core/calendar.hpp"
#include "pemrik_core/files.hpp"
#include "pemrik_core/filing/archive.hpp"
#include "pemrik_core/filing/places.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/filing/writers.hpp"
#include "pemrik_core/hash.hpp"
#include "pemrik_core/ingest/goodreads.hpp"
#include "pemrik_core/ingest/ingest.hpp"
#include "pemrik_core/ingest/read/dates.hpp"
#include "pemrik_core/ingest/read/ledger.hpp"
#include "pemrik_core/naming.hpp"
#include "pemrik_core/state.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

namespace pemrik_core::ingest::linkedin {
namespace {

using export_csv::field;
using nlohmann::json;

constexpr std::string_view kService = "LinkedIn";
// Stands in for a blank sender in both exported and live messages. The name goes into the message
// key, so both ways must use the same one.
constexpr std::string_view kNobody = "LinkedIn Member";

// Folds A to Z and compares other bytes as they are, so "YES" equals "yes" but accented letters
// must match exactly.
bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// "shares.csv", or "shares_2.csv" and the like.
bool numbered_csv(std::string_view last, std::string_view word) {
  // For the word "shares", "shares_2.csv" passes: it is longer than the ten characters of
  // "shares.csv" and has "_" at index 6. "sharesold.csv" fails for want of the "_". What follows
  // the "_" isn't checked for digits. The name must already be in lower case.
  if (last == std::string(word) + ".csv") return true;
  return last.starts_with(word) && last.ends_with(".csv") && last.size() > word.size() + 4 && last[word.size()] == '_';
}

// Either part alone is enough and leaves no stray space; with neither, or only blanks, there is no
// name.
std::optional<std::string> name_of(const Row& row) {
  std::string joined;
  for (const auto& part : {field(row, {"first name"}), field(row, {"last name"})}) {
    if (!part) continue;
    if (!joined.empty()) joined += ' ';
    joined += *part;
  }
  auto name = filing::doc::one_line(joined);
  if (name.empty()) return std::nullopt;
  return name;
}

// A start of "Jan 2019" without an end gives "Jan 2019 – present". An end without a start leaves
// the left side blank, and with neither there is nothing, so the caller drops the part.
std::optional<std::string> span(const std::optional<std::string>& start, const std::optional<std::string>& end) {
  if (!start && !end) return std::nullopt;
  return fmt::format("{} \u2013 {}", start.value_or(""), end.value_or("present"));
}

// For cells that must stay on one Markdown line, such as names and headlines. Longer texts are
// read with plain `field`, which leaves their line breaks to the document.
std::optional<std::string> collapsed(const Row& row, std::initializer_list<std::string_view> columns) {
  auto value = field(row, columns);
  if (!value) return std::nullopt;
  return filing::doc::one_line(*value);
}

std::string joined(const std::vector<std::string>& parts, std::string_view between) {
  return fmt::format("{}", fmt::join(parts, between));
}

// Floor rounds towards the earlier second even before 1970, where a plain cast would round up. The
// stored time and the message key both use it, so they agree.
std::int64_t seconds_of(Time at) { return std::chrono::floor<std::chrono::seconds>(at).time_since_epoch().count(); }

// One filed message as its state file keeps it.
struct Stored {
  // Unix seconds; converted to local time when the document is made, not before.
  std::int64_t at = 0;
  std::string from;
  std::vector<std::string> to;
  std::string subject;
  std::string text;
};

// The map's keys come from `message_key` and sort as text, so display order has to be made
// separately from `at`.
struct StoredThread {
  std::string title;
  std::map<std::string, Stored> messages;
};

// The same thread gives the same text, as members are written in a fixed order and messages in key
// order; `write_conversations` compares that text to spare a write. Blank subjects and empty
// recipient lists are left out, and `parse_stored` reads them back as empty.
std::string stored_json(const StoredThread& thread) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["title"] = thread.title;
  auto& messages = out["messages"] = nlohmann::ordered_json::object();
  for (const auto& [key, message] : thread.messages) {
    nlohmann::ordered_json value = nlohmann::ordered_json::object();
    value["at"] = message.at;
    value["from"] = message.from;
    if (!message.to.empty()) value["to"] = message.to;
    if (!message.subject.empty()) value["subject"] = message.subject;
    value["text"] = message.text;
    messages[key] = std::move(value);
  }
  return state::state_text(out);
}

// One malformed message refuses the whole text, and the caller then stops instead of writing a
// shortened history over it. A missing title or missing messages are accepted and leave that part
// empty.
std::expected<StoredThread, std::string> parse_stored(std::string_view text) {
  auto parsed = state::parse_state_object(text);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  StoredThread thread;
  if (auto it = parsed->find("title"); it != parsed->end()) {
    if (!it->is_string()) return std::unexpected(std::string("its title is not a text"));
    thread.title = it->get<std::string>();
  }
  const auto it = parsed->find("messages");
  if (it == parsed->end()) return thread;
  if (!it->is_object()) return std::unexpected(std::string("its messages are not an object"));
  for (const auto& [key, value] : it->items()) {
    const auto bad = [&] {
      return std::unexpected<std::string>(fmt::format("the message {} is not a message", error::quote(key)));
    };
    if (!value.is_object()) return bad();
    const auto at = value.find("at");
    const auto from = value.find("from");
    const auto words = value.find("text");
    // The members must be present before they are looked at, and their types must be known before
    // `get` converts them below, so the order of these tests matters.
    if (at == value.end() || from == value.end() || words == value.end() || !state::is_unix_seconds(*at) ||
        !from->is_string() || !words->is_string())
      return bad();
    Stored message{at->get<std::int64_t>(), from->get<std::string>(), {}, {}, words->get<std::string>()};
    if (auto to = value.find("to"); to != value.end()) {
      if (!to->is_array()) return bad();
      for (const auto& name : *to) {
        if (!name.is_string()) return bad();
        message.to.push_back(name.get<std::string>());
      }
    }
    if (auto subject = value.find("subject"); subject != value.end()) {
      if (!subject->is_string()) return bad();
      message.subject = subject->get<std::string>();
    }
    thread.messages.emplace(key, std::move(message));
  }
  return thread;
}

std::string state_file_name(std::string_view key) { return conversation_state_prefix(key) + ".json"; }

// A time the calendar can't convert gives an empty text. Fields are padded with zeros, as in
// "2024-01-05 09:07".
std::string local_minute(std::int64_t seconds) {
  const auto local = calendar::local_time(seconds);
  if (!local) return {};
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", local->year, local->month, local->day, local->hour,
                     local->minute);
}

// The conversion is tried first, so a time without a local form gives an empty text here too.
std::string local_stamp(std::int64_t seconds) { return calendar::local_time(seconds) ? calendar::rfc3339_local(seconds) : std::string(); }

// The title of a conversation without one, from those who took part.
std::string title_from(const std::vector<std::string>& participants) {
  // Four names are listed in full; five become three names "and 2 others". Starting the short form
  // at five means it never has to say "1 others".
  if (participants.empty()) return "LinkedIn conversation";
  if (participants.size() <= 4) return joined(participants, ", ");
  return fmt::format("{}, {}, {} and {} others", participants[0], participants[1], participants[2],
                     participants.size() - 3);
}

}  // namespace

// A closing "UTC" or "GMT" is cut off because the patterns have no place for a zone; "2024-01-05
// 10:30:00 UTC" then fits the first one and is taken as UTC. RFC 3339 text, with its own offset,
// is tried last, and a fraction of a second is dropped.
std::optional<std::chrono::sys_seconds> parse_utc(std::string_view text) {
  text = filing::doc::strip(text);
  while (text.ends_with(" UTC")) text.remove_suffix(4);
  while (text.ends_with(" GMT")) text.remove_suffix(4);
  for (const std::string_view pattern : {"%Y-%m-%d %H:%M:%S", "%Y-%m-%d %H:%M", "%Y/%m/%d %H:%M:%S"})
    if (const auto read = dates::read_fixed(text, pattern)) return read->utc();
  if (const auto read = dates::rfc3339(text)) return std::chrono::floor<std::chrono::seconds>(*read);
  return std::nullopt;
}

// Rewrites quotes escaped with a backslash as the doubled quotes of standard CSV and copies the
// rest unchanged: "say \"hi\" now" becomes "say ""hi"" now". The hard case is a backslash and
// quote before a comma or line end, which may be an escaped quote or a field that ends in a
// backslash; a look at the next quote decides.
std::string repair_quotes(std::string_view text) {
  // The end of the text counts as a field end, so a last field without a line break closes
  // properly.
  const auto ends_field = [&](std::size_t at) {
    return at >= text.size() || text[at] == ',' || text[at] == '\n' || text[at] == '\r';
  };
  // Where the first quote after `from` that is neither doubled nor after a backslash stands
  // (the size of the text when none does), and whether a field end follows it.
  const auto other_quote = [&](std::size_t from) {
    std::size_t k = from;
    while (k < text.size()) {
      // Pairs are stepped over whole; otherwise the second half of a doubled quote would be taken
      // for a closing one.
      if (text[k] == '"' && k + 1 < text.size() && text[k + 1] == '"') {
        k += 2;
      } else if (text[k] == '\\' && k + 1 < text.size() && text[k + 1] == '"') {
        k += 2;
      } else if (text[k] == '"') {
        return std::pair{k, ends_field(k + 1)};
      } else {
        ++k;
      }
    }
    return std::pair{text.size(), false};
  };

  std::string out;
  out.reserve(text.size() + 16);
  bool quoted = false;
  bool field_start = true;
  // Within one quoted field, the scan's answer holds for every backslash and quote before the
  // quote it found, so it is made once per field.
  bool scanned = false;
  std::pair<std::size_t, bool> scan{0, false};
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (!quoted) {
      out += c;
      // A quote opens a field only at the very start of a cell. Inside an unquoted cell it is an
      // ordinary character.
      if (c == '"' && field_start) {
        quoted = true;
        scanned = false;
      }
      field_start = c == ',' || c == '\n' || c == '\r';
      ++i;
      continue;
    }
    // Already in standard form. Copying both at once keeps the second quote from closing the
    // field.
    if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
      out += "\"\"";
      i += 2;
      continue;
    }
    if (c == '\\' && i + 1 < text.size() && text[i + 1] == '"') {
      const std::size_t after = i + 2;
      bool escaped;
      // Nothing follows, so this quote has to be the one that closes the field.
      if (after == text.size()) {
        escaped = false;
      } else if (!ends_field(after)) {
        escaped = true;
      } else {
        if (!scanned || scan.first < after) {
          scan = other_quote(after);
          scanned = true;
        }
        // In "a \"b\", c" the next quote stands before a field end, so the field is still open and
        // the one at hand is escaped. In "C:\","next" the next quote is followed by "n": it opens
        // another field, so the one at hand closes this one.
        escaped = scan.second;
      }
      if (escaped) {
        out += "\"\"";
      } else {
        // The backslash was part of the text and stays; the quote closes the field.
        out += "\\\"";
        quoted = false;
        field_start = false;
      }
      i = after;
      continue;
    }
    out += c;
    if (c == '"') {
      quoted = false;
      field_start = false;
    }
    ++i;
  }
  return out;
}

// Gives the lower-cased name as a sort key beside the finished line, so the list can be sorted
// without regard to capitals. A row without a name gives nothing.
std::optional<std::pair<std::string, std::string>> connection_line(const Row& row) {
  const auto name = name_of(row);
  if (!name) return std::nullopt;
  std::string line = "- " + filing::doc::link(*name, field(row, {"url"}).value_or(""));
  const auto position = collapsed(row, {"position"});
  const auto company = collapsed(row, {"company"});
  if (position && company) line += fmt::format(" \u2014 {}, {}", *position, *company);
  else if (position || company) line += " \u2014 " + (position ? *position : *company);
  if (const auto connected = field(row, {"connected on"})) {
    std::string date = *connected;
    // The first pattern that fits wins, and slash dates put the month first: "01/05/2024" becomes
    // 2024-01-05. A date that fits none is shown as written.
    for (const std::string_view pattern : {"%d %b %Y", "%b %d, %Y", "%Y-%m-%d", "%m/%d/%Y", "%m/%d/%y", "%d-%b-%y"}) {
      if (const auto day = dates::read_fixed_day(*connected, pattern)) {
        const auto parts = date_parts(*day);
        date = fmt::format("{}-{}-{}", parts[0], parts[1], parts[2]);
        break;
      }
    }
    line += " \u00b7 connected " + date;
  }
  if (const auto address = field(row, {"email address"})) line += " \u00b7 " + *address;
  return std::pair{unicode::lower(*name), std::move(line)};
}

// Builds the body in a fixed order: profile facts, experience, education, skills. A section
// without rows gets no heading, and the document can do without a profile row, in which case a
// general title may stand in for the name.
filing::doc::Doc profile_doc(const std::optional<Row>& profile, const std::vector<Row>& positions,
                     const std::vector<Row>& education, const std::vector<Row>& skills,
                     const std::optional<std::string>& member) {
  std::string body;
  // Ends its text with a blank line, so pieces can follow one another without knowing which came
  // before.
  const auto paragraph = [&](std::string_view text) {
    body += text;
    body += "\n\n";
  };
  // Drops absent parts before they are joined, so a separator stands only between two that exist.
  const auto present = [](std::initializer_list<std::optional<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& part : parts)
      if (part) out.push_back(*part);
    return out;
  };
  if (profile) {
    if (const auto headline = collapsed(*profile, {"headline"})) paragraph(*headline);
    const auto facts = present({collapsed(*profile, {"industry"}), collapsed(*profile, {"geo location", "location"}),
                                collapsed(*profile, {"websites"})});
    if (!facts.empty()) paragraph(joined(facts, " \u00b7 "));
    if (const auto summary = field(*profile, {"summary"})) paragraph(*summary);
  }
  if (!positions.empty()) {
    paragraph("## Experience");
    for (const auto& row : positions) {
      paragraph("### " + joined(present({field(row, {"title"}), field(row, {"company name", "company"})}), " \u2014 "));
      const auto when = present({span(field(row, {"started on", "start date"}), field(row, {"finished on", "end date"})),
                                 field(row, {"location"})});
      if (!when.empty()) paragraph(joined(when, " \u00b7 "));
      if (const auto description = field(row, {"description"})) paragraph(*description);
    }
  }
  if (!education.empty()) {
    paragraph("## Education");
    for (const auto& row : education) {
      paragraph("### " + field(row, {"school name"}).value_or(""));
      const auto what = present({field(row, {"degree name"}), span(field(row, {"start date"}), field(row, {"end date"}))});
      if (!what.empty()) paragraph(joined(what, " \u00b7 "));
      if (const auto activities = field(row, {"activities"})) paragraph(*activities);
      if (const auto notes = field(row, {"notes"})) paragraph(*notes);
    }
  }
  // Collected ahead of the front matter, whose skill count is the number of named skills and not
  // of rows.
  std::vector<std::string> names;
  for (const auto& row : skills)
    if (auto name = collapsed(row, {"name"})) names.push_back(std::move(*name));
  if (!names.empty()) paragraph("## Skills\n\n" + joined(names, " \u00b7 ") + "\n");

  filing::doc::Doc document;
  document.front = {{"service", std::string(kService)},
                    {"positions", static_cast<std::uint64_t>(positions.size())},
                    {"skills", static_cast<std::uint64_t>(names.size())}};
  document.title = member.value_or("LinkedIn profile");
  document.body = std::move(body);
  return document;
}

// Joins the second, the lower-cased sender and the first 24 letters and digits of the text: "Hi,
// there!" from "Member A" at 1704450600 gives "1704450600|member a|hithere". Spacing and
// punctuation don't count, so small differences in how a text was exported still match. Stored
// threads hold these keys, and a changed form would file old messages a second time.
std::string message_key(const Message& message) {
  std::u32string fingerprint;
  for (const char32_t c : unicode::code_points(message.text)) {
    if (fingerprint.size() >= 24) break;
    if (!unicode::is_alphanumeric(c)) continue;
    fingerprint += unicode::lower_char(c);
  }
  // The loop checks the length before it appends, so the cut makes 24 the limit whatever the last
  // append added.
  if (fingerprint.size() > 24) fingerprint.resize(24);
  std::string printed;
  for (const char32_t c : fingerprint) unicode::append_utf8(printed, c);
  return fmt::format("{}|{}|{}", seconds_of(message.at), unicode::lower(message.from), printed);
}

// Groups the rows by conversation id and hands them to `write_conversations`. Drafts are skipped,
// and so are rows without an id or a readable date, as they could be neither grouped nor ordered.
Status import_messages(const Drive& drive, const VPath& folder, std::string_view source, const std::vector<Row>& rows,
                       const std::optional<std::string>& member, filing::Report& report) {
  Conversations conversations;
  for (const auto& row : rows) {
    if (const auto draft = field(row, {"is message draft"}); draft && ascii_equal_ignoring_case(*draft, "yes")) continue;
    const auto id = field(row, {"conversation id"});
    const auto date = field(row, {"date"});
    const auto at = date ? parse_utc(*date) : std::nullopt;
    if (!id || !at) continue;
    Message message;
    message.at = Time{*at};
    message.text = field(row, {"content"}).value_or("");
    // Converted only when a closing tag or a line break tag shows that it is HTML; a plain "a < b"
    // stays as it is.
    if (message.text.find("</") != std::string::npos || message.text.find("<br") != std::string::npos)
      message.text = goodreads::html_to_text(message.text);
    message.from = collapsed(row, {"from"}).value_or(std::string(kNobody));
    if (const auto to = field(row, {"to"})) {
      std::size_t start = 0;
      // For "A, B" the first comma is at 1, so the next part starts at 2. No further comma is
      // found, the minimum gives the size 4, "B" is taken, and start 5 ends the loop. Blank parts
      // are dropped.
      while (start <= to->size()) {
        const auto comma = std::min(to->find(',', start), to->size());
        if (auto name = filing::doc::one_line(std::string_view(*to).substr(start, comma - start)); !name.empty())
          message.to.push_back(std::move(name));
        start = comma + 1;
      }
    }
    message.subject = collapsed(row, {"subject"}).value_or("");
    auto& entry = conversations[*id];
    // Rows without a title leave the one already found in place; among several, the last counts.
    if (const auto title = collapsed(row, {"conversation title"})) entry.first = *title;
    entry.second.push_back(std::move(message));
  }

  std::optional<std::string> owner = member;
  // Without a profile name, the owner is taken to be the person who appears in the most
  // conversations: with A and B, A and C, A and D, that is A with 3.
  if (!owner && !conversations.empty()) {
    std::map<std::string, std::uint64_t> counts;
    for (const auto& [id, entry] : conversations) {
      // A set per conversation counts a person once there, however many messages they wrote in it.
      std::set<std::string> names;
      for (const auto& message : entry.second) {
        names.insert(message.from);
        names.insert(message.to.begin(), message.to.end());
      }
      for (const auto& name : names) ++counts[name];
    }
    std::uint64_t best = 0;
    for (const auto& [name, count] : counts) {
      // The strict comparison keeps the first of equal counts, which in the map's order is the
      // alphabetically earlier name, so the choice is the same on each run.
      if (count > best) {
        best = count;
        owner = name;
      }
    }
  }
  return write_conversations(drive, folder, source, std::move(conversations), owner, report);
}

// The readable part is cleaned and shortened, so two keys may share it; the hash of the full key
// tells their files apart.
std::string conversation_state_prefix(std::string_view key) {
  return fmt::format("{} {}", naming::sanitize(key, 80), hash::fnv1a_hex(key));
}

// For each conversation the stored thread is read, merged, written back, and then turned into a
// document. The state goes first, so a failure at the document loses no message: the next run that
// brings this conversation rebuilds it from the state.
Status write_conversations(const Drive& drive, const VPath& folder, std::string_view source,
                           Conversations conversations, const std::optional<std::string>& owner, filing::Report& report) {
  auto state = state::SourceState::load(drive, source);
  if (!state) return fail(state.error());
  auto documents = vpath::join(folder, "messages");
  if (!documents) return fail(documents.error());
  bool recorded = false;

  for (auto& [id, entry] : conversations) {
    // The source is part of the key, so the same conversation id under two accounts has two state
    // files.
    const auto key = fmt::format("{} {}", source, id);
    const auto file = drive.state_dir() / state_file_name(key);
    auto before = state::read_state(file);
    if (!before) return fail(before.error());
    StoredThread thread;
    if (*before) {
      auto parsed = parse_stored(**before);
      // Read as empty, the history it holds would be lost at the next write.
      if (!parsed) return fail(state::damaged_state(file, parsed.error()));
      thread = std::move(*parsed);
    }
    // A new title replaces the stored one; a blank one leaves it alone.
    if (!entry.first.empty()) thread.title = entry.first;
    for (auto& message : entry.second) {
      // The key must be made before the next statement moves sender and text out of the message. A
      // message already stored under that key is replaced by the new reading.
      auto message_id = message_key(message);
      thread.messages[std::move(message_id)] =
          Stored{seconds_of(message.at), std::move(message.from), std::move(message.to), std::move(message.subject),
                 std::move(message.text)};
    }
    if (!drive.is_open()) return fail(error::Closed{});
    // `before` is empty when there was no state file, and that is tested before its text is
    // compared. An unchanged thread is not written again.
    if (const auto text = stored_json(thread); !*before || **before != text) {
      if (auto written = files::write_beneath(drive.root(), file, text); !written) return fail(written.error());
    }

    // Holds pointers into the thread's map, which therefore must not change until the document is
    // done.
    std::vector<const Stored*> ordered;
    for (const auto& [message_id, message] : thread.messages) ordered.push_back(&message);
    // By time, then sender; messages equal in both keep the order of their keys, so the document
    // comes out the same on each run.
    std::stable_sort(ordered.begin(), ordered.end(), [](const Stored* a, const Stored* b) {
      return a->at != b->at ? a->at < b->at : a->from < b->from;
    });
    std::vector<std::string> participants;
    // Leaves the owner out and takes others once, in the order they first appear, which is also
    // the order of a title made from names.
    const auto take = [&](const std::string& name) {
      if ((owner && name == *owner) || std::find(participants.begin(), participants.end(), name) != participants.end())
        return;
      participants.push_back(name);
    };
    for (const auto* message : ordered) {
      take(message->from);
      for (const auto& name : message->to) take(name);
    }
    const auto title = !thread.title.empty() ? thread.title : title_from(participants);

    std::string body;
    for (const auto* message : ordered) {
      body += fmt::format("**{}** \u00b7 {}\n\n", message->from, local_minute(message->at));
      if (!message->subject.empty()) body += fmt::format("Subject: {}\n\n", message->subject);
      if (!message->text.empty()) body += message->text + "\n\n";
    }
    filing::doc::Doc document;
    document.front = {{"service", std::string(kService)},
                      {"title", title},
                      {"participants", participants},
                      {"messages", static_cast<std::uint64_t>(thread.messages.size())},
                      {"started", ordered.empty() ? std::string() : local_stamp(ordered.front()->at)},
                      {"updated", ordered.empty() ? std::string() : local_stamp(ordered.back()->at)},
                      {"conversation_id", id}};
    document.title = title;
    document.body = std::move(body);

    // A conversation keeps the path recorded for it, so a changed title doesn't start a second
    // file. A new name is chosen when none is recorded or the recorded one can't be parsed.
    std::optional<VPath> path;
    if (const auto it = state->items.find(id); it != state->items.end())
      if (auto known = vpath::parse(it->second.path)) path = std::move(*known);
    if (!path) {
      auto chosen = filing::unique_child(drive, *documents, naming::sanitize(title, 120) + ".md", &*state);
      if (!chosen) return fail(chosen.error());
      path = std::move(*chosen);
      // Kept at once: a run that fails further on still leaves this conversation its file.
      if (auto kept = state->record(drive, source, id, state::ItemState{path->str(), std::nullopt}); !kept)
        return fail(kept.error());
      recorded = true;
    }
    // The newest message's time is passed as the document's own time; a thread without messages
    // passes none.
    filing::Mtime last;
    if (!ordered.empty()) last = ordered.back()->at;
    if (auto put = filing::doc::put_doc(drive, *path, document, last, report); !put) return fail(put.error());
  }
  // Needed only when a path was added; otherwise the source's state is as it was loaded.
  if (recorded) return state->save(drive, source);
  return {};
}

// Uses the same folder and the same source text, "linkedin", vault, account and "messages", as
// `import` does. Live and exported messages therefore meet in one thread, and changing either text
// would split them.
Status file_live(const Drive& drive, std::string_view vault, std::string_view account,
                 const std::optional<std::string>& owner, std::vector<LiveConversation> conversations, filing::Report& report) {
  auto source = filing::source_folder(drive, vault, "linkedin", account);
  if (!source) return fail(source.error());
  Conversations filed;
  for (auto& conversation : conversations) {
    // Without this, a conversation with no messages would still get a state file and a document.
    if (conversation.messages.empty()) continue;
    auto& entry = filed[conversation.id];
    entry.first = filing::doc::one_line(conversation.title);
    for (auto& live : conversation.messages) {
      Message message;
      message.from = filing::doc::one_line(live.from);
      if (message.from.empty()) message.from = kNobody;
      // The sender is compared as received, before its name is put on one line, since the
      // participants are in that same raw form here.
      for (const auto& person : conversation.participants)
        if (person != live.from) message.to.push_back(filing::doc::one_line(person));
      message.text = std::string(filing::doc::strip(live.text));
      message.at = live.at;
      entry.second.push_back(std::move(message));
    }
  }
  return write_conversations(drive, *source, fmt::format("linkedin {} {} messages", vault, account), std::move(filed),
                             owner, report);
}

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& archive, const filing::Target& target) {
  filing::Report report;
  bool found = false;
  // Reads the tables whose file name passes the test and passes on the shared `found` and
  // `report`, so the final check knows about files from each of these calls.
  const auto rows = [&](std::function<bool(std::string_view)> test, std::string_view header,
                        std::function<std::string(std::string_view)> transform = {},
                        std::vector<std::string_view> others = {}) {
    return export_csv::read(archive, export_csv::Kind{std::move(test), header, std::move(transform), std::move(others)},
                            kService, found, report);
  };
  // Reddit's export has files of these names too, their header rows starting with "id".
  const std::vector<std::string_view> reddit = {"id"};
  const auto named = [](std::string_view file) { return [file](std::string_view last) { return last == file; }; };

  auto profile = rows(named("profile.csv"), "First Name");
  if (!profile) return fail(profile.error());
  const auto member = profile->empty() ? std::nullopt : name_of(profile->front());

  auto emails = rows(named("email addresses.csv"), "Email Address");
  if (!emails) return fail(emails.error());
  // The address marked as primary, or else the first one listed. It serves to name the account
  // when the profile gives no name.
  std::optional<std::string> primary;
  for (const auto& row : *emails) {
    if (const auto flag = field(row, {"primary"}); flag && ascii_equal_ignoring_case(*flag, "yes")) {
      primary = field(row, {"email address"});
      break;
    }
  }
  if (!primary && !emails->empty()) primary = field(emails->front(), {"email address"});

  const auto account = filing::account(target, member ? member : primary);
  auto source = filing::source_folder(drive, target.vault, "linkedin", account);
  if (!source) return fail(source.error());
  // The common start of three state names, to which " messages", " posts" and " comments" are
  // added. `file_live` spells out the first by itself, so the two must stay alike.
  const auto base = fmt::format("linkedin {} {}", target.vault, account);

  auto connections = rows(named("connections.csv"), "First Name");
  if (!connections) return fail(connections.error());
  if (!connections->empty()) {
    std::vector<std::pair<std::string, std::string>> lines;
    for (const auto& row : *connections)
      if (auto line = connection_line(row)) lines.push_back(std::move(*line));
    // Pairs compare by lower-cased name and then by line, so people of the same name also have a
    // fixed order.
    std::stable_sort(lines.begin(), lines.end());
    std::vector<std::string> shown;
    for (auto& [sort_key, line] : lines) shown.push_back(std::move(line));
    filing::doc::Doc document;
    document.front = {{"service", std::string(kService)}, {"connections", static_cast<std::uint64_t>(shown.size())}};
    document.title = "LinkedIn connections";
    document.body = joined(shown, "\n");
    auto path = vpath::join(*source, "connections.md");
    if (!path) return fail(path.error());
    if (auto put = filing::doc::put_doc(drive, *path, document, std::nullopt, report); !put) return fail(put.error());
  }

  auto positions = rows(named("positions.csv"), "Company Name");
  if (!positions) return fail(positions.error());
  auto education = rows(named("education.csv"), "School Name");
  if (!education) return fail(education.error());
  auto skills = rows(named("skills.csv"), "Name");
  if (!skills) return fail(skills.error());
  // One of the four tables with rows is enough for a profile document; the others just leave their
  // sections out.
  if (!profile->empty() || !positions->empty() || !education->empty() || !skills->empty()) {
    const auto document = profile_doc(profile->empty() ? std::nullopt : std::optional<Row>(profile->front()),
                                      *positions, *education, *skills, member);
    auto path = vpath::join(*source, "profile.md");
    if (!path) return fail(path.error());
    if (auto put = filing::doc::put_doc(drive, *path, document, std::nullopt, report); !put) return fail(put.error());
  }

  auto messages = rows(named("messages.csv"), "CONVERSATION ID", {}, reddit);
  if (!messages) return fail(messages.error());
  if (!messages->empty()) {
    if (auto filed = import_messages(drive, *source, base + " messages", *messages, member, report); !filed)
      return fail(filed.error());
  }

  auto shares = rows([](std::string_view last) { return numbered_csv(last, "shares"); }, "Date");
  if (!shares) return fail(shares.error());
  ledger::Ledger posts;
  posts.name = base + " posts";
  for (const auto& row : *shares) {
    const auto date = field(row, {"date"});
    const auto at = date ? parse_utc(*date) : std::nullopt;
    // The ledger files posts by time, so a row without a readable date is skipped.
    if (!at) continue;
    const auto link = field(row, {"sharelink"}).value_or("");
    std::string line;
    if (const auto commentary = field(row, {"sharecommentary"}))
      line = fmt::format("{} \u00b7 {}", filing::doc::one_line(*commentary), filing::doc::link("on LinkedIn", link));
    else
      line = "Shared " + filing::doc::link("a post", link);
    if (const auto shared = field(row, {"sharedurl"})) line += " \u00b7 " + filing::doc::link(*shared, *shared);
    // Without a link the key is made of the second and the line, which is why it comes after the
    // line is complete and before the line is moved away.
    auto key = !link.empty() ? link : fmt::format("{}|{}", at->time_since_epoch().count(), line);
    posts.add(*at, std::move(key), std::move(line));
  }
  auto posts_folder = vpath::join(*source, "posts");
  if (!posts_folder) return fail(posts_folder.error());
  // `write` consumes the ledger, which must not be used afterwards. It is called even when no
  // share was read.
  if (auto written = std::move(posts).write(drive, *posts_folder, "Posts", kService, report); !written)
    return fail(written.error());

  auto comment_rows =
      rows([](std::string_view last) { return numbered_csv(last, "comments"); }, "Date", repair_quotes, reddit);
  if (!comment_rows) return fail(comment_rows.error());
  ledger::Ledger comments;
  comments.name = base + " comments";
  for (const auto& row : *comment_rows) {
    const auto date = field(row, {"date"});
    const auto at = date ? parse_utc(*date) : std::nullopt;
    const auto message = field(row, {"message"});
    if (!at || !message) continue;
    const auto link = field(row, {"link"}).value_or("");
    // The key leaves the text out: time and link identify a comment.
    comments.add(*at, fmt::format("{}|{}", at->time_since_epoch().count(), link),
                 fmt::format("On {}: {}", filing::doc::link("a post", link), filing::doc::one_line(*message)));
  }
  auto comments_folder = vpath::join(*source, "comments");
  if (!comments_folder) return fail(comments_folder.error());
  if (auto written = std::move(comments).write(drive, *comments_folder, "Comments", kService, report); !written)
    return fail(written.error());

  // Can be judged only here, once the last table has been looked for, because an export may hold
  // just one of them.
  if (!found)
    return fail(error::Import{"this doesn't look like a LinkedIn export: pick the .zip from Settings & Privacy → Data "
                              "privacy → Download your data"});
  return report;
}

}  // namespace pemrik_core::ingest::linkedin
