/*
 * Answers a lookup from a mutex-guarded map when the name has a recorded answer, and otherwise
 * asks the store and records what it said. Writes and removals that succeed update the same map,
 * so later lookups in the process see them.
 */
#include "pemrik_desktop/cached_secrets.hpp"

namespace pemrik_desktop::secrets {
namespace {

const pemrik_secrets::Keychain& keychain() {
  static const pemrik_secrets::Keychain store;
  return store;
}

}  // namespace

// The outer optional is empty when nothing is recorded, the inner one when the recorded answer is
// "no such item".
std::optional<std::optional<std::string>> Known::find(std::string_view name) const {
  std::lock_guard hold(lock_);
  const auto found = answers_.find(name);
  if (found == answers_.end()) return std::nullopt;
  return found->second;
}

void Known::record(std::string_view name, std::optional<std::string> value) {
  std::lock_guard hold(lock_);
  answers_.insert_or_assign(std::string(name), std::move(value));
}

Known& known() {
  static Known cache;
  return cache;
}

Secrets::Secrets() : Secrets(keychain(), known()) {}

// Only the addresses are kept, so the store and the cache must outlive this object.
Secrets::Secrets(const pemrik_secrets::SecretStore& store, Known& cache) : keychain_(&store), cache_(&cache) {}

pemrik_secrets::Result<std::optional<std::string>> Secrets::get(std::string_view name) const {
  if (auto cached = cache_->find(name)) return std::move(*cached);
  // The cache is not held while the keychain is asked: two first asks may both go to it, and
  // the later answer stays.
  auto asked = keychain_->get(name);
  // A failure returns before it is recorded, so the next call asks again.
  if (!asked) return asked;
  cache_->record(name, *asked);
  return asked;
}

pemrik_secrets::Status Secrets::set(std::string_view name, std::string_view value) const {
  if (auto stored = keychain_->set(name, value); !stored) return stored;
  cache_->record(name, std::string(value));
  return {};
}

pemrik_secrets::Status Secrets::remove(std::string_view name) const {
  if (auto removed = keychain_->remove(name); !removed) return removed;
  // Absence is recorded rather than the entry erased, which spares the next lookup a keychain
  // call.
  cache_->record(name, std::nullopt);
  return {};
}

}  // namespace pemrik_desktop::secrets
