#include "pemrik_desktop/app_state.hpp"

#include "pemrik_desktop/drive_check.hpp"
#include "pemrik_desktop/errors.hpp"

#include "pemrik_mcp/web/access.hpp"

#include <mutex>

namespace pemrik_desktop {

WebState::WebState() = default;
WebState::~WebState() = default;
WebState::WebState(WebState&&) noexcept = default;
WebState& WebState::operator=(WebState&&) noexcept = default;

struct Approvals::Registry {
  std::mutex mutex;
  std::map<std::string, std::promise<bool>, std::less<>> waiting;
};

Approvals::Approvals() : registry_(std::make_shared<Registry>()) {}

std::future<bool> Approvals::wait_for(std::string request_id) {
  std::lock_guard lock(registry_->mutex);
  auto& promise = registry_->waiting[std::move(request_id)];
  promise = std::promise<bool>();
  return promise.get_future();
}

bool Approvals::decide(std::string_view request_id, bool allow) {
  std::promise<bool> promise;
  {
    std::lock_guard lock(registry_->mutex);
    auto found = registry_->waiting.find(request_id);
    if (found == registry_->waiting.end()) return false;
    promise = std::move(found->second);
    registry_->waiting.erase(found);
  }
  promise.set_value(allow);
  return true;
}

AppState::AppState(std::filesystem::path folder) : root(std::move(folder)) {}

std::expected<pemrik_core::Drive, std::string> AppState::drive() const {
  if (auto attached = ensure_unlocked(root); !attached) return std::unexpected(attached.error().sentence);
  auto opened = pemrik_core::Drive::open(root);
  if (!opened) return std::unexpected(err(opened.error()));
  return std::move(*opened);
}

}  // namespace pemrik_desktop
