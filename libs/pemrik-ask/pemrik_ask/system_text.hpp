// The fixed instructions every request of an answer starts from, the shorter text for models
// that answer without the drive, and the note added to each question with today's date and the
// vaults it may read. Every provider sends the system text whole, in its own place.
#pragma once

#include <ctime>
#include <span>
#include <string>
#include <string_view>

namespace pemrik_ask {

extern const std::string_view kSystemText;
extern const std::string_view kNoDriveText;

// Two line feeds, then "(Today is Friday, May 1, 2026. You can read these vaults: a, b.)",
// the date in local time with English names whatever the locale.
std::string question_note(std::span<const std::string> vaults);
// The same at a given time.
std::string question_note(std::span<const std::string> vaults, std::time_t now);

}  // namespace pemrik_ask
