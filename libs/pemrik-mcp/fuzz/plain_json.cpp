// Checks the quick reader of plain request lines against the JSON library on the same bytes:
// whatever line the quick reader takes, the library must take too and give the same value,
// with the same kinds of numbers; whatever tool call it takes, the library's value must be
// that call, with the same id, tool and arguments.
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

// Whether the library's value is the call: a JSON-RPC 2.0 "tools/call" request with that id,
// tool name and arguments.
bool is_call(const nlohmann::json& full, const pemrik_mcp::plain_json::ToolCall& call) {
  if (!full.is_object() || full.value("jsonrpc", "") != "2.0" || full.value("method", "") != "tools/call") return false;
  const auto id = full.find("id");
  const auto params = full.find("params");
  if (id == full.end() || !same(*id, call.id) || !(id->is_string() || id->is_number_integer())) return false;
  if (params == full.end() || !params->is_object()) return false;
  const auto name = params->find("name");
  const auto arguments = params->find("arguments");
  return name != params->end() && name->is_string() && *name == call.tool && arguments != params->end() &&
         arguments->is_object() && same(*arguments, call.arguments);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const auto quick = pemrik_mcp::plain_json::parse(line);
  const auto call = pemrik_mcp::plain_json::tool_call(line);
  if (!quick && !call) return 0;
  const auto full = nlohmann::json::parse(line, nullptr, false);
  if (full.is_discarded()) std::abort();
  if (quick && !same(*quick, full)) std::abort();
  if (call && !is_call(full, *call)) std::abort();
  return 0;
}
