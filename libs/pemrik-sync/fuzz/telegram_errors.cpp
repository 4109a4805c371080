// TDLib's error answers carry any code and message: reading them never fails, and every
// failure maps to a sync error with a sentence.
#include "pemrik_sync/telegram/errors.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemrik_sync::telegram::client;
  if (size < 4) return 0;
  std::int32_t code = 0;
  std::memcpy(&code, data, 4);
  const std::string message(reinterpret_cast<const char*>(data) + 4, size - 4);
  const auto rpc = read_error(code, message);
  if (rpc.value && rpc.name.empty() && code != 429) std::abort();
  for (auto kind : {Failure::Kind::Rpc, Failure::Kind::Io, Failure::Kind::Other}) {
    const Failure failure{kind, code, message};
    if (service_error(failure).message().empty()) std::abort();
    if (sign_in_error(failure).message().empty()) std::abort();
  }
  return 0;
}
