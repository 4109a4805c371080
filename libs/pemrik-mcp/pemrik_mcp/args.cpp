/*
 * Describes the arguments of two tools as field tables and reads JSON arguments into NoteArgs and
 * FileArgs by them. The tables are handed to the shared record reader, which gives back slots in
 * table order; the code here then picks values by slot number. Reading a file's arguments has two
 * ways in, one that copies the content and one that moves it out of the caller's JSON. A failed
 * read comes back as an error in the Result.
 */
#include "pemrik_mcp/args.hpp"

#include <nlohmann/json.hpp>

namespace pemrik_mcp {
namespace {

using nlohmann::json;
using pemrik_core::fail;
using pemrik_core::Result;
using pemrik_core::tools::Field;
using pemrik_core::tools::Kind;
using pemrik_core::tools::Record;
namespace tools = pemrik_core::tools;

// Order matters: read_note_args takes slot 0 as title, 1 as text and 2 as folder, so moving a row
// means changing the indexes there.
constexpr Field kNoteFields[] = {
    {.name = "title",
     .kind = Kind::String,
     .text = R"(A short title, e.g. "Trip ideas". It names the file.)",
     .positional_default = false},
    {.name = "text",
     .kind = Kind::String,
     .text = "What to keep, in Markdown: the note, a summary, or the conversation written out (who said what,\nin "
             "order). Include what someone reading it later in another AI app would need.",
     .positional_default = false,
     .content = true},
    {.name = "folder",
     .kind = Kind::OptString,
     .text = R"(The folder to put it in, e.g. "/mcp-data/preferences": inside a vault you may add to (see)"
             "\nget_permissions). Pick one that fits what it's about; leave it out for a dated folder."},
};
constexpr Record kNote{"NoteArgs", kNoteFields};

constexpr Field kAttachedFields[] = {
    {.name = "download_url", .kind = Kind::String, .positional_default = false},
    {.name = "file_id", .kind = Kind::String, .positional_default = false},
    {.name = "mime_type", .kind = Kind::OptString},
    {.name = "file_name", .kind = Kind::OptString},
};
constexpr Record kAttached{"AttachedFile", kAttachedFields, true};

// Slots 0 to 4 in file_args follow this order, so a row inserted in the middle would shift the
// later ones.
constexpr Field kFileFields[] = {
    {.name = "name",
     .kind = Kind::String,
     .text = R"(The file's name with its extension, e.g. "Resume.pdf", "budget.csv".)",
     .positional_default = false},
    {.name = "text",
     .kind = Kind::OptString,
     .text = "The whole content of a text file (Markdown, CSV, LaTeX, HTML, JSON, code\u2026), as it is.",
     .content = true},
    {.name = "base64",
     .kind = Kind::OptString,
     .text = "The content of any file, base64-encoded: a PDF, picture, Office file, zip\u2026 (up to 256 MB).",
     .content = true},
    {.name = "file",
     .kind = Kind::OptRecord,
     .text = "A file the user attached in this chat (ChatGPT fills this in).",
     .record = &kAttached},
    {.name = "folder",
     .kind = Kind::OptString,
     .text = R"(The folder to put it in, e.g. "/mcp-data/resumes": inside a vault you may add to (see)"
             "\nget_permissions). Leave it out for a dated folder."},
};
constexpr Record kFile{"FileArgs", kFileFields};

// add_file's arguments; `take` moves the content texts out of the arguments instead of
// copying them (the caller owns them), as a file's content may be hundreds of megabytes.
Result<FileArgs> file_args(const json& value, Caller caller, bool take) {
  auto slots = tools::read_fields(value, kFile, caller);
  if (!slots) return fail(slots.error());
  const auto& s = *slots;
  const auto content = [take](const json* slot) -> std::optional<std::string> {
    if (!slot || !take) return tools::maybe_text(slot);
    // The slot points into the caller's JSON, and casting const away is sound only because take is
    // set by take_file_args alone, which receives a non-const value. The moved string in that JSON
    // must not be relied on afterwards.
    return std::move(const_cast<json*>(slot)->get_ref<std::string&>());
  };
  std::optional<AttachedFile> file;
  // The nested record is read before content runs, so a bad attachment returns its error with the
  // texts still in place.
  if (s[3]) {
    auto attached = tools::read_record(*s[3], kAttached, caller, [](const tools::Slots& a) {
      return AttachedFile{tools::text(a[0]), tools::text(a[1]), tools::maybe_text(a[2]), tools::maybe_text(a[3])};
    });
    if (!attached) return fail(attached.error());
    file = std::move(*attached);
  }
  // Only text and base64 can be moved; name and folder are copied in either mode.
  return FileArgs{tools::text(s[0]), content(s[1]), content(s[2]), std::move(file), tools::maybe_text(s[4])};
}

}  // namespace

const Record& note_arguments() { return kNote; }
const Record& file_arguments() { return kFile; }

Result<NoteArgs> read_note_args(const json& value, Caller caller) {
  return tools::read_record(value, kNote, caller, [](const tools::Slots& s) {
    return NoteArgs{tools::text(s[0]), tools::text(s[1]), tools::maybe_text(s[2])};
  });
}

Result<FileArgs> read_file_args(const json& value, Caller caller) { return file_args(value, caller, false); }
Result<FileArgs> take_file_args(json& value) { return file_args(value, Caller::Mcp, true); }

}  // namespace pemrik_mcp
