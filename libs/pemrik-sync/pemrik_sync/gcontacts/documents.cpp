/*
 * Builds the Markdown document of a contact and marks that document when the contact is deleted.
 * contact_doc() gathers the values of a person, settles on a name, and puts plain values into the
 * front matter and labelled ones into the body. mark_removed() reads a document from the disk,
 * lets marked_removed() work out the new text, and writes it back only if there is something to
 * change. Marking edits the text as it stands, so what the user added to the document is kept.
 */
#include "pemrik_sync/gcontacts/documents.hpp"

#include "pemrik_core/disk.hpp"
#include "pemrik_core/filing/writers.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <ctime>
#include <vector>

namespace pemrik_sync::gcontacts {
namespace {

using nlohmann::json;
using pemrik_core::unicode::collapse_white_space;

// 16 MiB, or 16,777,216 bytes: the limit passed on when a document is read for marking.
constexpr std::uint64_t kLargestDocument = std::uint64_t{16} << 20;

std::string text_at(const json& value, std::string_view name) {
  if (!value.is_object()) return {};
  const auto found = value.find(name);
  return found != value.end() && found->is_string() ? found->get<std::string>() : std::string();
}
std::string collapsed_at(const json& value, std::string_view name) { return collapse_white_space(text_at(value, name)); }

const json& array_at(const json& person, std::string_view name) {
  // Static because the function returns a reference, which must outlive the call. Callers can loop
  // over the result without checking whether the member exists.
  static const json empty = json::array();
  if (!person.is_object()) return empty;
  const auto found = person.find(name);
  return found != person.end() && found->is_array() ? *found : empty;
}

std::vector<std::string> values(const json& person, std::string_view name) {
  std::vector<std::string> out;
  for (const auto& e : array_at(person, name)) {
    if (auto v = collapsed_at(e, "value"); !v.empty()) out.push_back(std::move(v));
  }
  return out;
}

std::vector<std::string> labelled(const json& person, std::string_view name) {
  std::vector<std::string> out;
  for (const auto& e : array_at(person, name)) {
    auto v = collapsed_at(e, "value");
    if (v.empty()) continue;
    auto label = collapsed_at(e, "formattedType");
    // The formatted type is preferred and the raw type is the fallback. A value labelled "Work"
    // ends in "(work)"; without either label it stands alone.
    if (label.empty()) label = collapsed_at(e, "type");
    out.push_back(label.empty() ? v : fmt::format("{} ({})", v, pemrik_core::unicode::lower(label)));
  }
  return out;
}

std::optional<std::uint64_t> count_at(const json& value, std::string_view name) {
  const auto found = value.find(name);
  if (found == value.end() || !found->is_number_integer()) return std::nullopt;
  // The parser stores integers of zero and above as unsigned; the signed branch covers other
  // values and refuses negative ones.
  if (found->is_number_unsigned()) return found->get<std::uint64_t>();
  const auto n = found->get<std::int64_t>();
  if (n < 0) return std::nullopt;
  return static_cast<std::uint64_t>(n);
}

std::string birthday_of(const json& person) {
  for (const auto& b : array_at(person, "birthdays")) {
    if (!b.is_object()) continue;
    const auto date = b.find("date");
    if (date == b.end() || !date->is_object()) continue;
    const auto month = count_at(*date, "month"), day = count_at(*date, "day");
    // A date without a month or a day is passed over, and the next birthday gets its turn.
    if (!month || !day) continue;
    const auto year = count_at(*date, "year");
    // 9 May 1980 gives "1980-05-09". With the year missing or 0 it gives "--05-09", the form for a
    // birthday without a year.
    if (year && *year > 0) return fmt::format("{:04}-{:02}-{:02}", *year, *month, *day);
    return fmt::format("--{:02}-{:02}", *month, *day);
  }
  // Free text is used only when no entry has a usable date, so a date in a later entry wins over
  // text in an earlier one.
  for (const auto& b : array_at(person, "birthdays")) {
    if (auto text = collapsed_at(b, "text"); !text.empty()) return text;
  }
  return {};
}

std::string today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[16];
  return std::string(text, std::strftime(text, sizeof text, "%Y-%m-%d", &local));
}

}  // namespace

std::optional<pemrik_core::filing::doc::Doc> contact_doc(const json& person) {
  const auto emails = values(person, "emailAddresses");
  const auto phones = values(person, "phoneNumbers");
  const auto urls = values(person, "urls");
  std::vector<std::string> work;
  for (const auto& o : array_at(person, "organizations")) {
    std::string entry;
    // Empty parts leave no stray comma: a title and a name without a department become "title,
    // name".
    for (const auto* field : {"title", "department", "name"}) {
      if (auto part = collapsed_at(o, field); !part.empty()) entry += (entry.empty() ? "" : ", ") + part;
    }
    if (!entry.empty()) work.push_back(std::move(entry));
  }
  std::vector<std::string> biographies;
  for (const auto& b : array_at(person, "biographies")) {
    // Only the ends are trimmed, unlike the other values, so a note keeps its line breaks and
    // paragraphs.
    if (auto v = std::string(pemrik_core::unicode::trim(text_at(b, "value"))); !v.empty()) biographies.push_back(std::move(v));
  }

  std::string name;
  for (const auto& n : array_at(person, "names")) {
    name = collapsed_at(n, "displayName");
    if (name.empty()) name = collapsed_at(n, "unstructuredName");
    if (!name.empty()) break;
  }
  // The name decides the title, and through it the file name of a new document. After the name
  // fields come the first email, the first phone number and the first organization with a name.
  if (name.empty() && !emails.empty()) name = emails.front();
  if (name.empty() && !phones.empty()) name = phones.front();
  if (name.empty()) {
    for (const auto& o : array_at(person, "organizations")) {
      if (name = collapsed_at(o, "name"); !name.empty()) break;
    }
  }
  // Nothing to call the contact by: the caller then writes no document.
  if (name.empty()) return std::nullopt;
  const std::string birthday = birthday_of(person);

  std::vector<std::string> lines;
  for (const auto& e : labelled(person, "emailAddresses")) lines.push_back("- Email: " + e);
  for (const auto& p : labelled(person, "phoneNumbers")) lines.push_back("- Phone: " + p);
  for (const auto& w : work) lines.push_back("- Works as: " + w);
  if (!birthday.empty()) lines.push_back("- Birthday: " + birthday);
  for (const auto& u : labelled(person, "urls")) lines.push_back("- Link: " + u);
  std::string body;
  for (const auto& line : lines) body += (body.empty() ? "" : "\n") + line;
  for (const auto& b : biographies) body += "\n\n" + b;

  pemrik_core::filing::doc::Doc doc;
  doc.front = {{"service", "Google Contacts"}, {"name", name},         {"emails", emails}, {"phones", phones},
               {"work", work},                 {"birthday", birthday}, {"urls", urls}};
  doc.title = name;
  doc.body = std::move(body);
  return doc;
}

std::optional<std::string> marked_removed(std::string_view text, std::string_view day) {
  // A text without front matter at its start has no place for the mark and is left alone.
  if (!text.starts_with("---\n")) return std::nullopt;
  const std::string_view rest = text.substr(4);
  // A front matter that never closes still carries an earlier mark on its first line.
  const auto close = rest.find("\n---\n");
  const std::string_view block = close == std::string_view::npos ? rest.substr(0, rest.find('\n')) : rest.substr(0, close);
  std::size_t start = 0;
  while (start <= block.size() && !block.empty()) {
    const auto end = block.find('\n', start);
    // An earlier mark means no change, so repeated removals add neither a second mark nor a second
    // closing sentence. On the last line end is npos, and substr() stops at the end of the block.
    if (block.substr(start, end - start).starts_with("removed: ")) return std::nullopt;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // Trailing white space goes, so that exactly one empty line stands before the closing sentence.
  std::string_view kept = rest;
  while (!kept.empty() && (kept.back() == ' ' || kept.back() == '\n' || kept.back() == '\t' || kept.back() == '\r'))
    kept.remove_suffix(1);
  // The mark becomes the first line of the front matter: "---", "name: A" turns into "---",
  // "removed: ...", "name: A", with the rest of the document following unchanged.
  return fmt::format("---\nremoved: \"{}\"\n{}\n\nDeleted from Google Contacts on {}.\n", day, kept, day);
}

Status mark_removed(const pemrik_core::Drive& drive, const pemrik_core::vpath::VPath& path,
                    pemrik_core::filing::Report& report) {
  auto text = pemrik_core::disk::read_start(drive.disk(), drive.os_path(path), kLargestDocument);
  // A document that cannot be read or is not valid UTF-8 counts as done, so one that the user has
  // deleted neither stops the run nor comes back.
  if (!text || !pemrik_core::unicode::is_valid_utf8(*text)) return {};
  const auto marked = marked_removed(*text, today());
  if (!marked) return {};
  // Unlike a failed read, a failed write is reported, and remove() then leaves the recorded
  // version in place.
  if (auto written = pemrik_core::filing::doc::put_text(drive, path, *marked, std::nullopt, report); !written)
    return fail(error::Drive{written.error()});
  return {};
}

}  // namespace pemrik_sync::gcontacts
