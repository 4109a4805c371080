// A listing page comes from the bucket: read through the inventory's checks, any bytes give
// the next token or one of the listing sentences, and every object kept is a 64-digit name
// below the wanted prefix, listed once.
#include "pemrik_sync/s3/s3.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemrik_sync::s3;
  const std::string prefix = "pemrik/0123456789abcdef0123456789abcdef/";
  std::map<std::string, Object> objects;
  std::set<std::string> tokens;
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  // Twice over one set of tokens, as two pages of one listing.
  for (int round = 0; round < 2; ++round) {
    auto next = read_listing_page(body, prefix, "a", objects, tokens);
    if (!next) break;
    if (*next && (*next)->empty()) std::abort();
    if (round == 1 && *next) std::abort();  // the same token cannot be taken twice
  }
  for (const auto& [name, object] : objects)
    if (name.size() != 64 || name.front() != 'a' || object.key != name || !object.hash.empty()) std::abort();
  return 0;
}
