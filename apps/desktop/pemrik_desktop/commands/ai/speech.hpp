// Whether recordings in the drive can be transcribed on this computer: the Settings speech
// section's `speech_status`, `ask_speech` and `open_speech_settings`, and the background task
// the setup step starts, which re-reads the waiting recordings once the recogniser is here.
// There is no permission to ask for on this system: transcription works once the recogniser
// and its English model are installed.
#pragma once

#include "pemrik_desktop/bodies.hpp"
#include "pemrik_desktop/hooks.hpp"

#include <chrono>

namespace pemrik_desktop {

class Desktop;

// How often the background task looks again.
inline constexpr std::chrono::seconds kSpeechPoll{15};

// `allowed`: the recogniser and its model are installed; `waiting`: a recording was left
// untranscribed for want of them and they still aren't there.
SpeechStatus speech_status_here();

// Every `kSpeechPoll`, once a recording waits and the recogniser is installed, starts the
// folder scan and the re-reading of waiting recordings for the drive, once; ends then or when
// the desktop stops.
void ask_for_speech_when_needed(Desktop& desktop);

void add_speech_commands(Bodies& bodies);

}  // namespace pemrik_desktop
