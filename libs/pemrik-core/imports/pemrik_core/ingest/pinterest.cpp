/*
 * Gathers the HTML pages of an archive that carry a marker phrase, groups them by the folder they
 * lie in, and writes one document per group. The first pass only sorts page names into sections;
 * the second reads each section's pages again for their text and for pin and board addresses,
 * which collect in sets shared by the whole section. The first error ends the run and is handed
 * back.
 */
#include "pemrik_core/ingest/pinterest.hpp"

#include "pemrik_core/extract/html.hpp"
#include "pemrik_core/filing/archive.hpp"
#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/filing/places.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/filing/writers.hpp"
#include "pemrik_core/ingest/read/fixed_pattern.hpp"
#include "pemrik_core/ingest/read/hosts.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <unicode/ustring.h>

#include <algorithm>
#include <map>
#include <vector>

namespace pemrik_core::ingest::pinterest {
namespace {

constexpr std::string_view kMarker = "Subject Access Request Data";

const FixedPattern& pin_pattern() {
  static const FixedPattern pattern(fmt::format(R"(https?://{}/pin/[0-9]+/?)", hosts::kPinterest.pattern));
  return pattern;
}
// Asks for two path parts and a closing slash, so "/pin/123/" fits it as well; scan_page drops
// those matches.
const FixedPattern& board_pattern() {
  static const FixedPattern pattern(fmt::format(R"(https?://{}/[A-Za-z0-9_.\-]+/[A-Za-z0-9_\-]+/)", hosts::kPinterest.pattern));
  return pattern;
}

// The first character in upper case by the full mapping ("ß" gives "SS"), the rest as it is.
std::string upper_first(std::string_view text) {
  const auto points = unicode::code_points(text);
  if (points.empty()) return {};
  std::string first;
  unicode::append_utf8(first, points.front());
  // A name that does not start with a whole character stays as it is.
  if (!text.starts_with(first)) return std::string(text);
  UChar source[2];
  int32_t length = 0;
  UBool bad = false;
  U16_APPEND(source, length, 2, static_cast<UChar32>(points.front()), bad);
  // The call returns the length it needs even when that exceeds the buffer, hence the test of
  // `got` below. The empty locale is the root one, which keeps the result the same on every
  // machine.
  UChar upper[8];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t got = u_strToUpper(upper, 8, source, length, "", &status);
  std::string out;
  if (!bad && U_SUCCESS(status) && got <= 8) {
    for (int32_t i = 0; i < got;) {
      UChar32 c;
      U16_NEXT(upper, i, got, c);
      unicode::append_utf8(out, static_cast<char32_t>(c));
    }
  } else {
    out = first;
  }
  // The rest starts after the original first character, whose byte length can differ from that of
  // its upper-case form.
  return out + std::string(text.substr(first.size()));
}

}  // namespace

// A page in the folder "saved_pins" gets the section "Saved pins". Pages without a usable folder
// name share "Pinterest data", and folders of the same name under different parents fall into one
// section.
std::string section_name(std::string_view entry) {
  const auto folder = filing::archive::parent(entry);
  if (folder.empty()) return "Pinterest data";
  const auto name = filing::archive::file_name(folder);
  if (name == "pinterest") return "Pinterest data";
  std::string spaced(name);
  for (auto& c : spaced)
    if (c == '_' || c == '-') c = ' ';
  const auto trimmed = filing::doc::strip(spaced);
  if (trimmed.empty()) return "Pinterest data";
  return upper_first(trimmed);
}

void scan_page(std::string_view page, std::set<std::string>& pins, std::set<std::string>& boards) {
  for (const auto found : pin_pattern().all(page)) pins.emplace(found);
  for (const auto found : board_pattern().all(page))
    if (found.find("/pin/") == std::string_view::npos) boards.emplace(found);
}

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& archive, const filing::Target& target) {
  std::map<std::string, std::vector<std::string>> sections;
  for (const auto& name : archive.names()) {
    // Lowered for the suffix test only; the archive is read by the name as it stands.
    const auto lowered = unicode::lower(name);
    if (!lowered.ends_with(".html") && !lowered.ends_with(".htm")) continue;
    auto text = archive.read_text(name);
    if (!text) return fail(text.error());
    // Only the name is kept, so the first pass holds one page's text at a time.
    if (text->find(kMarker) != std::string::npos) sections[section_name(name)].push_back(name);
  }
  if (sections.empty())
    return fail(error::Import{"this doesn't look like a Pinterest data export: pick what Pinterest sent after Settings → "
                              "Privacy and data → Request your data"});

  const auto account = filing::account(target);
  auto source = filing::source_folder(drive, target.vault, "pinterest", account);
  if (!source) return fail(source.error());
  filing::Report report;
  for (auto& [section, pages] : sections) {
    // Makes the order of the text independent of the archive's order; it compares bytes, so
    // "page10.html" comes before "page2.html".
    std::sort(pages.begin(), pages.end());
    // New for each section: an address found on several of its pages is listed once, in sorted
    // order.
    std::set<std::string> pins, boards;
    std::string body;
    for (const auto& page : pages) {
      auto text = archive.read_text(page);
      if (!text) return fail(text.error());
      scan_page(*text, pins, boards);
      body += filing::doc::strip(extract::html_to_text(*text, 400));
      body += "\n\n";
    }
    if (!pins.empty()) {
      body += "## Pins\n\n";
      for (const auto& pin : pins) body += fmt::format("- {}\n", pin);
      body += '\n';
    }
    if (!boards.empty()) {
      body += "## Boards\n\n";
      for (const auto& board : boards) body += fmt::format("- {}\n", board);
    }
    filing::doc::Doc document;
    document.front = {{"service", "pinterest"}, {"section", section}, {"pages", static_cast<std::uint64_t>(pages.size())}};
    document.title = fmt::format("Pinterest \u2014 {}", section);
    document.body = std::move(body);
    auto path = filing::md_path(*source, section);
    if (!path) return fail(path.error());
    if (auto put = filing::doc::put_doc(drive, *path, document, std::nullopt, report); !put) return fail(put.error());
  }
  return report;
}

}  // namespace pemrik_core::ingest::pinterest
