// add_file: a whole file of any kind from an AI app, given as text, as Base64 or as a chat
// attachment's link, saved as a new file in one of the app's places.
#include "pemrik_mcp/files.hpp"
#include "pemrik_mcp/files/uploads.hpp"
#include "pemrik_mcp/files/web_address.hpp"
#include "pemrik_mcp/server.hpp"

#include "pemrik_core/error.hpp"
#include "pemrik_core/format.hpp"
#include "pemrik_core/notes.hpp"

#include <fmt/format.h>

namespace pemrik_mcp {
namespace {

constexpr std::string_view kOneWayOnly = "Give the content one way only: text, base64 or file.";
constexpr std::string_view kNoWebAccess =
    "Upload links need Pemrik's web access, which is off: send the content with text or base64 instead, or ask the "
    "user to turn on \"Claude & ChatGPT on the web\" in Pemrik's Settings.";

// The host an app's sandbox must be allowed to reach: the base address without its scheme.
std::string_view shown_host(std::string_view base) {
  const auto scheme = base.find("://");
  if (scheme == std::string_view::npos) return base;
  const std::string_view rest = base.substr(scheme + 3);
  return rest.substr(0, rest.find("://"));
}

}  // namespace

CallOutcome PemrikServer::upload_answer(const FileArgs& args, const std::string& base) const {
  const std::string summary = fmt::format("add_file {} (upload link)", pemrik_core::error::quote(args.name));
  return run("add_file", summary, [&](const Drive& drive, const Access&) -> pemrik_core::Result<TextDone> {
    // Only to refuse early an app that may add nowhere; the upload checks the folder itself.
    if (auto places = pemrik_core::notes::places(drive, client_); !places) return std::unexpected(places.error());
    auto link = files::upload_link(drive.root(), base, client_, args.name, args.folder);
    if (!link) return std::unexpected(link.error());
    return TextDone{
        fmt::format("Upload the file to this one-time link (it works for {} minutes), from where the file is, e.g. "
                    "in your code sandbox:\n\n  curl -sS -T \"<path to the file>\" \"{}\"\n\nPemrik answers with "
                    "where it saved the file. If the upload can't connect, the user needs to allow {} for code "
                    "execution (in Claude: Settings → Capabilities → Code execution, additional allowed "
                    "domains), or you can send small files with base64 instead.",
                    files::kUploadLifetime / 60, *link, shown_host(base)),
        {}};
  });
}

CallOutcome PemrikServer::save_file(const FileArgs& args, std::string content) const {
  const std::string size = pemrik_core::format::bytes(content.size());
  const std::string summary = fmt::format("add_file {} ({})", pemrik_core::error::quote(args.name), size);
  return run("add_file", summary, [&](const Drive& drive, const Access&) -> pemrik_core::Result<TextDone> {
    auto saved = pemrik_core::notes::add_file(drive, client_, args.name, content, args.folder);
    if (!saved) return std::unexpected(saved.error());
    return TextDone{fmt::format("Saved the file as {} ({})", saved->str(), size), {saved->str()}};
  });
}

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
    // Name only: an upload link under the address the call came through, else under the
    // public address the desktop's web access stored in the drive.
    if (!base_address) base_address = files::web_address(root_);
    if (!base_address) return error_result(std::string(kNoWebAccess));
    return upload_answer(args, *base_address);
  }
  return save_file(args, std::move(content));
}

}  // namespace pemrik_mcp
