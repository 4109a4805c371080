/*
 * Puts the results of a sync into text: progress as JSON, and an account's outcomes as one line. A
 * part's result becomes a ServiceOutcome through from_result, set files it under its name, and
 * summary turns the filed outcomes into lines with the labels of one fixed table. The part names
 * are therefore keys shared by set and the table; a name missing from the table still gets a line,
 * under its own name.
 */
#include "pemrik_sync/report.hpp"

#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <array>
#include <utility>

namespace pemrik_sync {
namespace {

struct LabelRow {
  std::string_view name;
  ServiceLabel label;
};

constexpr std::array<LabelRow, 21> kLabels{{
    {"gmail", {"Gmail", "email", "emails"}},
    {"drive", {"Google Drive", "file", "files"}},
    {"calendar", {"Google Calendar", "event", "events"}},
    {"contacts", {"Google Contacts", "contact", "contacts"}},
    {"youtube", {"YouTube", "list", "lists"}},
    {"google", {"Google", "item", "items"}},
    {"github", {"GitHub", "item", "items"}},
    {"repos", {"GitHub repos", "repo", "repos"}},
    {"issues", {"GitHub issues and pull requests", "item", "items"}},
    {"gists", {"GitHub gists", "file", "files"}},
    {"starred", {"GitHub stars", "list", "lists"}},
    {"spotify", {"Spotify", "item", "items"}},
    {"top", {"Spotify top lists", "list", "lists"}},
    {"library", {"Spotify library", "list", "lists"}},
    {"listening", {"Spotify plays", "play", "plays"}},
    {"playlists", {"Spotify playlists", "playlist", "playlists"}},
    {"telegram", {"Telegram", "item", "items"}},
    {"chats", {"Telegram chats", "chat document", "chat documents"}},
    {"groups", {"Telegram groups", "chat document", "chat documents"}},
    {"channels", {"Telegram channels", "chat document", "chat documents"}},
    {"whatsapp", {"WhatsApp", "chat document", "chat documents"}},
}};

// With 1 added and 2 updated, "gmail" gives "Gmail: 1 new email, 2 updated"; with none of either
// it gives "Gmail: 0 new emails".
std::string part_line(std::string_view name, const ServiceOutcome& outcome) {
  const auto label = service_label(name);
  if (const auto* error = outcome.error()) return fmt::format("{}: {}", label.display, *error);
  const auto& report = *outcome.report();
  std::string line =
      fmt::format("{}: {} new {}", label.display, report.added, report.added == 1 ? label.one : label.several);
  if (report.updated != 0) line += fmt::format(", {} updated", report.updated);
  return line;
}

}  // namespace

std::string Progress::json() const {
  nlohmann::ordered_json out;
  out["account"] = account;
  out["service"] = service;
  out["phase"] = phase;
  out["done"] = done;
  out["total"] = total;
  // Invalid UTF-8 is written as the replacement character; the default handler would throw on it.
  return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

ServiceOutcome ServiceOutcome::from_result(const Result<pemrik_core::filing::Report>& result) {
  if (result) return ServiceOutcome{*result};
  return ServiceOutcome{result.error().message()};
}

void AccountReport::set(std::string_view name, ServiceOutcome outcome) {
  if (name == "gmail") {
    gmail = std::move(outcome);
  } else if (name == "drive") {
    drive = std::move(outcome);
  } else {
    // The same name set twice stands here twice, and both show in the summary.
    others.push_back(NamedOutcome{std::string(name), std::move(outcome)});
  }
}

std::string AccountReport::summary() const {
  std::vector<std::string> lines;
  if (gmail) lines.push_back(part_line("gmail", *gmail));
  if (drive) lines.push_back(part_line("drive", *drive));
  for (const auto& named : others) lines.push_back(part_line(named.name, named.outcome));
  return fmt::format("{} \u2014 {}", account, fmt::join(lines, " \u00b7 "));
}

// A report with no outcomes counts as clean.
bool AccountReport::clean() const {
  if (gmail && gmail->error()) return false;
  if (drive && drive->error()) return false;
  for (const auto& named : others) {
    if (named.outcome.error()) return false;
  }
  return true;
}

ServiceLabel service_label(std::string_view name) {
  for (const auto& row : kLabels) {
    if (row.name == name) return row.label;
  }
  // The display text is a view of the caller's name, while the table's views are of literals, so
  // the label of an unknown name must not outlive that name.
  return {name, "item", "items"};
}

std::string excerpt(std::string_view text, std::size_t limit) {
  using namespace pemrik_core::unicode;
  const std::string joined = collapse_white_space(text);
  const auto points = code_points(joined);
  // The limit counts code points after the white space is collapsed, and the ellipsis comes on top
  // of it: "one two" with limit 4 is cut to "one ", loses the space and becomes "one…".
  if (points.size() <= limit) return joined;
  std::u32string cut(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(limit));
  while (!cut.empty() && is_white_space(cut.back())) cut.pop_back();
  std::string out;
  for (char32_t c : cut) append_utf8(out, c);
  out += "\u2026";
  return out;
}

}  // namespace pemrik_sync
