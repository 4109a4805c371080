// Upload answers and throttled answers carry header values the bucket chose: a receipt is
// accepted only when it names the bytes sent, and a retry-after value never reads as more
// than its digits say.
#include "pemrik_sync/s3/s3.hpp"

#include "pemrik_core/hash.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemrik_sync::s3;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string bytes = "sealed piece";
  const std::string md5 = pemrik_core::hash::md5_hex(bytes);
  for (const char* name : {"etag", "x-amz-checksum-sha256"}) {
    pemrik_core::net::Headers headers{{{name, std::string(text)}}};
    if (verify_receipt(headers, bytes)) {
      std::string bare(text);
      if (bare.size() > 1 && bare.front() == '"' && bare.back() == '"') bare = bare.substr(1, bare.size() - 2);
      for (char& c : bare) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (bare != md5 && std::string(text) != pemrik_core::hash::base64(pemrik_core::hash::sha256(bytes))) std::abort();
    }
  }
  const std::uint64_t seconds = retry_after_seconds(text);
  if (seconds != 0 && text.find_first_not_of("+0123456789") != std::string_view::npos) std::abort();
  return 0;
}
