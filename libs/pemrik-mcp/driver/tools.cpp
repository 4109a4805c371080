#include "driver.hpp"

#include "pemrik_mcp/args.hpp"
#include "pemrik_mcp/server.hpp"

#include "pemrik_core/access.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace pemrik_driver {

// call TOOL JSON: one tool of the MCP server (or find_person) for the --client app (the owner without one), in
// process; prints the answer's text, or its error with exit status 1.
int call(const Context& context) {
  if (context.args.size() != 2) return failed("call TOOL JSON");
  const auto arguments = nlohmann::json::parse(context.args[1], nullptr, false);
  if (arguments.is_discarded()) return failed("the arguments are not JSON");
  // Without --client, the owner's own read-only access.
  const auto server = context.client ? pemrik_mcp::PemrikServer(context.drive_folder, *context.client)
                                     : pemrik_mcp::PemrikServer::scoped(context.drive_folder, pemrik_core::Access::owner());
  // Person search has no catalogue entry: the plain JSON interface calls it by name.
  auto outcome = [&] {
    if (context.args[0] != "find_person") return server.call_tool(context.args[0], arguments);
    auto args = pemrik_mcp::read_find_person_args(arguments);
    if (!args) return pemrik_mcp::CallOutcome(std::unexpected(pemrik_mcp::RpcError{-32602, args.error()}));
    return server.find_person(*args);
  }();
  if (!outcome) return failed(outcome.error().message);
  std::string text;
  for (const auto& block : outcome->content) text += block.text;
  if (outcome->is_error) return failed(text);
  std::printf("%s\n", text.c_str());
  return 0;
}

}  // namespace pemrik_driver
