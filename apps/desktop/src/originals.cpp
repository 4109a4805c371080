#include "pemrik_desktop/originals.hpp"

#include "pemrik_desktop/command_table.hpp"

#include "pemrik_core/standins.hpp"

namespace pemrik_desktop {

pemrik_core::Status fetch_cloud_original(const pemrik_core::Drive&, const pemrik_core::VPath&,
                                         const pemrik_core::cloud_store::ProgressSink&) {
  return pemrik_core::fail(pemrik_core::error::Import{not_in_this_build(Area::Files)});
}

pemrik_core::Status trim_after_open(const pemrik_core::Drive&, const pemrik_core::VPath&) { return {}; }

void install_originals_hooks() {
  pemrik_core::standins::set_fetcher(fetch_cloud_original);
  pemrik_core::standins::set_trimmer(trim_after_open);
}

void install_live() {}

}  // namespace pemrik_desktop
