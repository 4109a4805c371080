// One MCP tool, defined once: its name, title, description, whether it writes, the fields
// (for the drive tools, those shared with the Ask agent) and reader of its arguments, its
// activity summary and its work. The catalogue, the stdio and HTTP transports and the plain
// JSON interface all read the one list of them.
// Adding a tool takes its file in tools/ (defining `const Tool& <name>_tool()` with
// `make_tool`) and one line of the list in tool_list.cpp.
#pragma once

#include "pemrik_mcp/args.hpp"
#include "pemrik_mcp/error.hpp"
#include "pemrik_mcp/server.hpp"
#include "pemrik_mcp/session.hpp"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pemrik_mcp::tools {

using Access = PemrikServer::Access;
using Drive = PemrikServer::Drive;

// What a tool's work runs with: the server frame, the tool's name and the summary the record
// made of these arguments, the web address the call came through (HTTP only) and the drive
// the transport opened for it, if any.
struct Call {
  const PemrikServer& server;
  std::string_view tool;
  std::string summary;
  std::optional<std::string> base_address;
  const Drive* drive = nullptr;

  // The work in the server's frame under the tool's name and summary, answering one text or
  // content blocks.
  CallOutcome text(const PemrikServer::TextWork& work) const { return server.run(tool, summary, work, drive); }
  CallOutcome blocks(const PemrikServer::BlocksWork& work) const { return server.run_blocks(tool, summary, work, drive); }
};

// A call whose arguments have been read: run it on a server, with what its transport hands it.
using Prepared = std::function<CallOutcome(const PemrikServer&, CallFrom from)>;

// The typed parts of a tool, as its file writes them.
template <typename Args>
struct ToolOf {
  std::string_view name{};
  std::string_view title{};
  std::string_view description{};
  bool writes = false;
  // Offered to MCP apps (tools/list and tools/call) and not only on the plain JSON interface.
  bool on_mcp = true;
  // The argument holding a chat attachment, for apps that hand files over (ChatGPT).
  std::string_view file_argument{};
  // The fields of its arguments, whose JSON Schema MCP apps read; `schema` instead writes it.
  const pemrik_core::tools::Record& (*arguments)() = nullptr;
  nlohmann::json (*schema)() = nullptr;
  // Null for a tool that reads no arguments (it gets `Args{}`); called with Caller::Mcp.
  pemrik_core::Result<Args> (*read)(const nlohmann::json& arguments, Caller caller) = nullptr;
  // Reads arguments the caller hands over, moving long texts out of them; null to use `read`.
  pemrik_core::Result<Args> (*take)(nlohmann::json& arguments) = nullptr;
  // The activity line of a call; null where the work writes its own.
  std::string (*summary)(const Args& args) = nullptr;
  CallOutcome (*work)(const Call& call, const Args& args) = nullptr;
  // Set instead of `work` by a tool whose work takes its arguments' content rather than
  // copying it; such a prepared call runs once.
  CallOutcome (*consume)(const Call& call, Args& args) = nullptr;
};

// A tool of the list.
struct Tool {
  std::string_view name;
  std::string_view title;
  std::string_view description;
  bool writes = false;
  bool on_mcp = true;
  bool reads_arguments = true;
  std::string_view file_argument;
  const pemrik_core::tools::Record& (*arguments)() = nullptr;
  nlohmann::json (*schema)() = nullptr;
  // Reads the arguments into a call ready to run, or the reader's refusal (its sentence is
  // "missing field `path`"); each call's arguments are read once, here.
  std::function<Result<Prepared>(const nlohmann::json& arguments)> read;
  // The same over arguments the caller hands over (a message's own), which may be emptied.
  std::function<Result<Prepared>(nlohmann::json& arguments)> take;
};

template <typename Args>
Prepared prepared_call(const ToolOf<Args>& spec, Args args) {
  return Prepared([spec, args = std::move(args)](const PemrikServer& server, CallFrom from) mutable {
    std::string summary = spec.summary ? spec.summary(args) : std::string(spec.name);
    Call call{server, spec.name, std::move(summary), std::move(from.base_address), from.drive};
    return spec.consume ? spec.consume(call, args) : spec.work(call, args);
  });
}

template <typename Args>
Tool make_tool(const ToolOf<Args>& spec) {
  Tool tool{spec.name, spec.title, spec.description, spec.writes, spec.on_mcp, spec.read != nullptr,
            spec.file_argument, spec.arguments, spec.schema, {}, {}};
  tool.read = [spec](const nlohmann::json& arguments) -> Result<Prepared> {
    Args args{};
    if (spec.read) {
      auto read = spec.read(arguments, Caller::Mcp);
      if (!read) return std::unexpected(Error(error::Core{std::move(read.error())}));
      args = std::move(*read);
    }
    return prepared_call(spec, std::move(args));
  };
  tool.take = [spec, read = tool.read](nlohmann::json& arguments) -> Result<Prepared> {
    if (!spec.take) return read(arguments);
    auto taken = spec.take(arguments);
    if (!taken) return std::unexpected(Error(error::Core{std::move(taken.error())}));
    return prepared_call(spec, std::move(*taken));
  };
  return tool;
}

// The JSON Schema of a tool's arguments, from its own `schema` or else its fields (none: an
// empty object).
nlohmann::json input_schema(const Tool& tool);

// Every tool, in the order the catalogue registers them.
std::span<const Tool* const> all();
// The tool of that name (exact), or null.
const Tool* find(std::string_view name);

}  // namespace pemrik_mcp::tools
