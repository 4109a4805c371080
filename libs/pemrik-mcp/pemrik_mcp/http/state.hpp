// What the whole web server shares: the drive's root, how tools are run and uploads saved,
// its limits, the hosts it answers to, and one MCP service per AI app, made on the app's
// first MCP request and kept for the life of the server.
#pragma once

#include "pemrik_mcp/files/uploads.hpp"
#include "pemrik_mcp/session.hpp"
#include "pemrik_mcp/tool.hpp"

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"

#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_mcp::http {

class McpService;

// One tool call that arrived over HTTP, for the app whose key was checked.
struct ToolCall {
  const std::filesystem::path& root;
  const std::string& client;
  std::string name;
  const nlohmann::json& arguments;  // an object, or for the plain interface an array
  std::optional<std::string> base_address;  // the request's own address, for upload links
  // The call with its arguments read, when the plain interface read them (then any tool of
  // the list); absent for MCP, whose tools/call reads them itself.
  const tools::Prepared* prepared = nullptr;
  // The drive with the settings the key check read, for the call to work on (absent when the
  // drive was not there when the server started: the call opens it itself).
  const pemrik_core::Drive* drive = nullptr;
};

// Runs one tool call through the server frame (may block; may throw, which is a crashed tool).
using Tools = std::function<CallOutcome(const ToolCall&)>;

// The saving step of an upload: stores the body for the app of the record; the confirmation
// text or the refusal.
using SaveUpload = std::function<pemrik_core::Result<std::string>(const std::filesystem::path& root,
                                                                  const files::Pending& record, std::string body)>;

// The largest body the server reads: 256 MiB.
inline constexpr std::size_t kLargestBody = 268'435'456;

struct Limits {
  std::chrono::milliseconds idle{60'000};       // waiting for the next request on a connection
  // From connecting, or from a later request's first byte, to the end of its header.
  std::chrono::milliseconds header{10'000};
  std::chrono::milliseconds body_stall{30'000}; // a body that sends nothing for this long is cut off
  // A body's rate floor: after the first window, at least body_floor bytes in each further one.
  std::chrono::milliseconds body_window{10'000};
  std::size_t body_floor = 64u << 10;
  std::chrono::milliseconds write{60'000};      // sending one answer, or one keep-alive of an event stream
  // Between the keep-alives an open MCP event stream sends.
  std::chrono::milliseconds keep_alive{15'000};
  std::size_t largest_body = kLargestBody;
  std::size_t large_body = 1u << 20;            // bodies from this size on count as large
  std::size_t large_bodies_at_once = 4;         // large bodies read at the same time
  std::size_t connections = 1024;               // open connections; past them the oldest idle one is closed
  // Threads serving connections, each its share of them; a connection alone on its thread
  // runs its calls there, one sharing it runs them on the blocking threads.
  std::size_t io_threads = 4;
  std::size_t blocking_threads = 32;            // tool calls and uploads running at once
  // How long a connection alone on its thread looks for its next request after an answer
  // before it waits in the reactor (0: it waits at once).
  std::chrono::microseconds look_for_next{100};
};

struct Options {
  Tools tools;
  SaveUpload save_upload;
  Limits limits;
  // Host names besides the loopback names that requests may name (the tunnel's public host),
  // each with a port when only that one may be named.
  std::set<std::string> public_hosts;
};

// The Tools and SaveUpload used when the options leave them empty.
Tools default_tools();
SaveUpload default_save_upload();

class State {
public:
  State(std::filesystem::path root, Options options);
  ~State();

  const std::filesystem::path& root() const { return root_; }
  const Options& options() const { return options_; }
  // The app whose key this is, by the settings as they are now, with the drive holding the
  // reading of them the check used; nothing for an unknown key. The settings file's identity
  // is looked at on every call; a key that passed under that same identity, once it had
  // settled, passes again without being hashed or the settings looked up.
  struct KeyedApp {
    std::string client;
    std::shared_ptr<const pemrik_core::Drive> drive;  // null when the drive was not there at the start
  };
  std::optional<KeyedApp> app_for_key(std::string_view key) const;

  // The app's MCP service, made on first use; one per app even when asked for at once.
  std::shared_ptr<McpService> mcp_for(const std::string& client);

  // The Host check: loopback names with no port or this server's own, and the public hosts
  // allowed so far ("name" or "name:port").
  void allow_host(std::string host);
  // The port this server listens on, set once it is bound (0 until then: a loopback name
  // with a port passes only once it is set).
  void set_port(std::uint16_t port);
  bool host_allowed(std::string_view host_header) const;
  // The Origin check: no Origin, or the origin of the request's own Host (which passes the
  // Host check), over http or https.
  bool origin_allowed(std::optional<std::string_view> origin, std::string_view host_header) const;

private:
  std::filesystem::path root_;
  // The drive's folder and settings file, found once when the drive was there at the start.
  std::optional<std::filesystem::path> drive_root_, settings_file_;
  Options options_;
  // Keys that passed lately, each with the settings identity it passed under, newest last.
  struct Passed {
    pemrik_core::files::Stamp stamp;
    std::string key;
    KeyedApp app;
  };
  static constexpr std::size_t kMostPassed = 8;
  mutable std::mutex passed_lock_;
  mutable std::vector<Passed> passed_;
  std::mutex services_lock_;
  std::map<std::string, std::shared_ptr<McpService>> services_;
  mutable std::mutex hosts_lock_;
  std::atomic<std::uint16_t> port_{0};
};

}  // namespace pemrik_mcp::http
