// Passage recall: answers a question asked in plain words with the passages of the drive
// that match it best (chat turns, dated entries, mail messages, paragraph groups), ranked,
// fitted to a token budget and shown with their neighbours. The MCP server's and the Ask
// agent's recall tools call it and hand `format` of the result to the AI app.
#pragma once

#include "pemrik_core/access.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/vpath.hpp"

#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pemrik_core::recall {

struct RecallOptions {
  std::string query;
  VPath path;
  std::uint64_t max_tokens = 8000;
  std::uint64_t limit = 100;
  std::optional<std::chrono::year_month_day> after;   // inclusive
  std::optional<std::chrono::year_month_day> before;  // inclusive
  bool include_archive = false;
};

struct RecallHit {
  VPath path;
  std::string text;
  std::optional<std::string> date;  // "%Y-%m-%d" or "%Y-%m-%dT%H:%M:%S"
  std::optional<std::string> who;
  std::uint64_t line = 0;
  double score = 0;
  bool context = false;

  // Best first: higher score, dated before undated, later date, smaller path, smaller line.
  static std::weak_ordering rank_cmp(const RecallHit& a, const RecallHit& b);
  bool operator==(const RecallHit&) const = default;
};

struct RecallResult {
  std::vector<RecallHit> hits;
  std::vector<VPath> unsearched;
  std::uint64_t searched = 0;
  std::uint64_t matched = 0;
  bool operator==(const RecallResult&) const = default;
};

// "{path}:{line}" and "↳ line {line}", each followed by " · {date}" and " · {who}" when set.
std::string header(const RecallHit& hit);
std::string context_header(const RecallHit& hit);

// Whether the question asks about something the assistant itself said.
bool asks_about_assistant(std::string_view query);

Result<RecallResult> recall(const Drive& drive, const Access& access, const RecallOptions& options);
// The same with at most a given number of reading threads (at least 1); the result never
// depends on it.
Result<RecallResult> recall(const Drive& drive, const Access& access, const RecallOptions& options,
                            unsigned workers);

}  // namespace pemrik_core::recall
