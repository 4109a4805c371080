/*
 * Turns the drive tools' records into ordered JSON, whose keys come out in the order they are
 * assigned here. Nested records go through their own `to_json`. `CatResult` keeps one joined text
 * and the end offset of each line, which `add_line` extends together and `line` relies on to cut
 * the text apart again.
 */
#include "pemrik_core/walk/results.hpp"

#include "pemrik_core/calendar.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <ctime>

namespace pemrik_core::walk {

using ordered_json = nlohmann::ordered_json;

std::string_view to_string(Kind kind) { return kind == Kind::Folder ? "folder" : "file"; }

std::string_view to_string(TextSource source) {
  switch (source) {
    case TextSource::Original: return "original";
    case TextSource::Extracted: return "extracted";
    case TextSource::Live: return "live";
  }
  return "original";
}

ordered_json to_json(const Entry& entry) {
  ordered_json out;
  out["path"] = entry.path.str();
  out["name"] = entry.name;
  out["kind"] = to_string(entry.kind);
  // Presence is tested, not the value, so a known size of 0 is still written.
  if (entry.size) out["size"] = *entry.size;
  if (entry.modified) out["modified"] = *entry.modified;
  if (entry.searchable) out["searchable"] = true;
  if (entry.live) out["live"] = true;
  // The photo's JSON arrives as text and is parsed so that it nests as a value, not as a quoted
  // string.
  if (entry.photo) out["photo"] = ordered_json::parse(photo_info::to_json(*entry.photo));
  return out;
}

std::vector<std::string> CatResult::lines() const {
  std::vector<std::string> out;
  out.reserve(ends_.size());
  for (std::size_t i = 0; i < ends_.size(); ++i) out.emplace_back(line(i));
  return out;
}

void CatResult::reserve(std::size_t lines, std::size_t bytes) {
  // `reserve` on a container takes a total, so what is already held is added: with 10 lines kept,
  // room for 5 more asks for 15.
  ends_.reserve(ends_.size() + lines);
  shown_.reserve(shown_.size() + bytes);
}

void CatResult::add_line(std::string_view text, bool cut) {
  shown_.append(text);
  if (cut) shown_ += "\u2026";
  ends_.push_back(shown_.size());
}

ordered_json to_json(const CatResult& result) {
  ordered_json out;
  out["path"] = result.path.str();
  out["source"] = to_string(result.source);
  out["start_line"] = result.start_line;
  out["total_lines"] = result.total_lines;
  out["lines"] = result.lines();
  out["truncated"] = result.truncated;
  return out;
}

ordered_json to_json(const Stat& stat) {
  ordered_json out;
  out["path"] = stat.path.str();
  out["kind"] = to_string(stat.kind);
  if (stat.size) out["size"] = *stat.size;
  if (stat.modified) out["modified"] = *stat.modified;
  if (stat.vault) out["vault"] = *stat.vault;
  if (stat.service) out["service"] = *stat.service;
  if (stat.account) out["account"] = *stat.account;
  if (stat.file_type) out["file_type"] = *stat.file_type;
  if (stat.text) out["text"] = to_string(*stat.text);
  if (!stat.headers.empty()) {
    ordered_json headers = ordered_json::object();
    for (const auto& [key, value] : stat.headers) {
      // With exceptions turned off, a value that is not JSON comes back discarded and is kept as a
      // plain string: `12` becomes a number, `draft one` stays text.
      auto parsed = ordered_json::parse(value, nullptr, false);
      headers[key] = parsed.is_discarded() ? ordered_json(value) : parsed;
    }
    out["headers"] = std::move(headers);
  }
  if (stat.items) out["items"] = *stat.items;
  if (stat.link) out["link"] = *stat.link;
  return out;
}

ordered_json to_json(const ServiceUsage& usage) {
  ordered_json out;
  out["service"] = usage.service;
  out["accounts"] = usage.accounts;
  out["files"] = usage.files;
  out["bytes"] = usage.bytes;
  return out;
}

ordered_json to_json(const VaultUsage& usage) {
  ordered_json out;
  out["id"] = usage.id;
  out["name"] = usage.name;
  out["isolated"] = usage.isolated;
  out["files"] = usage.files;
  out["bytes"] = usage.bytes;
  ordered_json services = ordered_json::array();
  for (const auto& service : usage.services) services.push_back(to_json(service));
  out["services"] = std::move(services);
  return out;
}

// The reference is to the member, so a call with another second changes what it shows. An unset
// `seconds_` equals no second, not even 0, so the first call converts.
const std::optional<std::string>& LocalTimes::text(std::int64_t seconds) {
  if (seconds_ != seconds) {
    text_ = calendar::local_time_text(seconds);
    seconds_ = seconds;
  }
  return text_;
}

}  // namespace pemrik_core::walk
