// Carrying the state files of a month ledger, a day log or a LinkedIn thread along when an
// account moves to another vault (the syncer's records step). Apart from state.hpp because it
// names the importers' state-file prefixes, which programs serving AI apps must not hold.
#pragma once

#include "pemrik_sync/error.hpp"

#include "pemrik_core/drive.hpp"

#include <string>
#include <string_view>

namespace pemrik_sync::state {

// The file-name prefix of a history's state files, as their writers name them: "ledger" a
// month ledger's, "chat" a day log's, any other kind ("conversation") a LinkedIn thread's.
std::string history_prefix(std::string_view kind, std::string_view history);
// Copies every state file of the old history to the same file of the new one, replacing
// what is there; the old files stay.
Status copy_history_state(const pemrik_core::Drive& drive, std::string_view old_history,
                          std::string_view new_history, std::string_view kind);

}  // namespace pemrik_sync::state
