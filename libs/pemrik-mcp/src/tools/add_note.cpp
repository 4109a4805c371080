// add_note: a new Markdown note from an AI app, saved in one of the app's places; nothing
// existing is ever changed.
#include "pemrik_mcp/server.hpp"
#include "pemrik_mcp/summary.hpp"

#include "pemrik_core/notes.hpp"

namespace pemrik_mcp {

CallOutcome PemrikServer::add_note(const NoteArgs& args) const {
  // The notes layer checks the app's rights itself, from the settings, by the app's id.
  return run("add_note", summary::add_note(args), [&](const Drive& drive, const Access&) -> pemrik_core::Result<TextDone> {
    auto saved = pemrik_core::notes::add_note(drive, client_, args.title, args.text, args.folder);
    if (!saved) return std::unexpected(saved.error());
    return TextDone{"Saved the note as " + saved->str(), {saved->str()}};
  });
}

}  // namespace pemrik_mcp
