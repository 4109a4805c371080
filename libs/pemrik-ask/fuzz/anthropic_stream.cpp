// A Messages stream is whatever the service sends: cut into events and folded, no input may
// crash the reader, and the message it gives is always an object with a content list.
#include "pemrik_ask/anthropic.hpp"
#include "stream_pieces.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto body = pemrik_ask::fuzzing::body_of(data, size);
  pemrik_ask::anthropic::Stream stream([](std::string_view) {});
  for (const auto& event : pemrik_ask::fuzzing::events_of(body)) {
    auto data_of = pemrik_ask::events::event_data(event);
    if (!data_of) continue;
    if (!stream.event(*data_of)) break;
  }
  const auto message = stream.message();
  if (!message.is_object() || !message["content"].is_array()) std::abort();
  (void)message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return 0;
}
