#include "pemrik_desktop/desktop.hpp"

namespace pemrik_desktop {

Desktop::Desktop(Options options)
    : state_(std::move(options.root), std::move(options.secrets)),
      app_(options.app),
      clock_(options.clock),
      hooks_(std::move(options.hooks)),
      bodies_(std::move(options.bodies)),
      pool_(options.workers, options.most_workers) {}

Desktop::~Desktop() {
  stop_.request_stop();
  // Answers still running stop at their next piece or approval poll, so the pool's join does
  // not wait on a silent model or on a decision nobody will make.
  for (auto& [chat, flag] : *state_.stops.lock()) flag->store(true);
}

}  // namespace pemrik_desktop
