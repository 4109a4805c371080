// Every answer of a bucket is read by this reader: any bytes must give a tree or the one
// unreadable-answer sentence, never a tree deeper than the limit.
#include "pemrik_core/cloud_store/provider_support.hpp"

#include <cstdlib>

namespace {

std::size_t depth(const pemrik_core::cloud_store::provider_support::Xml& element) {
  std::size_t most = 0;
  for (const auto& child : element.children) most = std::max(most, depth(child));
  return most + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemrik_core::cloud_store::provider_support;
  auto root = parse_xml(std::string_view(reinterpret_cast<const char*>(data), size));
  if (root && depth(*root) > kXmlDepth) std::abort();
  if (!root && root.error().message() != kUnreadableAnswer) std::abort();
  return 0;
}
