// The Drive screen's changing commands: rename an item, make a folder, move, copy or trash a
// selection, and add files of this computer. `Changed` gathers the outcome of every item of
// a selection; `add_files` brings real files into a drive folder for the add and paste
// commands.
#pragma once

#include "pemrik_desktop/bodies.hpp"

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/vpath.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace pemrik_desktop {

// The reply of a command that acts on several items: each item lands in exactly one list,
// in the order given.
struct Changed {
  // The drive path of each item that succeeded, as it now stands (for a trash, as it stood).
  std::vector<std::string> paths;
  // "{label}: {sentence}" for each item that failed.
  std::vector<std::string> errors;

  void record(std::string_view label, const pemrik_core::Result<pemrik_core::VPath>& outcome);
  void fail(std::string_view label, std::string_view sentence);
  // {"paths": [...], "errors": [...]} as JSON text.
  std::string json() const;
  bool operator==(const Changed&) const = default;
};

// The label of a real path in `Changed`: its last name, or the whole text when it ends in none.
std::string file_label(std::string_view file);

// Brings each real path into the folder in turn: one inside this drive is copied within the
// drive, or moved when its shown drive path is in `cut` (compared byte for byte); any other
// is copied from this computer. Never fails as a whole.
Changed add_files(const pemrik_core::Drive& drive, const std::vector<std::string>& files, const pemrik_core::VPath& to,
                  const std::vector<std::string>& cut);
// One file of `add_files`, its outcome recorded in `changed`.
void add_file(const pemrik_core::Drive& drive, const std::string& file, const pemrik_core::VPath& to,
              const std::vector<std::string>& cut, Changed& changed);

void add_change_commands(Bodies& bodies);

}  // namespace pemrik_desktop
