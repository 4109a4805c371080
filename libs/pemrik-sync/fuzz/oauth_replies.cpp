// What token endpoints and APIs answer is read by error_text, the token reply reader and the
// ID token's e-mail claim: any bytes give a text, a reply or a refusal, never a crash, and an
// error text never passes 300 characters.
#include "pemrik_sync/oauth/reply.hpp"

#include "pemrik_core/unicode.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemrik_sync::oauth;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::uint16_t status = size >= 2 ? static_cast<std::uint16_t>(data[0] << 8 | data[1]) : 500;
  const std::string text = error_text(status, bytes);
  if (!pemrik_core::unicode::is_valid_utf8(text)) std::abort();
  if (pemrik_core::unicode::code_points(text).size() > 300) std::abort();
  (void)read_token_response(
      bytes, [](std::string why) -> pemrik_sync::Error { return pemrik_sync::error::Service{std::move(why)}; });
  if (auto email = email_from_id_token(bytes); email && !pemrik_core::unicode::is_valid_utf8(*email)) std::abort();
  return 0;
}
