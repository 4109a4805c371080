// The loopback listener judges whatever bytes a browser, or anything else on this computer,
// sends it: every input gets one of the fixed pages, and only a request carrying the expected
// state can end the wait.
#include "pemrik_sync/oauth/listener.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view request(reinterpret_cast<const char*>(data), std::min(size, pemrik_sync::oauth::kRequestLimit));
  const auto reply = pemrik_sync::oauth::judge(request, "/", "expected-state");
  if (reply.answer && reply.status != 200) std::abort();
  if (reply.status != 200 && reply.status != 400 && reply.status != 404) std::abort();
  (void)pemrik_sync::oauth::page(reply.status, reply.message);
  (void)pemrik_sync::oauth::judge(request, "/callback", "");
  return 0;
}
