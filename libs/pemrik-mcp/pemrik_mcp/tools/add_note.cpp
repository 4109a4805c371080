// add_note: a new Markdown note from an AI app, saved in one of the app's places; nothing
// existing is ever changed.
#include "pemrik_mcp/summary.hpp"
#include "pemrik_mcp/tool.hpp"

#include "pemrik_core/notes.hpp"

namespace pemrik_mcp::tools {
namespace {

CallOutcome work(const Call& call, const NoteArgs& args) {
  // The notes layer checks the app's rights itself, from the settings, by the app's id.
  return call.text([&](const Drive& drive, const Access&) -> pemrik_core::Result<TextDone> {
    auto saved = pemrik_core::notes::add_note(drive, call.server.client(), args.title, args.text, args.folder);
    if (!saved) return std::unexpected(saved.error());
    return TextDone{"Saved the note as " + saved->str(), {saved->str()}};
  });
}

}  // namespace

const Tool& add_note_tool() {
  static const Tool tool = make_tool<NoteArgs>({
      .name = "add_note",
      .title = "Add a note",
      .description = "Save something into the user's Pemrik drive, where any AI app they allow can find it later: a note, a "
            "summary of this conversation, or this conversation written out in full. Use it when the user asks you to "
            "save, keep, remember or transfer something to Pemrik. It's added as a new Markdown file, in a folder you "
            "pick (see get_permissions for where you may add); nothing can be changed or deleted. For a file (a PDF, "
            "Word document, picture, spreadsheet or anything else) use add_file instead, so the real file is kept. "
            "Works only if the user gave this app read & write access.",
      .writes = true,
      .arguments = note_arguments,
      .read = read_note_args,
      .summary = summary::add_note,
      .work = work,
  });
  return tool;
}

}  // namespace pemrik_mcp::tools
