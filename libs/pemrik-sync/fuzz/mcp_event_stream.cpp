// An MCP server's event stream is read piece by piece: any bytes, cut anywhere, give the same
// answer as the whole body in one piece, never a crash, and the answer read is valid UTF-8.
#include "pemrik_sync/live/mcp/event_stream.hpp"

#include "pemrik_core/unicode.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

std::string read(std::string_view body, const uint8_t* cuts, size_t count) {
  pemrik_sync::live::mcp::client::EventReader reader(1);
  bool done = false;
  std::size_t at = 0;
  for (size_t i = 0; i < count && at < body.size() && !done; ++i) {
    const std::size_t length = std::min<std::size_t>(body.size() - at, cuts[i] % 64 + 1);
    done = reader.feed(body.substr(at, length));
    at += length;
  }
  if (!done && at < body.size()) done = reader.feed(body.substr(at));
  if (!done) done = reader.finish();
  return done ? reader.answer().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) : "none";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first 16 bytes choose the piece lengths; the rest is the body.
  const size_t cuts = size < 16 ? size : 16;
  const std::string_view body(reinterpret_cast<const char*>(data) + cuts, size - cuts);
  const std::string whole = read(body, nullptr, 0);
  if (read(body, data, cuts) != whole) std::abort();
  if (!pemrik_core::unicode::is_valid_utf8(whole)) std::abort();
  return 0;
}
