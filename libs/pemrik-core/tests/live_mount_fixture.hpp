// A live mount for the tests of recall and counting: an empty source shown at a drive folder
// through the process-wide mount provider, removed again when the guard ends.
#pragma once

#include "pemrik_core/live/mounts.hpp"
#include "pemrik_core/live/source.hpp"

#include <memory>
#include <vector>

namespace pemrik_core::testing {

struct EmptySource : live::LiveSource {
  std::string name() const override { return "empty"; }
  Result<std::vector<live::LiveEntry>> list(const live::Names&) const override { return std::vector<live::LiveEntry>{}; }
  Result<live::LiveDoc> read(const live::Names& path) const override { return fail(error::NotFound{live::joined(path)}); }
  Result<std::vector<live::LiveHit>> search(const live::LiveQuery&) const override {
    return std::vector<live::LiveHit>{};
  }
};

struct FixedMounts : live::MountProvider {
  std::vector<live::Mount> list;
  std::vector<live::Mount> mounts(const Drive&) const override { return list; }
};

class LiveMountGuard {
public:
  explicit LiveMountGuard(const VPath& at) {
    auto provider = std::make_shared<FixedMounts>();
    provider->list.push_back(live::Mount{at, std::make_shared<EmptySource>()});
    live::install_global(provider);
  }
  ~LiveMountGuard() { live::install_global(nullptr); }
};

}  // namespace pemrik_core::testing
