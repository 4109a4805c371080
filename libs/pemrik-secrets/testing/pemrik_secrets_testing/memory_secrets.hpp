// Secrets kept in memory for tests of everything that reads and writes secrets (the sync
// engine, the drive lock, the desktop's cache): it counts how often it is asked, and
// `failing` makes every call fail as a broken keychain would.
#pragma once

#include "pemrik_secrets/secret_store.hpp"

#include <atomic>
#include <map>
#include <mutex>
#include <string>

namespace pemrik_secrets::testing {

class MemorySecrets final : public SecretStore {
public:
  Result<std::optional<std::string>> get(std::string_view name) const override {
    ++gets;
    std::lock_guard hold(lock_);
    if (failing) return fail(error::Service{"the keyring is locked"});
    const auto found = values_.find(std::string(name));
    if (found == values_.end()) return std::nullopt;
    return found->second;
  }
  Status set(std::string_view name, std::string_view value) const override {
    ++sets;
    std::lock_guard hold(lock_);
    if (failing) return fail(error::Service{"the keyring is locked"});
    values_[std::string(name)] = std::string(value);
    return {};
  }
  Status remove(std::string_view name) const override {
    ++removes;
    std::lock_guard hold(lock_);
    if (failing) return fail(error::Service{"the keyring is locked"});
    values_.erase(std::string(name));
    return {};
  }
  std::map<std::string, std::string> all() const {
    std::lock_guard hold(lock_);
    return values_;
  }

  std::atomic<bool> failing = false;
  // How often each operation was asked, failed calls included.
  mutable std::atomic<int> gets = 0;
  mutable std::atomic<int> sets = 0;
  mutable std::atomic<int> removes = 0;

private:
  mutable std::mutex lock_;
  mutable std::map<std::string, std::string> values_;
};

}  // namespace pemrik_secrets::testing
