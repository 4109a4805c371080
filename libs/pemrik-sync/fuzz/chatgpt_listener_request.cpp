// The ChatGPT sign-in's listener judges whatever bytes anything on this computer sends it:
// every input gets one of its fixed answers, only "/start" with the key is sent on, and only
// a callback carrying the sign-in's state can end the wait.
#include "pemrik_sync/chatgpt/callback.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemrik_sync::chatgpt;
  const std::string_view request(reinterpret_cast<const char*>(data), std::min(size, kRequestLimit));
  const Flow flow{"the-state", "the-key", "https://auth.test/authorize"};
  const Handling handling = handle(request, flow);
  if (handling.status != 200 && handling.status != 302 && handling.status != 400 && handling.status != 404) std::abort();
  if (handling.result && handling.status != 200) std::abort();
  if (handling.result && request.find("the-state") == std::string_view::npos &&
      request.find('%') == std::string_view::npos && request.find('+') == std::string_view::npos)
    std::abort();
  if (handling.status == 302 && handling.reply.find("Location: https://auth.test/authorize\r\n") == std::string::npos)
    std::abort();
  return 0;
}
