// The text of one WhatsApp chat file (an iPhone export's "_chat.txt", an Android export's
// "WhatsApp Chat with ….txt", in any language and date format the phone writes) read as its
// messages: sender, body and wall-clock time. The file never says whether its dates are day,
// month or year first, so each file decides that from its own dates. The WhatsApp export
// importer calls it once per chat file; it is pure computation and never fails.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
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

// A message as a view into the `Chat` that holds it.
struct MessageView {
  std::string_view text;
  std::optional<std::string_view> author;
  std::optional<std::string_view> raw_author;
  WallClock time;
};

enum class DateOrder { DayFirst, MonthFirst, YearFirst };

// The messages of a chat file held compactly: their texts in one buffer and about 32 bytes
// of header each, so a big chat takes little more memory than its file.
class Chat {
public:
  // The messages of a chat file in file order. Lines that start no message continue the
  // one before (line breaks kept); lines before the first message, and messages whose date
  // or time does not exist, are dropped.
  explicit Chat(std::string_view text);

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  MessageView operator[](std::size_t i) const;

  struct Entry {
    std::size_t start = 0;  // of the text in `texts_`
    std::uint32_t size = 0;
    std::uint32_t raw_author = kNone;  // in `raw_authors_`
    std::array<std::uint16_t, 3> numbers{};
    std::uint8_t hour = 0, minute = 0, second = 0;
    std::uint8_t flags = 0;
  };
  static constexpr std::uint32_t kNone = ~std::uint32_t{0};

private:
  std::string texts_;
  std::vector<Entry> entries_;
  std::vector<std::string> raw_authors_;
  DateOrder order_ = DateOrder::DayFirst;
};

// A chat's messages, each with its own strings.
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
