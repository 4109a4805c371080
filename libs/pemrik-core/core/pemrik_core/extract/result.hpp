// What every document reader of text extraction answers, and the extraction entry passes on
// unchanged: the document's text, or one short lower-case sentence naming what went wrong.
// The drive tools show the sentence to the user, and imports write it into their report as it
// stands; it is never the core error.
#pragma once

#include <expected>
#include <ostream>
#include <string>
#include <string_view>

namespace pemrik_core::extract {

struct Message {
  std::string sentence;

  Message() = default;
  // A reader's sentence, as the readers build it.
  Message(std::string text) : sentence(std::move(text)) {}  // NOLINT: converts
  bool operator==(const Message&) const = default;
  bool operator==(std::string_view text) const { return sentence == text; }
};

inline std::ostream& operator<<(std::ostream& out, const Message& message) { return out << message.sentence; }

// The text of a document, or the message of a reader that could not give it.
using Text = std::expected<std::string, Message>;

inline std::unexpected<Message> message(std::string sentence) {
  return std::unexpected<Message>(Message{std::move(sentence)});
}

}  // namespace pemrik_core::extract
