// add_file: a whole file of any kind from an AI app, given as text, as Base64 or as a chat
// attachment's link, saved as a new file in one of the app's places.
#include "pemrik_mcp/files.hpp"
#include "pemrik_mcp/server.hpp"

#include <fmt/format.h>

namespace pemrik_mcp {
namespace {

constexpr std::string_view kOneWayOnly = "Give the content one way only: text, base64 or file.";
constexpr std::string_view kNoWebAccess =
    "Upload links need Pemrik's web access, which is off: send the content with text or base64 instead, or ask the "
    "user to turn on \"Claude & ChatGPT on the web\" in Pemrik's Settings.";

}  // namespace

CallOutcome PemrikServer::add_file(const FileArgs& args) const { return add_file_from(args, std::nullopt); }

CallOutcome PemrikServer::add_file_from(const FileArgs& args, std::optional<std::string> base_address) const {
  // A read-only server refuses before anything is decoded or downloaded.
  if (access_) return error_result(std::string(kReadOnly));
  const int forms = int(args.text.has_value()) + int(args.base64.has_value()) + int(args.file.has_value());
  if (forms > 1) return error_result(std::string(kOneWayOnly));
  std::string content;
  if (args.text) {
    content = *args.text;
  } else if (args.base64) {
    auto bytes = files::decode_base64(*args.base64);
    if (!bytes) return error_result(bytes.error());
    content = std::move(*bytes);
  } else if (args.file) {
    auto bytes = files::download(args.file->download_url);
    if (!bytes) return error_result(bytes.error());
    content = std::move(*bytes);
  } else {
    // Name only: an upload link needs the public address of the desktop's web server.
    (void)base_address;
    return error_result(std::string(kNoWebAccess));
  }
  return save_file(args, std::move(content));
}

}  // namespace pemrik_mcp
