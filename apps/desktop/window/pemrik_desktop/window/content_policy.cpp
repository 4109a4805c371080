/*
 * Joins the fixed base policy, a script-src directive and the hash sources into one policy string.
 */
#include "pemrik_desktop/window/content_policy.hpp"

namespace pemrik_desktop::window {

std::span<const std::string_view> page_script_hashes(std::string_view) { return {}; }

std::string served_policy(std::span<const std::string_view> page_hashes,
                          std::span<const std::string_view> bundle_hashes) {
  std::string policy(kBasePolicy);
  policy += "; script-src 'self'";
  for (auto list : {page_hashes, bundle_hashes})
    for (std::string_view hash : list) {
      // Hashes are copied as they stand, so each must already carry its single quotes.
      if (hash.empty()) continue;
      policy += ' ';
      policy += hash;
    }
  return policy;
}

}  // namespace pemrik_desktop::window
