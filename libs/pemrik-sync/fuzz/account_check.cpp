// The account service's replies are read by `account::check`: the first two bytes are the
// status, then cookie lines up to a blank line, then the body. Any reply gives its JSON body
// and at most one session cookie, or a refusal sentence.
#include "pemrik_sync/account/account.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  pemrik_core::net::Response reply;
  reply.status = data[0] << 8 | data[1];
  std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
  const auto blank = rest.find("\n\n");
  std::string_view cookies = rest.substr(0, blank);
  reply.body = blank == std::string_view::npos ? std::string() : std::string(rest.substr(blank + 2));
  while (!cookies.empty()) {
    const auto end = cookies.find('\n');
    reply.headers.entries.emplace_back("Set-Cookie", std::string(cookies.substr(0, end)));
    cookies = end == std::string_view::npos ? std::string_view() : cookies.substr(end + 1);
  }
  auto checked = pemrik_sync::account::check(reply);
  if (checked && checked->cookie) {
    if (checked->cookie->find(';') != std::string::npos || checked->cookie->ends_with('=')) std::abort();
  }
  if (checked) (void)pemrik_sync::account::user(checked->body.is_object() ? checked->body.value("user", nlohmann::json()) : nlohmann::json());
  if (!checked && checked.error().message().empty()) std::abort();
  return 0;
}
