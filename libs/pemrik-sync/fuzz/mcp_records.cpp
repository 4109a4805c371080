// What the secret store holds for a hosted MCP sign-in and what token endpoints answer: any
// bytes read as a record or as none, a record read back from its own text is the same record,
// and a token answer gives a grant or none, never a crash.
#include "pemrik_sync/answer.hpp"
#include "pemrik_sync/live/mcp/records.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemrik_sync::live::mcp::client;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto tokens = tokens_from_text(bytes); tokens && tokens_from_text(to_text(*tokens)) != tokens) std::abort();
  if (auto registration = registration_from_text(bytes);
      registration && registration_from_text(to_text(*registration)) != registration)
    std::abort();
  if (const auto parsed = pemrik_sync::answer::parse(bytes)) {
    const nlohmann::json& answer = *parsed;
    (void)Granted::from_answer(answer, 0);
    (void)auth_server_from(answer);
  }
  return 0;
}
