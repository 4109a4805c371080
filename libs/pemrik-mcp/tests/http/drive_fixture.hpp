// A small drive in a temporary folder with two AI apps that hold web keys, a stand-in tool
// frame that answers from the call it gets, and a web server on a free loopback port.
#pragma once

#include "pemrik_mcp/catalogue.hpp"
#include "pemrik_mcp/http/keys.hpp"
#include "pemrik_mcp/http/server.hpp"
#include "pemrik_mcp/http/state.hpp"

#include "pemrik_core_testing/temp_drive.hpp"

#include "server_fixture.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace pemrik_mcp::http::testing {

inline const std::string kClaudeKey = "pmk_" + std::string(64, 'a');
inline const std::string kReaderKey = "pmk_" + std::string(64, 'b');

// Writes the drive's settings into `root`.
inline void make_drive(const std::filesystem::path& root) {
  fixture::write_drive(root, fmt::format(R"(version = 1

[[vault]]
id = "personal"
name = "Personal"

[[client]]
id = "claude"
name = "Claude"
allow = ["/personal"]
key_sha256 = "{}"

[[client]]
id = "reader"
name = "Reader"
allow = ["/personal"]
key_sha256 = "{}"
)",
                                         fingerprint(kClaudeKey), fingerprint(kReaderKey)));
}

// Answers every tool with what it was asked, so tests can see which app and arguments the
// call carried; a few paths answer in the other forms.
inline Tools echo_tools() {
  return [](const ToolCall& call) -> CallOutcome {
    if (!catalogue::has_tool(call.name) && call.name != "find_person")
      return std::unexpected(RpcError{kInvalidParams, "tool not found"});
    const auto path = call.arguments.is_object() ? call.arguments.value("path", std::string()) : std::string();
    if (path == "/crash") throw std::runtime_error("boom");
    if (path == "/protocol") return std::unexpected(argument_error("failed to deserialize parameters: nope"));
    if (path == "/refused") return ToolResult{{Block{Block::Kind::Text, "not allowed", {}}}, true};
    if (path == "/two") return ToolResult{{Block{Block::Kind::Text, "one", {}}, Block{Block::Kind::Text, "two", {}}}, false};
    if (path == "/picture.png")
      return ToolResult{{Block{Block::Kind::Text, "/picture.png", {}}, Block{Block::Kind::Image, "iVBORw0=", "image/png"}}, false};
    return ToolResult{{Block{Block::Kind::Text,
                             fmt::format("{} for {}: {} via {}", call.name, call.client, call.arguments.dump(),
                                         call.base_address.value_or("-")),
                             {}}},
                      false};
  };
}

struct DriveFixture : ::testing::Test {
  void SetUp() override { make_drive(root); }
  void TearDown() override { server.reset(); }
  void write_settings(std::string_view text) { fixture::write_settings(root, text); }

  Options options() {
    Options o;
    o.tools = echo_tools();
    o.save_upload = [](const std::filesystem::path& root, const files::Pending& record, std::string body)
        -> pemrik_core::Result<std::string> {
      if (body.empty()) return pemrik_core::fail(pemrik_core::error::NotAllowed{"\"" + record.name + "\" is empty, so it wasn't saved"});
      std::ofstream(root / "personal" / record.name, std::ios::binary) << body;
      return fmt::format("Saved the file as /personal/{} ({} bytes)", record.name, body.size());
    };
    return o;
  }

  void start(Options o) {
    auto started = Server::listen("127.0.0.1", 0, root, std::move(o));
    ASSERT_TRUE(started.has_value()) << started.error().message();
    server = std::move(*started);
  }
  void start() { start(options()); }

  std::string url(std::string_view path = "") const { return fmt::format("http://127.0.0.1:{}{}", server->port(), path); }

  pemrik_core::testing::TempFolder folder{"pemrik-http"};
  std::filesystem::path root = folder.path();
  std::unique_ptr<Server> server;
};

// Runs a command through the shell; its exit status and what it printed.
struct Ran {
  int status;
  std::string output;
};
inline Ran run(const std::string& command) {
  Ran ran{-1, {}};
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return ran;
  char chunk[4096];
  while (std::size_t count = std::fread(chunk, 1, sizeof chunk, pipe)) ran.output.append(chunk, count);
  const int status = ::pclose(pipe);
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ran;
}

}  // namespace pemrik_mcp::http::testing
