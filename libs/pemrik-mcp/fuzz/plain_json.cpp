// Checks the quick reader of plain request lines against the JSON library on the same bytes:
// whatever line the quick reader takes, the library must take too and give the same value,
// with the same kinds of numbers.
#include "pemrik_mcp/plain_json.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

bool same(const nlohmann::json& a, const nlohmann::json& b) {
  if (a.type() != b.type()) return false;
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
      const auto there = b.find(it.key());
      if (there == b.end() || !same(*it, *there)) return false;
    }
    return true;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!same(a[i], b[i])) return false;
    return true;
  }
  return a == b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const auto quick = pemrik_mcp::plain_json::parse(line);
  if (!quick) return 0;
  const auto full = nlohmann::json::parse(line, nullptr, false);
  if (full.is_discarded() || !same(*quick, full)) std::abort();
  return 0;
}
