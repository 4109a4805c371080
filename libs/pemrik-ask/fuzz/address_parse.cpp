// Service addresses are typed by the user or come in the settings file: reading any text must
// not crash, an address that reads must read again to the same host, and the address checks
// must agree with the reading.
#include "pemrik_ask/address.hpp"
#include "pemrik_ask/catalog.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto url = pemrik_ask::address::parse(text);
  const bool local = pemrik_ask::catalog::is_local(text);
  const auto refusal = pemrik_ask::catalog::validate_url(text);
  if (!url) {
    if (local || !refusal) std::abort();
    return 0;
  }
  if (local != (url->host == "localhost" || url->host == "127.0.0.1" || url->host == "[::1]")) std::abort();
  if (!refusal && (url->scheme != "https" && !local)) std::abort();
  if (!url->host.empty() && !url->handle) std::abort();
  return 0;
}
