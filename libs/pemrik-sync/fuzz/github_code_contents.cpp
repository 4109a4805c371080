// A contents answer and a file's raw bytes come from outside: the entries and kinds read
// without crashing, a text is always valid UTF-8, and the search words and addresses made of
// any name keep their shape.
#include "pemrik_sync/answer.hpp"
#include "pemrik_sync/live/github/tree.hpp"

#include "pemrik_core/unicode.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemrik_sync::live::github;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!pemrik_core::unicode::is_valid_utf8(text_of(text))) std::abort();
  const std::string word = quoted(text);
  if (word.size() < 2 || word.front() != '"' || word.back() != '"' ||
      word.substr(1, word.size() - 2).find('"') != std::string::npos)
    std::abort();
  if (const auto url = api_url("https://api.github.com", {"repos", std::string(text)}); url) {
    if (url->substr(std::string_view("https://api.github.com/repos/").size()).find_first_of("/?#") != std::string::npos)
      std::abort();
  }
  const auto parsed = pemrik_sync::answer::parse(text);
  if (!parsed) return 0;
  const nlohmann::json& value = *parsed;
  (void)kind_of(value);
  if (value.is_array()) {
    for (const auto& item : value) (void)folder_entry(item);
  }
  return 0;
}
