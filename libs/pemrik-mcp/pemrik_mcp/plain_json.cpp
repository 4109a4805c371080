#include "pemrik_mcp/plain_json.hpp"

#include <charconv>
#include <cstdint>
#include <utility>

namespace pemrik_mcp::plain_json {
namespace {

using nlohmann::json;

// Objects in objects up to this deep; a deeper line goes to the library.
constexpr int kDeepest = 8;
// Longer numbers (which might not fit) go to the library.
constexpr std::size_t kLongestNumber = 18;

class Reader {
public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool object(json& out, int depth) {
    if (depth > kDeepest || !peek('{')) return false;
    out = json::object();
    auto& members_read = out.get_ref<json::object_t&>();
    // A repeated name keeps its last value, as the library's parser does.
    return members([&](std::string_view key) { return value(members_read[std::string(key)], depth); });
  }

  // A tool call's message: its version, id and method checked, its tool's name and arguments
  // taken; any other member is read and passed over, as the session does.
  bool tool_call(ToolCall& out) {
    bool version = false, id = false, method = false, params = false;
    json passed_over;
    const bool read = members([&](std::string_view key) {
      std::string_view text;
      if (key == "jsonrpc") return once(version) && string(text) && text == "2.0";
      if (key == "id") return once(id) && identifier(out.id);
      if (key == "method") return once(method) && string(text) && text == "tools/call";
      if (key == "params") return once(params) && call_params(out);
      return value(passed_over, 1);
    });
    return read && version && id && method && params;
  }

  bool at_end() {
    skip_space();
    return at_ == text_.size();
  }

private:
  // Reads an object's members, handing each name to `member`, which reads its value.
  template <typename Member>
  bool members(Member&& member) {
    if (!take('{')) return false;
    skip_space();
    if (take('}')) return true;
    for (;;) {
      std::string_view key;
      skip_space();
      if (!string(key)) return false;
      skip_space();
      if (!take(':')) return false;
      skip_space();
      if (!member(key)) return false;
      skip_space();
      if (take('}')) return true;
      if (!take(',')) return false;
    }
  }

  // The call's parameters: the tool's name and its arguments, an object. A name given twice
  // (whose last value the library keeps) is left to the library.
  bool call_params(ToolCall& out) {
    bool name = false, arguments = false;
    json passed_over;
    const bool read = members([&](std::string_view key) {
      if (key == "name") return once(name) && string(out.tool);
      if (key == "arguments") return once(arguments) && object(out.arguments, 3);
      return value(passed_over, 2);
    });
    return read && name && arguments;
  }

  static bool once(bool& seen) { return !std::exchange(seen, true); }

  // A request's id: a string or a whole number.
  bool identifier(json& out) {
    if (!peek('"')) return number(out);
    std::string_view text;
    if (!string(text)) return false;
    out = std::string(text);
    return true;
  }

  bool value(json& out, int depth) {
    if (at_ >= text_.size()) return false;
    switch (text_[at_]) {
      case '{': return object(out, depth + 1);
      case '"': {
        std::string_view text;
        if (!string(text)) return false;
        out = std::string(text);
        return true;
      }
      case 't': return word("true", out, true);
      case 'f': return word("false", out, false);
      case 'n': return word("null", out, nullptr);
      default: return number(out);
    }
  }

  // A string of printable ASCII without escapes: its bytes are its text.
  bool string(std::string_view& out) {
    if (!take('"')) return false;
    const std::size_t start = at_;
    for (; at_ < text_.size(); ++at_) {
      const auto c = static_cast<unsigned char>(text_[at_]);
      if (c == '"') {
        out = text_.substr(start, at_ - start);
        ++at_;
        return true;
      }
      if (c < 0x20 || c >= 0x7F || c == '\\') return false;
    }
    return false;
  }

  // A whole number as JSON writes one: unsigned when not negative, as the library keeps it.
  bool number(json& out) {
    const std::size_t start = at_;
    const bool negative = take('-');
    const std::size_t digits = at_;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
    const std::size_t count = at_ - digits;
    if (count == 0 || count > kLongestNumber || (count > 1 && text_[digits] == '0')) return false;
    if (at_ < text_.size() && (text_[at_] == '.' || text_[at_] == 'e' || text_[at_] == 'E')) return false;
    const char* first = text_.data() + (negative ? start : digits);
    const char* last = text_.data() + at_;
    if (negative) {
      std::int64_t value = 0;
      if (std::from_chars(first, last, value).ec != std::errc()) return false;
      out = value;
    } else {
      std::uint64_t value = 0;
      if (std::from_chars(first, last, value).ec != std::errc()) return false;
      out = value;
    }
    return true;
  }

  template <typename Value>
  bool word(std::string_view spelled, json& out, Value value) {
    if (text_.substr(at_, spelled.size()) != spelled) return false;
    at_ += spelled.size();
    out = value;
    return true;
  }

  bool peek(char c) const { return at_ < text_.size() && text_[at_] == c; }

  bool take(char c) {
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }

  void skip_space() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
      ++at_;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

std::optional<json> parse(std::string_view line) {
  Reader reader(line);
  json value;
  if (!reader.at_end() && reader.object(value, 1) && reader.at_end()) return value;
  return std::nullopt;
}

std::optional<ToolCall> tool_call(std::string_view line) {
  Reader reader(line);
  ToolCall call;
  if (!reader.at_end() && reader.tool_call(call) && reader.at_end()) return call;
  return std::nullopt;
}

}  // namespace pemrik_mcp::plain_json
