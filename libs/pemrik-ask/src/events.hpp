// Server-sent events as the AI services stream them: cutting whole events off the bytes
// received so far and taking each event's data. Every streamed provider feeds its response
// body through a `Buffer` piece by piece and folds the data of each event into its answer.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pemrik_ask::events {

// One event cut off the front of the bytes: its text (bad UTF-8 as U+FFFD) and the offset
// where the bytes after its blank line begin.
struct Cut {
  std::string text;
  std::size_t rest = 0;
  bool operator==(const Cut&) const = default;
};

// The first whole event: the text before the first blank line ("\n\n" or "\r\n\r\n",
// whichever begins first). Nothing when the bytes hold no blank line yet. `searched` is where
// the search may start: no blank line begins before it (the bytes a caller already searched).
std::optional<Cut> next_event(std::string_view bytes, std::size_t searched = 0);

// The values of the event's "data:" lines (leading white space removed), joined by line
// feeds; nothing when there are none, they are empty, or they are the end marker "[DONE]".
std::optional<std::string> event_data(std::string_view event);

// The bytes of one response not yet cut into events. Cutting moves an offset rather than
// copying the rest, and a search never looks at the same bytes twice, so reading a body is
// linear in its size whatever the sizes of its pieces and events.
class Buffer {
public:
  void append(std::string_view piece);
  // Cuts the next whole event; nothing until a blank line has arrived.
  std::optional<std::string> next();
  // How many bytes wait to be cut.
  std::size_t pending() const { return bytes_.size() - start_; }

private:
  std::string bytes_;
  std::size_t start_ = 0;     // where the uncut bytes begin
  std::size_t searched_ = 0;  // no blank line begins between start_ and here
};

}  // namespace pemrik_ask::events
