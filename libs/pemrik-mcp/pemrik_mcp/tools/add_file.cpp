// add_file: a whole file of any kind from an AI app, given as text, as Base64 or as a chat
// attachment's link, saved as a new file in one of the app's places.
#include "pemrik_mcp/files.hpp"
#include "pemrik_mcp/files/uploads.hpp"
#include "pemrik_mcp/files/web_address.hpp"
#include "pemrik_mcp/tool.hpp"

#include "pemrik_core/error.hpp"
#include "pemrik_core/format.hpp"
#include "pemrik_core/notes.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace pemrik_mcp::tools {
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

// The fields' schema, with the attachment's record as ChatGPT describes it (its optional
// texts are plain strings there, not nullable).
nlohmann::json schema_of() {
  using nlohmann::json;
  json schema = pemrik_core::tools::input_schema(file_arguments(), Caller::Mcp);
  json attached = {{"type", "object"},
                   {"properties",
                    {{"download_url", {{"type", "string"}}},
                     {"file_id", {{"type", "string"}}},
                     {"mime_type", {{"type", "string"}, {"default", nullptr}}},
                     {"file_name", {{"type", "string"}, {"default", nullptr}}}}},
                   {"required", json::array({"download_url", "file_id"})},
                   {"additionalProperties", false},
                   {"description", "A file attached in ChatGPT, as ChatGPT hands it to an app: a short-lived link to download it."}};
  schema["$defs"] = {{"AttachedFile", std::move(attached)}};
  return schema;
}

// A name alone: a one-time upload link under the base address.
CallOutcome upload_answer(const Call& call, const FileArgs& args, const std::string& base) {
  const std::string summary = fmt::format("add_file {} (upload link)", pemrik_core::error::quote(args.name));
  return call.server.run(call.tool, summary, [&](const Drive& drive, const Access&) -> pemrik_core::Result<TextDone> {
    // Only to refuse early an app that may add nowhere; the upload checks the folder itself.
    if (auto places = pemrik_core::notes::places(drive, call.server.client()); !places) return std::unexpected(places.error());
    auto link = files::upload_link(drive.root(), base, call.server.client(), args.name, args.folder);
    if (!link) return std::unexpected(link.error());
    return TextDone{
        fmt::format("Upload the file to this one-time link (it works for {} minutes), from where the file is, e.g. "
                    "in your code sandbox:\n\n  curl -sS -T \"<path to the file>\" \"{}\"\n\nPemrik answers with "
                    "where it saved the file. If the upload can't connect, the user needs to allow {} for code "
                    "execution (in Claude: Settings → Capabilities → Code execution, additional allowed "
                    "domains), or you can send small files with base64 instead.",
                    files::kUploadLifetime / 60, *link, shown_host(base)),
        {}};
  }, call.drive);
}

// The drive work once the content is known.
CallOutcome save_file(const Call& call, const FileArgs& args, const std::string& content) {
  const std::string size = pemrik_core::format::bytes(content.size());
  const std::string summary = fmt::format("add_file {} ({})", pemrik_core::error::quote(args.name), size);
  return call.server.run(call.tool, summary, [&](const Drive& drive, const Access&) -> pemrik_core::Result<TextDone> {
    auto saved = pemrik_core::notes::add_file(drive, call.server.client(), args.name, content, args.folder);
    if (!saved) return std::unexpected(saved.error());
    return TextDone{files::saved_answer(drive, *saved, size), {saved->str()}};
  }, call.drive);
}

// The activity line names the file with its size, known once its content is: the work writes
// its own.
// The content texts are the call's own: they are moved and decoded where they lie, as a
// Base64 file may be hundreds of megabytes.
CallOutcome work(const Call& call, FileArgs& args) {
  // A read-only server refuses before anything is decoded or downloaded.
  if (call.server.read_only()) return error_result(std::string(kReadOnly));
  const int forms = int(args.text.has_value()) + int(args.base64.has_value()) + int(args.file.has_value());
  if (forms > 1) return error_result(std::string(kOneWayOnly));
  std::string content;
  if (args.text) {
    content = std::move(*args.text);
  } else if (args.base64) {
    content = std::move(*args.base64);
    if (auto decoded = files::decode_base64_in_place(content); !decoded) return error_result(decoded.error().message());
  } else if (args.file) {
    auto bytes = files::download(args.file->download_url);
    if (!bytes) return error_result(bytes.error().message());
    content = std::move(*bytes);
  } else {
    // Name only: an upload link under the address the call came through, else under the
    // public address the desktop's web access stored in the drive.
    std::optional<std::string> base_address = call.base_address;
    if (!base_address) base_address = files::web_address(call.server.root());
    if (!base_address) return error_result(std::string(kNoWebAccess));
    return upload_answer(call, args, *base_address);
  }
  return save_file(call, args, content);
}

}  // namespace

const Tool& add_file_tool() {
  static const Tool tool = make_tool<FileArgs>({
      .name = "add_file",
      .title = "Add a file",
      .description = "Save a file of any type into the user's Pemrik drive, in a folder you pick: PDF, Word, Excel, PowerPoint, "
            "pictures, audio, video, zip, code, anything, whether you made it or the user attached it. Use it whenever "
            "the user asks you to save, keep or transfer a file to Pemrik, and save the real file: never put a "
            "document's text in a note instead. Give its name with the extension, then its content one way: text (a "
            "text file), base64 (any kind of file, e.g. from `base64 -i resume.pdf` in your code sandbox) or file "
            "(attached in the chat). For a big file in a code sandbox you can also give only the name: you get a "
            "one-time link and a curl command to upload it. It's added as a new file; nothing can be changed or "
            "deleted. Works only if the user gave this app read & write access.",
      .writes = true,
      .file_argument = "file",
      .schema = schema_of,
      .read = read_file_args,
      .take = take_file_args,
      .consume = work,
  });
  return tool;
}

}  // namespace pemrik_mcp::tools
