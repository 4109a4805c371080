// The persona vault: every drive's own vault for who the user is, with the about-me file
// `/persona/about-me.md` and the `memory` folder. Drive creation and the desktop's start make
// sure of it; the Ask agent puts the about-me text in front of every question it answers.
#pragma once

#include "pemrik_core/access.hpp"
#include "pemrik_core/config/config.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/vpath.hpp"

#include <string>
#include <string_view>

namespace pemrik_core::persona {

// The text a new about-me file starts with: fifteen lines.
extern const std::string_view kTemplate;

config::VaultDef vault();
// A new drive's settings: the defaults with the persona vault as the only vault.
config::Config first_config();
VPath about_me_path();

// Puts the persona vault first in the settings when it is missing, makes its memory folder
// and, when there is no about-me file, moves the old `/personal/about-me.md` in or writes
// the template. An existing about-me file is never changed.
Status ensure(const Drive& drive);

// The about-me block for a question asked with `access`, or empty text when there is
// nothing the asker may read.
std::string for_question(const Drive& drive, const Access& access);

}  // namespace pemrik_core::persona
