// Reading a hosted MCP server's answer when it comes as a server-sent event stream: pieces of
// the body go in as they arrive, and out comes the first event whose data is the JSON-RPC
// message answering the request (progress notifications and the server's own requests before
// it are passed over). The session feeds it from the HTTP client's stream.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pemrik_sync::live::mcp::client {

// The most of one answer read, as a plain body or as a stream; the text of one event of a
// stream is held to the same bound.
inline constexpr std::size_t kAnswerLimit = std::size_t{64} << 20;

// Whether a JSON-RPC message answers request `id`: an object whose "id" is that
// non-negative integer and that has a "result" or an "error".
bool answers(const nlohmann::json& message, std::uint64_t id);

class EventReader {
public:
  explicit EventReader(std::uint64_t id, std::size_t limit = kAnswerLimit) : id_(id), limit_(limit) {}

  // Takes the next piece of the body; true once the answer has been found (later pieces are
  // not needed). Bytes that are not UTF-8 become U+FFFD; a character or a "\r\n" cut between
  // two pieces is joined whole. Past the bound (the whole body, or one event's text, comment
  // lines counted) nothing more is read and `too_large` holds.
  bool feed(std::string_view piece);
  // The end of the body: a last event without its blank line is read too. True when an
  // answer has been found.
  bool finish();

  bool answered() const { return answer_.has_value(); }
  bool too_large() const { return too_large_; }
  // The answering message, once found.
  nlohmann::json& answer() { return *answer_; }

private:
  void decode(std::string_view bytes);
  bool scan();
  bool event(std::string_view text);
  bool over();

  std::uint64_t id_;
  std::size_t limit_;
  std::uint64_t read_ = 0;  // bytes of the body taken in
  bool too_large_ = false;
  std::string pending_;  // bytes of a character or a "\r" cut at the end of the last piece
  std::string text_;     // decoded text; events begin at `start_`
  std::size_t start_ = 0;
  std::size_t scanned_ = 0;  // where the search for the next "\n\n" goes on
  std::string data_;
  std::optional<nlohmann::json> answer_;
};

}  // namespace pemrik_sync::live::mcp::client
