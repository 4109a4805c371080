// mbox streams come from outside: any bytes, cut into any chunks, must split into messages
// that hold more than white space and stay within the limit, the rest skipped as too large.
#include "pemrik_core/ingest/mbox.hpp"
#include "pemrik_core_testing/trickle.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemrik_core::ingest::mbox;
  if (size == 0) return 0;
  const std::size_t step = 1 + data[0] % 13;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  constexpr std::uint64_t kLimit = 512;
  pemrik_core::testing::Trickle reader(text, step);
  Splitter splitter(reader, kLimit);
  std::size_t total = 0;
  for (;;) {
    auto next = splitter.next();
    if (!next) std::abort();
    if (!*next) break;
    const auto bytes = (*next)->bytes;
    if ((*next)->too_large ? !bytes.empty() : bytes.empty() || bytes.size() > kLimit) std::abort();
    if (bytes.find_first_not_of(" \t\n\f\r") == std::string_view::npos && !(*next)->too_large) std::abort();
    total += bytes.size();
  }
  if (total > text.size()) std::abort();
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto end = text.find('\n', start);
    (void)looks_like_separator(std::string_view(text).substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return 0;
}
