#include "pemrik_ask/events.hpp"

#include "pemrik_core/unicode.hpp"
#include "pemrik_core/error.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pemrik_ask::events {
namespace {

namespace text = pemrik_core::unicode;

constexpr std::uint64_t kHighs = 0x8080808080808080ull;

std::string decoded(std::string_view bytes) {
  return well_formed(bytes) ? std::string(bytes) : pemrik_core::unicode::valid_utf8(bytes);
}

// Where the white space at the start of a data value ends (Unicode white space included).
std::size_t white_space_end(std::string_view value) {
  std::size_t i = 0;
  while (i < value.size()) {
    const auto c = static_cast<unsigned char>(value[i]);
    if (c == ' ' || (c >= '\t' && c <= '\r')) {
      ++i;
      continue;
    }
    if (c < 0x80) break;
    // A multi-byte character: decode it alone to test the property.
    std::size_t length = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
    if (i + length > value.size() || !text::is_valid_utf8(value.substr(i, length))) break;
    const std::u32string point = text::code_points(value.substr(i, length));
    if (point.size() != 1 || !text::is_white_space(point[0])) break;
    i += length;
  }
  return i;
}

// The data of an event, gathered line by line: the value of its one data line where it lies,
// or, from the second one on, the values joined in the scratch text.
class DataLines {
public:
  explicit DataLines(std::string& scratch) : scratch_(scratch) {}

  // One line of the event, without its line feed (and the carriage return before it).
  void add(std::string_view line) {
    if (line.size() < 5 || line[0] != 'd' || line[1] != 'a' || line[2] != 't' || line[3] != 'a' || line[4] != ':') return;
    line.remove_prefix(5);
    if (!line.empty() && (line.front() <= ' ' || static_cast<unsigned char>(line.front()) >= 0x80))
      line.remove_prefix(white_space_end(line));
    if (!seen_) {
      only_ = line;
      seen_ = true;
      return;
    }
    if (!several_) scratch_.assign(only_);
    several_ = true;
    scratch_ += '\n';
    scratch_ += line;
  }
  std::optional<std::string_view> data() const {
    const std::string_view data = several_ ? std::string_view(scratch_) : only_;
    if (data.empty() || data == "[DONE]") return std::nullopt;
    return data;
  }

private:
  std::string& scratch_;
  std::string_view only_;  // the first data line's value, once `seen_`
  bool seen_ = false;
  bool several_ = false;
};

}  // namespace

bool well_formed(std::string_view bytes) {
  const auto* data = bytes.data();
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Long ASCII runs are passed over many bytes at a time.
#if defined(__SSE2__)
    while (i + 16 <= bytes.size() &&
           _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i))) == 0)
      i += 16;
#endif
    if (i + 8 <= bytes.size()) {
      std::uint64_t word;
      std::memcpy(&word, data + i, sizeof word);
      if ((word & kHighs) == 0) {
        i += 8;
        continue;
      }
    }
    if (i >= bytes.size()) break;
    if (static_cast<unsigned char>(data[i]) < 0x80) {
      ++i;
      continue;
    }
    // A run that isn't ASCII: checked up to the next ASCII byte.
    std::size_t end = i;
    while (end < bytes.size() && static_cast<unsigned char>(data[end]) >= 0x80) ++end;
    if (!text::is_valid_utf8(bytes.substr(i, end - i))) return false;
    i = end;
  }
  return true;
}

std::optional<Blank> find_blank_line(std::string_view bytes, std::size_t searched) {
  // Every blank line begins at or just before a line feed: "\n\n" at it, "\r\n\r\n" one byte
  // before. The first line feed that is part of either decides.
  for (std::size_t i = searched; i < bytes.size();) {
    const void* found = std::memchr(bytes.data() + i, '\n', bytes.size() - i);
    if (!found) break;
    const std::size_t lf = static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data());
    if (lf + 1 < bytes.size() && bytes[lf + 1] == '\n') return Blank{lf, lf + 2};
    if (lf >= 1 && lf + 2 < bytes.size() && bytes[lf - 1] == '\r' && bytes[lf + 1] == '\r' && bytes[lf + 2] == '\n')
      return Blank{lf - 1, lf + 3};
    i = lf + 1;
  }
  return std::nullopt;
}

std::optional<Cut> next_event(std::string_view bytes, std::size_t searched) {
  const auto blank = find_blank_line(bytes, searched);
  if (!blank) return std::nullopt;
  return Cut{decoded(bytes.substr(0, blank->event_end)), blank->rest};
}

std::optional<std::string_view> event_data(std::string_view event, std::string& scratch) {
  DataLines lines(scratch);
  for (std::size_t start = 0; start <= event.size();) {
    const void* found = std::memchr(event.data() + start, '\n', event.size() - start);
    const bool last = found == nullptr;
    const std::size_t end = last ? event.size() : static_cast<std::size_t>(static_cast<const char*>(found) - event.data());
    std::string_view line = event.substr(start, end - start);
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.add(line);
    if (last) break;
    start = end + 1;
  }
  return lines.data();
}

std::optional<std::string> event_data(std::string_view event) {
  std::string scratch;
  auto data = event_data(event, scratch);
  if (!data) return std::nullopt;
  return std::string(*data);
}

namespace {

// One pass over the uncut bytes from `from`, many at a time: the first blank line, where the
// lines before it end (kept in `line_ends` while they fit), and the first byte past ASCII.
struct Scan {
  std::optional<Blank> blank;
  std::size_t* line_ends = nullptr;  // room for Buffer::kMostLines
  std::size_t lines = 0;
  // Where the first byte past ASCII is, if any was looked at.
  std::size_t first_high = SIZE_MAX;
};

#if !defined(__SSE2__)
constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
constexpr std::uint64_t kLineFeeds = 0x0A0A0A0A0A0A0A0Aull;

// 0x80 in each byte of the word that is a line feed, 0 elsewhere (exact, no borrows).
inline std::uint64_t line_feeds(std::uint64_t word) {
  const std::uint64_t x = word ^ kLineFeeds;
  return ~(((x & kLow7) + kLow7) | x | kLow7);
}
#endif

void scan_from(std::string_view bytes, std::size_t from, Scan& scan) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  // Whether the line feed at `lf` ends the event; records it as a line end otherwise.
  const auto at_line_feed = [&](std::size_t lf) {
    if (lf + 1 < size && data[lf + 1] == '\n') {
      scan.blank = Blank{lf, lf + 2};
      return true;
    }
    if (lf >= 1 && lf + 2 < size && data[lf - 1] == '\r' && data[lf + 1] == '\r' && data[lf + 2] == '\n') {
      scan.blank = Blank{lf - 1, lf + 3};
      return true;
    }
    if (scan.lines < Buffer::kMostLines) scan.line_ends[scan.lines] = lf;
    ++scan.lines;
    return false;
  };
  std::size_t i = from;
#if defined(__SSE2__)
  const __m128i feed = _mm_set1_epi8('\n');
  for (; i + 16 <= size; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const unsigned highs = static_cast<unsigned>(_mm_movemask_epi8(block));
    if (highs != 0 && scan.first_high == SIZE_MAX) scan.first_high = i + static_cast<std::size_t>(__builtin_ctz(highs));
    for (unsigned feeds = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, feed))); feeds != 0;
         feeds &= feeds - 1)
      if (at_line_feed(i + static_cast<std::size_t>(__builtin_ctz(feeds)))) return;
  }
#else
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, data + i, sizeof word);
    if ((word & kHighs) != 0 && scan.first_high == SIZE_MAX)
      scan.first_high = i + static_cast<std::size_t>(__builtin_ctzll(word & kHighs)) / 8;
    for (std::uint64_t feeds = line_feeds(word); feeds != 0; feeds &= feeds - 1)
      if (at_line_feed(i + static_cast<std::size_t>(__builtin_ctzll(feeds)) / 8)) return;
  }
#endif
  for (; i < size; ++i) {
    if (data[i] >= 0x80 && scan.first_high == SIZE_MAX) scan.first_high = i;
    if (data[i] == '\n' && at_line_feed(i)) return;
  }
}

}  // namespace

void Buffer::keep_piece() {
  kept_.erase(0, kept_start_);
  kept_start_ = 0;
  kept_.append(piece_.substr(piece_start_));
  piece_ = {};
  piece_start_ = 0;
}

void Buffer::append(std::string_view piece) {
  if (piece_.data()) {
    // The last piece was not cut to its end: its rest is kept first.
    searched_ = 0;
    keep_piece();
  }
  if (kept_start_ == kept_.size()) {
    kept_.clear();
    kept_start_ = 0;
    piece_ = piece.data() ? piece : std::string_view("", 0);
    searched_ = 0;
    return;
  }
  // An event runs on from earlier pieces: only the bytes up to its blank line are joined to
  // it. The blank line may begin in the last bytes kept, or lie in the piece.
  const std::size_t tail = std::min<std::size_t>(3, kept_.size() - kept_start_);
  char seam[6];
  std::memcpy(seam, kept_.data() + kept_.size() - tail, tail);
  const std::size_t head = std::min<std::size_t>(3, piece.size());
  std::memcpy(seam + tail, piece.data(), head);
  std::optional<std::size_t> through;
  if (const auto blank = find_blank_line(std::string_view(seam, tail + head)); blank && blank->event_end < tail)
    through = blank->rest - tail;
  else if (const auto inside = find_blank_line(piece))
    through = inside->rest;
  // Cut bytes are dropped once they are most of what is kept, so moving the rest stays cheap.
  if (kept_start_ > 0 && kept_start_ >= kept_.size() / 2) {
    kept_.erase(0, kept_start_);
    searched_ -= kept_start_;
    kept_start_ = 0;
  }
  if (!through) {
    // No blank line yet: the piece is joined whole, and it has been searched to its last two
    // bytes (what was kept before it too, unless it was appended without being cut).
    const bool all_searched = searched_ + 2 >= kept_.size();
    kept_.append(piece);
    if (all_searched) searched_ = std::max(searched_, kept_.size() >= 2 ? kept_.size() - 2 : 0);
    return;
  }
  kept_.append(piece.substr(0, *through));
  piece_ = piece.substr(*through);
  piece_start_ = 0;
}

std::optional<std::string_view> Buffer::next() {
  lines_ = 0;
  std::string_view source;
  std::size_t* start = nullptr;
  if (kept_start_ < kept_.size()) {
    source = kept_;
    start = &kept_start_;
  } else if (piece_.data()) {
    if (!kept_.empty()) {
      // The event joined across pieces has been read: the piece is cut from here on.
      kept_.clear();
      kept_start_ = 0;
      searched_ = 0;
    }
    source = piece_;
    start = &piece_start_;
  } else {
    return std::nullopt;
  }
  const std::string_view rest = source.substr(*start);
  const std::size_t from = searched_ - *start;
  Scan scan;
  scan.line_ends = line_ends_;
  scan_from(rest, from, scan);
  if (!scan.blank) {
    // A blank line may still begin up to two bytes before the end ("\r\n\r" + "\n").
    searched_ = *start + (rest.size() >= 2 ? rest.size() - 2 : 0);
    if (start == &piece_start_) {
      // The piece is left to its owner: its rest is kept.
      searched_ -= piece_start_;
      keep_piece();
    }
    return std::nullopt;
  }
  *start += scan.blank->rest;
  searched_ = *start;
  event_ = rest.substr(0, scan.blank->event_end);
  // Only the bytes from the first one past ASCII need checking (an earlier search of this event
  // may have seen some of it, so then the whole of it is checked).
  const std::size_t check_from = from == 0 ? std::min(scan.first_high, event_.size()) : 0;
  if (check_from < event_.size() && !well_formed(event_.substr(check_from))) {
    mended_ = pemrik_core::unicode::valid_utf8(event_);
    event_ = mended_;
    return event_;
  }
  // Lines are known when the whole event was searched now.
  if (from == 0 && scan.lines < kMostLines) {
    line_ends_[scan.lines] = event_.size();
    lines_ = scan.lines + 1;
  }
  return event_;
}

std::optional<std::string_view> Buffer::data(std::string& scratch) const {
  if (lines_ == 0) return event_data(event_, scratch);
  DataLines lines(scratch);
  std::size_t start = 0;
  for (std::size_t k = 0; k < lines_; ++k) {
    std::string_view line = event_.substr(start, line_ends_[k] - start);
    start = line_ends_[k] + 1;
    if (k + 1 < lines_ && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.add(line);
  }
  return lines.data();
}

}  // namespace pemrik_ask::events
