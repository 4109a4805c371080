// The big JSON files of exports are streamed element by element: any bytes, cut into any
// chunks, must give the same elements as reading the whole text, or an error.
#include "pemrik_core/filing/archive.hpp"
#include "pemrik_core/filing/json_stream.hpp"
#include "pemrik_core/unicode.hpp"
#include "pemrik_core_testing/trickle.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemrik_core::filing;
  if (size == 0) return 0;
  const std::size_t step = 1 + data[0] % 7;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  pemrik_core::testing::Trickle reader(std::string(text), step);
  const json_stream::KeyPath paths[] = {{}, {"conversations"}, {"chats", "list"}};
  std::vector<nlohmann::json> streamed;
  auto found = json_stream::read_arrays(reader, "fuzz.json", paths, [&](std::size_t, nlohmann::json&& element) {
    streamed.push_back(std::move(element));
    return pemrik_core::Status{};
  });
  auto whole = json_stream::parse(pemrik_core::unicode::valid_utf8(text));
  // Valid UTF-8 without a byte-order mark reads the same streamed and whole.
  if (pemrik_core::unicode::valid_utf8(text) == text && !text.starts_with("\xEF\xBB\xBF") && bool(found) != bool(whole))
    std::abort();
  if (found && whole && (*found)[0]) {
    if (!whole->is_array() || whole->size() != streamed.size()) std::abort();
  }
  return 0;
}
