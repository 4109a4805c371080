// A chat-completions stream is whatever the service sends: no input may crash the folding of
// its chunks, and every text piece handed on is part of the answer text.
#include "pemrik_ask/compatible.hpp"
#include "stream_pieces.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto body = pemrik_ask::fuzzing::body_of(data, size);
  pemrik_ask::compatible::Response response;
  std::string handed;
  for (const auto& event : pemrik_ask::fuzzing::events_of(body)) {
    auto done = response.consume(event, [&](std::string_view piece) { handed += piece; });
    if (!done || *done) break;
  }
  if (handed != response.text) std::abort();
  for (const auto& [index, call] : response.calls) (void)call.json().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return 0;
}
