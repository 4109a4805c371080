#include "pemrik_mcp/server.hpp"

#include "pemrik_mcp/tool.hpp"

#include "pemrik_core/activity.hpp"
#include "pemrik_core/files.hpp"
#include "pemrik_core/live/timings.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <mutex>

namespace pemrik_mcp {
namespace {

using pemrik_core::Error;

// Diagnostics go to standard error: standard output belongs to the protocol.
void warn(const std::string& message) { std::fprintf(stderr, "pemrik: %s\n", message.c_str()); }

}  // namespace

ToolResult error_result(std::string message) {
  return ToolResult{{Block{Block::Kind::Text, std::move(message), {}}}, true};
}

struct PemrikServer::KnownAccess {
  std::mutex lock;
  std::shared_ptr<const pemrik_core::config::Config> settings;
  std::shared_ptr<const Access> access;
};

PemrikServer::PemrikServer(std::filesystem::path root, std::string client, std::optional<Access> access)
    : root_(std::move(root)),
      client_(std::move(client)),
      access_(std::move(access)),
      known_access_(std::make_shared<KnownAccess>()) {}

pemrik_core::Result<std::shared_ptr<const PemrikServer::Access>> PemrikServer::current_access(const Drive& drive) const {
  // The settings are read on every call (once, when the call opened the drive); only
  // building the access from the same parsed value is skipped.
  auto settings = drive.settings();
  if (!settings) return std::unexpected(settings.error());
  {
    std::lock_guard guard(known_access_->lock);
    if (known_access_->settings == *settings) return known_access_->access;
  }
  auto access = Access::for_client(**settings, client_);
  if (!access) return std::unexpected(access.error());
  auto shared = std::make_shared<const Access>(std::move(*access));
  std::lock_guard guard(known_access_->lock);
  known_access_->settings = *settings;
  known_access_->access = shared;
  return shared;
}

PemrikServer PemrikServer::scoped(std::filesystem::path root, Access access) {
  std::string client = access.is_owner() ? std::string("owner") : access.app()->id;
  return PemrikServer(std::move(root), std::move(client), std::move(access));
}

CallOutcome PemrikServer::run(std::string_view tool, std::string summary, const TextWork& work, const Drive* opened) const {
  return run_blocks(
      tool, std::move(summary),
      [&](const Drive& drive, const Access& access) -> pemrik_core::Result<BlocksDone> {
        auto done = work(drive, access);
        if (!done) return std::unexpected(done.error());
        return BlocksDone{{Block{Block::Kind::Text, std::move(done->text), {}}}, std::move(done->paths)};
      },
      opened);
}

CallOutcome PemrikServer::run_blocks(std::string_view tool, std::string summary, const BlocksWork& work,
                                     const Drive* opened) const {
  if (access_) {
    const tools::Tool* entry = tools::find(tool);
    if (entry && entry->writes) return error_result(std::string(kReadOnly));
  }
  auto event = pemrik_core::activity::Event::make(client_, std::string(tool), std::move(summary));
  // Everything in this call sees the one reading of the settings taken here, or by the
  // transport that opened the drive for it.
  std::optional<Drive> own;
  // The call's files are opened below one descriptor of the drive's folder, taken for it
  // (first, so that opening the drive finds its folder from it too).
  std::optional<pemrik_core::files::HeldRoot> early;
  if (!opened) early.emplace(root_);
  if (!opened) {
    auto drive = Drive::open_reading_settings(root_);
    if (!drive) {
      // The drive went away (locked or unplugged): there is nowhere to write the entry.
      return error_result(drive.error().message());
    }
    own = std::move(*drive);
  }
  const Drive* const drive = opened ? opened : &*own;
  pemrik_core::files::HeldRoot held(drive->root());
  auto outcome = [&]() -> pemrik_core::Result<BlocksDone> {
    if (access_) return work(*drive, *access_);
    auto access = current_access(*drive);
    if (!access) return std::unexpected(access.error());
    return work(*drive, **access);
  }();
  if (outcome)
    event.paths = std::move(outcome->paths);
  else
    event.error = outcome.error().message();
  if (auto recorded = pemrik_core::activity::record(*drive, std::move(event)); !recorded)
    warn("could not write the activity log: " + recorded.error().message());
  (void)pemrik_core::live::save_timings(*drive);  // a failure here costs only the timings
  if (!outcome) {
    if (outcome.error().is<pemrik_core::error::UnknownClient>()) return error_result(std::string(kNoLongerAllowed));
    return error_result(outcome.error().message());
  }
  return ToolResult{std::move(outcome->content), false};
}

CallOutcome PemrikServer::call_tool(std::string_view name, const nlohmann::json& arguments, CallFrom from) const {
  const tools::Tool* tool = tools::find(name);
  if (!tool || !tool->on_mcp) return std::unexpected(RpcError{kInvalidParams, "tool not found"});
  auto prepared = tool->read(arguments);
  if (!prepared) return std::unexpected(argument_error("failed to deserialize parameters: " + prepared.error().message()));
  return (*prepared)(*this, std::move(from));
}

CallOutcome PemrikServer::call_tool(std::string_view name, nlohmann::json&& arguments, CallFrom from) const {
  const tools::Tool* tool = tools::find(name);
  if (!tool || !tool->on_mcp) return std::unexpected(RpcError{kInvalidParams, "tool not found"});
  auto prepared = tool->take(arguments);
  if (!prepared) return std::unexpected(argument_error("failed to deserialize parameters: " + prepared.error().message()));
  return (*prepared)(*this, std::move(from));
}

CallOutcome PemrikServer::run_prepared(const std::function<CallOutcome(const PemrikServer&, CallFrom)>& prepared,
                                       CallFrom from) const {
  return prepared(*this, std::move(from));
}

}  // namespace pemrik_mcp
