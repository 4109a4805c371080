/*
 * Links the living watches of a thread into a stack through `outer_`; notes made while none lives
 * are dropped.
 */
#include "pemrik_core/filing/watch.hpp"

namespace fs = std::filesystem;

namespace pemrik_core::filing {
namespace {

thread_local Watch* current = nullptr;

}  // namespace

Watch::Watch(const Report& report)
    : outer_(current), files_before_(count(report)), warnings_before_(report.warnings.size()),
      info_before_(report.info.size()) {
  current = this;
}
// Watches must end innermost first, on their own thread, or `current` would point at a dead one.
Watch::~Watch() { current = outer_; }

void Watch::read(std::string_view entry) {
  if (current) current->entries_.emplace(entry);
}

void Watch::wrote(const fs::path& file) {
  if (current) current->files_.insert(file);
}

void Watch::wrote(const fs::path& file, const fs::path& stand_in) {
  if (!current) return;
  current->files_.insert(file);
  current->stand_ins_.insert_or_assign(file, stand_in);
}

}  // namespace pemrik_core::filing
