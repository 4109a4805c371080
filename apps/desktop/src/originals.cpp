/*
 * Supplies the hooks for originals in a build without cloud copies, and installs the live-source
 * provider once per process.
 */
#include "pemrik_desktop/originals.hpp"

#include "pemrik_desktop/command_table.hpp"

#include "pemrik_desktop/secrets.hpp"

#include "pemrik_sync/endpoints.hpp"
#include "pemrik_sync/live/provider.hpp"

#include "pemrik_core/live/mounts.hpp"
#include "pemrik_core/standins.hpp"

#include <cstdio>
#include <memory>

namespace pemrik_desktop {

pemrik_core::Status fetch_cloud_original(const pemrik_core::Drive&, const pemrik_core::VPath&,
                                         const pemrik_core::cloud_store::ProgressSink&) {
  // The error carries the sentence for the files area, so the caller gets a failure and not a
  // silent success.
  return pemrik_core::fail(pemrik_core::error::Import{not_in_this_build(Area::Files)});
}

pemrik_core::Status trim_after_open(const pemrik_core::Drive&, const pemrik_core::VPath&) { return {}; }

void install_originals_hooks() {
  pemrik_core::standins::set_fetcher(fetch_cloud_original);
  pemrik_core::standins::set_trimmer(trim_after_open);
}

void install_live() {
  // A static local is initialised once, even with several threads calling, so later calls do
  // nothing.
  static const bool installed = [] {
    auto endpoints = pemrik_sync::endpoints_from_environment();
    // A failed read of the addresses is only reported; the defaults are then used below.
    if (!endpoints) std::fprintf(stderr, "pemrik: %s\n", endpoints.error().message().c_str());
    auto store = std::make_shared<const secrets::Secrets>();
    pemrik_core::live::install_global(std::make_shared<const pemrik_sync::live::LiveProvider>(
        std::move(store), endpoints ? std::move(*endpoints) : pemrik_sync::Endpoints::defaults()));
    return true;
  }();
  (void)installed;
}

}  // namespace pemrik_desktop
