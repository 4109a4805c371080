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

// Where the first blank line ("\n\n" or "\r\n\r\n", whichever begins first) is: the end of
// the event before it and the start of the bytes after it. `searched` is where the search may
// start: no blank line begins before it (the bytes a caller already searched).
struct Blank {
  std::size_t event_end = 0;
  std::size_t rest = 0;
};
std::optional<Blank> find_blank_line(std::string_view bytes, std::size_t searched = 0);

// The first whole event; nothing when the bytes hold no blank line yet.
std::optional<Cut> next_event(std::string_view bytes, std::size_t searched = 0);

// The values of the event's "data:" lines (leading white space removed), joined by line
// feeds; nothing when there are none, they are empty, or they are the end marker "[DONE]".
std::optional<std::string> event_data(std::string_view event);
// The same without copying: a view into the event when it has one data line, else into
// `scratch`; valid while both are.
std::optional<std::string_view> event_data(std::string_view event, std::string& scratch);

// Whether the text is well-formed UTF-8; long ASCII runs are checked eight bytes at a time.
bool well_formed(std::string_view text);

// The bytes of one response not yet cut into events. Events are cut from each piece where
// it lies; only an event that runs across pieces is put together, and only the rest of a
// piece that holds no whole event is copied. So reading a body copies little and never
// searches the same bytes twice, whatever the sizes of its pieces.
class Buffer {
public:
  // The piece must stay alive until `next` has given nothing: only then is its uncut rest
  // copied into the buffer.
  void append(std::string_view piece);
  // The next whole event's text, valid until the buffer is used again; nothing until a blank
  // line has arrived.
  std::optional<std::string_view> next();
  // `event_data` of the event `next` gave last, from the lines found while cutting it.
  std::optional<std::string_view> data(std::string& scratch) const;
  // How many bytes wait to be cut.
  std::size_t pending() const { return kept_.size() - kept_start_ + piece_.size() - piece_start_; }

  // Events of more lines than this have their data found again by `event_data`.
  static constexpr std::size_t kMostLines = 16;

private:
  // The rest of the piece, copied once it holds no whole event.
  void keep_piece();

  // The uncut bytes are the rest of `kept_` (from earlier pieces), then the rest of `piece_`.
  // When both have some, `kept_` ends exactly where an event ends.
  std::string kept_;
  std::size_t kept_start_ = 0;
  std::string_view piece_;
  std::size_t piece_start_ = 0;
  std::size_t searched_ = 0;  // no blank line begins between the uncut start and here
  std::string mended_;        // the last event, when it was not well-formed UTF-8

  // The last event and where its lines end, when it was cut in one search and is short enough.
  std::string_view event_;
  std::size_t line_ends_[kMostLines + 1] = {};
  std::size_t lines_ = 0;  // 0: not known
};

}  // namespace pemrik_ask::events
