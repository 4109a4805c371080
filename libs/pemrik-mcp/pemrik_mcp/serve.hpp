// Serving MCP over standard input and output: what `pemrik-desktop mcp --client <id>` runs
// for the AI app that started it (and `--ask` for the built-in ask client). Opens the drive,
// checks the app against the settings, then serves one session until the app closes its side.
#pragma once

#include "pemrik_mcp/error.hpp"
#include "pemrik_mcp/session.hpp"

#include "pemrik_core/access.hpp"

#include <filesystem>
#include <string_view>

namespace pemrik_mcp {

// Serves the AI app with this id on the given streams.
Served serve_io(const std::filesystem::path& folder, std::string_view client, int input_fd, int output_fd,
                const SessionLimits& limits = {});

// serve_io on the process's standard input and output.
Served serve_stdio(const std::filesystem::path& folder, std::string_view client);

// Serves a fixed, read-only access (the built-in ask client) on standard input and output.
Served serve_stdio_scoped(const std::filesystem::path& folder, pemrik_core::access::Access access);

}  // namespace pemrik_mcp
