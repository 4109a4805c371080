/*
 * Reports whether recordings can be transcribed on this computer and sets off the re-reading of
 * those that were left waiting. The commands and the background loop both take the status from the
 * desktop's hooks instead of calling `speech_status_here` themselves, so a different hook changes
 * both. The loop also watches the `SPEECH_WANTED` flag that belongs to the extraction code.
 */
#include "pemrik_desktop/commands/ai/speech.hpp"

#include "pemrik_desktop/desktop.hpp"
#include "pemrik_desktop/reply.hpp"

#include "pemrik_core/computer/scan.hpp"
#include "pemrik_core/extract/extract.hpp"
#include "pemrik_core/filing/texts.hpp"

#include <cstdio>

namespace pemrik_desktop {

SpeechStatus speech_status_here() {
  SpeechStatus status;
  status.allowed = pemrik_core::computer::speech_allowed();
  // A raised flag alone isn't enough: once speech is allowed this is false, even while recordings
  // still wait to be re-read.
  status.waiting = !status.allowed && pemrik_core::extract::SPEECH_WANTED.load();
  return status;
}

void ask_for_speech_when_needed(Desktop& desktop) {
  const auto stop = desktop.stopping();
  for (;;) {
    if (pemrik_core::extract::SPEECH_WANTED.load() && desktop.hooks().speech_status().allowed) {
      auto drive = desktop.state().drive();
      if (!drive) return;
      desktop.hooks().start_folder_scan(desktop, *drive);
      // The job keeps its own copy of the drive, because this function returns and drops its local
      // one without waiting for the pool.
      desktop.pool().submit([drive = *drive] {
        if (auto done = pemrik_core::filing::transcribe_waiting(drive); !done)
          std::fprintf(stderr, "pemrik: re-reading recordings failed: %s\n", done.error().message().c_str());
      });
      return;
    }
    if (!desktop.clock().sleep_for(kSpeechPoll, stop)) return;
  }
}

void add_speech_commands(Bodies& bodies) {
  bodies.add("speech_status", {[](Desktop& desktop, const Arguments&) {
               const auto status = desktop.hooks().speech_status();
               return json_answer({{"allowed", status.allowed},
                                   {"can_ask", status.can_ask},
                                   {"undecided", status.undecided},
                                   {"waiting", status.waiting}});
             }});
  // Nothing to ask here: the answer is whether transcription works now.
  bodies.add("ask_speech", {[](Desktop& desktop, const Arguments&) {
               return Answer::value(desktop.hooks().speech_status().allowed ? "true" : "false");
             }});
  // There is no settings page to open: the Settings section names the packages instead.
  bodies.add("open_speech_settings", {[](Desktop&, const Arguments&) { return Answer::null(); }});
}

}  // namespace pemrik_desktop
