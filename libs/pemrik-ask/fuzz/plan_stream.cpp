// A Responses stream is whatever the plan sends: its text deltas read as the body grows and
// its final response read from the whole body must not crash on any input, and the deltas
// handed on are the reader's text.
#include "pemrik_ask/chatgpt.hpp"
#include "stream_pieces.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto body = pemrik_ask::fuzzing::body_of(data, size);
  (void)pemrik_ask::fuzzing::events_of(body);
  std::string handed;
  pemrik_ask::chatgpt::TextReader reader([&](std::string_view piece) { handed += piece; });
  for (std::size_t at = 0; at < body.bytes.size(); at += body.piece)
    reader.read(body.bytes.substr(0, std::min(body.bytes.size(), at + body.piece)));
  if (handed != reader.text()) std::abort();
  const auto final = pemrik_ask::chatgpt::final_response(body.bytes);
  if (const auto* response = std::get_if<nlohmann::json>(&final))
    (void)response->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return 0;
}
