#include "driver.hpp"

#include "pemrik_mcp/server.hpp"
#include "pemrik_mcp/tool.hpp"

#include "pemrik_core/access.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace pemrik_driver {

// call TOOL JSON: one tool of the MCP server for the --client app (the owner without one), in
// process; prints the answer's text, or its error with exit status 1. Tools MCP apps are not
// offered (find_person) are run as the plain JSON interface runs them.
int call(const Context& context) {
  if (context.args.size() != 2) return failed("call TOOL JSON");
  const auto arguments = nlohmann::json::parse(context.args[1], nullptr, false);
  if (arguments.is_discarded()) return failed("the arguments are not JSON");
  // Without --client, the owner's own read-only access.
  const auto server = context.client ? pemrik_mcp::PemrikServer(context.drive_folder, *context.client)
                                     : pemrik_mcp::PemrikServer::scoped(context.drive_folder, pemrik_core::Access::owner());
  auto outcome = [&]() -> pemrik_mcp::CallOutcome {
    const auto* tool = pemrik_mcp::tools::find(context.args[0]);
    if (!tool || tool->on_mcp) return server.call_tool(context.args[0], arguments);
    auto prepared = tool->read(arguments);
    if (!prepared) return std::unexpected(pemrik_mcp::RpcError{-32602, prepared.error().message()});
    return server.run_prepared(*prepared, {});
  }();
  if (!outcome) return failed(outcome.error().message);
  std::string text;
  for (const auto& block : outcome->content) text += block.text;
  if (outcome->is_error) return failed(text);
  std::printf("%s\n", text.c_str());
  return 0;
}

}  // namespace pemrik_driver
