// The desktop's secret store: the keychain (the Secret Service) behind one process-wide cache
// that remembers every answer, absent items included, and never a failure. It is the store
// the drive lock, the sync engine, the live sources and the command-line MCP mode are given.
// Once a name has an answer, changes made to the keychain by other programs are not seen
// until the program starts again.
#pragma once

#include "pemrik_secrets/secret_store.hpp"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace pemrik_desktop::secrets {

// The answers the keychain gave, by name: a value, or absent for "no such item".
class Known {
public:
  // The answer recorded for the name; none when the keychain hasn't been asked yet.
  std::optional<std::optional<std::string>> find(std::string_view name) const;
  void record(std::string_view name, std::optional<std::string> value);

private:
  mutable std::mutex lock_;
  std::map<std::string, std::optional<std::string>, std::less<>> answers_;
};

// The process's one cache, made on first use and never emptied.
Known& known();

class Secrets final : public pemrik_secrets::SecretStore {
public:
  // The keychain behind the process's cache.
  Secrets();
  // Another store behind another cache (for tests).
  Secrets(const pemrik_secrets::SecretStore& keychain, Known& cache);

  pemrik_secrets::Result<std::optional<std::string>> get(std::string_view name) const override;
  // Written to the keychain first; the cache changes only when that worked.
  pemrik_secrets::Status set(std::string_view name, std::string_view value) const override;
  pemrik_secrets::Status remove(std::string_view name) const override;

private:
  const pemrik_secrets::SecretStore* keychain_;
  Known* cache_;
};

}  // namespace pemrik_desktop::secrets
