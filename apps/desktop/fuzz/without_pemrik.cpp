// Codex's settings file is the user's own text: taking this program's tables out of it must
// never crash, leave no trailing blank line, be done once and for all, and never add a
// table of ours that toml++ didn't read before.
#include "pemrik_desktop/commands/ai/connect.hpp"

#include "pemrik_core/config/toml.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

std::optional<toml::table> parsed(std::string_view text) {
  try {
    return toml::parse(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string out = pemrik_desktop::connect::without_pemrik(text);
  if (!out.empty() && (out.back() != '\n' || out.find_first_not_of(" \t\r\n\f\v") == std::string::npos)) std::abort();
  if (out.ends_with("\n\n")) std::abort();
  if (out.find('\r') == std::string::npos && pemrik_desktop::connect::without_pemrik(out) != out) std::abort();
  // Of a file toml++ reads, what is left has no table of ours.
  if (auto before = parsed(text)) {
    if (auto after = parsed(out); after && (*after)["mcp_servers"]["pemrik"].is_table() && !(*before)["mcp_servers"]["pemrik"].is_table())
      std::abort();
  }
  return 0;
}
