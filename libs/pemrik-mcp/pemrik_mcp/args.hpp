// The argument records of the MCP tools: the drive tools' records, which the Ask agent shares
// (pemrik_core/tools/argument_records.hpp), and those of the tools that add to the drive, with their
// fields and readers. AI apps send arguments over MCP (always an object) and over the plain
// JSON interface (an object, or an array of the fields in order); a refusal is the JSON
// reader's own words, such as "missing field `path`", which the server sends back as invalid
// parameters.
#pragma once

#include "pemrik_core/tools/argument_reader.hpp"
#include "pemrik_core/tools/argument_records.hpp"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace pemrik_mcp {

using pemrik_core::tools::Caller;
using pemrik_core::tools::CatArgs;
using pemrik_core::tools::FindArgs;
using pemrik_core::tools::FindPersonArgs;
using pemrik_core::tools::GrepArgs;
using pemrik_core::tools::HeaderMap;
using pemrik_core::tools::LsArgs;
using pemrik_core::tools::PathArgs;
using pemrik_core::tools::RecallArgs;
using pemrik_core::tools::TallyArgs;

// Arguments of `add_note`.
struct NoteArgs {
  std::string title;
  std::string text;
  std::optional<std::string> folder;
};

// A file the user attached in a chat, as the app host hands it over: a short-lived link.
struct AttachedFile {
  std::string download_url;
  std::string file_id;
  std::optional<std::string> mime_type;
  std::optional<std::string> file_name;
};

// Arguments of `add_file`.
struct FileArgs {
  std::string name;
  std::optional<std::string> text;
  std::optional<std::string> base64;
  std::optional<AttachedFile> file;
  std::optional<std::string> folder;
};

const pemrik_core::tools::Record& note_arguments();
const pemrik_core::tools::Record& file_arguments();

pemrik_core::Result<NoteArgs> read_note_args(const nlohmann::json& value, Caller caller = Caller::Mcp);
pemrik_core::Result<FileArgs> read_file_args(const nlohmann::json& value, Caller caller = Caller::Mcp);
// The same, moving the content out of the arguments rather than copying it.
pemrik_core::Result<FileArgs> take_file_args(nlohmann::json& value);

}  // namespace pemrik_mcp
