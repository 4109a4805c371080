#include "pemrik_sync/live/mcp/event_stream.hpp"

#include "pemrik_sync/answer.hpp"

namespace pemrik_sync::live::mcp::client {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
constexpr std::size_t kCompactAt = std::size_t{1} << 20;

// The length of the UTF-8 sequence that starts at `at`: its length when whole and valid, 0
// when it is cut off by the end of the bytes (it may still be valid), -1 when invalid.
int sequence(std::string_view bytes, std::size_t at) {
  const auto lead = static_cast<unsigned char>(bytes[at]);
  int length = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return -1;
  }
  for (int i = 1; i < length; ++i) {
    if (at + i >= bytes.size()) return 0;
    const auto next = static_cast<unsigned char>(bytes[at + i]);
    if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return -1;
  }
  return length;
}

}  // namespace

bool answers(const nlohmann::json& message, std::uint64_t id) {
  if (!message.is_object()) return false;
  const auto found = message.find("id");
  if (found == message.end() || !found->is_number_integer()) return false;
  // A reader may hold a non-negative id as a signed number.
  if (found->is_number_unsigned() ? found->get<std::uint64_t>() != id
                                  : found->get<std::int64_t>() < 0 || static_cast<std::uint64_t>(found->get<std::int64_t>()) != id)
    return false;
  return message.contains("result") || message.contains("error");
}

void EventReader::decode(std::string_view bytes) {
  std::string joined;
  if (!pending_.empty()) {
    joined = pending_ + std::string(bytes);
    pending_.clear();
    bytes = joined;
  }
  text_.reserve(text_.size() + bytes.size());
  std::size_t i = 0;
  const std::size_t size = bytes.size();
  while (i < size) {
    // Plain ASCII runs are copied whole.
    std::size_t run = i;
    while (run < size && static_cast<unsigned char>(bytes[run]) < 0x80 && bytes[run] != '\r') ++run;
    text_.append(bytes.data() + i, run - i);
    i = run;
    if (i >= size) break;
    if (bytes[i] == '\r') {
      if (i + 1 >= size) {
        pending_ = "\r";
        return;
      }
      if (bytes[i + 1] == '\n') {
        text_ += '\n';
        i += 2;
      } else {
        text_ += '\r';
        ++i;
      }
      continue;
    }
    const int length = sequence(bytes, i);
    if (length == 0) {
      pending_.assign(bytes.substr(i));
      return;
    }
    if (length < 0) {
      text_ += kReplacement;
      ++i;
      continue;
    }
    text_.append(bytes.data() + i, static_cast<std::size_t>(length));
    i += static_cast<std::size_t>(length);
  }
}

bool EventReader::event(std::string_view text) {
  data_.clear();
  bool any = false;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.starts_with("data:")) {
      line.remove_prefix(5);
      if (line.starts_with(' ')) line.remove_prefix(1);
      if (any) data_ += '\n';
      data_.append(line);
      any = true;
    }
    at = end + 1;
  }
  if (!any) return false;
  // Only a message with an "id" member can answer; notifications are passed over unparsed.
  if (data_.find("\"id\"") == std::string::npos && data_.find("\\u") == std::string::npos) return false;
  // Large answers (a whole page, a long thread) are read by the fast checked reader.
  auto message = answer::parse(data_);
  if (!message || !answers(*message, id_)) return false;
  answer_ = std::move(*message);
  return true;
}

bool EventReader::scan() {
  for (;;) {
    const std::size_t end = text_.find("\n\n", std::max(scanned_, start_));
    if (end == std::string::npos) {
      scanned_ = text_.size() > start_ ? text_.size() - 1 : start_;
      break;
    }
    const std::string_view whole(text_);
    const bool found = event(whole.substr(start_, end - start_));
    start_ = end + 2;
    scanned_ = start_;
    if (found) return true;
  }
  // Events read so far are dropped once they make up most of the buffer, or a megabyte.
  if (start_ > 0 && (start_ * 2 >= text_.size() || start_ >= kCompactAt)) {
    text_.erase(0, start_);
    scanned_ -= start_;
    start_ = 0;
  }
  return false;
}

bool EventReader::over() {
  too_large_ = true;
  std::string().swap(text_);
  std::string().swap(data_);
  start_ = scanned_ = 0;
  return false;
}

bool EventReader::feed(std::string_view piece) {
  if (answer_) return true;
  if (too_large_) return false;
  read_ += piece.size();
  if (read_ > limit_) return over();
  decode(piece);
  if (scan()) return true;
  // An event that never ends (comment lines included) is held only up to the bound.
  if (text_.size() - start_ > limit_) return over();
  return false;
}

bool EventReader::finish() {
  if (answer_) return true;
  if (too_large_) return false;
  if (!pending_.empty()) {
    // A cut character at the very end is not UTF-8; a lone "\r" ends a line.
    if (pending_ == "\r") {
      text_ += '\r';
    } else {
      text_ += kReplacement;
    }
    pending_.clear();
  }
  if (scan()) return true;
  const std::string_view rest = std::string_view(text_).substr(start_);
  if (rest.find_first_not_of(" \t\r\n") == std::string_view::npos) return false;
  text_ += "\n\n";
  return scan();
}

}  // namespace pemrik_sync::live::mcp::client
