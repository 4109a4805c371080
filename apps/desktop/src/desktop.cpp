#include "pemrik_desktop/desktop.hpp"

namespace pemrik_desktop {

Desktop::Desktop(Options options)
    : state_(std::move(options.root), std::move(options.secrets)),
      app_(options.app),
      clock_(options.clock),
      hooks_(std::move(options.hooks)),
      bodies_(std::move(options.bodies)),
      pool_(options.workers, options.most_workers) {}

Desktop::~Desktop() { stop_.request_stop(); }

}  // namespace pemrik_desktop
