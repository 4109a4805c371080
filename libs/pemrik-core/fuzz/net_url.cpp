// Web addresses come from settings, AI apps and servers' redirects: any text is either
// refused with a sentence or read into parts that write back to an address of the same host,
// and resolving it as a reference against a fixed address never fails unsafely.
#include "pemrik_core/net/url.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using pemrik_core::net::Url;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static const Url base = *Url::parse("https://base.test/dir/page?q=1");
  if (auto resolved = base.resolve(text)) (void)pemrik_core::net::may_receive_secret(*resolved);
  auto url = Url::parse(text);
  if (!url) {
    (void)url.error().message();
    return 0;
  }
  (void)url->host_and_port();
  (void)url->effective_port();
  (void)url->query();
  const bool secret = pemrik_core::net::may_receive_secret(*url);
  auto again = Url::parse(url->text());
  if (!again || again->host() != url->host() || pemrik_core::net::may_receive_secret(*again) != secret) std::abort();
  Url changed = *url;
  (void)changed.append_query(text, text);
  return 0;
}
