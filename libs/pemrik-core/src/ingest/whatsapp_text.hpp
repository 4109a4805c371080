// The text of one WhatsApp chat file (an iPhone export's "_chat.txt", an Android export's
// "WhatsApp Chat with ….txt", in any language and date format the phone writes) read as its
// messages: sender, body and wall-clock time. The file never says whether its dates are day,
// month or year first, so each file decides that from its own dates. The WhatsApp export
// importer calls it once per chat file; it is pure computation and never fails.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_core::ingest::whatsapp {

// A date and time of day as the file writes it, without a time zone.
struct WallClock {
  std::chrono::year_month_day date{};
  unsigned hour = 0;
  unsigned minute = 0;
  unsigned second = 0;
  bool operator==(const WallClock&) const = default;
};

struct Message {
  std::string text;
  std::optional<std::string> author;      // NFC; absent for a system line
  std::optional<std::string> raw_author;  // as the file spells it, when that is not the NFC form
  WallClock time;
};

enum class DateOrder { DayFirst, MonthFirst, YearFirst };

// The messages of a chat file in file order. Lines that start no message continue the one
// before (line breaks kept); lines before the first message, and messages whose date or
// time does not exist, are dropped.
std::vector<Message> parse_chat(std::string_view text);

struct Authored {
  std::optional<std::string> author;
  std::string body;
};
// The sender before the first ": " (or a final ":") of the first line, when it looks like a
// name: not empty, at most 60 characters, no quotation mark. Otherwise no sender and the
// whole text is the body.
Authored split_author(std::string_view text);

}  // namespace pemrik_core::ingest::whatsapp
