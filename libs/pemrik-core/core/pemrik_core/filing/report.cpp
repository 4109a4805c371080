/*
 * Builds the texts an import ends with, a paragraph for people and a JSON object, both from the
 * same counters, and settles the account name. Neither form changes the report, so they can be
 * made in any order once the writers are done.
 */
#include "pemrik_core/filing/report.hpp"

#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace pemrik_core::filing {
namespace {

std::string plural(std::uint64_t n) { return n == 1 ? "" : "s"; }

}  // namespace

std::string account(const Target& target, std::optional<std::string_view> fallback) {
  if (target.account) {
    // An account of nothing but whitespace counts as not given and falls through to the fallback.
    if (auto given = unicode::ascii_trim(*target.account); !given.empty()) return std::string(given);
  }
  if (fallback) {
    if (auto other = unicode::ascii_trim(*fallback); !other.empty()) return std::string(other);
  }
  return "me";
}

std::string Report::summary(std::string_view one, std::string_view many) const {
  // With `read` set and `added` 1, the line starts "1 file added", whatever unit the caller named.
  if (read) {
    one = "file";
    many = "files";
  }
  std::string out = fmt::format("{} {} added, {} updated, {} already up to date.", added,
                                added == 1 ? one : many, updated, unchanged);
  for (const auto& line : info) out += "\n" + line;
  // This sentence and the next start with a space, not a line break, so they run on from the last
  // info line when there is one.
  if (texts_extracted != 0)
    out += fmt::format(" Made {} document{} searchable (PDF, Word\u2026).", texts_extracted,
                       plural(texts_extracted));
  if (photos_indexed != 0)
    out += fmt::format(" Indexed {} photo{} for photo search.", photos_indexed, plural(photos_indexed));
  if (!warnings.empty()) {
    out += fmt::format("\n{} warning(s):", warnings.size());
    // At most 20 warnings are listed: 23 give the heading with 23, 20 lines and "and 3 more".
    for (std::size_t i = 0; i < warnings.size() && i < 20; ++i) out += "\n  - " + warnings[i];
    if (warnings.size() > 20) out += fmt::format("\n  \u2026 and {} more", warnings.size() - 20);
  }
  return out;
}

std::string Report::json() const {
  nlohmann::ordered_json out;
  out["added"] = added;
  out["updated"] = updated;
  out["unchanged"] = unchanged;
  out["texts_extracted"] = texts_extracted;
  out["photos_indexed"] = photos_indexed;
  out["bytes_written"] = bytes_written;
  out["info"] = info;
  out["warnings"] = warnings;
  if (read) out["read"] = *read;
  // The default handler throws on invalid UTF-8, which a warning quoting a file name could hold;
  // `replace` writes U+FFFD instead.
  return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void Report::add_counts(const Report& part) {
  added += part.added;
  updated += part.updated;
  unchanged += part.unchanged;
  texts_extracted += part.texts_extracted;
  photos_indexed += part.photos_indexed;
  bytes_written += part.bytes_written;
}

}  // namespace pemrik_core::filing
