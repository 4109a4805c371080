// PemrikServer: the one object through which an outside AI app reaches the drive. It is
// bound to one app (or, for the built-in ask client, to a fixed read-only access), offers the
// tools of the list (tool.hpp) and runs every call through one frame: the app's access read
// afresh from the settings, the work, one activity-log entry, and the answer in one of the
// MCP forms.
#pragma once

#include "pemrik_mcp/session.hpp"

#include "pemrik_core/access.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/photos/search.hpp"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_mcp {

// The answer to an app removed from the settings while connected.
inline constexpr std::string_view kNoLongerAllowed = "This app no longer has access to the user's Pemrik drive.";
// The answer of a read-only server to the add tools.
inline constexpr std::string_view kReadOnly = "This answer can read the drive but not add to it.";

// What a tool's work hands back: the answer's blocks (or its one text) and the drive paths
// it touched, which only the activity log sees.
struct BlocksDone {
  std::vector<Block> content;
  std::vector<std::string> paths;
};
struct TextDone {
  std::string text;
  std::vector<std::string> paths;
};

// What a transport hands a call besides its arguments: the web address it came through
// (HTTP only), and the drive as the transport opened it for this request, with the settings
// it read (the web server reads them to check the app's key), for the call to work on
// instead of reading them again.
struct CallFrom {
  std::optional<std::string> base_address;
  const pemrik_core::drive::Drive* drive = nullptr;
};

class PemrikServer {
public:
  using Access = pemrik_core::access::Access;
  using Drive = pemrik_core::drive::Drive;

  // A server for the AI app `client`; without a fixed access every call reads the app's
  // access from the settings.
  PemrikServer(std::filesystem::path root, std::string client, std::optional<Access> access = std::nullopt);
  // A server with a fixed, read-only access: its client name is the access's app id, or
  // "owner" for the owner's access.
  static PemrikServer scoped(std::filesystem::path root, Access access);

  const std::filesystem::path& root() const { return root_; }
  const std::string& client() const { return client_; }

  // Whether this server may only read (the fixed access of the built-in ask client).
  bool read_only() const { return access_.has_value(); }

  // tools/call: reads the arguments of the named tool MCP apps are offered and runs it, with
  // the web address the call came through (HTTP only). Arguments that do not fit (marked as
  // such: see `as_answered`) and unknown names are JSON-RPC errors; everything else is a result.
  CallOutcome call_tool(std::string_view name, const nlohmann::json& arguments, CallFrom from = {}) const;
  // The same with arguments handed over, whose long texts the tool takes instead of copying.
  CallOutcome call_tool(std::string_view name, nlohmann::json&& arguments, CallFrom from = {}) const;
  // A call whose arguments the plain JSON interface has read already (any tool of the list).
  CallOutcome run_prepared(const std::function<CallOutcome(const PemrikServer&, CallFrom)>& prepared, CallFrom from) const;

  using TextWork = std::function<pemrik_core::Result<TextDone>(const Drive&, const Access&)>;
  using BlocksWork = std::function<pemrik_core::Result<BlocksDone>(const Drive&, const Access&)>;
  // The frame of one call, for work that answers one text, or content blocks; on the drive
  // handed over, else on one opened here.
  CallOutcome run(std::string_view tool, std::string summary, const TextWork& work, const Drive* opened = nullptr) const;
  CallOutcome run_blocks(std::string_view tool, std::string summary, const BlocksWork& work,
                         const Drive* opened = nullptr) const;

private:
  // The app's access as last built from the settings, reused while the settings are the
  // same parsed value (shared by copies of the server).
  struct KnownAccess;
  pemrik_core::Result<std::shared_ptr<const Access>> current_access(const Drive& drive) const;

  std::filesystem::path root_;
  std::string client_;
  std::optional<Access> access_;
  std::shared_ptr<KnownAccess> known_access_;
};

// A one-text error result.
ToolResult error_result(std::string message);

}  // namespace pemrik_mcp
