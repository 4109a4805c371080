#include "pemrik_ask/events.hpp"

#include "pemrik_core/config_text.hpp"
#include "pemrik_core/error.hpp"

#include <cstring>

namespace pemrik_ask::events {
namespace {

namespace text = pemrik_core::config::text;

// Valid UTF-8 is copied as it stands; damaged text gets U+FFFD for each bad sequence.
std::string decoded(std::string_view bytes) {
  if (text::valid_utf8(bytes)) return std::string(bytes);
  return pemrik_core::error::valid_utf8(bytes);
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
    if (i + length > value.size() || !text::valid_utf8(value.substr(i, length))) break;
    const std::u32string point = text::code_points(value.substr(i, length));
    if (point.size() != 1 || !text::is_white_space(point[0])) break;
    i += length;
  }
  return i;
}

}  // namespace

std::optional<Cut> next_event(std::string_view bytes, std::size_t searched) {
  // Every blank line begins at or just before a line feed: "\n\n" at it, "\r\n\r\n" one byte
  // before. The first line feed that is part of either decides.
  for (std::size_t i = searched; i < bytes.size();) {
    const void* found = std::memchr(bytes.data() + i, '\n', bytes.size() - i);
    if (!found) break;
    const std::size_t lf = static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data());
    if (lf + 1 < bytes.size() && bytes[lf + 1] == '\n')
      return Cut{decoded(bytes.substr(0, lf)), lf + 2};
    if (lf >= 1 && lf + 2 < bytes.size() && bytes[lf - 1] == '\r' && bytes[lf + 1] == '\r' && bytes[lf + 2] == '\n')
      return Cut{decoded(bytes.substr(0, lf - 1)), lf + 3};
    i = lf + 1;
  }
  return std::nullopt;
}

std::optional<std::string> event_data(std::string_view event) {
  std::string data;
  bool any = false;
  for (std::size_t start = 0; start <= event.size();) {
    std::size_t end = event.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = event.size();
    std::string_view line = event.substr(start, end - start);
    if (!last && line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with("data:")) {
      line.remove_prefix(5);
      line.remove_prefix(white_space_end(line));
      if (any) data += '\n';
      data += line;
      any = true;
    }
    if (last) break;
    start = end + 1;
  }
  if (data.empty() || data == "[DONE]") return std::nullopt;
  return data;
}

void Buffer::append(std::string_view piece) {
  // Cut bytes are dropped once they are most of the buffer, so moving the rest stays cheap.
  if (start_ > 0 && start_ >= bytes_.size() / 2) {
    bytes_.erase(0, start_);
    searched_ -= start_;
    start_ = 0;
  }
  bytes_.append(piece);
}

std::optional<std::string> Buffer::next() {
  const std::string_view uncut = std::string_view(bytes_).substr(start_);
  auto cut = next_event(uncut, searched_ - start_);
  if (!cut) {
    // A blank line may still begin up to two bytes before the end ("\r\n\r" + "\n").
    searched_ = start_ + (uncut.size() >= 2 ? uncut.size() - 2 : 0);
    if (searched_ < start_) searched_ = start_;
    return std::nullopt;
  }
  start_ += cut->rest;
  searched_ = start_;
  return std::move(cut->text);
}

}  // namespace pemrik_ask::events
