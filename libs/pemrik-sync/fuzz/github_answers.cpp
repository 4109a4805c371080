// What GitHub sends is outside our hands: a Link header, a Retry-After, or an issue, pull
// request or repository object of any shape. Each reads without crashing, and a next page
// is one the header named.
#include "pemrik_sync/answer.hpp"
#include "pemrik_sync/github/documents.hpp"
#include "pemrik_sync/github/github.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemrik_sync::github;
  const std::string_view text_in(reinterpret_cast<const char*>(data), size);
  if (const auto next = next_link(text_in); next && text_in.find(*next) == std::string_view::npos) std::abort();
  if (const auto seconds = retry_after(text_in); seconds && text_in.find_first_of("0123456789") == std::string_view::npos) {
    std::abort();
  }
  (void)path_name(text_in);
  const auto parsed = pemrik_sync::answer::parse(text_in);
  if (!parsed) return 0;
  const nlohmann::json& value = *parsed;
  (void)issue_doc(value).render();
  (void)repo_doc(value, text_in).render();
  (void)repo_id(value);
  (void)repo_of(value);
  (void)readme_section(text_in);
  return 0;
}
