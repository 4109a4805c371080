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

// Whether a JSON-RPC message answers request `id`: an object whose "id" is that
// non-negative integer and that has a "result" or an "error".
bool answers(const nlohmann::json& message, std::uint64_t id);

class EventReader {
public:
  explicit EventReader(std::uint64_t id) : id_(id) {}

  // Takes the next piece of the body; true once the answer has been found (later pieces are
  // not needed). Bytes that are not UTF-8 become U+FFFD; a character or a "\r\n" cut between
  // two pieces is joined whole.
  bool feed(std::string_view piece);
  // The end of the body: a last event without its blank line is read too. True when an
  // answer has been found.
  bool finish();

  bool answered() const { return answer_.has_value(); }
  // The answering message, once found.
  nlohmann::json& answer() { return *answer_; }

private:
  void decode(std::string_view bytes);
  bool scan();
  bool event(std::string_view text);

  std::uint64_t id_;
  std::string pending_;  // bytes of a character or a "\r" cut at the end of the last piece
  std::string text_;     // decoded text; events begin at `start_`
  std::size_t start_ = 0;
  std::size_t scanned_ = 0;  // where the search for the next "\n\n" goes on
  std::string data_;
  std::optional<nlohmann::json> answer_;
};

}  // namespace pemrik_sync::live::mcp::client
