// What every document reader of text extraction answers: the document's text, or one short
// lower-case sentence naming what went wrong. The drive tools show the sentence to the user,
// and imports write it into their report unchanged; it is never the core error.
#pragma once

#include <expected>
#include <string>

namespace pemrik_core::extract {

struct Message {
  std::string sentence;
  bool operator==(const Message&) const = default;
};

// The text of a document, or the message of a reader that could not give it.
using Text = std::expected<std::string, Message>;

inline std::unexpected<Message> message(std::string sentence) {
  return std::unexpected<Message>(Message{std::move(sentence)});
}

}  // namespace pemrik_core::extract
