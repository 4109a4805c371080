// The routes of the web server: which of the running note, the link help page, an app's MCP
// service, the plain JSON interface or an upload answers a request, after the Host and Origin
// checks and the app-key check at the door.
#pragma once

#include "pemrik_mcp/http/message.hpp"
#include "pemrik_mcp/http/state.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pemrik_mcp::http {

inline constexpr std::string_view kNeedsKey =
    "this needs a valid app key: Authorization: Bearer <key> (the drive's owner makes one with the app's web link on "
    "the AI access screen of the Pemrik window)";
inline constexpr std::string_view kUploadGone =
    "this upload link has expired or was already used: call add_file again for a new one";
inline constexpr std::string_view kUploadTooBig = "that file is too big (at most 256 MB)";
inline constexpr std::string_view kRequestTooBig = "that request is too big (at most 256 MB)";

// The path of the target without its query and without trailing "/" ("/" and "//" give "").
std::string routed_path(std::string_view target);
// The same as a part of the target.
std::string_view routed_path_view(std::string_view target);

// The help page shown when an app's link is opened in a browser.
std::string help_text(std::string_view link);

// What answers a request, decided from its head alone (the body is not read yet).
struct Route {
  enum class Kind { Answer, Upload, Mcp, Api } kind = Kind::Answer;
  Response answer;                       // Answer
  std::string token;                     // Upload
  std::string client;                    // Mcp and Api
  std::shared_ptr<const pemrik_core::Drive> drive;  // Mcp and Api: as the key check read it, if known
  std::shared_ptr<McpService> service;   // Mcp
  std::string tool;                      // Api
  std::optional<std::string> base;       // Api
};

Route route(State& state, const Request& head);

// Answers a routed request whose body has been read (an upload already claimed); a tool call
// works on the drive the key check read.
Response answer_mcp(const Route& route, const Request& request);
Response answer_api(const State& state, const Route& route, const Request& request);
Response answer_upload(const State& state, const files::Pending& record, std::string body);

// The whole of one request, body included: what the server does, in one call.
Response handle(State& state, Request request);

}  // namespace pemrik_mcp::http
