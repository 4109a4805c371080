/*
 * Routes a tool call by name to its method and wraps the drive work behind it. call_tool reads the
 * arguments and answers bad ones with a protocol error; work given to run or run_blocks receives
 * an opened drive and the access to apply, and its outcome is logged before it becomes a tool
 * result. The access is either fixed when the server is made or built from the drive's settings
 * for the client, with the last one built kept in a cache behind a mutex.
 */
#include "pemrik_mcp/server.hpp"

#include "pemrik_mcp/catalogue.hpp"

#include "pemrik_core/activity.hpp"
#include "pemrik_core/live/timings.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <mutex>

namespace pemrik_mcp {
namespace {

using pemrik_core::Error;

bool is_add_tool(std::string_view tool) { return tool == "add_note" || tool == "add_file"; }

// Diagnostics go to standard error: standard output belongs to the protocol.
void warn(const std::string& message) { std::fprintf(stderr, "pemrik: %s\n", message.c_str()); }

// The method runs only on arguments that were read in full; otherwise the app gets an RpcError
// with the reader's explanation.
template <typename Args, typename Method>
CallOutcome with_args(const nlohmann::json& arguments, ArgsRead<Args> (*read)(const nlohmann::json&),
                      const Method& method) {
  auto args = read(arguments);
  if (!args) return std::unexpected(RpcError{kInvalidParams, "failed to deserialize parameters: " + args.error()});
  return method(*args);
}

}  // namespace

// The true flag marks a failed call whose message the app reads as tool output, unlike an
// RpcError, which fails the request itself.
ToolResult error_result(std::string message) {
  return ToolResult{{Block{Block::Kind::Text, std::move(message), {}}}, true};
}

// The last access built and the settings it was built from. The two change together under the
// lock. The server holds this through a shared pointer, so its copies share one cache.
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
    // This compares pointers, not contents: a hit needs the very same parsed object. Keeping that
    // object alive here also means its address can't be reused by newer settings and match by
    // accident.
    if (known_access_->settings == *settings) return known_access_->access;
  }
  // Built outside the lock, so other calls needn't wait for it. Two threads may both build; the
  // later one to lock fills the cache, and each returns the access made from its own settings.
  auto access = Access::for_client(**settings, client_);
  if (!access) return std::unexpected(access.error());
  auto shared = std::make_shared<const Access>(std::move(*access));
  std::lock_guard guard(known_access_->lock);
  known_access_->settings = *settings;
  known_access_->access = shared;
  return shared;
}

// The access passed here is used as it stands instead of one built from the drive's settings, and
// it makes run_blocks refuse the add tools. The app's id is read only when the access isn't the
// owner's.
PemrikServer PemrikServer::scoped(std::filesystem::path root, Access access) {
  std::string client = access.is_owner() ? std::string("owner") : access.app()->id;
  return PemrikServer(std::move(root), std::move(client), std::move(access));
}

// Adapts text work to run_blocks: the text becomes a single block and the paths pass through to
// the log.
CallOutcome PemrikServer::run(std::string_view tool, std::string summary, const TextWork& work) const {
  return run_blocks(tool, std::move(summary), [&](const Drive& drive, const Access& access)
                                                  -> pemrik_core::Result<BlocksDone> {
    auto done = work(drive, access);
    if (!done) return std::unexpected(done.error());
    return BlocksDone{{Block{Block::Kind::Text, std::move(done->text), {}}}, std::move(done->paths)};
  });
}

CallOutcome PemrikServer::run_blocks(std::string_view tool, std::string summary, const BlocksWork& work) const {
  // A fixed access means a read-only server. The refusal comes before the drive is opened, so it
  // leaves no log entry.
  if (access_ && is_add_tool(tool)) return error_result(std::string(kReadOnly));
  auto event = pemrik_core::activity::Event::make(client_, std::string(tool), std::move(summary));
  // Everything in this call sees the one reading of the settings taken here.
  auto drive = Drive::open_reading_settings(root_);
  if (!drive) {
    // The drive went away (locked or unplugged): there is nowhere to write the entry.
    return error_result(drive.error().message());
  }
  // A failure to build the access lands in the same outcome as failed work, so it is logged too.
  auto outcome = [&]() -> pemrik_core::Result<BlocksDone> {
    if (access_) return work(*drive, *access_);
    auto access = current_access(*drive);
    if (!access) return std::unexpected(access.error());
    return work(*drive, **access);
  }();
  if (outcome)
    event.paths = outcome->paths;
  else
    event.error = outcome.error().message();
  if (auto recorded = pemrik_core::activity::record(*drive, std::move(event)); !recorded)
    warn("could not write the activity log: " + recorded.error().message());
  (void)pemrik_core::live::save_timings(*drive);  // a failure here costs only the timings
  if (!outcome) {
    // The app gets a fixed sentence for this error, while the log entry above has the error's own
    // message.
    if (outcome.error().is<pemrik_core::error::UnknownClient>()) return error_result(std::string(kNoLongerAllowed));
    return error_result(outcome.error().message());
  }
  return ToolResult{std::move(outcome->content), false};
}

// Names must match exactly, including case. get_permissions takes no arguments, so any that were
// sent are ignored.
CallOutcome PemrikServer::call_tool(std::string_view name, const nlohmann::json& arguments) const {
  if (name == "ls") return with_args<LsArgs>(arguments, read_ls_args, [this](const auto& a) { return ls(a); });
  if (name == "find") return with_args<FindArgs>(arguments, read_find_args, [this](const auto& a) { return find(a); });
  if (name == "cat") return with_args<CatArgs>(arguments, read_cat_args, [this](const auto& a) { return cat(a); });
  if (name == "recall")
    return with_args<RecallArgs>(arguments, read_recall_args, [this](const auto& a) { return recall(a); });
  if (name == "grep") return with_args<GrepArgs>(arguments, read_grep_args, [this](const auto& a) { return grep(a); });
  if (name == "tally")
    return with_args<TallyArgs>(arguments, read_tally_args, [this](const auto& a) { return tally(a); });
  if (name == "stat") return with_args<PathArgs>(arguments, read_path_args, [this](const auto& a) { return stat(a); });
  if (name == "get_original")
    return with_args<PathArgs>(arguments, read_path_args, [this](const auto& a) { return get_original(a); });
  if (name == "add_note")
    return with_args<NoteArgs>(arguments, read_note_args, [this](const auto& a) { return add_note(a); });
  if (name == "add_file")
    return with_args<FileArgs>(arguments, read_file_args, [this](const auto& a) { return add_file(a); });
  if (name == "get_permissions") return get_permissions();
  return std::unexpected(RpcError{kInvalidParams, "tool not found"});
}

}  // namespace pemrik_mcp
