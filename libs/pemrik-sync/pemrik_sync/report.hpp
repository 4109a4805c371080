// What a sync tells the user: the progress records the window shows while an account syncs,
// the outcome of each part, and the account's report whose summary is the one line the
// desktop keeps for the account after a run. Plain data and pure functions.
#pragma once

#include "pemrik_sync/error.hpp"

#include "pemrik_core/filing/report.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pemrik_sync {

// One step of a running sync, sent to the window as "sync-progress".
struct Progress {
  std::string account;
  std::string service;
  std::string phase;
  std::uint64_t done = 0;
  std::uint64_t total = 0;

  // Compact JSON with the keys in field order.
  std::string json() const;
  bool operator==(const Progress&) const = default;
};

// Where a sync sends its progress; the desktop emits each record to the window.
using ProgressSink = std::function<void(const Progress&)>;

// The outcome of one part: its import report, or the text of the error that ended it.
struct ServiceOutcome {
  std::variant<pemrik_core::filing::Report, std::string> value;

  static ServiceOutcome from_result(const Result<pemrik_core::filing::Report>& result);
  const std::string* error() const { return std::get_if<std::string>(&value); }
  const pemrik_core::filing::Report* report() const { return std::get_if<pemrik_core::filing::Report>(&value); }
};

struct NamedOutcome {
  std::string name;
  ServiceOutcome outcome;
};

// What one account's sync run did, part by part.
struct AccountReport {
  std::string account;
  std::optional<ServiceOutcome> gmail;
  std::optional<ServiceOutcome> drive;
  std::vector<NamedOutcome> others;

  // "gmail" and "drive" fill their slots (replacing); any other name appends.
  void set(std::string_view name, ServiceOutcome outcome);
  // "{account} — {part line} · {part line} …", Gmail and Drive first.
  std::string summary() const;
  // No recorded outcome holds an error.
  bool clean() const;
};

struct ServiceLabel {
  std::string_view display;
  std::string_view one;
  std::string_view several;
};

// The display name and counting nouns of a part or service name (exact names); an unknown
// name shows as itself with "item" and "items".
ServiceLabel service_label(std::string_view name);

// The text with white space runs made single spaces, cut to `limit` characters with "…".
std::string excerpt(std::string_view text, std::size_t limit);

}  // namespace pemrik_sync
